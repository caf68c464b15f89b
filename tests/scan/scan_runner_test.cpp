/*
 * Checks how the scan command runner turns the outcome of a body into a reply, and what that
 * outcome does to the shared session registry. The input string tells the body to return, fail or
 * throw, before or after it takes the registry lock, and the tests compare the sentence that comes
 * back. A throw under the lock poisons the registry for that application state, so later bodies
 * that lock it fail while others still run. The last test uses the registry directly, without
 * commands.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>

#include "commands/scan_command.h"
#include "dispatch/command_registry.h"
#include "scan/service/scan_result.h"
#include "scan/session/scan_sessions.h"
#include "state/app_state.h"
#include "support/command_harness.h"

namespace mireudam::scan {
namespace {

using nlohmann::json;

// The general error sentence. A throwing scan body must be answered by the runner's own sentence,
// so call() fails the test when this one appears.
constexpr std::string_view kCatchAll = "예기치 못한 오류로 요청을 처리하지 못했습니다.";

// Shared by all tests in the process, so a test compares it with an earlier reading and not with
// zero.
std::atomic<int> body_runs{0};

// Two commands of the scan list, registered through the real runner over the state's registry.
// scan_choose does what its input names; scan_mark takes the registry and answers "taken".
Result<nlohmann::ordered_json> choose_body(state::AppState& state, const std::string& what) {
  // Counted before anything can throw, so entering the body is enough to be seen.
  ++body_runs;
  const std::shared_ptr<ScanSessions> sessions = state.scan_sessions();
  if (what == "throw") throw std::runtime_error("boom");
  // An int is no std::exception and carries no text, so the runner has to supply its own words.
  if (what == "throw nothing") throw 5;
  if (what == "throw empty") throw std::runtime_error("");
  // The byte 0xff never occurs in valid UTF-8.
  if (what == "throw bad text") throw std::runtime_error("깨진 \xff 글자");
  auto guard = sessions->lock();
  // A poisoned registry shows up here as an error from lock(), which the body passes on as its
  // reply.
  if (!guard) return fail(std::move(guard).error());
  guard->get_or_create("m1");
  // The guard is still alive, so it is destroyed while the exception unwinds, and that poisons the
  // registry. The next line returns an error instead, and the guard is released normally.
  if (what == "throw holding") throw std::runtime_error("boom");
  if (what == "fail holding") return fail(std::string("고를 수 없어요."));
  return nlohmann::ordered_json("held");
}

Result<nlohmann::ordered_json> mark_body(state::AppState& state, const std::string&) {
  auto guard = state.scan_sessions()->lock();
  if (!guard) return fail(std::move(guard).error());
  // Tells whether the session made by choose_body is still in the registry, which shows that two
  // commands share it.
  return nlohmann::ordered_json(guard->find("m1") != nullptr ? "taken, m1 there" : "taken");
}

// scan_result's own body, which never takes the registry.
Result<nlohmann::ordered_json> result_body(state::AppState& state, const std::string& id) {
  auto answer = read_scan_result(state.store(), id);
  if (!answer) return fail(std::move(answer).error());
  return write_scan_answer(answer->report, answer->material);
}

// Only these three are registered, since the program's own scan_choose and scan_mark take the
// two names.
testing::HarnessOptions runner_options() {
  testing::HarnessOptions options;
  options.register_commands = [](dispatch::CommandRegistry& registry) {
    // The argument after the command name is the key the body's string is read from: "input" here,
    // "id" for scan_result.
    commands::add_scan_command<std::string>(registry, "scan_choose", "input", choose_body);
    commands::add_scan_command<std::string>(registry, "scan_mark", "input", mark_body);
    commands::add_scan_command<std::string>(registry, "scan_result", "id", result_body);
  };
  return options;
}

class ScanRunnerTest : public ::testing::Test {
 protected:
  // Gives the value or the error sentence as one string, so tests compare both alike. A successful
  // reply must hold a string; scan_result is called through here just for a missing material,
  // which answers with a sentence.
  std::string call(std::string_view name, json args) {
    auto reply = harness_.invoke("main", name, std::move(args));
    EXPECT_NE(testing::reply_sentence(reply), kCatchAll) << name;
    return reply.ok() ? testing::reply_value(reply).get<std::string>()
                      : testing::reply_sentence(reply);
  }
  std::string choose(std::string_view what) { return call("scan_choose", {{"input", what}}); }
  std::string mark() { return call("scan_mark", {{"input", ""}}); }

  // GoogleTest builds a new fixture for each test, so a registry poisoned in one does not reach
  // the next.
  testing::CommandHarness harness_{runner_options()};
};

TEST_F(ScanRunnerTest, AThrowingBodyAnswersWhatHappenedAndLeavesTheRegistryUsable) {
  struct Case {
    std::string_view what;
    std::string_view answer;
  };
  // An empty exception text is treated like no text at all. The bad byte comes back as EF BF BD,
  // the UTF-8 form of U+FFFD, because JSON text cannot carry it.
  const Case kCases[] = {
      {"throw", "작업이 멈췄습니다: boom"},
      {"throw nothing", "작업이 멈췄습니다: 알 수 없는 오류"},
      {"throw empty", "작업이 멈췄습니다: 알 수 없는 오류"},
      {"throw bad text", "작업이 멈췄습니다: 깨진 \xEF\xBF\xBD 글자"},
      {"fail holding", "고를 수 없어요."},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.what));
    EXPECT_EQ(choose(c.what), c.answer);
    // After each failure the same registry must still be lockable.
    EXPECT_EQ(choose("hold"), "held");
  }
  EXPECT_EQ(mark(), "taken, m1 there");
}

TEST_F(ScanRunnerTest, ABodyThrowingWhileItHoldsTheRegistryPoisonsItForTheRestOfTheRun) {
  EXPECT_EQ(choose("throw holding"), "작업이 멈췄습니다: boom");
  // The bare sentence without a colon and reason comes from the failed lock, not from a new throw.
  EXPECT_EQ(choose("hold"), "작업이 멈췄습니다");
  EXPECT_EQ(mark(), "작업이 멈췄습니다");
  // Asked twice, since a failed attempt must not clear the poison.
  EXPECT_EQ(mark(), "작업이 멈췄습니다");
  // A body that never takes the registry still runs.
  EXPECT_EQ(choose("throw"), "작업이 멈췄습니다: boom");
  EXPECT_EQ(call("scan_result", {{"id", "nobody"}}),
            "자료를 찾을 수 없습니다. 이미 지웠을 수 있습니다.");

  // A new start has a registry of its own.
  testing::CommandHarness fresh(runner_options());
  auto reply = fresh.invoke("main", "scan_mark", {{"input", ""}});
  ASSERT_TRUE(reply.ok()) << reply.json();
  // No "m1 there": the new registry is neither poisoned nor filled with earlier sessions.
  EXPECT_EQ(testing::reply_value(reply), "taken");
}

TEST_F(ScanRunnerTest, ArgumentsAreReadBeforeTheBodyRuns) {
  const int before = body_runs.load();
  // The key is missing, holds a number, or holds null; none of them converts to a string.
  for (const json& args : {json::object(), json{{"input", 1}}, json{{"input", nullptr}}}) {
    SCOPED_TRACE(args.dump());
    auto reply = harness_.invoke("main", "scan_choose", args);
    EXPECT_FALSE(reply.ok());
    EXPECT_NE(testing::reply_sentence(reply).find("input"), std::string::npos)
        << testing::reply_sentence(reply);
  }
  EXPECT_EQ(body_runs.load(), before);
}

TEST(ScanSessionsTest, OneSessionPerMaterial) {
  ScanSessions sessions;
  {
    auto guard = sessions.lock();
    ASSERT_TRUE(guard);
    EXPECT_EQ(guard->find("m1"), nullptr);
    ScanSession& made = guard->get_or_create("m1");
    // Addresses are compared, so a second session with equal contents would fail.
    EXPECT_EQ(&guard->get_or_create("m1"), &made);
    EXPECT_EQ(guard->find("m1"), &made);
    guard->remove("m1");
    // Removing an absent session does nothing. The reference `made` is dead from the first removal
    // on.
    guard->remove("m1");
    EXPECT_EQ(guard->find("m1"), nullptr);
  }
  // The guard released the mutex: it can be taken again on this thread.
  EXPECT_TRUE(sessions.lock());
}

}  // namespace
}  // namespace mireudam::scan
