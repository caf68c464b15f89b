// The settings of the signed self-update in the application configuration: where the update
// manifest is, the public key that every installer must be signed with, and how the installer
// is run. The built-in values are the defaults; nothing else in the program holds a key.
#pragma once

#include <string>

namespace mireudam::update {

struct UpdaterConfiguration {
  // An https address whose path ends in latest.json; the beta channel reads beta.json beside it.
  std::string manifest_url;
  // Base64 text of the whole minisign public key file (152 characters).
  std::string pubkey;
  // "passive": the installer shows its progress and asks nothing.
  std::string install_mode;
};

UpdaterConfiguration builtin_updater_configuration();

}  // namespace mireudam::update
