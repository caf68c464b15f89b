/*
 * Opens an application state over a temporary folder and sends commands through the real
 * dispatcher. The constructor fills the command registry, opens the state with the harness's own
 * test services where the options give none, and builds the dispatcher last, over both. A call
 * travels as a CommandCall into start_call, which turns the dispatcher's callback into a future;
 * invoke_call waits on that future. The reply helpers then read the JSON of the answer.
 */
#include "support/command_harness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>

#include "commands/all_commands.h"
#include "storage/record_store.h"

namespace mireudam::testing {

TempDir::TempDir() {
  std::random_device random;
  std::uniform_int_distribution<unsigned long long> digits;
  auto base = std::filesystem::temp_directory_path();
  for (;;) {
    path_ = base / ("mireudam-test-" + std::to_string(digits(random)));
    // False means that the name was already taken, so another number is tried; other errors throw.
    if (std::filesystem::create_directory(path_)) break;
  }
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all);
}

TempDir::~TempDir() {
  // The overload with an error code keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

CommandHarness::CommandHarness() : CommandHarness(HarnessOptions{}) {}

CommandHarness::CommandHarness(HarnessOptions options) {
  dispatch::CommandRegistry registry;
  if (options.register_commands) {
    options.register_commands(registry);
  } else {
    commands::register_all_commands(registry);
  }
  if (options.with_state) {
    storage::DataPaths paths =
        options.paths ? options.paths(root_.path())
                      : storage::build_data_paths(root_.path(), root_.path(), false, false);
    auto folders = storage::create_data_folders(paths);
    // GoogleTest's ASSERT macros return from the function and cannot be used in a constructor, so
    // failures here are recorded and construction goes on.
    if (!folders) ADD_FAILURE() << folders.error();
    app::AppStateServices services = options.services;
    // The members pointed to here are declared before `state_`, so they are destroyed after it.
    if (services.store.files == nullptr) services.store.files = &files_;
    if (services.store.sleeper == nullptr) services.store.sleeper = &sleeper_;
    if (services.memo_shortcut == nullptr) services.memo_shortcut = &memo_shortcut_;
    if (services.temp_folder.empty()) services.temp_folder = root_.path() / "temp";
    // Imports in command tests must not depend on how full the machine's disk is.
    if (!services.store.import_free_space_reserve) services.store.import_free_space_reserve = 0;
    dispatch::EventSink& events = options.events != nullptr ? *options.events : events_;
    auto state = app::open_app_state(std::move(paths), events, services);
    if (state) {
      state_ = std::move(*state);
    } else {
      ADD_FAILURE() << "the state did not open: " << state.error();
    }
  }
  // The state pointer is null when the options ask for no state or opening it failed; state() and
  // store() must not be called then.
  dispatcher_ = std::make_unique<dispatch::Dispatcher>(std::move(registry), state_.get(),
                                                  dispatch::permission_table(), options.pools);
}

// The dispatcher goes first: it waits for running commands, which may still use the state.
CommandHarness::~CommandHarness() { dispatcher_.reset(); }

namespace {

dispatch::CommandCall local_call(std::string_view window, std::string_view name, nlohmann::json args) {
  dispatch::CommandCall call;
  call.name = std::string(name);
  call.window = std::string(window);
  call.origin = dispatch::PageOrigin::kLocal;
  call.args = std::move(args);
  return call;
}

}  // namespace

// The callback may run after this function has returned, so it shares ownership of the promise. A
// command must answer once: a second set_value would throw.
std::future<dispatch::CommandReply> CommandHarness::start_call(dispatch::CommandCall call) {
  auto promise = std::make_shared<std::promise<dispatch::CommandReply>>();
  auto answer = promise->get_future();
  dispatcher_->dispatch(std::move(call), [promise](dispatch::CommandReply reply) {
    promise->set_value(std::move(reply));
  });
  return answer;
}

std::future<dispatch::CommandReply> CommandHarness::start(std::string_view window, std::string_view name,
                                                     nlohmann::json args) {
  return start_call(local_call(window, name, std::move(args)));
}

dispatch::CommandReply CommandHarness::invoke_call(dispatch::CommandCall call) {
  auto answer = start_call(std::move(call));
  // Only a command that never answers fails here: a picture command built with the sanitizers
  // can take half a minute on a loaded machine.
  if (answer.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
    ADD_FAILURE() << "no answer within 120 s";
    // A made-up rejection lets the test continue. The late command still owns its promise, so an
    // answer after this point has somewhere to go.
    return dispatch::CommandReply::rejected_sentence("(no answer)");
  }
  return answer.get();
}

dispatch::CommandReply CommandHarness::invoke(std::string_view window, std::string_view name,
                                         nlohmann::json args) {
  return invoke_call(local_call(window, name, std::move(args)));
}

nlohmann::ordered_json reply_value(const dispatch::CommandReply& reply) {
  return nlohmann::ordered_json::parse(reply.json());
}

// Parses without throwing, so text that is not JSON comes back as it is. A rejection "\"no\""
// gives no, while a successful reply with the same JSON keeps its quotes.
std::string reply_sentence(const dispatch::CommandReply& reply) {
  auto value = nlohmann::json::parse(reply.json(), nullptr, false);
  if (!reply.ok() && value.is_string()) return value.get<std::string>();
  return reply.json();
}

}  // namespace mireudam::testing
