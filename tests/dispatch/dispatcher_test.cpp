// The dispatcher through the harness, with small stand-in commands: permission refusals, name
// matching, argument errors, the failure forms, the pools and a body that throws.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "state/app_state.h"
#include "dispatch/command_registry.h"
#include "base/log_capture.h"
#include "base/panic.h"
#include "support/command_harness.h"

namespace mireudam {

// An error value shaped like the AI commands' one, to show that a command's failure form follows
// its error type.
struct FakeAiError {
  std::string code;
  std::string message;
};

// The specialisation has to stand before the first use of CommandResult<FakeAiError>, which is in
// register_stand_ins. It sends the failure as an object with code and message, where a plain
// command sends a bare sentence.
template <>
struct dispatch::CommandError<FakeAiError> {
  static std::string to_json_text(const FakeAiError& error) {
    return nlohmann::ordered_json{{"code", error.code}, {"message", error.message}}.dump();
  }
  // Wraps a sentence that comes without a code. When ai_cancel throws, its reply has this shape:
  // INTERNAL together with the internal failure sentence.
  static FakeAiError from_sentence(std::string sentence) {
    return FakeAiError{"INTERNAL", std::move(sentence)};
  }
};

namespace {

using dispatch::CommandContext;
using dispatch::CommandDone;
using dispatch::CommandResult;
using dispatch::Pool;
using testing::reply_sentence;
using testing::reply_value;
using namespace std::chrono_literals;

// Counts arrivals and lets waiters block until a count is reached or a gate opens.
class Signal {
 public:
  // Wakes all waiters, since they may be waiting for different counts. The count is not lowered
  // again, so a gate opened by one arrival stays open for those who come to it later.
  void arrive() {
    std::lock_guard lock(mu_);
    ++count_;
    changed_.notify_all();
  }
  // Returns false when the limit passes first. The count is tested under the lock before sleeping,
  // so an arrival that came before the call is not missed.
  bool wait_count(int n, std::chrono::milliseconds limit = 5s) {
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, limit, [&] { return count_ >= n; });
  }
  int count() {
    std::lock_guard lock(mu_);
    return count_;
  }

 private:
  std::mutex mu_;
  std::condition_variable changed_;
  int count_ = 0;
};

// Source lines that the log test expects to find. The first is set while the commands are
// registered, the second only when the body of backup_now runs, so it must be read after that call
// has been answered.
int kFileOpenLine = 0;
int kPanicLine = 0;

// Shared by the test thread and the bodies on pool threads, so its members are atomics or Signals.
// The bodies hold a reference to it, and it has to outlive the harness that runs them.
struct Probe {
  std::atomic<int> runs{0};
  std::atomic<std::thread::id> body_thread{};
  Signal long_started;
  Signal long_release;
  Signal office_started;
  Signal office_release;
  std::atomic<int> office_running{0};
  std::atomic<int> office_most{0};
};

void register_stand_ins(dispatch::CommandRegistry& registry, Probe& probe) {
  registry.add("note_save", Pool::kFast, [&probe](CommandContext&) -> CommandResult<> {
    ++probe.runs;
    probe.body_thread = std::this_thread::get_id();
    return nlohmann::ordered_json{{"saved", true}};
  });
  // A CommandDone body has no value to hand back; its success reaches the page as null.
  registry.add("student_list", Pool::kFast, [&probe](CommandContext&) -> CommandDone<> {
    ++probe.runs;
    return {};
  });
  registry.add("class_get", Pool::kFast, [&probe](CommandContext& call) -> CommandResult<> {
    auto class_id = call.required<std::string>("classId");
    if (!class_id) return fail(class_id.error());
    // The result holds an optional: an error means a wrong type or range, while a success may
    // still be empty. Hence *limit below tests for presence and **limit is the number.
    auto limit = call.optional<std::uint32_t>("limit");
    if (!limit) return fail(limit.error());
    // Counted only after both arguments were read, so a call with bad arguments leaves the count
    // as it was.
    ++probe.runs;
    // limit starts as null so that the key is in the answer even when the caller left it out.
    nlohmann::ordered_json answer{{"classId", *class_id}, {"limit", nullptr}};
    if (*limit) answer["limit"] = **limit;
    return answer;
  });
  registry.add("class_delete", Pool::kFast,
               [](CommandContext&) -> CommandResult<> { return fail("학급을 찾을 수 없습니다."); });
  registry.add("settings_get", Pool::kFast,
               [](CommandContext&) -> CommandResult<> { return "fast"; });
  registry.add("ocr_available", Pool::kBlocking,
               [](CommandContext&) -> CommandResult<> { return "blocking"; });
  // Blocks until released, telling the test it started.
  registry.add("ai_run", Pool::kLong, [&probe](CommandContext&) -> CommandResult<FakeAiError> {
    probe.long_started.arrive();
    // The wait is bounded, so a test that fails before opening the gate gets a TIMEOUT answer
    // instead of a body that blocks its pool thread for good.
    if (!probe.long_release.wait_count(1, 10s))
      return fail(FakeAiError{"TIMEOUT", "never released"});
    return "done";
  });
  // Twelve of these meet only if the Long pool grows to hold them all at once.
  registry.add("chat_turn", Pool::kLong, [&probe](CommandContext&) -> CommandResult<> {
    probe.long_started.arrive();
    // Each body waits up to 5 s for the twelfth arrival. With room for only eleven at once, the
    // count would stop at eleven and those bodies would answer false.
    bool met = probe.long_started.wait_count(12);
    return met;
  });
  // Can fail in two ways: a missing argument is passed on as the call error, and otherwise the
  // failure is a value of the command's own error type.
  registry.add("ai_check", Pool::kFast, [](CommandContext& call) -> CommandResult<FakeAiError> {
    auto provider = call.required<std::string>("provider");
    if (!provider) return fail(provider.error());
    return fail(FakeAiError{"NOT_INSTALLED", "도구가 설치되어 있지 않아요."});
  });
  registry.add("ai_cancel", Pool::kFast, [](CommandContext&) -> CommandDone<FakeAiError> {
    // The text stands for a message that could hold a pupil's name; the log test checks that no
    // part of it is written out.
    throw std::runtime_error("학생 이름이 들어 있을 수 있는 내부 메시지");
  });
  // Must stay directly above the add call, because the log is expected to name the line on which
  // the command was added. A line put between the two breaks the log test.
  kFileOpenLine = __LINE__ + 1;
  registry.add("file_open", Pool::kBlocking, [](CommandContext&) -> CommandResult<> {
    throw 42;  // not even an exception class
  });
  registry.add("backup_now", Pool::kBlocking, [](CommandContext&) -> CommandResult<> {
    // Must stay directly above the throw for the same reason: source_location::current() is
    // evaluated on that next line.
    kPanicLine = __LINE__ + 1;
    throw Panic("학생 이름이 들어 있을 수 있는 내부 메시지", std::source_location::current());
  });
  registry.add("app_info", Pool::kFast, [](CommandContext& call) -> CommandResult<> {
    auto state = call.state();
    if (!state) return fail(state.error());
    return "ready";
  });
  // A whole-workbook read: counts how many run at once and blocks until released.
  registry.add("neis_read", Pool::kOffice, [&probe](CommandContext&) -> CommandResult<> {
    // The increment returns the number running with this body included, so the first one sees 1
    // and the second 2.
    const int running = ++probe.office_running;
    // Raises the recorded maximum without a lock. When another thread changes it first, the failed
    // exchange loads the new value into most, and the loop ends once that is no smaller than
    // running. For example, running 2 against a stored 1 writes 2, after which a body that saw 1
    // writes nothing.
    for (int most = probe.office_most; running > most;) {
      if (probe.office_most.compare_exchange_weak(most, running)) break;
    }
    // Announced after the maximum is recorded, so a test that has seen the arrival also sees the
    // figure that belongs to it.
    probe.office_started.arrive();
    const bool released = probe.office_release.wait_count(1, 10s);
    --probe.office_running;
    return released;
  });
  registry.add("upload_chunk", Pool::kBlocking, [](CommandContext& call) -> CommandResult<> {
    // Both names are asked for in another letter case than the test sends, which shows that header
    // lookup ignores case.
    auto token = call.header("x-token");
    auto offset = call.header("X-Offset");
    if (!token || !offset) return fail("헤더가 없습니다.");
    return nlohmann::ordered_json{
        {"token", *token}, {"offset", *offset}, {"bytes", call.raw_body().size()}};
  });
}

class DispatcherTest : public ::testing::Test {
 protected:
  testing::HarnessOptions options() {
    testing::HarnessOptions options;
    // Captures this to reach probe_, so the fixture must not be moved or copied once the options
    // are in use.
    options.register_commands = [this](dispatch::CommandRegistry& registry) {
      register_stand_ins(registry, probe_);
    };
    options.pools.fast_threads = 2;
    return options;
  }

  // Declared before harness_ on purpose: members are built in this order and destroyed in reverse,
  // so the bodies' references to the probe hold for the whole life of the harness.
  Probe probe_;
  testing::CommandHarness harness_{options()};
};

TEST_F(DispatcherTest, ChecksWindowOriginAndNameBeforeAnyBody) {
  struct Case {
    const char* name;
    const char* window;
    const char* command;
    dispatch::PageOrigin origin;
    const char* refusal;  // null: the body runs
  };
  const auto local = dispatch::PageOrigin::kLocal;
  // The permission table is asked before the registry. A name outside the list therefore gets the
  // ACL sentence, and "not found" appears only for a command that the window may call but nobody
  // registered, such as draft_restore_version from main.
  const Case kCases[] = {
      {"memo may save a note", "memo", "note_save", local, nullptr},
      {"memo may list students", "memo", "student_list", local, nullptr},
      {"main may call everything", "main", "note_save", local, nullptr},
      {"memo may not read settings", "memo", "settings_get", local,
       "Command settings_get not allowed by ACL"},
      {"memo may not save a student", "memo", "student_save", local,
       "Command student_save not allowed by ACL"},
      {"memo may not chat", "memo", "chat_turn", local, "Command chat_turn not allowed by ACL"},
      {"an unknown window gets nothing", "settings", "note_save", local,
       "Command note_save not allowed by ACL"},
      {"labels are exact", "Main", "note_save", local, "Command note_save not allowed by ACL"},
      {"a foreign page gets nothing", "main", "note_save", dispatch::PageOrigin::kForeign,
       "Command note_save not allowed by ACL"},
      {"a name outside the list is refused by the table", "main", "Note_save", local,
       "Command Note_save not allowed by ACL"},
      {"five characters", "main", "ai_ru", local, "Command ai_ru not allowed by ACL"},
      {"listed but not added by any area", "main", "draft_restore_version", local,
       "Command draft_restore_version not found"},
      {"memo passes the table, nobody added it", "memo", "memo_close", local,
       "Command memo_close not found"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The probe lives through all the cases, so each one compares with the count before it rather
    // than with a fixed number.
    int runs_before = probe_.runs;
    dispatch::CommandCall call;
    call.name = c.command;
    call.window = c.window;
    call.origin = c.origin;
    dispatch::CommandReply reply = harness_.invoke_call(call);
    if (c.refusal == nullptr) {
      EXPECT_TRUE(reply.ok()) << reply.json();
      EXPECT_EQ(probe_.runs, runs_before + 1);
    } else {
      EXPECT_FALSE(reply.ok());
      EXPECT_EQ(reply_sentence(reply), c.refusal);
      // A refusal has to come before the body; a command that ran and was then refused would
      // already have had its effect.
      EXPECT_EQ(probe_.runs, runs_before);
    }
  }
}

TEST(CommandRegistryTest, MatchesExactBytesOfTheSameLength) {
  dispatch::CommandRegistry registry;
  // One empty body serves all three names, since only the lookup is under test and nothing is
  // called.
  auto none = [](CommandContext&) -> CommandDone<> { return {}; };
  registry.add("ai_run", Pool::kLong, none);
  registry.add("draft_restore_version", Pool::kFast, none);
  registry.add("note_save", Pool::kFast, none);
  struct Case {
    const char* name;
    bool found;
  };
  // The misses differ from a stored name by as little as one letter's case, a space at either end,
  // or one character more or less, so neither trimming, case folding nor prefix matching would
  // pass.
  const Case kCases[] = {
      {"ai_run", true},      {"draft_restore_version", true},
      {"note_save", true},   {"Note_save", false},
      {"note_save ", false}, {" note_save", false},
      {"NOTE_SAVE", false},  {"note_sav", false},
      {"ai_ru", false},      {"draft_restore_versionx", false},
      {"note\0save", false}, {"", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const dispatch::RegisteredCommand* command = registry.find(c.name);
    EXPECT_EQ(command != nullptr, c.found);
    // Guards the dereference for the names that are rightly not found.
    if (command != nullptr) {
      EXPECT_EQ(command->name, c.name);
    }
  }
  EXPECT_EQ(registry.names(),
            (std::vector<std::string_view>{"ai_run", "draft_restore_version", "note_save"}));
}

TEST_F(DispatcherTest, ReadsArgumentsByCamelCaseKey) {
  struct Case {
    const char* name;
    nlohmann::json args;
    bool ok;
    std::string answer;  // the JSON sent back, or the sentence of the refusal
  };
  // The cases separate absent from null. For a required key, absent is "missing required key" and
  // null is a type error; for an optional key both read as no value. A limit of -1 has the right
  // JSON type but does not fit u32, so it is reported as an invalid value, not an invalid type.
  const Case kCases[] = {
      {"required and optional given",
       {{"classId", "c1"}, {"limit", 3}},
       true,
       R"({"classId":"c1","limit":3})"},
      {"optional absent", {{"classId", "c1"}}, true, R"({"classId":"c1","limit":null})"},
      {"optional null",
       {{"classId", "c1"}, {"limit", nullptr}},
       true,
       R"({"classId":"c1","limit":null})"},
      {"an unknown key is passed over",
       {{"classId", "c1"}, {"extra", {1, 2}}},
       true,
       R"({"classId":"c1","limit":null})"},
      {"required missing", nlohmann::json::object(), false,
       "command class_get missing required key classId"},
      {"snake_case is another key",
       {{"class_id", "c1"}},
       false,
       "command class_get missing required key classId"},
      {"arguments that are not an object have no keys", nlohmann::json::array({"c1"}), false,
       "command class_get missing required key classId"},
      {"required null is a type error",
       {{"classId", nullptr}},
       false,
       "invalid args `classId` for command `class_get`: invalid type: null, expected a string"},
      {"required of the wrong type",
       {{"classId", 5}},
       false,
       "invalid args `classId` for command `class_get`: invalid type: integer `5`, expected a "
       "string"},
      {"optional of the wrong type",
       {{"classId", "c1"}, {"limit", "3"}},
       false,
       "invalid args `limit` for command `class_get`: invalid type: string \"3\", expected u32"},
      {"optional out of range",
       {{"classId", "c1"}, {"limit", -1}},
       false,
       "invalid args `limit` for command `class_get`: invalid value: integer `-1`, expected u32"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    int runs_before = probe_.runs;
    dispatch::CommandReply reply = harness_.invoke("main", "class_get", c.args);
    EXPECT_EQ(reply.ok(), c.ok);
    // One column serves both outcomes: raw JSON text for a success, the decoded sentence for a
    // refusal.
    EXPECT_EQ(reply.ok() ? reply.json() : reply_sentence(reply), c.answer);
    EXPECT_EQ(probe_.runs, runs_before + (c.ok ? 1 : 0));
  }
}

TEST_F(DispatcherTest, AnswersInTheFormOfTheCommandsErrorType) {
  dispatch::CommandReply plain = harness_.invoke("main", "class_delete", {});
  EXPECT_FALSE(plain.ok());
  // The quotes belong to the expected text, because a plain failure is sent as a JSON string.
  EXPECT_EQ(plain.json(), R"("학급을 찾을 수 없습니다.")");

  dispatch::CommandReply ai = harness_.invoke("main", "ai_check", {{"provider", "claude"}});
  EXPECT_FALSE(ai.ok());
  EXPECT_EQ(ai.json(), R"({"code":"NOT_INSTALLED","message":"도구가 설치되어 있지 않아요."})");

  // A call error is a sentence for AI commands too: the body never ran.
  dispatch::CommandReply missing = harness_.invoke("main", "ai_check", {});
  EXPECT_EQ(missing.json(), R"("command ai_check missing required key provider")");

  EXPECT_EQ(harness_.invoke("main", "student_list", {}).json(), "null");
  EXPECT_EQ(harness_.invoke("main", "settings_get", {}).json(), R"("fast")");
}

TEST_F(DispatcherTest, NeverRunsABodyOnTheCallingThread) {
  dispatch::CommandReply reply = harness_.invoke("main", "note_save", {});
  ASSERT_TRUE(reply.ok());
  // Compares the thread id stored by the body with that of the test, which made the call.
  EXPECT_NE(probe_.body_thread.load(), std::this_thread::get_id());
}

TEST_F(DispatcherTest, LongJobsDoNotHoldUpTheOtherPools) {
  // Two calls of the same long command run side by side and stay blocked.
  auto first = harness_.start("main", "ai_run");
  auto second = harness_.start("main", "ai_run");
  // Both bodies must be inside the pool before the clock starts; otherwise the quick calls might
  // be answered while nothing is blocked.
  ASSERT_TRUE(probe_.long_started.wait_count(2));

  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(harness_.invoke("main", "settings_get").json(), R"("fast")");
  EXPECT_EQ(harness_.invoke("main", "ocr_available").json(), R"("blocking")");
  // Well below the 10 s for which the blocked bodies wait, so a quick call queued behind one of
  // them would break the bound.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
  // Shows that the long call was still blocked when the quick ones had been answered.
  EXPECT_EQ(first.wait_for(0s), std::future_status::timeout);

  // One arrival frees both bodies, as each waits for a count of at least 1.
  probe_.long_release.arrive();
  EXPECT_EQ(first.get().json(), R"("done")");
  EXPECT_EQ(second.get().json(), R"("done")");
}

TEST_F(DispatcherTest, WholeWorkbookReadsRunTwoAtATime) {
  std::vector<std::future<dispatch::CommandReply>> calls;
  for (int i = 0; i < 4; ++i) calls.push_back(harness_.start("main", "neis_read"));
  ASSERT_TRUE(probe_.office_started.wait_count(2));
  // The other two wait their turn, and the rest of the program answers meanwhile.
  EXPECT_FALSE(probe_.office_started.wait_count(3, 300ms));
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(harness_.invoke("main", "settings_get").json(), R"("fast")");
  EXPECT_EQ(harness_.invoke("main", "ocr_available").json(), R"("blocking")");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
  // Opens the gate once for all four. The two still queued find the count at 1 when they start and
  // pass straight through.
  probe_.office_release.arrive();
  for (auto& call : calls) EXPECT_EQ(call.get().json(), "true");
  EXPECT_EQ(probe_.office_started.count(), 4);
  // The highest number seen by the bodies themselves: 2 shows both that reads do overlap and that
  // a third did not join them.
  EXPECT_EQ(probe_.office_most.load(), 2);
}

TEST_F(DispatcherTest, LongPoolGrowsWithDemand) {
  std::vector<std::future<dispatch::CommandReply>> calls;
  for (int i = 0; i < 12; ++i) calls.push_back(harness_.start("main", "chat_turn"));
  // A "true" from each call means that all twelve bodies were running at the same moment.
  for (auto& call : calls) EXPECT_EQ(call.get().json(), "true");
}

TEST_F(DispatcherTest, ABodyThatThrowsIsAnsweredAndLogged) {
  // Has to exist before the calls, so that the lines they log are captured.
  log::ScopedCapture log;
  dispatch::CommandReply plain = harness_.invoke("main", "file_open", {});
  dispatch::CommandReply ai = harness_.invoke("main", "ai_cancel", {});
  dispatch::CommandReply panic = harness_.invoke("main", "backup_now", {});

  EXPECT_FALSE(plain.ok());
  EXPECT_EQ(reply_sentence(plain), dispatch::kInternalFailureSentence);
  EXPECT_EQ(reply_sentence(panic), dispatch::kInternalFailureSentence);
  EXPECT_FALSE(ai.ok());
  // The same sentence as for a plain command, but placed in the error type's own shape, so a page
  // that reads code and message still can.
  EXPECT_EQ(reply_value(ai), (nlohmann::ordered_json{{"code", "INTERNAL"},
                                                     {"message", dispatch::kInternalFailureSentence}}));

  // Without a location of its own the failure is placed where the command was added; a Panic
  // carries the place where it was raised.
  const std::string file = "ERROR mireudam: 패닉: 위치 tests/dispatch/dispatcher_test.cpp:";
  EXPECT_TRUE(log.contains(file + std::to_string(kFileOpenLine) + ":"))
      << ::testing::PrintToString(log.lines());
  // Differs from the case above: the line is that of the throw inside the body, not that of the
  // add call.
  EXPECT_TRUE(log.contains(file + std::to_string(kPanicLine) + ":"));
  EXPECT_TRUE(log.contains("command=\"file_open\""));
  EXPECT_TRUE(log.contains("command=\"ai_cancel\""));
  EXPECT_TRUE(log.contains("command=\"backup_now\""));
  EXPECT_FALSE(log.contains("내부 메시지")) << "the exception's text stays out";

  // The pools survive: the next call is answered as usual.
  EXPECT_TRUE(harness_.invoke("main", "note_save", {}).ok());
}

TEST_F(DispatcherTest, PassesRawBytesAndHeadersToUploadChunk) {
  dispatch::CommandCall call;
  call.name = "upload_chunk";
  call.window = "main";
  call.origin = dispatch::PageOrigin::kLocal;
  // The length is given because the first byte is NUL; built from the literal alone, the string
  // would be empty.
  call.raw_body = std::string("\x00\xff\x10", 3);
  call.headers = {{"X-Token", "t1"}, {"x-offset", "4096"}};
  // The offset comes back as the text "4096", since headers are handed over as strings, and the
  // three bytes are counted with the NUL among them.
  dispatch::CommandReply reply = harness_.invoke_call(call);
  EXPECT_EQ(reply.json(), R"({"token":"t1","offset":"4096","bytes":3})");
}

TEST(DispatcherStateTest, AnswersStateNotManagedWhenStartFailed) {
  // Declared before the harness, whose bodies refer to it, so that it is destroyed after it.
  Probe probe;
  testing::HarnessOptions options;
  options.register_commands = [&probe](dispatch::CommandRegistry& r) { register_stand_ins(r, probe); };
  // The fixture's harness keeps the default, so this case builds its own. The command is still
  // found and allowed; the refusal comes from call.state() inside the body.
  options.with_state = false;
  testing::CommandHarness harness(options);
  dispatch::CommandReply reply = harness.invoke("main", "app_info", {});
  EXPECT_FALSE(reply.ok());
  EXPECT_EQ(reply_sentence(reply),
            "state not managed for field `state` on command `app_info`. You must call "
            "`.manage()` before using this command");
}

TEST(DispatcherStateTest, HandsTheStateToTheBody) {
  Probe probe;
  testing::HarnessOptions options;
  options.register_commands = [&probe](dispatch::CommandRegistry& r) { register_stand_ins(r, probe); };
  testing::CommandHarness harness(options);
  // The counterpart of the case above: with_state is left alone, so call.state() succeeds and the
  // body reaches its answer.
  EXPECT_EQ(harness.invoke("main", "app_info", {}).json(), R"("ready")");
}

}  // namespace
}  // namespace mireudam
