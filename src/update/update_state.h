// The state of the automatic update, registered with the shell beside the application state
// (also when start-up failed, so the update commands can answer). It starts empty; the update
// check fills it in as it learns of a new version. Nothing of it is written to disk but the
// kept installer.
//
// Thread rule: each field has its own mutex; a caller takes one of them alone, never one inside
// the other, and never holds one across a network transfer.
#pragma once

#include <filesystem>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

namespace mireudam::update {

// A version the update server offers, as the manifest gives it.
struct UpdateOffer {
  std::string version;               // trimmed, without a leading "v"
  std::optional<std::string> notes;  // the manifest's release notes, as written
  std::string url;                   // the installer of this platform
  std::string signature;             // its minisign signature (base64 of the signature file)
  bool required = false;             // the manifest's top-level `required` is JSON true
};

// A version that has been downloaded, verified and kept.
struct ReadyUpdate {
  UpdateOffer update;
  std::filesystem::path installer;
  std::string version;
  std::optional<std::string> notes;  // absent when missing or blank; kept as written otherwise
  bool required = false;
};

// {version, notes (omitted when absent), required (true, omitted when false)}: the payload of
// "update:ready" and the answer of update_status.
nlohmann::ordered_json ready_update_json(const ReadyUpdate& ready);

struct UpdateState {
  std::mutex downloading_mu;
  std::optional<std::string> downloading;  // Guarded by downloading_mu: the version under way

  std::mutex ready_mu;
  std::optional<ReadyUpdate> ready_update;  // Guarded by ready_mu: never cleared once filled
};

}  // namespace mireudam::update
