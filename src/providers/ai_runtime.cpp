/*
 * Builds the shared AI runtime, keeps its cache of provider statuses and asks the providers for
 * new ones. A first use goes through ensure_ai_runtime, which holds the slot's lock while
 * build_ai_runtime fills in missing services, loads the manifest and creates the work-folder
 * state, the providers and the stores. collect_provider_statuses gives each provider it has to ask
 * a thread; the answer goes to the status cache, then its usage to the usage store.
 * record_provider_usage takes the same two steps, so neither path holds both locks at once.
 */
#include "providers/ai_runtime.h"

#include <fmt/format.h>

#include <condition_variable>
#include <exception>
#include <thread>

#include "base/log.h"
#include "platform/random.h"
#include "providers/credential_store.h"
#include "providers/internal/provider_status_merge.h"
#include "util/timestamp.h"

namespace mireudam::ai {
namespace {

constexpr std::string_view kTarget = "mireudam::providers::runtime";

// Stands in for a provider whose kind has no maker in this build: it reports itself unusable.
class UnavailableProvider final : public Provider {
 public:
  UnavailableProvider(storage::ProviderId id, std::string name, ProviderMode mode,
                      const util::Clock& clock)
      : id_(id), name_(std::move(name)), mode_(mode), clock_(clock) {}

  storage::ProviderId id() const override { return id_; }
  ProviderMode mode() const override { return mode_; }
  // Nothing is probed, so the refresh flag is not used; each call gives the same problem with a
  // new check time.
  ProviderStatus status(bool) const override {
    ProviderStatus status;
    status.id = id_;
    status.name = name_;
    status.mode = mode_;
    status.installed = false;
    status.checked_at = util::now_timestamp(clock_);
    status.problem = ProviderProblem{
        plain_ai_error(AiErrorCode::kUnknown, "이 AI 연결은 아직 쓸 수 없습니다: " + name_), {},
        std::nullopt, std::nullopt};
    return status;
  }
  const SyncRun* as_sync() const override { return nullptr; }
  const Roundtrip* as_roundtrip() const override { return nullptr; }

 private:
  const storage::ProviderId id_;
  const std::string name_;
  const ProviderMode mode_;
  const util::Clock& clock_;
};

// The program's own services wherever the caller left one out.
AiRuntimeServices with_defaults(AiRuntimeServices services) {
  // Function-local statics keep the defaults alive after this call, because the services hold bare
  // pointers to them. Runtimes built with defaults share these objects. A missing secret store or
  // url_opener is left as it is.
  static const ProcessRunner runner;
  static platform::SystemRandom random;
  static platform::MemoryClipboard clipboard;
  if (services.clipboard == nullptr) services.clipboard = &clipboard;
  if (services.runner == nullptr) services.runner = &runner;
  if (services.clock == nullptr) services.clock = &util::system_clock();
  if (services.random == nullptr) services.random = &random;
  if (services.files == nullptr) services.files = &platform::local_file_system();
  if (services.sleeper == nullptr) services.sleeper = &platform::system_sleeper();
  if (!services.builtin_manifest) services.builtin_manifest = embedded_providers_json;
  if (!services.complete_status) services.complete_status = apply_known_usage;
  if (!services.steady_now) services.steady_now = [] { return std::chrono::steady_clock::now(); };
  return services;
}

template <class Section, class Maker>
std::shared_ptr<Provider> make_provider(const Maker& maker, const Section& section,
                                        const ProviderContext& context, const util::Clock& clock) {
  // A maker may also answer null; that is treated like an empty maker, so the registry gets an
  // entry for the id either way.
  std::unique_ptr<Provider> made = maker ? maker(section, context) : nullptr;
  if (made) return made;
  return std::make_shared<UnavailableProvider>(context.id, section.name, section.mode, clock);
}

// One result slot per provider and a count of the tasks still running.
struct Gathering {
  std::mutex mu;
  std::condition_variable done_cv;
  std::size_t running = 0;                          // guarded by mu
  std::vector<std::optional<ProviderStatus>> slots;  // guarded by mu
};

}  // namespace

AiRuntime::AiRuntime(LoadedManifest manifest, storage::DataPaths paths,
                     std::shared_ptr<const storage::RecordStoreRead> records,
                     AiRuntimeServices services)
    : manifest_(std::move(manifest)),
      paths_(std::move(paths)),
      records_(std::move(records)),
      services_(std::move(services)) {}

AiRuntime::~AiRuntime() = default;

std::shared_ptr<Provider> AiRuntime::provider(storage::ProviderId id) const {
  for (const auto& provider : providers_) {
    if (provider->id() == id) return provider;
  }
  return nullptr;
}

std::optional<ProviderStatus> AiRuntime::cached_status(storage::ProviderId id) const {
  std::lock_guard lock(status_mu_);
  auto found = status_cache_.find(id);
  if (found == status_cache_.end()) return std::nullopt;
  return found->second;
}

void AiRuntime::store_status(ProviderStatus status) const {
  std::lock_guard lock(status_mu_);
  // Copied first, because the status that holds the id is moved into the map on the next line.
  const storage::ProviderId id = status.id;
  status_cache_.insert_or_assign(id, std::move(status));
}

bool AiRuntime::update_cached_status(storage::ProviderId id,
                                     const std::function<void(ProviderStatus&)>& change) const {
  std::lock_guard lock(status_mu_);
  auto found = status_cache_.find(id);
  if (found == status_cache_.end()) return false;
  // status_mu_ is not recursive, so a callback that calls cached_status or store_status would lock
  // it twice.
  change(found->second);
  return true;
}

void AiRuntime::forget_provider_status(storage::ProviderId id) const {
  std::lock_guard lock(status_mu_);
  status_cache_.erase(id);
}

ProviderStatus AiRuntime::complete_status(ProviderStatus status) const {
  return services_.complete_status(*this, std::move(status));
}

Result<std::shared_ptr<AiRuntime>, AiError> build_ai_runtime(
    const storage::DataPaths& paths, std::shared_ptr<const storage::RecordStoreRead> records,
    AiRuntimeServices given) {
  AiRuntimeServices services = with_defaults(std::move(given));
  auto manifest = load_providers_manifest(paths, services.builtin_manifest);
  if (!manifest) return fail(std::move(manifest).error());
  auto runtime = std::make_shared<AiRuntime>(*std::move(manifest), paths, std::move(records),
                                             std::move(services));
  AiRuntime& r = *runtime;
  const AiRuntimeServices& s = r.services_;

  // Set before the providers are made, since each ProviderContext refers to *r.work_folder_.
  r.work_folder_ = std::make_unique<AiWorkFolderState>(paths.ai_work_config, paths.ai_work_dir,
                                                       *s.random);
  (void)clear_ai_work_folder(r.work_folder_->current());

  const ProviderManifests& sections = r.manifest().providers;
  platform::SecretStore* secrets = s.secrets;
  auto context = [&](storage::ProviderId id) {
    KeySource keys = [] { return std::optional<std::string>(); };
    if (secrets != nullptr) {
      keys = key_source([secrets](storage::ProviderId p) { return read_secret(*secrets, p); }, id);
    }
    // The local manifest and records were moved into the runtime above, so the references are
    // taken from r, whose members stay in place for its life.
    return ProviderContext{id,         r.manifest_source(), r.manifest_.override_active(),
                           *s.runner,  *r.work_folder_,     *r.records_,
                           *s.clipboard, std::move(keys)};
  };
  using storage::ProviderId;
  // The order of these five calls is the registry order, in which statuses are later returned. The
  // cli maker and the http maker each serve two providers and can tell them apart by the context's
  // id.
  r.providers_.push_back(make_provider(s.factory.clipboard, sections.clipboard,
                                       context(ProviderId::kClipboard), *s.clock));
  r.providers_.push_back(make_provider(s.factory.cli, sections.claude_cli,
                                       context(ProviderId::kClaudeCli), *s.clock));
  r.providers_.push_back(make_provider(s.factory.cli, sections.codex_cli,
                                       context(ProviderId::kCodexCli), *s.clock));
  r.providers_.push_back(make_provider(s.factory.http, sections.openai_compat,
                                       context(ProviderId::kOpenaiCompat), *s.clock));
  r.providers_.push_back(make_provider(s.factory.http, sections.gemini_api,
                                       context(ProviderId::kGeminiApi), *s.clock));

  r.pending_ = std::make_unique<pipeline::PendingStore>(paths.ai_pending_dir, *s.clock, *s.files,
                                                        *s.sleeper);
  // An unlistable folder leaves the store empty; the requests in it are only lost to this run.
  (void)r.pending_->load();

  // Made before usage_, whose constructor is given a reference to it; the member order also
  // destroys the writer after the usage store.
  r.writer_ = std::make_unique<base::AtomicWriter>(*s.files, *s.sleeper);
  const std::filesystem::path usage_file = paths.data_dir / "ai-usage.json";
  r.usage_ = std::make_unique<UsageStore>(usage_file, read_known_usage(usage_file), *r.writer_);
  return runtime;
}

AiRuntimeSlot::AiRuntimeSlot(AiRuntimeServices services) : services_(std::move(services)) {}

std::shared_ptr<AiRuntime> AiRuntimeSlot::get() const {
  std::lock_guard lock(mu_);
  return runtime_;
}

Result<std::shared_ptr<AiRuntime>, AiError> ensure_ai_runtime(
    AiRuntimeSlot& slot, const storage::DataPaths& paths,
    std::shared_ptr<const storage::RecordStoreRead> records) {
  // Held through the build, so a second first use waits here and then finds the runtime instead of
  // building another.
  std::lock_guard lock(slot.mu_);
  if (slot.runtime_) return slot.runtime_;
  // The services are copied, not moved, so that a later call can build again after a failure.
  auto built = build_ai_runtime(paths, std::move(records), slot.services_);
  if (!built) return fail(std::move(built).error());
  slot.runtime_ = *built;
  return slot.runtime_;
}

std::vector<ProviderStatus> collect_provider_statuses(const AiRuntime& runtime, bool refresh) {
  const auto& providers = runtime.providers();
  // Declared before tasks, so the threads are joined before the mutex and slots they use are
  // destroyed.
  Gathering gathering;
  gathering.slots.resize(providers.size());
  std::vector<std::jthread> tasks;
  auto ask = [&runtime, &gathering, refresh](std::size_t index, std::shared_ptr<Provider> p) {
    std::optional<ProviderStatus> status;
    // An exception that left a thread's function would end the process through std::terminate.
    try {
      status = p->status(refresh);
    } catch (const std::exception& error) {
      log::warn(kTarget, fmt::format("제공자 상태 확인 작업이 실패했습니다: {}", error.what()));
    } catch (...) {
      log::warn(kTarget, "제공자 상태 확인 작업이 실패했습니다: 알 수 없는 오류");
    }
    if (status) {
      runtime.store_status(*status);  // the cache lock, released before the usage store's
      if (status->usage) runtime.usage_store().save(status->id, status->plan, *status->usage);
    }
    // A provider that threw comes here too: its slot stays empty, but it must still be counted off
    // or the wait below would not end.
    std::lock_guard lock(gathering.mu);
    gathering.slots[index] = std::move(status);
    --gathering.running;
    gathering.done_cv.notify_all();
  };
  {
    // Held while the threads are started, so early finishers block at their own lock until the
    // wait below releases it. With five providers and two cached statuses, running is raised three
    // times and the wait ends when it is back at 0.
    std::unique_lock lock(gathering.mu);
    for (std::size_t i = 0; i < providers.size(); ++i) {
      if (!refresh) {
        if (auto cached = runtime.cached_status(providers[i]->id())) {
          gathering.slots[i] = std::move(cached);
          continue;
        }
      }
      // Counted before the thread exists; if it cannot be started, the count is taken back and the
      // provider is left out.
      ++gathering.running;
      try {
        tasks.emplace_back(ask, i, providers[i]);
      } catch (const std::exception& error) {
        --gathering.running;
        log::warn(kTarget, fmt::format("제공자 상태 확인 작업이 실패했습니다: {}", error.what()));
      }
    }
    gathering.done_cv.wait(lock, [&] { return gathering.running == 0; });
  }
  // Clearing joins the threads. The last one may still be leaving its lock when the wait ends;
  // after the join the slots can be read without the mutex.
  tasks.clear();
  std::vector<ProviderStatus> out;
  for (auto& slot : gathering.slots) {
    // The cache holds statuses before completion, so completion runs anew on each gathering, with
    // no lock held.
    if (slot) out.push_back(runtime.complete_status(std::move(*slot)));
  }
  return out;
}

void record_provider_usage(const AiRuntime& runtime, storage::ProviderId provider,
                           ProviderUsage usage) {
  std::optional<std::string> plan;
  // The plan is read under the same lock as the change, so it belongs to the status just updated.
  runtime.update_cached_status(provider, [&](ProviderStatus& status) {
    status.usage = usage;
    plan = status.plan;
  });
  runtime.usage_store().save(provider, std::move(plan), std::move(usage));
}

}  // namespace mireudam::ai
