// The error and progress values of the tool installs: one InstallError per failed step (a Korean
// message and the failure kind the setup flow reports), and the progress an install reports
// through the setup flow's callback. Plain values; the callback may be called from any thread.
#pragma once

#include <functional>
#include <string>

#include "aisetup/internal/setup_failure.h"

namespace mireudam::ai::setup {

struct InstallError {
  std::string message;
  SetupFailure failure = SetupFailure::kInstallFailed;
  // Every address tried failed on name resolution or a refused connection.
  bool unreachable = false;
};

inline InstallError install_failed(std::string message) {
  return InstallError{std::move(message), SetupFailure::kInstallFailed};
}

// kDownloading carries the share of the current file (0–100); kFinishing has no value (the
// download is done and the install is unpacking, running the installer or linking).
enum class InstallProgressKind { kDownloading, kFinishing };
struct InstallProgress {
  InstallProgressKind kind = InstallProgressKind::kDownloading;
  int percent = 0;
};
using InstallProgressCallback = std::function<void(const InstallProgress&)>;

}  // namespace mireudam::ai::setup
