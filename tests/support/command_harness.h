// The command harness: drives the real dispatcher the way the bridge does, over a fresh
// temporary data root, with a recording event sink. Every area's command tests use it:
//
//   testing::CommandHarness harness;
//   auto reply = harness.invoke("main", "class_list", {{"includeDeleted", false}});
//   EXPECT_TRUE(reply.ok());
//   nlohmann::ordered_json value = testing::reply_value(reply);
//
// invoke() waits for the answer; start() returns it as a future, for calls that must overlap.
// The data root is a fresh folder with the fixed folders made and the state opened over it as
// start-up does. The store writes through a file system that fails on request (files()) and
// retries without sleeping; the quick-note shortcut is a recording one (memo_shortcut()). Calls
// come from the program's own pages unless a test builds the CommandCall itself.
// One test thread drives a harness; the commands themselves run on the dispatcher's pools.
#pragma once

#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "app/open_state.h"
#include "dispatch/dispatcher.h"
#include "platform/sleeper.h"
#include "support/fault_injecting_file_system.h"
#include "support/recording_event_sink.h"
#include "support/recording_memo_shortcut.h"

namespace mireudam::testing {

// A folder under the system's temporary folder, removed with everything in it on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

using RegisterCommands = std::function<void(dispatch::CommandRegistry&)>;

struct HarnessOptions {
  // Which commands exist; by default every area's.
  RegisterCommands register_commands;
  // The folder record, given the harness's fresh folder; empty: a real-mode root in that folder
  // (which is also the program folder). Its fixed folders are made.
  std::function<storage::DataPaths(const std::filesystem::path& folder)> paths;
  // False: the state is not registered, as after a failed start.
  bool with_state = true;
  dispatch::PoolSizes pools;
  // The store's services and the shortcut switch; null members take the harness's own
  // (files(), a sleeper that only records, memo_shortcut()) or, for the clock and the random
  // source, the real ones. The opened copies are looked for under <root>/temp unless the
  // options name a temporary folder. Imports keep no free-space floor unless the options set one.
  app::AppStateServices services;
  // Where the state sends its events; null: events(), the recording sink.
  dispatch::EventSink* events = nullptr;
};

class CommandHarness {
 public:
  CommandHarness();
  explicit CommandHarness(HarnessOptions options);
  ~CommandHarness();

  // Calls `name` from `window` and waits for the answer (a test failure after 30 s).
  dispatch::CommandReply invoke(std::string_view window, std::string_view name,
                           nlohmann::json args = nlohmann::json::object());
  std::future<dispatch::CommandReply> start(std::string_view window, std::string_view name,
                                       nlohmann::json args = nlohmann::json::object());
  // The call as given (origin, raw body and headers included).
  std::future<dispatch::CommandReply> start_call(dispatch::CommandCall call);
  dispatch::CommandReply invoke_call(dispatch::CommandCall call);

  const std::filesystem::path& root() const { return root_.path(); }
  RecordingEventSink& events() { return events_; }
  state::AppState& state() { return *state_; }
  storage::RecordStore& store() { return state_->store(); }
  // The file system the store writes through, unless the options named another.
  platform::FaultInjectingFileSystem& files() { return files_; }
  RecordingMemoShortcut& memo_shortcut() { return memo_shortcut_; }
  dispatch::Dispatcher& dispatcher() { return *dispatcher_; }

 private:
  TempDir root_;
  RecordingEventSink events_;
  platform::FaultInjectingFileSystem files_;
  platform::RecordingSleeper sleeper_;
  RecordingMemoShortcut memo_shortcut_;
  std::unique_ptr<state::AppState> state_;
  std::unique_ptr<dispatch::Dispatcher> dispatcher_;
};

// The answer's JSON value (keys in the order sent).
nlohmann::ordered_json reply_value(const dispatch::CommandReply& reply);
// The sentence of a rejection sent as a JSON string; the JSON text itself for any other answer,
// so a mismatch shows what came back.
std::string reply_sentence(const dispatch::CommandReply& reply);

}  // namespace mireudam::testing
