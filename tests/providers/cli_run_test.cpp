// One-shot runs of Claude Code and Codex through the real runner against the fake tool: the
// command lines and streams the tools receive, how answers are read, how failures are reported,
// refusals that start nothing, time-outs and cancellation, the probe and streaming runs, and that
// no roster name reaches a tool.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/log_capture.h"
#include "cli_fixture.h"
#include "providers/envelope.h"
#include "providers/internal/cli_provider.h"
#include "support/roster_leak_check.h"

namespace mireudam::ai {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using storage::ProviderId;
using ::testing::IsEmpty;

// Expected messages below are built from these two names, so they must match the display names in
// the built-in manifest.
const std::string kClaudeName = "Claude Code (본인 구독 로그인)";
const std::string kCodexName = "Codex CLI (ChatGPT 로그인)";

// The blanks and the newline at the end of the default prompt are deliberate: they let a test see
// that the end is trimmed before the output rules are added.
RunRequest request(std::string prompt = "학생A의 활동을 써 주세요.  \n",
                   std::optional<std::string> system = "교사의 지시입니다.") {
  // The nonce is fixed so that the expected text can be built with append_output_rules and the
  // same value.
  return RunRequest{std::move(prompt), "n0nce", std::move(system)};
}

RunOptions options(std::chrono::nanoseconds timeout = 30s) {
  RunOptions o;
  o.timeout = timeout;
  return o;
}

// Tests compare this list in order and in full. The empty string after --tools is an argument of
// its own and must not be dropped.
const std::vector<std::string> kClaudeArgs = {
    "-p", "--output-format", "json", "--restricted", "--tools", "", "--strict-mcp-config",
    "--no-session-persistence", "--permission-prompts", "none"};

// A test gives a tool its behaviour with install(), runs a provider against it, and reads back
// through calls() what the tool received. A run is recorded even when its script has no log line;
// a log line before a long sleep records the run before it is ended.
class CliRunTest : public testing::CliFixture {};

TEST_F(CliRunTest, ClaudeGetsItsLineSealedPromptSystemFileAndEnvironment) {
  // The answer names several models. claude-b-1 and claude-a-1 tie at 5 and the one listed first
  // is reported; gpt-x does not win despite its 99. The padded result must come back unchanged.
  install("claude",
          "read-stdin\nlog\nsleep 30\n"
          "out {\"result\":\"  답 \\n\",\"is_error\":false,\"modelUsage\":{\"claude-b-1\":"
          "{\"outputTokens\":5},\"claude-a-1\":{\"outputTokens\":5},\"claude-z-1\":"
          "{\"outputTokens\":2.5},\"gpt-x\":{\"outputTokens\":99}}}\n");
  auto claude = provider(ProviderId::kClaudeCli);
  // The order matters: calls[0] is the run without thinking, where the token limit is "0", and
  // calls[1] the run with it, where the variable is absent.
  for (const bool thinking : {false, true}) {
    SCOPED_TRACE(thinking);
    RunOptions o = options();
    o.model = "claude-opus-5";
    o.effort = "high";
    o.thinking = thinking;
    auto output = claude->run(request(), o, {});
    ASSERT_TRUE(output) << output.error().message;
    EXPECT_EQ(output->text, "  답 \n");
    EXPECT_EQ(output->model, "claude-b-1");
    // The script sleeps for 30 ms, which is the least the measured duration can be.
    EXPECT_GE(output->duration_ms, 30u);
  }
  const auto calls = this->calls("claude");
  ASSERT_EQ(calls.size(), 2u);
  const auto& call = calls[0];
  std::vector<std::string> expected = kClaudeArgs;
  // The tool runs in <work folder>/<run>/work. The system prompt file lies one level up, beside
  // that folder, so the tool's current folder stays empty.
  const fs::path work = call.at("cwd").get<std::string>();
  expected.insert(expected.end(), {"--model", "claude-opus-5", "--effort", "high",
                                   "--system-prompt-file",
                                   (work.parent_path() / "system-prompt.txt").string()});
  EXPECT_EQ(testing::call_args(call), expected);
  EXPECT_EQ(work.filename(), "work");
  EXPECT_EQ(work.parent_path().parent_path(), work_folder());
  // The two spaces and the newline at the end of the prompt are gone before the rules are
  // appended.
  EXPECT_EQ(testing::call_stdin(call),
            append_output_rules("학생A의 활동을 써 주세요.", "n0nce"));
  EXPECT_FALSE(testing::call_stdin(call).ends_with("\n"));
  // The system text travels in a file, and the command line carries just its path.
  EXPECT_EQ(testing::call_file(call, "parentFiles", "system-prompt.txt"), "교사의 지시입니다.");
  EXPECT_TRUE(call.at("files").empty());
  EXPECT_EQ(testing::call_env(call, "NO_COLOR"), "1");
  EXPECT_EQ(testing::call_env(call, "CLAUDE_CODE_DISABLE_CLAUDE_MDS"), "1");
  EXPECT_EQ(testing::call_env(call, "MAX_THINKING_TOKENS"), "0");
  EXPECT_EQ(testing::call_env(calls[1], "MAX_THINKING_TOKENS"), std::nullopt);
  // These variables must not reach the tool. NODE_OPTIONS, for one, would change how node starts.
  for (const char* name : {"OPENAI_API_KEY", "GITHUB_TOKEN", "NODE_OPTIONS"}) {
    EXPECT_EQ(testing::call_env(call, name), std::nullopt) << name;
  }
  EXPECT_THAT(runs_left(), IsEmpty());
}

TEST_F(CliRunTest, ClaudeThroughNodeAndItsPackageScript) {
  install_npm_claude("read-stdin\nout {\"result\":\"ok\"}\n");
  // Without system text, model or effort nothing is added to the line, so what follows the script
  // path must equal kClaudeArgs exactly.
  auto output = provider(ProviderId::kClaudeCli)->run(request("p", std::nullopt), options(), {});
  ASSERT_TRUE(output) << output.error().message;
  EXPECT_EQ(output->text, "ok");
  // The answer has no modelUsage and no model was asked for, so none is reported.
  EXPECT_EQ(output->model, std::nullopt);
  const auto calls = this->calls("node");
  ASSERT_EQ(calls.size(), 1u);
  const auto args = testing::call_args(calls[0]);
  ASSERT_FALSE(args.empty());
  EXPECT_TRUE(args[0].ends_with("/node_modules/@anthropic-ai/claude-code/cli.js"));
  EXPECT_EQ(std::vector<std::string>(args.begin() + 1, args.end()), kClaudeArgs);
}

TEST_F(CliRunTest, CodexLineInputAndAnswerFile) {
  // "answer" followed by a byte that is not UTF-8.
  install("codex", "read-stdin\nwrite-o-hex 616e73776572ff0a\n");
  auto codex = provider(ProviderId::kCodexCli);
  RunOptions o = options();
  o.model = "gpt-5";
  o.effort = "low";
  auto output = codex->run(request(), o, {});
  ASSERT_TRUE(output) << output.error().message;
  // The byte ff becomes U+FFFD, written EF BF BD, instead of failing the run, and the final
  // newline is kept.
  EXPECT_EQ(output->text, "answer\xEF\xBF\xBD\n");
  // The answer file does not name a model, so the requested one is reported.
  EXPECT_EQ(output->model, "gpt-5");

  const auto calls = this->calls("codex");
  ASSERT_EQ(calls.size(), 1u);
  const fs::path work = calls[0].at("cwd").get<std::string>();
  const auto args = testing::call_args(calls[0]);
  // The line has 53 fixed arguments, exec included, and then the 9 that depend on the run. A
  // change to the fixed part must adjust both this count and the offset below.
  ASSERT_EQ(args.size(), 62u);
  EXPECT_EQ(args[0], "exec");
  // The answer file lies beside the work folder, not in it. The closing "-" makes Codex read its
  // prompt from standard input.
  EXPECT_EQ(std::vector<std::string>(args.begin() + 53, args.end()),
            (std::vector<std::string>{"-C", work.string(), "-o",
                                      (work.parent_path() / "answer.txt").string(), "-m", "gpt-5",
                                      "-c", "model_reasoning_effort=low", "-"}));
  // Codex gets the system text at the head of standard input, a blank line before the prompt,
  // where Claude gets a file.
  EXPECT_EQ(testing::call_stdin(calls[0]),
            "교사의 지시입니다.\n\n" + append_output_rules("학생A의 활동을 써 주세요.", "n0nce"));
  EXPECT_FALSE(calls[0].at("parentFiles").contains("system-prompt.txt"));
  EXPECT_THAT(runs_left(), IsEmpty());
}

TEST_F(CliRunTest, CodexModelChoiceAndBlankSystemText) {
  install("codex", "read-stdin\nwrite-o done\n");
  CliManifest section = builtin(ProviderId::kCodexCli);
  section.default_model = "gpt-default";
  auto codex = provider(ProviderId::kCodexCli, section);
  // An empty expected value means two things at once: no -m on the command line and no model in
  // the output. A blank model is thus a way to switch the default off.
  struct Case {
    const char* name;
    std::optional<std::string> model;
    std::optional<std::string> expected;
  } const kCases[] = {
      {"no model: the default", std::nullopt, "gpt-default"},
      {"blank model: none", " ", std::nullopt},
      {"given model", "o4", "o4"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    RunOptions o = options();
    o.model = c.model;
    // System text of blanks alone counts as none, so standard input must hold the prompt and its
    // rules with nothing in front.
    auto output = codex->run(request("p", " \n\t"), o, {});
    ASSERT_TRUE(output) << output.error().message;
    EXPECT_EQ(output->model, c.expected);
    // Calls pile up over the loop, so the newest one belongs to this case.
    const auto args = testing::call_args(this->calls("codex").back());
    const auto m = std::find(args.begin(), args.end(), "-m");
    if (c.expected) {
      // This has to stop the test when -m is absent, since the next line reads the argument after
      // it.
      ASSERT_NE(m, args.end());
      EXPECT_EQ(*(m + 1), *c.expected);
    } else {
      EXPECT_EQ(m, args.end());
    }
    EXPECT_EQ(testing::call_stdin(this->calls("codex").back()), append_output_rules("p", "n0nce"));
  }
}

TEST_F(CliRunTest, CodexWithoutAnAnswerFile) {
  // The first script prints but writes no answer file. The second writes a file of a space, a
  // newline and a tab, which counts as no answer too.
  for (const char* script : {"out nothing\n", "write-o-hex 200a09\n"}) {
    SCOPED_TRACE(script);
    install("codex", script);
    auto output = provider(ProviderId::kCodexCli)->run(request(), options(), {});
    ASSERT_FALSE(output);
    EXPECT_EQ(output.error().code, AiErrorCode::kParseFailed);
    EXPECT_EQ(output.error().message, kCodexName + "가 결과 파일을 만들지 않았습니다.");
    // A missing answer may be a passing fault, so the caller may try again.
    EXPECT_TRUE(output.error().retryable);
    EXPECT_THAT(runs_left(), IsEmpty());
  }
}

TEST_F(CliRunTest, FailuresOfAFinishedRun) {
  // 452 characters (1,356 bytes): the detail keeps the last 400 characters, not bytes.
  std::string long_korean = "시작";
  std::string last_400;
  for (int i = 0; i < 450; ++i) long_korean += "가";
  // The expected detail drops "시작" and the first 50 of the 450 repeated characters. A limit of 400
  // bytes would hold 133 of them and cut the next one apart.
  for (int i = 0; i < 400; ++i) last_400 += "가";
  // The cases cover three ways to fail: an answer that says is_error even with exit code 0, a bad
  // exit or a signal, and output that cannot be read as an answer.
  struct Case {
    const char* name;
    std::string script;
    AiErrorCode code;
    // A recognised text brings its own sentence, as with model_not_found, which keeps the general
    // code. Otherwise the sentence names the tool and the exit code, or says there is none after a
    // signal.
    std::string message;
    // Standard error comes first: in the second case the code is found from "rate limit" in the
    // result, yet the detail is "boom". Blank or missing standard error gives no detail, and an
    // unreadable answer gives the output itself.
    std::optional<std::string> detail;
    // False for the two sign-in cases, where another try gives the same result until the user has
    // signed in.
    bool retryable;
    std::optional<AiAction> action;
  } const kCases[] = {
      {"is_error with exit 0", "out {\"result\":\"Please run /login\",\"is_error\":true}\n",
       AiErrorCode::kNotLoggedIn, "Claude에 로그인되어 있지 않아요.", "Please run /login", false,
       AiAction::kLogin},
      {"is_error with stderr", "err boom\nout {\"result\":\"rate limit\",\"is_error\":true}\n",
       AiErrorCode::kRateLimited, "Claude 사용 한도에 도달했습니다.", "boom", true,
       AiAction::kSwitchToClipboard},
      {"sign-in text on stderr", "err Please run /login\nexit 1\n", AiErrorCode::kNotLoggedIn,
       "Claude에 로그인되어 있지 않아요.", "Please run /login", false, AiAction::kLogin},
      {"exit 3", "err  \nexit 3\n", AiErrorCode::kProcessFailed,
       kClaudeName + " 실행이 실패했습니다(종료 코드 3).", std::nullopt, true, AiAction::kRetry},
      {"killed", "signal 9\n", AiErrorCode::kProcessFailed,
       kClaudeName + " 실행이 실패했습니다(종료 코드 없음).", std::nullopt, true, AiAction::kRetry},
      {"model not found", "err error: model_not_found\nexit 1\n", AiErrorCode::kProcessFailed,
       "이 계정에서는 이 모델을 쓸 수 없어요.", "error: model_not_found", true, AiAction::kRetry},
      {"long Korean stderr", "err " + long_korean + "\nexit 2\n", AiErrorCode::kProcessFailed,
       kClaudeName + " 실행이 실패했습니다(종료 코드 2).", last_400, true, AiAction::kRetry},
      {"no string result", "out {\"result\":7}\n", AiErrorCode::kParseFailed,
       kClaudeName + "의 응답을 해석하지 못했습니다.", "{\"result\":7}", true, AiAction::kRetry},
      {"not JSON", "out hello\n", AiErrorCode::kParseFailed,
       kClaudeName + "의 응답을 해석하지 못했습니다.", "hello", true, AiAction::kRetry},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    install("claude", c.script);
    auto output = provider(ProviderId::kClaudeCli)->run(request(), options(), {});
    ASSERT_FALSE(output);
    // The whole error is compared, so a change to any of its five parts shows up here.
    EXPECT_EQ(output.error(), (AiError{c.code, c.message, c.detail, c.retryable, c.action}));
    EXPECT_THAT(runs_left(), IsEmpty());
  }
}

TEST_F(CliRunTest, LogLinesBeforeTheAnswerAreSkipped) {
  // The first line is not an object, the second starts like one but does not parse, and the third
  // is the answer despite its leading blanks and carriage return. The line after it does no harm.
  install("claude", "out starting up\nout {not json\nout   {\"result\":\"본문\"}\r\nout bye\n");
  auto output = provider(ProviderId::kClaudeCli)->run(request(), options(), {});
  ASSERT_TRUE(output) << output.error().message;
  EXPECT_EQ(output->text, "본문");
}

TEST_F(CliRunTest, OverridePatternsAndHelp) {
  CliManifest section = builtin(ProviderId::kClaudeCli);
  // This pattern is not a valid expression. It stands first to show that it neither matches
  // everything nor keeps the later patterns from being tried.
  section.error_patterns.insert(section.error_patterns.begin(),
                                ErrorPattern{"(unclosed", AiErrorCode::kNetwork});
  section.error_patterns.push_back(ErrorPattern{"(?i)quota", AiErrorCode::kProcessFailed});
  // This help text must not replace the sentence with the exit code, which the last check of this
  // test expects in full.
  section.help[AiErrorCode::kProcessFailed] = HelpEntry{"도움말 문장", {}, std::nullopt, std::nullopt};
  auto claude = provider(ProviderId::kClaudeCli, section);

  install("claude", "err ECONNRESET\nexit 1\n");
  auto network = claude->run(request(), options(), {});
  ASSERT_FALSE(network);
  EXPECT_EQ(network.error().code, AiErrorCode::kNetwork);

  // The same provider object goes on working after its tool's script is replaced.
  install("claude", "err quota exceeded\nexit 4\n");
  auto failed = claude->run(request(), options(), {});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().code, AiErrorCode::kProcessFailed);
  EXPECT_EQ(failed.error().message, kClaudeName + " 실행이 실패했습니다(종료 코드 4).");
}

TEST_F(CliRunTest, RefusedLinesStartNothing) {
  install("claude", "out {\"result\":\"x\"}\n");
  CliManifest section = builtin(ProviderId::kClaudeCli);
  // --tools is part of the provider's own line, so forbidding it makes every run of this provider
  // a refused one.
  section.forbidden_args.push_back("--tools");
  // This path is there to be named in the message. Without a source the message speaks of the
  // built-in providers.json, as in the second half of the test.
  const fs::path source = temp_.path() / "data" / "overrides" / "providers.json";
  auto forbidding = provider(ProviderId::kClaudeCli, section, source);
  auto refused = forbidding->run(request(), options(), {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            (AiError{AiErrorCode::kProcessFailed,
                     kClaudeName + " 실행 설정이 안전 규칙에 맞지 않아 실행하지 않았습니다: "
                                   "'--tools'은(는) 쓸 수 없습니다. (사용자 수정 설정 " +
                         source.string() + "을(를) 고치거나 지우세요.)",
                     std::nullopt, false, std::nullopt}));

  RunOptions huge = options();
  // An option with a value that is not allowed is reported together with that value, as '--effort
  // huge'.
  huge.effort = "huge";
  auto effort = provider(ProviderId::kClaudeCli)->run(request(), huge, {});
  ASSERT_FALSE(effort);
  EXPECT_EQ(effort.error().message,
            kClaudeName + " 실행 설정이 안전 규칙에 맞지 않아 실행하지 않았습니다: '--effort "
                          "huge'은(는) 쓸 수 없습니다. (내장 providers.json을(를) 고치거나 지우세요.)");
  // The script would have answered if started, so an empty list shows that both refusals came
  // before any process.
  EXPECT_THAT(calls("claude"), IsEmpty());
  EXPECT_THAT(runs_left(), IsEmpty());
}

TEST_F(CliRunTest, MissingProgramAndUnusableWorkFolder) {
  auto missing = provider(ProviderId::kClaudeCli)->run(request(), options(), {});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), (AiError{AiErrorCode::kNotInstalled,
                                      "이 PC에 Claude가 아직 준비되어 있지 않아요.", std::nullopt,
                                      false, AiAction::kInstall}));

  // Codex is installed here so that the failure can come from the work folder and not from a
  // missing program.
  install("codex", "write-o x\n");
  // The chosen folder is gone and there is no base to choose a new one in.
  state_ = std::make_unique<AiWorkFolderState>(std::nullopt, temp_.path() / "gone", random_);
  // The provider is built after state_ is replaced, so that it works with the unusable folder.
  auto unusable = provider(ProviderId::kCodexCli)->run(request(), options(), {});
  ASSERT_FALSE(unusable);
  EXPECT_EQ(unusable.error().code, AiErrorCode::kProcessFailed);
  EXPECT_EQ(unusable.error().message, ai_work_folder_private_sentence(*state_));
  EXPECT_THAT(unusable.error().message, ::testing::HasSubstr("이 Linux 계정만 쓰는 폴더로"));
  EXPECT_TRUE(unusable.error().detail.has_value());
  EXPECT_FALSE(unusable.error().retryable);
  EXPECT_THAT(calls("codex"), IsEmpty());
}

TEST_F(CliRunTest, TimeOutAndCancellationEndTheWholeRun) {
  // The tool starts a process of its own and logs before it sleeps, so the record exists when the
  // run is cut short and can be used to check that the processes ended.
  install("claude", "grandchild group 30000\nlog\nsleep 30000\n");
  auto claude = provider(ProviderId::kClaudeCli);
  // Three seconds leave the tool time to start and log. The stopper below counts on that first
  // record when it waits for a second.
  auto timed_out = claude->run(request(), options(3s), {});
  ASSERT_FALSE(timed_out);
  EXPECT_EQ(timed_out.error().message, "3초 안에 답이 오지 않아 중단했습니다.");

  // The stop comes once the second run has logged its start, so a slow start on a loaded
  // machine cannot make it stop a run that never began.
  std::stop_source stop;
  std::thread stopper([&] {
    // The wait has an end of its own: if the second run is not logged within a minute, the stop is
    // sent anyway and the thread can be joined.
    const auto give_up = std::chrono::steady_clock::now() + 60s;
    while (this->calls("claude").size() < 2 && std::chrono::steady_clock::now() < give_up)
      std::this_thread::sleep_for(20ms);
    stop.request_stop();
  });
  auto cancelled = claude->run(request(), options(), stop.get_token());
  // Joined before the checks, because a failing ASSERT returns at once and destroying a running
  // std::thread ends the whole program.
  stopper.join();
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().code, AiErrorCode::kCancelled);
  EXPECT_EQ(cancelled.error().message, "취소했습니다.");

  const auto calls = this->calls("claude");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_TRUE(testing::pids_end_within(calls, 6));
  EXPECT_THAT(runs_left(), IsEmpty());
}

TEST_F(CliRunTest, ProbeHasItsOwnBoundAndOnlyTheRefusalStep) {
  // --version is answered at once, and any other arguments lead to the branch that logs and hangs.
  install("claude", "case --version\nout 2.1.0 (Claude Code)\ncase *\nlog\nsleep 30000\n");
  auto claude = provider(ProviderId::kClaudeCli);
  EXPECT_EQ(claude->probe_timeout, 15s);
  // Shortened so that the hanging probe ends soon; the message must then name 1 second.
  claude->probe_timeout = 1s;
  auto located = claude->locate(false);
  ASSERT_TRUE(located);

  // A probe gets just the arguments given here, without the fixed ones of a normal run, and
  // returns the output unparsed with its newline.
  auto version = run_cli_probe(*claude, *located, {"--version"});
  ASSERT_TRUE(version) << version.error().message;
  EXPECT_EQ(version->stdout_text, "2.1.0 (Claude Code)\n");

  auto hanging = run_cli_probe(*claude, *located, {"auth", "status"});
  ASSERT_FALSE(hanging);
  EXPECT_EQ(hanging.error().message, "1초 안에 답이 오지 않아 중단했습니다.");

  // Forbidden arguments are refused for probes as well. The count of two calls below shows that
  // this one started nothing.
  auto refused = run_cli_probe(*claude, *located, {"--bare", "--version"});
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error().message, ::testing::HasSubstr("'--bare'은(는) 쓸 수 없습니다"));
  const auto calls = this->calls("claude");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(testing::call_env(calls[0], "CLAUDE_CODE_DISABLE_CLAUDE_MDS"), "1");
  // A probe has no prompt, so the tool finds its standard input empty.
  EXPECT_EQ(testing::call_stdin(calls[1]), "");
  EXPECT_TRUE(testing::pids_end_within(calls, 6));
  EXPECT_THAT(runs_left(), IsEmpty());
}

TEST_F(CliRunTest, StreamingRunHandsLinesOverAsTheyArrive) {
  install("claude", "out first\nsleep 1000\nout last\n");
  auto claude = provider(ProviderId::kClaudeCli);
  auto located = claude->locate(false);
  ASSERT_TRUE(located);
  // The caller makes the run folder and hands it in, so this test also removes it at the end.
  auto folder = make_ai_run_folder(work_folder(), clock_, random_);
  ASSERT_TRUE(folder);
  auto [sender, receiver] = text_channel();
  std::vector<std::pair<std::string, std::chrono::steady_clock::time_point>> seen;
  // The listener owns the receiving end and stops when receive() has no more to give. It alone
  // writes to seen, which the test reads after the join, so no lock is needed.
  std::thread listener([&, r = std::move(receiver)]() mutable {
    while (auto line = r.receive()) seen.emplace_back(*line, std::chrono::steady_clock::now());
  });
  // The arguments go through as given. CI is set twice and the later value, 2, is the one the tool
  // sees.
  auto output = run_claude_process(*claude, *located, {"-p", "x"}, std::string("in"),
                                   ClaudeRunOptions{30s, false},
                                   {{"MAX_THINKING_TOKENS", "8"}, {"CI", "1"}, {"CI", "2"}},
                                   *folder, {}, std::move(sender));
  // Taken before the join, so that it marks the end of the run and not the end of the listener.
  const auto ended = std::chrono::steady_clock::now();
  listener.join();
  ASSERT_TRUE(output) << output.error().message;
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].first, "first");
  // The tool sleeps for 1000 ms between its lines. Had the lines been handed over together at the
  // end, the first would be almost as late as the run's end; half a second leaves room for a slow
  // machine.
  EXPECT_LT(seen[0].second, ended - 500ms);
  const auto call = calls("claude").at(0);
  EXPECT_EQ(testing::call_args(call), (std::vector<std::string>{"-p", "x"}));
  EXPECT_EQ(testing::call_env(call, "MAX_THINKING_TOKENS"), "8");
  EXPECT_EQ(testing::call_env(call, "CI"), "2");
  // Variables given by the caller are added to the usual ones and do not replace the set.
  EXPECT_EQ(testing::call_env(call, "CLAUDE_CODE_DISABLE_CLAUDE_MDS"), "1");
  fs::remove_all(folder->run);
}

TEST_F(CliRunTest, NoRosterNameReachesEitherTool) {
  const auto& roster = ::mireudam::testing::roster_fixture();
  install("claude", "read-stdin\nout {\"result\":\"ok\"}\n");
  install("codex", "read-stdin\nwrite-o ok\n");
  // Both the prompt and the system text are masked, as the two tools receive the system text by
  // different routes.
  const RunRequest masked{roster.masked(roster.text), "n0nce", roster.masked(roster.system_text)};
  // Capturing starts before the runs so that the log lines of both tools' runs are scanned too.
  log::ScopedCapture capture;
  for (const ProviderId kind : {ProviderId::kClaudeCli, ProviderId::kCodexCli}) {
    auto output = provider(kind)->run(masked, options(), {});
    ASSERT_TRUE(output) << output.error().message;
  }
  for (const char* name : {"claude", "codex"}) {
    SCOPED_TRACE(name);
    const auto calls = this->calls(name);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_THAT(::mireudam::testing::roster_names_in(testing::everything_received(calls[0])),
                IsEmpty());
  }
  std::string logged;
  for (const std::string& line : capture.lines()) logged += line + "\n";
  EXPECT_THAT(::mireudam::testing::roster_names_in(logged), IsEmpty());

  // The same scan finds the names when a request is not masked.
  const RunRequest unmasked{roster.text, "n0nce", roster.system_text};
  ASSERT_TRUE(provider(ProviderId::kClaudeCli)->run(unmasked, options(), {}));
  // The masked run left one call for claude already, so back() picks the unmasked one. Finding
  // names here shows that the empty results above were not due to a scan that finds nothing.
  EXPECT_THAT(::mireudam::testing::roster_names_in(testing::everything_received(calls("claude").back())),
              ::testing::Not(IsEmpty()));
}

}  // namespace
}  // namespace mireudam::ai
