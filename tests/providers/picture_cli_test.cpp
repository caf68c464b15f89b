// Picture transcription through Claude Code and Codex against the fake tool: the clipboard
// bridge's refusal, the Codex refusals before anything is located, the Codex line with its
// "--image" pairs and the files it names, the Claude Code line, its one stdin message and its
// stream, the usage found there, cancellation, and that no roster name reaches either tool.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/log_capture.h"
#include "picture_fixture.h"
#include "providers/internal/claude_cli.h"
#include "support/roster_leak_check.h"

namespace mireudam::ai {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using storage::ProviderId;
using ::testing::IsEmpty;

// Start of each Codex script here. It answers the `features` call on its own, so the `case *` that
// follows it in the scripts covers the other calls, the real `exec` run among them.
const std::string kFeatures = "case features\nout sqlite stable true\n";
const std::string kCannotRead = "이 AI로는 사진을 읽을 수 없어요. ";
// Expected for picture texts that fail the check on their form. A count that is too high for Codex
// is refused later, with another code and message.
const std::string kBadPicture =
    "보낼 그림이 올바르지 않습니다(쪽 그림 JPEG 한 장, 조각 8개까지, 24MB까지).";
// Matched as a substring, because the full message also names the built-in providers.json.
const std::string kDiffers = "AI 작업 폴더의 그림이 앱이 쓴 것과 다릅니다";

// Builds one script line that makes the fake tool print a usage event. The share is a fraction:
// 0.25 is written as 0.250000 and is expected back as 25 percent of a 300-minute window. The line
// ends in a newline so that further script lines can be appended directly.
std::string rate_limit_line(double utilization) {
  return "out {\"type\":\"rate_limit_event\",\"rate_limit_info\":{\"unifiedWindows\":"
         "{\"five_hour\":{\"utilization\":" +
         std::to_string(utilization) + "}}}}\n";
}

// Adds a second view of the fake tool's log. The fixture's calls() also shows feature listings, so
// it can prove that nothing was started at all; runs() leaves them out, so it can count real runs.
class PictureCliTest : public testing::PictureFixture {
 protected:
  // Every call of `name` but the feature listings; a line still being written is left for the
  // next look (the stop test reads the log while the tool runs).
  std::vector<nlohmann::json> runs(const std::string& name) const {
    // Before the tool's first call there is no log to open; the stream then yields no text and the
    // result is an empty list, which the stop test's polling relies on.
    std::ifstream in(bin() / (name + ".calls"), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<nlohmann::json> out;
    // Only text closed by a newline is parsed: from "a\nb" the loop takes "a" and stops, since no
    // newline follows "b". Parsing the unfinished tail could throw in the middle of a write.
    for (std::size_t at = 0, end = 0; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
      nlohmann::json call = nlohmann::json::parse(text.substr(at, end - at));
      const auto args = testing::call_args(call);
      // The empty check comes first so that args[0] is never read from an empty list; a call
      // without arguments counts as a run.
      if (args.empty() || args[0] != "features") out.push_back(std::move(call));
    }
    return out;
  }
};

TEST_F(PictureCliTest, RefusalsBeforeAnyWork) {
  // Both tools are installed and scripted to respond, so the empty logs checked at the end come
  // from the refusals and not from a missing tool.
  install("codex", kFeatures + "case *\nread-stdin\nwrite-o 글\n");
  install("claude", "read-line\n");
  auto clipboard = transcribe(job(ProviderId::kClipboard, testing::picture_texts(1)));
  ASSERT_FALSE(clipboard);
  EXPECT_EQ(clipboard.error().code, AiErrorCode::kUnknown);
  EXPECT_EQ(clipboard.error().message,
            kCannotRead +
                "복사·붙이기로는 사진을 보낼 수 없어요. Claude·ChatGPT·무료 키 중 하나를 연결해 주세요.");
  EXPECT_FALSE(clipboard.error().retryable);
  EXPECT_FALSE(clipboard.error().action);

  // Each text breaks base64 differently: a length that is not a multiple of four, padding alone, a
  // line break inside, a space at the end. The last two are otherwise the usual start of a JPEG,
  // so a decoder that skips whitespace would let them through.
  for (const std::string bad : {"abc", "====", "/9j/\n4AAQ", "/9j/4AAQ "}) {
    SCOPED_TRACE(bad);
    // The bad text stands second, after a good one, so checking only the first picture would not
    // be enough.
    auto refused = transcribe(job(ProviderId::kCodexCli, {testing::picture_texts(1)[0], bad}));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, AiErrorCode::kUnknown);
    EXPECT_EQ(refused.error().message, kBadPicture);
    EXPECT_FALSE(refused.error().detail);
  }
  // Uses calls() on purpose: runs() would hide a feature listing and the check would prove less.
  EXPECT_THAT(calls("codex"), IsEmpty());  // not even the feature listing
  EXPECT_THAT(calls("claude"), IsEmpty());
  EXPECT_THAT(runs_left(), IsEmpty());
}

TEST_F(PictureCliTest, CodexGetsThePicturesAsFilesNamedRightAfterExec) {
  install("codex", kFeatures + "case *\nread-stdin\nwrite-o 받아 적은 글\n");
  CliManifest section = builtin(ProviderId::kCodexCli);
  // A default model is set so that the missing "-m" further down means something. The same section
  // goes to the picture run and to the one-shot provider, which keeps the two lines comparable.
  section.default_model = "gpt-default";
  codex_section_ = section;
  PictureJob three = job(ProviderId::kCodexCli, testing::picture_texts(3));
  three.options.effort = "low";
  auto answer = transcribe(three);
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(*answer, "받아 적은 글");

  // The one-shot line of the same options, for comparison.
  auto codex = provider(ProviderId::kCodexCli, section);
  RunOptions plain;
  // A blank model, so that the one-shot line carries no "-m" either and can serve as the pattern
  // for the picture line.
  plain.model = " ";
  plain.effort = "low";
  plain.timeout = 30s;
  ASSERT_TRUE(codex->run(RunRequest{"p", "n", std::nullopt}, plain, {}));

  const auto calls = runs("codex");
  // The picture run comes first and the one-shot run second; the feature listings are already
  // filtered out.
  ASSERT_EQ(calls.size(), 2u);
  // The tool works in a subfolder of its run folder, so the parent of its working directory is the
  // run folder, where the pictures and the answer file lie.
  const fs::path work = calls[0].at("cwd").get<std::string>();
  const fs::path run = work.parent_path();
  EXPECT_EQ(run.parent_path(), work_folder());
  const auto args = testing::call_args(calls[0]);
  // Seven is "exec" plus three pairs of "--image" and a path: 1 + 3 * 2.
  ASSERT_GE(args.size(), 7u);
  std::vector<std::string> expected{"exec"};
  for (int n = 1; n <= 3; ++n) {
    expected.insert(expected.end(), {"--image", (run / ("page-part-" + std::to_string(n) + ".jpg")).string()});
  }
  // The rest is the one-shot line: no "-m" (the default model does not apply), the run's folders.
  const fs::path plain_run = fs::path(calls[1].at("cwd").get<std::string>()).parent_path();
  const std::vector<std::string> one_shot = testing::call_args(calls[1]);
  ASSERT_FALSE(one_shot.empty());
  // Skips the leading "exec", which `expected` already holds; the assertion above keeps begin() +
  // 1 valid.
  for (std::string arg : std::vector<std::string>(one_shot.begin() + 1, one_shot.end())) {
    // Each run has a folder of its own, so paths under the one-shot folder are moved to the
    // picture run's before comparing: "<plain_run>/work" becomes "<run>/work". Other arguments
    // must match as they are.
    if (arg.starts_with(plain_run.string())) arg = run.string() + arg.substr(plain_run.string().size());
    expected.push_back(arg);
  }
  EXPECT_EQ(args, expected);
  // The landmarks of that line, named outright: the read-only sandbox, the empty working folder,
  // the answer file beside it and the prompt on standard input.
  const auto after = [&args](const std::string& flag) {
    const auto at = std::find(args.begin(), args.end(), flag);
    return at == args.end() || at + 1 == args.end() ? std::string() : *(at + 1);
  };
  EXPECT_EQ(after("--sandbox"), "read-only");
  EXPECT_EQ(after("-C"), (run / "work").string());
  EXPECT_EQ(after("-o"), (run / "answer.txt").string());
  EXPECT_EQ(args.back(), "-");
  EXPECT_THAT(args, ::testing::Not(::testing::Contains("-m")));
  EXPECT_THAT(args, ::testing::Contains("model_reasoning_effort=low"));
  for (int n = 1; n <= 3; ++n) {
    // The contents come from what the fake tool recorded during its run, as the run folder itself
    // is gone by now.
    EXPECT_EQ(testing::call_file(calls[0], "parentFiles", "page-part-" + std::to_string(n) + ".jpg"),
              testing::picture_bytes(n));
  }
  EXPECT_EQ(testing::call_stdin(calls[0]), testing::kInstruction);
  EXPECT_THAT(runs_left(), IsEmpty());
}

TEST_F(PictureCliTest, CodexPictureChecksStopTheRun) {
  install("codex", kFeatures + "case *\nread-stdin\nwrite-o 글\n");
  // Nine texts pass the check on their form, as the different code and message show, and are
  // stopped by the Codex path's own count.
  auto nine = transcribe(job(ProviderId::kCodexCli, testing::picture_texts(9)));
  ASSERT_FALSE(nine);
  EXPECT_EQ(nine.error().code, AiErrorCode::kProcessFailed);
  EXPECT_THAT(nine.error().message, ::testing::HasSubstr("받아 적을 그림이 없거나 너무 많습니다"));

  PictureJob changed = job(ProviderId::kCodexCli, testing::picture_texts(2));
  // The hook runs between writing the pictures and starting the tool, which is the gap where a
  // file could change.
  changed.after_pictures_written = [](const std::vector<fs::path>& files) {
    ASSERT_EQ(files.size(), 2u);
    // The temporary stream closes at the end of this statement, so the extra byte is in the file
    // before the hook returns and the comparison begins.
    std::ofstream(files[1], std::ios::binary | std::ios::app) << "x";
  };
  auto differs = transcribe(changed);
  ASSERT_FALSE(differs);
  EXPECT_EQ(differs.error().code, AiErrorCode::kProcessFailed);
  EXPECT_THAT(differs.error().message, ::testing::HasSubstr(kDiffers));
  EXPECT_THAT(differs.error().message, ::testing::HasSubstr("내장 providers.json"));
  EXPECT_FALSE(differs.error().retryable);

  // A feature listing may have happened by this point; what must not appear is a run that was
  // given pictures.
  EXPECT_THAT(runs("codex"), IsEmpty());
  EXPECT_THAT(runs_left(), IsEmpty());
}

TEST_F(PictureCliTest, APictureFileIsCreatedNewOrNotAtAll) {
  const fs::path file = temp_.path() / "page-part-1.jpg";
  ASSERT_TRUE(write_picture_file(file, testing::picture_bytes(1)));
  // Masked to the permission bits, this is 0600: the owner may read and write, group and others
  // get nothing.
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  auto again = write_picture_file(file, "other");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().code, AiErrorCode::kProcessFailed);
  EXPECT_EQ(again.error().message, "AI 작업 폴더에 그림을 쓰지 못했습니다.");
  EXPECT_TRUE(again.error().retryable);
  EXPECT_TRUE(again.error().detail);
  // The refused second write must also leave the first content whole, not truncated or replaced by
  // "other".
  std::ifstream in(file, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), testing::picture_bytes(1));

  // A link planted at the path is not followed.
  const fs::path target = temp_.path() / "elsewhere";
  // The link's target does not exist, so an ordinary creating open would follow the link and make
  // the file there. The missing target afterwards shows that this did not happen.
  fs::create_symlink(target, temp_.path() / "page-part-2.jpg");
  EXPECT_FALSE(write_picture_file(temp_.path() / "page-part-2.jpg", "x"));
  EXPECT_FALSE(fs::exists(target));

  // The pairs go directly after the first argument and keep the order of the files, while the
  // closing "-" stays last. The paths need not exist, as only the argument list is built.
  EXPECT_EQ(insert_codex_image_args({"exec", "-"}, {"/r/page-part-1.jpg", "/r/page-part-2.jpg"}),
            (std::vector<std::string>{"exec", "--image", "/r/page-part-1.jpg", "--image",
                                      "/r/page-part-2.jpg", "-"}));
}

TEST_F(PictureCliTest, ClaudeGetsOneMessageOnItsInputAndAnswersFromTheStream) {
  install("claude", "read-line\n" + rate_limit_line(0.25) +
                        "out {\"type\":\"result\",\"subtype\":\"success\",\"is_error\":false,"
                        "\"result\":\"받아 적은 글\"}\n");
  const auto pictures = testing::picture_texts(2);
  // `tail` holds what the options should add after the base line; an empty tail means they add
  // nothing.
  struct Case {
    const char* name;
    std::optional<std::string> model;
    std::optional<std::string> effort;
    bool thinking;
    std::vector<std::string> tail;
  } const kCases[] = {
      {"model and effort", "claude-opus-5", "high", false,
       {"--model", "claude-opus-5", "--effort", "high"}},
      {"blank model, thinking", "  ", std::nullopt, true, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    PictureJob request = job(ProviderId::kClaudeCli, pictures);
    request.options.model = c.model;
    request.options.effort = c.effort;
    request.options.thinking = c.thinking;
    auto answer = transcribe(request);
    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_EQ(*answer, "받아 적은 글");
    // Both cases write to the same log, so the newest entry belongs to this one.
    const auto call = calls("claude").back();
    // The base line comes from the production function without model or effort, so this checks
    // only what the options append. The two-space model must act like no model and add no
    // "--model".
    std::vector<std::string> expected = claude_picture_args(std::nullopt, std::nullopt);
    expected.insert(expected.end(), c.tail.begin(), c.tail.end());
    EXPECT_EQ(testing::call_args(call), expected);
    // Compared byte for byte: pictures first in their given order, then the instruction, with
    // object keys in alphabetical order, as nlohmann::json writes them by default. The newline at
    // the end completes the single line that the script's `read-line` waits for.
    EXPECT_EQ(testing::call_stdin(call),
              R"({"message":{"content":[{"source":{"data":")" + pictures[0] +
                  R"(","media_type":"image/jpeg","type":"base64"},"type":"image"},)"
                  R"({"source":{"data":")" + pictures[1] +
                  R"(","media_type":"image/jpeg","type":"base64"},"type":"image"},)"
                  R"({"text":")" + testing::kInstruction +
                  R"(","type":"text"}],"role":"user"},"parent_tool_use_id":null,)"
                  R"("session_id":"default","type":"user"})" "\n");
    for (const char* name : {"DISABLE_AUTOUPDATER", "DISABLE_TELEMETRY",
                             "CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC",
                             "CLAUDE_CODE_DISABLE_CLAUDE_MDS"}) {
      EXPECT_EQ(testing::call_env(call, name), "1") << name;
    }
    // Thinking is turned off by passing "0"; when it is wanted, the variable must be absent
    // altogether, not set to another value.
    EXPECT_EQ(testing::call_env(call, "MAX_THINKING_TOKENS"),
              c.thinking ? std::nullopt : std::optional<std::string>("0"));
  }
  const auto usage = recorded_usage(ProviderId::kClaudeCli);
  ASSERT_TRUE(usage);
  // The five-hour window appears as 300 minutes, and the 0.25 from the stream as 25 percent.
  EXPECT_EQ(usage->windows, (std::vector<UsageWindow>{{300, 25, std::nullopt}}));
  EXPECT_THAT(runs_left(), IsEmpty());
}

TEST_F(PictureCliTest, ClaudeStreamsWithoutAUsableResultFail) {
  const std::string kParse = "Claude Code (본인 구독 로그인)의 응답을 해석하지 못했습니다.";
  // Every script prints its usage line before it goes wrong, so each row also shows that usage is
  // kept from a run that fails. The last two rows both exit with 1, but the model error on stderr
  // gets a message of its own in place of the exit code.
  struct Case {
    const char* name;
    std::string script;
    AiErrorCode code;
    std::string message;
    std::optional<std::string> detail;  // none: not checked
  } const kCases[] = {
      {"no result line", "read-line\n" + rate_limit_line(0.31) + "out {\"type\":\"system\"}\n",
       AiErrorCode::kParseFailed, kParse, std::nullopt},
      {"cut off mid-line", "read-line\n" + rate_limit_line(0.32) + "raw 7b2274797065223a22726573",
       AiErrorCode::kParseFailed, kParse, std::nullopt},
      {"an error result",
       "read-line\n" + rate_limit_line(0.33) +
           "out {\"type\":\"result\",\"subtype\":\"error\",\"is_error\":true,\"result\":\"한도 초과\"}\n"
           "exit 1\n",
       AiErrorCode::kProcessFailed, "Claude Code (본인 구독 로그인) 실행이 실패했습니다(종료 코드 1).",
       "한도 초과"},
      {"model not found", "read-line\n" + rate_limit_line(0.34) + "err model_not_found: opus\nexit 1\n",
       AiErrorCode::kProcessFailed, "이 계정에서는 이 모델을 쓸 수 없어요.", std::nullopt},
  };
  // Goes up by one per case in step with the scripts' 0.31 to 0.34. A reading left over from the
  // case before would be one too low, so a new row needs the next value.
  std::uint32_t percent = 31;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    install("claude", c.script);
    auto failed = transcribe(job(ProviderId::kClaudeCli, testing::picture_texts(1)));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().code, c.code);
    EXPECT_EQ(failed.error().message, c.message);
    if (c.detail) {
      EXPECT_EQ(failed.error().detail, c.detail);
    }
    const auto usage = recorded_usage(ProviderId::kClaudeCli);
    ASSERT_TRUE(usage);
    EXPECT_EQ(usage->windows.at(0).used_percent, percent++);
    EXPECT_THAT(runs_left(), IsEmpty());
  }
}

TEST_F(PictureCliTest, StoppingARunEndsItsProcessesAndFolder) {
  // The grandchild is started ahead of `log`, and both sleeps are long, so the run is still busy
  // when the stop request arrives.
  install("codex", kFeatures + "case *\ngrandchild group 30000\nlog\nsleep 30000\n");
  install("claude", "grandchild group 30000\nlog\nsleep 30000\n");
  for (const ProviderId id : {ProviderId::kCodexCli, ProviderId::kClaudeCli}) {
    const std::string name = id == ProviderId::kCodexCli ? "codex" : "claude";
    SCOPED_TRACE(name);
    std::stop_source stop;
    std::thread stopper([&] {
      // Stop once the tool has logged its start.
      while (runs(name).empty()) std::this_thread::sleep_for(20ms);
      stop.request_stop();
    });
    auto cancelled = transcribe(job(id, testing::picture_texts(1)), stop.get_token());
    // Joined before any assertion: a failing ASSERT returns from the test, and destroying a thread
    // that is still joinable ends the whole program. It also keeps the captured `stop` and `name`
    // alive while the thread uses them.
    stopper.join();
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error().code, AiErrorCode::kCancelled);
    EXPECT_TRUE(testing::pids_end_within(runs(name), 6));
    EXPECT_THAT(runs_left(), IsEmpty());
  }
}

TEST_F(PictureCliTest, NoRosterNameReachesEitherTool) {
  const auto& roster = ::mireudam::testing::roster_fixture();
  install("codex", kFeatures + "case *\nread-stdin\nwrite-o 글\n");
  install("claude", "read-line\nout {\"type\":\"result\",\"is_error\":false,\"result\":\"글\"}\n");
  // Set up before the first run so that the log lines of both transcriptions are captured.
  log::ScopedCapture capture;
  for (const ProviderId id : {ProviderId::kCodexCli, ProviderId::kClaudeCli}) {
    auto answer = transcribe(job(id, testing::picture_texts(2), roster.masked(roster.text)));
    ASSERT_TRUE(answer) << answer.error().message;
  }
  for (const char* name : {"codex", "claude"}) {
    SCOPED_TRACE(name);
    const auto calls = runs(name);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_THAT(::mireudam::testing::roster_names_in(testing::everything_received(calls[0])),
                IsEmpty());
  }
  std::string logged;
  // The newline between entries keeps the end of one and the start of the next from forming a name
  // that was never logged.
  for (const std::string& line : capture.lines()) logged += line + "\n";
  EXPECT_THAT(::mireudam::testing::roster_names_in(logged), IsEmpty());

  // The scan does find the names when the instruction is not masked.
  ASSERT_TRUE(transcribe(job(ProviderId::kClaudeCli, testing::picture_texts(1), roster.text)));
  EXPECT_THAT(::mireudam::testing::roster_names_in(testing::everything_received(runs("claude").back())),
              ::testing::Not(IsEmpty()));
}

}  // namespace
}  // namespace mireudam::ai
