// How fast ai_cancel and settings_get answer while two ai_run calls block inside their
// providers, printed as the median and the worst of 50 calls each through the real dispatcher.
// Target: both under 50 ms, so long AI runs never hold up the commands that stop them.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "platform/clipboard.h"
#include "providers/ai_runtime.h"
#include "providers/provider.h"
#include "storage/data_paths.h"
#include "support/command_harness.h"

namespace {

namespace ai = mireudam::ai;
namespace platform = mireudam::platform;
namespace storage = mireudam::storage;
template <class T, class E>
using Result = mireudam::Result<T, E>;
using json = nlohmann::json;

// Every provider but the clipboard blocks in its run until the run is cancelled.
class BlockingProvider final : public ai::Provider, public ai::SyncRun {
 public:
  explicit BlockingProvider(storage::ProviderId id) : id_(id) {}
  storage::ProviderId id() const override { return id_; }
  ai::ProviderMode mode() const override {
    // Must agree with as_sync below, which hands out a runner for exactly the ids that report
    // kSync here.
    return id_ == storage::ProviderId::kClipboard ? ai::ProviderMode::kRoundtrip
                                                  : ai::ProviderMode::kSync;
  }
  ai::ProviderStatus status(bool) const override { return {}; }
  const ai::SyncRun* as_sync() const override {
    return id_ == storage::ProviderId::kClipboard ? nullptr : this;
  }
  // Null even for the clipboard, which is enough here because the bench prepares requests for
  // codex-cli only.
  const ai::Roundtrip* as_roundtrip() const override { return nullptr; }
  Result<ai::RunOutput, ai::AiError> run(const ai::RunRequest&, const ai::RunOptions&,
                                         std::stop_token stop) const override {
    while (!stop.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return mireudam::fail(ai::plain_ai_error(ai::AiErrorCode::kCancelled, "멈춤"));
  }

 private:
  storage::ProviderId id_;
};

template <class Section>
auto blocking() {
  // The manifest section is ignored; the id from the context alone decides how the provider
  // behaves. The template exists because each factory slot takes a different section type.
  return [](const Section&, const ai::ProviderContext& context) -> std::unique_ptr<ai::Provider> {
    return std::make_unique<BlockingProvider>(context.id);
  };
}

double millis(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

std::string prepared_id(mireudam::testing::CommandHarness& harness,
                        const std::string& student) {
  json input = {{"studentId", student},       {"sectionKey", "club"},
                {"templateId", "polish_basic"}, {"noteIds", json::array()},
                {"currentText", ""},          {"extraInstruction", ""},
                {"providerId", "codex-cli"}};
  // at throws when the reply object has no requestId, so a refused prepare ends the bench instead
  // of passing on an empty id.
  return json::parse(harness.invoke("main", "ai_prepare", {{"input", input}}).json())
      .at("requestId");
}

// Takes its own copy to sort. The samples must not be empty; with 50 of them the median is index
// 25, the upper of the two middle values, and the last one is the worst.
void report(const char* name, std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  std::printf("%s: median %.2f ms, worst %.2f ms (target < 50 ms)\n", name,
              samples[samples.size() / 2], samples.back());
}

}  // namespace

int main() {
  // The clipboard and services are handed over by pointer, so they are declared before the harness
  // and are destroyed after it.
  platform::MemoryClipboard clipboard;
  ai::AiRuntimeServices services;
  services.factory = {blocking<ai::ClipboardManifest>(), blocking<ai::CliManifest>(),
                      blocking<ai::HttpManifest>()};
  services.clipboard = &clipboard;
  mireudam::testing::HarnessOptions options;
  options.services.ai_runtime = &services;
  options.paths = [](const std::filesystem::path& folder) {
    storage::DataPaths paths = storage::build_data_paths(folder, folder, false, false);
    paths.ai_work_dir = folder / "ai-work";
    std::filesystem::create_directories(paths.ai_work_dir);
    // replace sets the mode to exactly owner read, write and search, whatever the umask gave the
    // new folder.
    std::filesystem::permissions(paths.ai_work_dir, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    return paths;
  };
  mireudam::testing::CommandHarness harness(std::move(options));
  json person = {{"name", "가나다"}, {"schoolYear", 2026}, {"grade", 1}, {"ban", 1}, {"no", 1}};
  const std::string student =
      json::parse(harness.invoke("main", "student_save", {{"input", person}}).json()).at("id");

  // Each run needs a request of its own, and both ids are kept because they are needed again at
  // the end to stop the runs.
  const std::string first = prepared_id(harness, student);
  const std::string second = prepared_id(harness, student);
  auto run1 = harness.start("main", "ai_run", {{"requestId", first}});
  auto run2 = harness.start("main", "ai_run", {{"requestId", second}});
  // Gives both runs time to reach their blocking loops, so that even the first samples are taken
  // with them in progress. It is a plain wait, not a check.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));

  std::vector<double> cancels;
  std::vector<double> settings;
  for (int i = 0; i < 50; ++i) {
    // Each sample cancels a fresh request that was never run, since cancelling first or second
    // would end the load being measured. Preparing it comes before the clock starts and is not
    // counted.
    const std::string spare = prepared_id(harness, student);
    auto start = std::chrono::steady_clock::now();
    harness.invoke("main", "ai_cancel", {{"requestId", spare}});
    cancels.push_back(millis(std::chrono::steady_clock::now() - start));
    start = std::chrono::steady_clock::now();
    harness.invoke("main", "settings_get");
    settings.push_back(millis(std::chrono::steady_clock::now() - start));
  }
  report("ai_cancel during two runs", cancels);
  report("settings_get during two runs", settings);
  // Both cancels must come before the waits: the providers return only on a stop request, so
  // waiting first would hang.
  harness.invoke("main", "ai_cancel", {{"requestId", first}});
  harness.invoke("main", "ai_cancel", {{"requestId", second}});
  run1.wait();
  run2.wait();
  // The exit code does not depend on the 50 ms target, which is only printed.
  return 0;
}
