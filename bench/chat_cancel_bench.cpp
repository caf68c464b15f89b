// How fast chat_cancel and settings_get answer while 2, then 8, chat turns wait inside their
// provider, through the real dispatcher with the tests' stand-in chat bodies. The provider blocks
// on the job's stop token (no child process). Printed per round: the median, the 99th
// percentile and the worst of N calls each (argument 1, default 200).
// Target: a 99th percentile under 50 ms, so waiting AI work never holds up the commands that
// stop it or the settings the page reads.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "chat/chat_jobs.h"
#include "platform/clipboard.h"
#include "providers/ai_runtime.h"
#include "providers/provider.h"
#include "storage/chat_target.h"
#include "storage/data_paths.h"
#include "support/command_harness.h"
#include "support/stand_in_chat_bodies.h"

namespace {

namespace ai = mireudam::ai;
namespace chat = mireudam::chat;
namespace platform = mireudam::platform;
namespace storage = mireudam::storage;
template <class T, class E>
using Result = mireudam::Result<T, E>;
using json = nlohmann::json;

// How many runs are inside a provider now.
struct Inside {
  // Guards count and pairs with changed; hold it for every read or write of count.
  std::mutex mu;
  std::condition_variable changed;
  int count = 0;  // guarded by mu

  // Called by provider runs with +1 on entry and -1 on the way out. The inner scope releases mu
  // before the notify, so a woken waiter can take the lock at once.
  void add(int step) {
    {
      std::lock_guard lock(mu);
      count += step;
    }
    changed.notify_all();
  }
  // Blocks until exactly `wanted` runs are inside, with no time limit. The test is equality, not
  // "at least", so runs left over from an earlier round could make the count pass the wanted value
  // and the wait never end.
  void wait_for(int wanted) {
    std::unique_lock lock(mu);
    changed.wait(lock, [&] { return count == wanted; });
  }
};

// Every provider but the clipboard blocks in its run until its job is stopped.
class BlockingProvider final : public ai::Provider, public ai::SyncRun {
 public:
  BlockingProvider(storage::ProviderId id, Inside& inside) : id_(id), inside_(inside) {}
  storage::ProviderId id() const override { return id_; }
  ai::ProviderMode mode() const override {
    return id_ == storage::ProviderId::kClipboard ? ai::ProviderMode::kRoundtrip
                                                  : ai::ProviderMode::kSync;
  }
  ai::ProviderStatus status(bool) const override { return {}; }
  // Null for the clipboard, in step with mode(), so no run of this class is offered for it.
  const ai::SyncRun* as_sync() const override {
    return id_ == storage::ProviderId::kClipboard ? nullptr : this;
  }
  const ai::Roundtrip* as_roundtrip() const override { return nullptr; }
  Result<ai::RunOutput, ai::AiError> run(const ai::RunRequest&, const ai::RunOptions&,
                                         std::stop_token stop) const override {
    inside_.add(1);
    // Both are local because nothing ever notifies them: the stop request itself wakes the wait.
    // The predicate stays false, so a spurious wakeup goes back to sleep, and a token already
    // stopped returns at once. Only condition_variable_any has the overload that takes a stop
    // token.
    std::mutex mu;
    std::condition_variable_any stopped;
    std::unique_lock lock(mu);
    stopped.wait(lock, stop, [] { return false; });
    // Counted out before the result is returned, so a count of zero means the runs have left their
    // wait, not that their turns have replied.
    inside_.add(-1);
    return mireudam::fail(ai::plain_ai_error(ai::AiErrorCode::kCancelled, "취소했습니다."));
  }

 private:
  storage::ProviderId id_;
  Inside& inside_;
};

// Makes the factory function for one manifest section type. The section is ignored; only the
// context's id matters. The lambda and its providers keep a reference to `inside`, which must
// outlive them.
template <class Section>
auto blocking(Inside& inside) {
  return [&inside](const Section&,
                   const ai::ProviderContext& context) -> std::unique_ptr<ai::Provider> {
    return std::make_unique<BlockingProvider>(context.id, inside);
  };
}

double millis(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// Takes the samples by value, so sorting leaves the caller's order alone. They must not be empty,
// since size() - 1 would wrap around.
void report(const char* name, int jobs, std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  // With 200 samples the index is 198, the second worst; with 100 it is 99, the worst itself.
  const std::size_t p99 = std::min(samples.size() - 1, samples.size() * 99 / 100);
  std::printf("%s during %d chat jobs: median %.2f ms, p99 %.2f ms, worst %.2f ms (target p99 < 50 ms)\n",
              name, jobs, samples[samples.size() / 2], samples[p99], samples.back());
}

}  // namespace

int main(int argc, char** argv) {
  // Text that is not a number reads as 0 and becomes 1, so report() always has a sample.
  const int calls = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
  // Declared before the harness, and so destroyed after it, because the providers refer to it. The
  // clipboard and services are passed by pointer and follow the same order.
  Inside inside;
  platform::MemoryClipboard clipboard;
  ai::AiRuntimeServices services;
  services.factory = {blocking<ai::ClipboardManifest>(inside), blocking<ai::CliManifest>(inside),
                      blocking<ai::HttpManifest>(inside)};
  services.clipboard = &clipboard;
  mireudam::testing::HarnessOptions options;
  options.services.ai_runtime = &services;
  options.register_commands =
      mireudam::testing::register_with_stand_ins(
          std::make_shared<mireudam::testing::StandInChatScript>());
  options.paths = [](const std::filesystem::path& folder) {
    storage::DataPaths paths = storage::build_data_paths(folder, folder, false, false);
    paths.ai_work_dir = folder / "ai-work";
    std::filesystem::create_directories(paths.ai_work_dir);
    // Replaces the mode left by the umask with access for the owner alone.
    std::filesystem::permissions(paths.ai_work_dir, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    return paths;
  };
  mireudam::testing::CommandHarness harness(std::move(options));
  json person = {{"name", "가나다"}, {"schoolYear", 2026}, {"grade", 1}, {"ban", 1}, {"no", 1}};
  const std::string student =
      json::parse(harness.invoke("main", "student_save", {{"input", person}}).json()).at("id");

  for (const int jobs : {2, 8}) {
    std::vector<std::string> keys;
    std::vector<std::future<mireudam::dispatch::CommandReply>> turns;
    for (int i = 0; i < jobs; ++i) {
      // Starting at 10 keeps the suffix at two digits: 10 to 17 for eight jobs. The second round
      // uses the first round's ids again, so those turns must be over by then.
      const std::string chat_id = "01HBENCHCHAT000000000000" + std::to_string(10 + i);
      json target = {{"kind", "student"}, {"studentId", student}, {"chatId", chat_id}};
      // Built from the same student and chat id as the target, so the cancel after the
      // measurements can address this turn.
      keys.push_back(chat::chat_conversation_key(
          storage::ChatTarget::student(student, std::nullopt, chat_id)));
      turns.push_back(harness.start(
          "main", "chat_turn", {{"input", {{"target", target}, {"teacherMessage", "안녕"}}}}));
    }
    // Timing starts only once every turn is blocked in its provider, so the turns' own start-up
    // does not mix into the samples.
    inside.wait_for(jobs);

    std::vector<double> cancels;
    std::vector<double> settings;
    for (int i = 0; i < calls; ++i) {
      auto start = std::chrono::steady_clock::now();
      // This key belongs to none of the started turns, so they stay blocked and the load is the
      // same for every sample.
      harness.invoke("main", "chat_cancel", {{"targetKey", "student:nobody#none"}});
      cancels.push_back(millis(std::chrono::steady_clock::now() - start));
      start = std::chrono::steady_clock::now();
      harness.invoke("main", "settings_get");
      settings.push_back(millis(std::chrono::steady_clock::now() - start));
    }
    report("chat_cancel", jobs, cancels);
    report("settings_get", jobs, settings);
    // Ends the blocked runs; without these cancels the waits below would never return.
    for (const std::string& key : keys) {
      harness.invoke("main", "chat_cancel", {{"targetKey", key}});
    }
    for (auto& turn : turns) turn.wait();
    inside.wait_for(0);
  }
  return 0;
}
