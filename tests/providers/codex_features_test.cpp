// The Codex feature check: the listing table, and the check against the fake with its cache of
// the program files that passed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "base/log_capture.h"
#include "cli_fixture.h"
#include "providers/internal/codex_cli.h"

namespace mireudam::ai {
namespace {

namespace fs = std::filesystem;
using storage::ProviderId;

// Each row goes through parse_codex_features_list. An empty listing and a header alone give the
// same error, so a listing without one feature row is not taken as a pass. After the table come
// the arguments that ask for the listing and the merging of further switches into a Codex line.
TEST(CodexFeaturesTest, ListingTable) {
  struct Case {
    const char* name;
    std::string listing;
    std::vector<std::string> extra;  // switched off besides the table
    std::string reason;              // empty: passes
    std::vector<std::string> tool_like;
    std::vector<std::string> others;
  } const kCases[] = {
      {"nothing", "", {}, "Codex의 기능 목록을 읽지 못했어요", {}, {}},
      {"header only", "feature stage enabled\n", {}, "Codex의 기능 목록을 읽지 못했어요", {}, {}},
      {"unified_exec on", "unified_exec stable true\r\nshell_tool stable false\n", {}, "", {}, {}},
      {"shell_tool on", "shell_tool stable true\n", {}, "Codex의 shell_tool 기능을 끌 수 없어요", {}, {}},
      {"unknown tool-like", "shell_x beta true\nmcp_y stable true\n", {}, "", {"shell_x", "mcp_y"}, {}},
      {"switched off and still on", "shell_x beta true\nmcp_y stable false\n", {"shell_x", "mcp_y"},
       "앱이 확인하지 않은 Codex 기능(shell_x)이 켜져 있어요", {}, {}},
      {"switched off and off", "shell_x beta false\nmcp_y stable false\n", {"shell_x", "mcp_y"}, "", {}, {}},
      {"a name no flag value can carry", "shell-x beta true\n", {},
       "앱이 확인하지 않은 Codex 기능(shell-x)이 켜져 있어요", {}, {}},
      {"unknown harmless", "sqlite stable true\nnice_colors beta true\nshort true\n", {}, "", {},
       {"nice_colors"}},
      {"bad rows passed over", "goals stable maybe\nsqlite stable false\n", {}, "", {}, {}},
  };
  // The extra column changes the verdict on the same row: shell_x on is only reported in tool_like
  // at first, but once it is named in extra and still on it is an error. shell-x fails straight
  // away, because its hyphen keeps it from being switched off. Of the three features on in
  // "unknown harmless", just nice_colors lands in others. An unreadable state such as "maybe" does
  // not spoil a listing that has a readable row beside it.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto parsed = parse_codex_features_list(c.listing, c.extra);
    if (c.reason.empty()) {
      ASSERT_TRUE(parsed) << parsed.error();
      EXPECT_EQ(parsed->tool_like, c.tool_like);
      EXPECT_EQ(parsed->others, c.others);
    } else {
      ASSERT_FALSE(parsed);
      EXPECT_EQ(parsed.error(), c.reason);
    }
  }
  const Args args = codex_features_list_args();
  // Two leading words and twenty "--disable name" pairs make 2 + 20 * 2 = 42, which puts the last
  // name at index 41. Adding a feature to the switched-off table moves these numbers.
  ASSERT_EQ(args.size(), 42u);
  EXPECT_EQ(args[2], "--disable");
  EXPECT_EQ(args[3], "shell_tool");
  EXPECT_EQ(args[41], "goals");
  const std::vector<std::string> extra{"mcp_y"};
  const Args more = codex_features_list_args(extra);
  EXPECT_EQ(Args(more.end() - 2, more.end()), (Args{"--disable", "mcp_y"}));

  // The extra switches go after the line's own ones, on any of the Codex lines.
  EXPECT_EQ(with_codex_disables({"exec", "--disable", "a", "--color", "never", "-"}, extra),
            (Args{"exec", "--disable", "a", "--disable", "mcp_y", "--color", "never", "-"}));
  // With no --disable of its own, the line gets the pair right after its first word, so the
  // closing "-" stays last.
  EXPECT_EQ(with_codex_disables({"app-server", "-"}, extra),
            (Args{"app-server", "--disable", "mcp_y", "-"}));
  EXPECT_EQ(with_codex_disables({"exec", "-"}, {}), (Args{"exec", "-"}));
}

class CodexFeatureCheckTest : public testing::CliFixture {};

// The fake lists nothing tool-like, so one run settles the check, and the pass is kept for that
// program file. The number of recorded calls shows when the cache answered instead of the program.
TEST_F(CodexFeatureCheckTest, PassesOnceAndRunsAgainForAReplacedProgram) {
  install("codex", "out sqlite stable true\nout nice_colors beta true\n");
  auto codex = provider(ProviderId::kCodexCli);
  auto located = codex->locate(false);
  ASSERT_TRUE(located);
  // The capture has to exist before the first check, since that is the one that reads the listing
  // and logs the unknown feature.
  log::ScopedCapture capture;
  ASSERT_TRUE(check_codex_features(*codex, *located, "요금제 읽기를"));
  EXPECT_TRUE(capture.contains("Codex: 앱이 확인하지 않은 기능이 켜져 있음(도구 아님)"));
  EXPECT_TRUE(capture.contains("nice_colors"));
  ASSERT_EQ(calls("codex").size(), 1u);
  EXPECT_EQ(testing::call_args(calls("codex")[0]), codex_features_list_args());
  ASSERT_TRUE(check_codex_features(*codex, *located, "요금제 읽기를"));
  EXPECT_EQ(calls("codex").size(), 1u) << "the second check runs nothing";

  // A copy put in its place with the same modification time is examined again.
  const fs::path program = bin() / "codex";
  const auto time = fs::last_write_time(program);
  // Copying beside the program and renaming over it gives the path a different file with the same
  // bytes, size and time. A cache that compared just those would miss the change. The time is set
  // before the rename, so the program never stands there with another one.
  fs::copy_file(program, bin() / "codex.new");
  fs::last_write_time(bin() / "codex.new", time);
  fs::rename(bin() / "codex.new", program);
  ASSERT_TRUE(check_codex_features(*codex, *located, "요금제 읽기를"));
  EXPECT_EQ(calls("codex").size(), 2u);
  EXPECT_THAT(runs_left(), ::testing::IsEmpty());
}

// The first run finds the names, and the second asks again with those names added to the switches.
// The check passes because the second listing shows them off, and it returns the names in the
// order they were listed.
TEST_F(CodexFeatureCheckTest, UnknownToolFeaturesAreSwitchedOffForTheRun) {
  // The first listing shows two tool-like features on; with them switched off they are off.
  install("codex",
          "on-call 1\nout mcp_sharing stable true\nout incremental_tools stable true\nend\n"
          "on-call 2\nout mcp_sharing stable false\nout incremental_tools stable false\nend\n");
  auto codex = provider(ProviderId::kCodexCli);
  auto located = codex->locate(false);
  ASSERT_TRUE(located);
  auto checked = check_codex_features(*codex, *located, "사진 읽기를");
  ASSERT_TRUE(checked) << checked.error().message;
  const std::vector<std::string> expected{"mcp_sharing", "incremental_tools"};
  EXPECT_EQ(*checked, expected);
  ASSERT_EQ(calls("codex").size(), 2u);
  EXPECT_EQ(testing::call_args(calls("codex")[0]), codex_features_list_args());
  EXPECT_EQ(testing::call_args(calls("codex")[1]), codex_features_list_args(expected));
  // Remembered with what it switched off.
  EXPECT_EQ(check_codex_features(*codex, *located, "사진 읽기를").value(), expected);
  // The cached answer has to bring back the names too. A bare "passed" would lose what must be
  // switched off.
  EXPECT_EQ(calls("codex").size(), 2u);
}

// The fake gives the same listing on every call, so mcp_sharing is still on in the second run in
// spite of its switch.
TEST_F(CodexFeatureCheckTest, AToolFeatureThatStaysOnIsRefused) {
  install("codex", "out sqlite stable true\nout mcp_sharing stable true\n");
  auto codex = provider(ProviderId::kCodexCli);
  auto located = codex->locate(false);
  ASSERT_TRUE(located);
  for (int round = 0; round < 2; ++round) {
    auto checked = check_codex_features(*codex, *located, "자료를 직접 읽는 방식을");
    ASSERT_FALSE(checked);
    // The third argument goes into the sentence as it is, so callers pass it with its object
    // particle. The parser's reason follows it, and the advice to update closes the message.
    EXPECT_EQ(checked.error().message,
              "이 Codex로는 자료를 직접 읽는 방식을 쓸 수 없어요. 앱이 확인하지 않은 Codex "
              "기능(mcp_sharing)이 켜져 있어요. 앱을 새 버전으로 바꾸면 쓸 수 있어요.");
  }
  EXPECT_EQ(calls("codex").size(), 4u) << "each check lists twice and remembers nothing";
}

// shell_helper was absent from the first listing and so was not among the switches of the second
// run. The second listing is judged as a whole, not just for the names that were switched off, and
// the refusal names shell_helper rather than mcp_sharing.
TEST_F(CodexFeatureCheckTest, AToolFeatureThatComesOnWithTheSecondListingIsRefused) {
  install("codex",
          "on-call 1\nout mcp_sharing stable true\nend\n"
          "on-call 2\nout mcp_sharing stable false\nout shell_helper stable true\nend\n");
  auto codex = provider(ProviderId::kCodexCli);
  auto located = codex->locate(false);
  ASSERT_TRUE(located);
  auto checked = check_codex_features(*codex, *located, "사진 읽기를");
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error().message,
            "이 Codex로는 사진 읽기를 쓸 수 없어요. 앱이 확인하지 않은 Codex 기능(shell_helper)이 켜져 "
            "있어요. 앱을 새 버전으로 바꾸면 쓸 수 있어요.");
}

// The rows stop the check in three ways: an error text about an unknown feature, a bare exit code,
// and a listing with shell_tool on. The detail holds what the program printed, or nothing when it
// printed nothing.
TEST_F(CodexFeatureCheckTest, FailuresStoreNothing) {
  struct Case {
    const char* script;
    std::string message;
    std::optional<std::string> detail;
  } const kCases[] = {
      {"err Unknown feature: goals\nexit 1",
       "이 Codex로는 요금제 읽기를 쓸 수 없어요. 설치된 Codex가 앱이 끄는 기능 이름을 몰라요(Codex 버전이 "
       "달라요). 앱을 새 버전으로 바꾸면 쓸 수 있어요.",
       "Unknown feature: goals"},
      {"exit 2",
       "이 Codex로는 요금제 읽기를 쓸 수 없어요. 설치된 Codex의 기능 목록을 확인하지 못했어요. 앱을 새 "
       "버전으로 바꾸면 쓸 수 있어요.",
       std::nullopt},
      {"out shell_tool stable true",
       "이 Codex로는 요금제 읽기를 쓸 수 없어요. Codex의 shell_tool 기능을 끌 수 없어요. 앱을 새 버전으로 "
       "바꾸면 쓸 수 있어요.",
       "shell_tool stable true"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.script);
    install("codex", std::string(c.script) + "\n");
    auto codex = provider(ProviderId::kCodexCli);
    auto located = codex->locate(false);
    ASSERT_TRUE(located);
    // Calls of earlier rows may still be on record under the same program name, so each row counts
    // from here.
    const std::size_t before = calls("codex").size();
    log::ScopedCapture capture;
    for (int round = 0; round < 2; ++round) {
      auto checked = check_codex_features(*codex, *located, "요금제 읽기를");
      ASSERT_FALSE(checked);
      EXPECT_EQ(checked.error(),
                (AiError{AiErrorCode::kUnknown, c.message, c.detail, false, std::nullopt}));
    }
    // Two rounds add two calls, one for each. With no unknown tool-like feature to switch off
    // there is no second listing.
    EXPECT_EQ(calls("codex").size(), before + 2) << "a failed check is not remembered";
    // The log line is expected just for the row whose listing could be read. An empty detail
    // compares unequal to the text, so the exit 2 row expects no line.
    EXPECT_EQ(capture.contains("Codex 기능 확인에서 멈춤"), c.detail == "shell_tool stable true");
  }
}

}  // namespace
}  // namespace mireudam::ai
