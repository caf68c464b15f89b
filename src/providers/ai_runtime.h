// AiRuntime: the one object through which every AI use reaches a provider. Built on first use
// (ensure_ai_runtime over the application state's slot) and kept until the process ends; never
// rebuilt, so a changed override manifest or ai-usage.json counts from the next start. It holds
// the manifest in force, the five providers in ProviderId order, the pending and running
// requests, the status cache, the account usage store, the usage-check times, the work-folder
// state and the shared services the providers use.
//
// The providers are made by a ProviderFactory handed in: one maker per provider kind (clipboard
// bridge, command-line tool, HTTP API), each given its section and a ProviderContext. A kind
// without a maker gets a stand-in whose status says the provider cannot be used.
//
// Thread rule: the runtime is thread-safe and shared by every command task. The status cache,
// the usage store, the running map and the usage-check times each have their own mutex; the
// status-cache lock and the usage-store lock are never held together.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/atomic_writer.h"
#include "platform/clipboard.h"
#include "platform/file_system.h"
#include "platform/secret_store.h"
#include "platform/sleeper.h"
#include "providers/ai_error.h"
#include "providers/ai_work_folder.h"
#include "providers/internal/key_source.h"
#include "providers/internal/manifest.h"
#include "providers/internal/process_runner.h"
#include "providers/internal/provider_manifest_source.h"
#include "providers/internal/usage_store.h"
#include "providers/pending_store.h"
#include "providers/provider.h"
#include "storage/data_paths.h"
#include "storage/settings_enums.h"
#include "util/clock.h"
#include "util/random_source.h"
#include "util/result.h"

namespace mireudam::storage {
class RecordStoreRead;
}

namespace mireudam::ai {

class AiRuntime;

// What a maker gets besides its section. The references stay valid for the runtime's life.
struct ProviderContext {
  storage::ProviderId id = storage::ProviderId::kClipboard;
  // The override file's path when the manifest in force came from it; none: built-in.
  const std::optional<std::filesystem::path>& manifest_source;
  bool override_active = false;
  const ProcessRunner& runner;
  AiWorkFolderState& work_folder;
  const storage::RecordStoreRead& records;
  platform::ClipboardBackend& clipboard;
  // The provider's API key, read through the credential store on every call.
  KeySource key_source;
};

using ClipboardMaker =
    std::function<std::unique_ptr<Provider>(const ClipboardManifest&, const ProviderContext&)>;
using CliMaker =
    std::function<std::unique_ptr<Provider>(const CliManifest&, const ProviderContext&)>;
using HttpMaker =
    std::function<std::unique_ptr<Provider>(const HttpManifest&, const ProviderContext&)>;

struct ProviderFactory {
  ClipboardMaker clipboard;
  CliMaker cli;    // claude-cli and codex-cli
  HttpMaker http;  // openai-compat and gemini-api
};

// Completes a status before it is handed out (merges the stored usage and plan, sets the
// picture-input fields); called without any runtime lock held. The program's is
// apply_known_usage (runtime/provider_status_merge.h).
using StatusCompletion = std::function<ProviderStatus(const AiRuntime&, ProviderStatus)>;

// The services a runtime is built with. Every pointer must outlive the runtime; the defaults are
// the program's own (system clock, files, sleeper, random source, runner, the embedded manifest,
// a clipboard in memory); without a secret store no provider finds a key.
struct AiRuntimeServices {
  ProviderFactory factory;
  StatusCompletion complete_status;  // empty: apply_known_usage
  platform::SecretStore* secrets = nullptr;
  platform::ClipboardBackend* clipboard = nullptr;
  const ProcessRunner* runner = nullptr;
  const util::Clock* clock = nullptr;
  util::RandomSource* random = nullptr;
  platform::FileSystem* files = nullptr;
  platform::Sleeper* sleeper = nullptr;
  BuiltinManifestBytes builtin_manifest;  // empty: the embedded providers.json
  // How often a waiting one-shot run reports that it is still running.
  std::chrono::milliseconds progress_interval = std::chrono::seconds(1);
  // The shell's way to open a web address in the default browser; empty: none can be opened.
  std::function<Result<void>(std::string_view url)> url_opener;
  // The monotonic clock of the usage-check throttle; empty: std::chrono::steady_clock.
  std::function<std::chrono::steady_clock::time_point()> steady_now;
};

// The requests that are running, by request id, each with its cancel handle.
struct RunningRequests {
  std::mutex mu;
  std::map<std::string, std::stop_source, std::less<>> by_id;  // guarded by mu
};

// When each provider's account usage was last checked (monotonic).
struct UsageCheckTimes {
  std::mutex mu;
  std::map<storage::ProviderId, std::chrono::steady_clock::time_point> last;  // guarded by mu
};

class AiRuntime {
 public:
  // Use build_ai_runtime.
  AiRuntime(LoadedManifest manifest, storage::DataPaths paths,
            std::shared_ptr<const storage::RecordStoreRead> records, AiRuntimeServices services);
  ~AiRuntime();
  AiRuntime(const AiRuntime&) = delete;
  AiRuntime& operator=(const AiRuntime&) = delete;

  const ProvidersManifest& manifest() const { return manifest_.manifest; }
  const std::optional<std::filesystem::path>& manifest_source() const {
    return manifest_.source;
  }
  const storage::DataPaths& paths() const { return paths_; }
  const storage::RecordStoreRead& records() const { return *records_; }

  // The registry, in ProviderId order.
  const std::vector<std::shared_ptr<Provider>>& providers() const { return providers_; }
  std::shared_ptr<Provider> provider(storage::ProviderId id) const;
  // The provider of `id` as its concrete kind (an HTTP provider's key information, a tool's
  // located program), or nullptr when it is of another kind.
  template <class Kind>
  std::shared_ptr<Kind> provider_as(storage::ProviderId id) const {
    return std::dynamic_pointer_cast<Kind>(provider(id));
  }

  pipeline::PendingStore& pending() const { return *pending_; }
  RunningRequests& running() const { return running_; }
  UsageCheckTimes& usage_check_times() const { return usage_checks_; }
  AiWorkFolderState& work_folder() const { return *work_folder_; }
  UsageStore& usage_store() const { return *usage_; }
  const ProcessRunner& runner() const { return *services_.runner; }
  // The credential store of the API keys; null when the runtime was built without one.
  platform::SecretStore* secrets() const { return services_.secrets; }
  platform::ClipboardBackend& clipboard() const { return *services_.clipboard; }
  const util::Clock& clock() const { return *services_.clock; }
  util::RandomSource& random() const { return *services_.random; }
  std::chrono::milliseconds progress_interval() const { return services_.progress_interval; }
  std::chrono::steady_clock::time_point steady_now() const { return services_.steady_now(); }
  const std::function<Result<void>(std::string_view)>& url_opener() const {
    return services_.url_opener;
  }

  // The status cache.
  std::optional<ProviderStatus> cached_status(storage::ProviderId id) const;
  void store_status(ProviderStatus status) const;
  // Changes the provider's cached status in place under the cache's lock; false, and `change`
  // not called, when none is cached. `change` must not block.
  bool update_cached_status(storage::ProviderId id,
                            const std::function<void(ProviderStatus&)>& change) const;
  // Drops the provider's cached status so that the next gathering asks it again.
  void forget_provider_status(storage::ProviderId id) const;

  // The status passed through the services' completion.
  ProviderStatus complete_status(ProviderStatus status) const;

 private:
  friend Result<std::shared_ptr<AiRuntime>, AiError> build_ai_runtime(
      const storage::DataPaths&, std::shared_ptr<const storage::RecordStoreRead>,
      AiRuntimeServices);

  // Fixed after construction
  const LoadedManifest manifest_;
  const storage::DataPaths paths_;
  const std::shared_ptr<const storage::RecordStoreRead> records_;
  const AiRuntimeServices services_;
  std::unique_ptr<AiWorkFolderState> work_folder_;
  std::unique_ptr<base::AtomicWriter> writer_;
  std::unique_ptr<pipeline::PendingStore> pending_;
  std::unique_ptr<UsageStore> usage_;
  std::vector<std::shared_ptr<Provider>> providers_;

  mutable RunningRequests running_;
  mutable UsageCheckTimes usage_checks_;
  mutable std::mutex status_mu_;
  mutable std::map<storage::ProviderId, ProviderStatus> status_cache_;  // guarded by status_mu_
};

// Builds a runtime: the manifest in force, the work-folder state from the folder record (its
// folder emptied of left-over runs, the outcome unchecked), the five providers in ProviderId
// order, the pending requests loaded from ai-pending, the usage store from ai-usage.json, and
// empty running, status and usage-check maps. Fails only when the built-in manifest is damaged
// (see builtin_providers_manifest).
Result<std::shared_ptr<AiRuntime>, AiError> build_ai_runtime(
    const storage::DataPaths& paths, std::shared_ptr<const storage::RecordStoreRead> records,
    AiRuntimeServices services);

// The application state's slot for the runtime: empty until the first AI use, then filled for
// the life of the process. Thread-safe: concurrent first uses build once.
class AiRuntimeSlot {
 public:
  explicit AiRuntimeSlot(AiRuntimeServices services);

  // The runtime, when one was built.
  std::shared_ptr<AiRuntime> get() const;

 private:
  friend Result<std::shared_ptr<AiRuntime>, AiError> ensure_ai_runtime(
      AiRuntimeSlot&, const storage::DataPaths&, std::shared_ptr<const storage::RecordStoreRead>);

  const AiRuntimeServices services_;
  mutable std::mutex mu_;              // held for a whole build
  std::shared_ptr<AiRuntime> runtime_;  // guarded by mu_
};

// The runtime of `slot`, built now when there is none. A failed build is returned and nothing is
// stored, so the next use tries again; a successful build is never repeated.
Result<std::shared_ptr<AiRuntime>, AiError> ensure_ai_runtime(
    AiRuntimeSlot& slot, const storage::DataPaths& paths,
    std::shared_ptr<const storage::RecordStoreRead> records);

// Every provider's status, in registry order. With `refresh` off a cached status is used as it
// is; every other provider is asked at once, each on a thread of its own, and its answer
// replaces the cached one (a reading of usage in it is saved with its plan). A status operation
// that throws is logged as "제공자 상태 확인 작업이 실패했습니다: {error}" and leaves that
// provider out. Each status passes the runtime's completion. No time limit.
std::vector<ProviderStatus> collect_provider_statuses(const AiRuntime& runtime, bool refresh);

// Puts the usage into the provider's cached status, when there is one, and records it in the
// usage store with that status's plan (none when not cached: the known plan is kept); the file is
// written after the cache's lock is released, and a failed save is logged, never reported.
void record_provider_usage(const AiRuntime& runtime, storage::ProviderId provider,
                           ProviderUsage usage);

}  // namespace mireudam::ai
