// The provider interface: the one way the rest of the program reaches an AI service, and the
// records of a one-shot run. Five providers exist, one per ProviderId (the clipboard bridge, the
// two command-line tools, the two HTTP APIs); the AI runtime builds them once and shares them.
//
// Every entry point (run, send, and the later tool loop and picture transcription) takes its
// texts exactly as the caller's de-identification produced them: providers read nothing of the
// roster or the records, and of the settings only what their own rules name
// (openaiCompatBaseUrl). The one text a provider masks itself, the history placeholder, goes
// through the run's own masking table.
//
// "Asynchronous" operations are blocking calls that take a std::stop_token and run on the Long
// pool; running them concurrently means separate Long-pool tasks.
// Thread rule: providers are shared by every command task; every operation is read-only on the
// provider, and providers that keep caches guard them themselves.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>

#include "providers/ai_error.h"
#include "providers/internal/provider_status.h"
#include "storage/settings_enums.h"
#include "util/result.h"

namespace mireudam::ai {

struct RunRequest {
  std::string prompt;  // de-identified, without the output-rules block
  std::string nonce;
  std::optional<std::string> system_prompt;
};

struct RunOptions {
  std::string request_id;
  std::optional<std::filesystem::path> work_folder;
  std::optional<std::string> model;
  std::optional<std::string> effort;
  std::optional<std::string> base_url;
  // Seconds and nanoseconds; never narrowed with an overflowing cast (a bound too large to add
  // to now means no bound).
  std::chrono::nanoseconds timeout{};
  bool thinking = false;
};

struct RunOutput {
  std::string text;  // still enveloped; nobody trims it
  std::optional<std::string> model;
  std::uint64_t duration_ms = 0;
};

class SyncRun {
 public:
  virtual ~SyncRun() = default;
  virtual Result<RunOutput, AiError> run(const RunRequest& request, const RunOptions& options,
                                         std::stop_token stop) const = 0;
};

class Roundtrip {
 public:
  virtual ~Roundtrip() = default;
  virtual Result<void, AiError> send(const RunRequest& request, bool open_site) const = 0;
  virtual Result<std::string, AiError> receive() const = 0;
};

class Provider {
 public:
  virtual ~Provider() = default;
  virtual storage::ProviderId id() const = 0;
  virtual ProviderMode mode() const = 0;
  // Never fails: a provider that cannot check itself reports `problem`.
  virtual ProviderStatus status(bool refresh) const = 0;
  virtual const SyncRun* as_sync() const = 0;
  virtual const Roundtrip* as_roundtrip() const = 0;
};

}  // namespace mireudam::ai
