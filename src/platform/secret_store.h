// SecretStore: the operating system's store of secrets of this account, one text per account
// name under the program's service name. On Linux the Secret Service (libsecret over D-Bus, as
// gnome-keyring serves it); no plain-file fallback exists. MemorySecretStore stands in for it in
// the callers' tests. Secrets are never logged or put into an error text.
// Thread rule: thread-safe; the keyring calls block (callers run them on the blocking pool).
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace mireudam::platform {

// The store's own description of a failure (English, as the store reports it).
struct SecretStoreError {
  std::string description;
};

class SecretStore {
 public:
  virtual ~SecretStore() = default;
  // The stored bytes (not necessarily UTF-8), or nothing when the account has no entry.
  virtual Result<std::optional<std::string>, SecretStoreError> read(std::string_view account) = 0;
  // Stores `secret`, replacing an earlier one; `label` is what keyring programs show.
  virtual Result<void, SecretStoreError> write(std::string_view account, std::string_view secret,
                                               std::string_view label) = 0;
  // Removes every entry of the account; none is success.
  virtual Result<void, SecretStoreError> remove(std::string_view account) = 0;
};

// The Secret Service store under `service`. Every call is bounded by `bound` (long enough for the
// teacher to answer an unlock prompt); a call that runs out is a failure. Without a Secret
// Service (no session bus, or no owner of org.freedesktop.secrets) the description is
// "Couldn't access platform secure storage: …", any other failure "Platform secure storage
// failure: {GLib's text}".
std::unique_ptr<SecretStore> keyring_secret_store(std::string service,
                                                  std::chrono::milliseconds bound);

// A store in memory; `failure`, when set, makes every call fail with it.
class MemorySecretStore final : public SecretStore {
 public:
  Result<std::optional<std::string>, SecretStoreError> read(std::string_view account) override;
  Result<void, SecretStoreError> write(std::string_view account, std::string_view secret,
                                       std::string_view label) override;
  Result<void, SecretStoreError> remove(std::string_view account) override;

  void set_failure(std::optional<std::string> description);

 private:
  std::mutex mu_;
  std::map<std::string, std::string, std::less<>> entries_;  // guarded by mu_
  std::optional<std::string> failure_;                       // guarded by mu_
};

}  // namespace mireudam::platform
