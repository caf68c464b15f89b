// The status of the Claude Code and Codex providers against the fake tool: installed or not and
// where, the version probe, the sign-in probe in both formats, plans, and the remembered program.
#include "providers/internal/cli_status.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <nlohmann/json.hpp>
#include <string>

#include "util/clock.h"
#include "util/timestamp.h"

#include "cli_fixture.h"

namespace mireudam::ai {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using storage::ProviderId;

class CliStatusTest : public testing::CliFixture {
 protected:
  // A Claude Code fake whose sign-in probe prints `status_script`.
  void claude(const std::string& status_script, const std::string& version = "out 2.1.3 (Claude Code)") {
    // The script is split into `case` sections, each named by the arguments of the call it
    // answers, so the version probe and the sign-in probe get separate replies. The default
    // version line carries text after the number, so a test expecting "2.1.3" also shows that the
    // number is picked out of the line. Calling this again replaces the earlier script.
    install("claude", "case --version\n" + version + "\ncase auth status --json\n" + status_script + "\n");
  }
};

TEST_F(CliStatusTest, NotInstalled) {
  const ProviderStatus status = provider(ProviderId::kClaudeCli)->status(false);
  EXPECT_EQ(status.installed, false);
  ASSERT_TRUE(status.problem);
  EXPECT_EQ(status.problem->error.code, AiErrorCode::kNotInstalled);
  EXPECT_EQ(status.problem->error.message, "이 PC에 Claude가 아직 준비되어 있지 않아요.");
  // The steps are compared with the built-in manifest, not with literals, so rewording them there
  // does not break this test; at() throws if the entry is gone.
  EXPECT_EQ(status.problem->help_steps, builtin(ProviderId::kClaudeCli).help.at(AiErrorCode::kNotInstalled).steps);
  EXPECT_EQ(status.problem->help_url, "https://docs.anthropic.com/en/docs/claude-code/setup");
  EXPECT_FALSE(status.checked_at.empty());
  const auto written = provider_status_json(status);
  // No probe ran, so sign-in is unknown. The JSON keeps the key with null, which a reader can tell
  // apart from false, the answer for a signed-out tool.
  EXPECT_TRUE(written.at("loggedIn").is_null());
  EXPECT_EQ(written.at("overrideActive"), false);
}

// A clock one second further on at every reading, which remembers the last time it gave.
class SteppingClock final : public util::Clock {
 public:
  util::Clock::TimePoint now() const override {
    // The post-increment makes the first reading exactly the start and the second one second
    // later. The test below relies on this to tell which reading a status was stamped with.
    const util::Clock::TimePoint time = util::FakeClock::kDefaultStart + std::chrono::seconds(reads_++);
    last_ = time;
    return time;
  }
  util::Clock::TimePoint last() const { return last_; }

 private:
  // now() is const, so both fields have to be mutable; being atomic, the count gives each reading
  // its own second even if readings come from more than one thread.
  mutable std::atomic<int> reads_{0};
  mutable std::atomic<util::Clock::TimePoint> last_{};
};

// Formats a time the way a status carries it, by freezing a fake clock at that time, so expected
// strings can be computed from clock readings.
std::string stamp(util::Clock::TimePoint time) {
  util::FakeClock at(time);
  return util::now_timestamp(at);
}

// The time of a check is the moment it began when it ended early (the program is missing), and
// the moment it ended once every probe ran.
TEST_F(CliStatusTest, CheckedAtIsTheStartOfAnEarlyEndAndTheEndOfAFullCheck) {
  SteppingClock missing_clock;
  // The clock has to be in place before provider() is called, because the status is taken through
  // the provider built there.
  provider_clock_ = &missing_clock;
  const ProviderStatus missing = provider(ProviderId::kClaudeCli)->status(false);
  // Only the first reading equals the start; a stamp taken from any later reading would be at
  // least one second off and fail here.
  EXPECT_EQ(missing.checked_at, stamp(util::FakeClock::kDefaultStart));

  claude(R"(out {"loggedIn":true,"email":"a@b"})");
  SteppingClock full_clock;
  provider_clock_ = &full_clock;
  const ProviderStatus checked = provider(ProviderId::kClaudeCli)->status(true);
  ASSERT_EQ(checked.installed, true);
  EXPECT_EQ(checked.logged_in, true);
  // Guards the next check: with a single reading, the last time would equal the start, and a stamp
  // from the beginning would pass for one from the end.
  EXPECT_GT(full_clock.last(), util::FakeClock::kDefaultStart);
  EXPECT_EQ(checked.checked_at, stamp(full_clock.last()));
  // full_clock ends with this test body, so the fixture goes back to its own clock and is not left
  // pointing at a destroyed one.
  provider_clock_ = &clock_;
}

TEST_F(CliStatusTest, ClaudeSignInReadings) {
  // A flag that is not a boolean leaves the decision to the exit code: "yes" with exit 1 reads as
  // signed out, with exit 0 as signed in. Without JSON the text decides: a hint to run /login
  // means signed out, while "boom" with exit 2 leaves sign-in unknown and reports a failed
  // process.
  struct Case {
    const char* name;
    std::string script;
    // No value means the probe gave no usable answer, which is kept apart from false.
    std::optional<bool> logged_in;
    std::optional<std::string> account;
    std::optional<std::string> plan;
    std::optional<AiErrorCode> problem;
  } const kCases[] = {
      {"signed in", R"(out {"loggedIn":true,"email":"a@b","subscriptionType":" Pro "})", true, "a@b",
       "pro", std::nullopt},
      {"empty email, free plan", R"(out {"loggedIn":true,"email":"","subscriptionType":"FREE"})", true,
       std::nullopt, "free", std::nullopt},
      {"unknown plan", R"(out {"loggedIn":true,"subscriptionType":"Unknown"})", true, std::nullopt,
       std::nullopt, std::nullopt},
      {"string flag, exit 1", "out {\"loggedIn\":\"yes\"}\nexit 1", false, std::nullopt, std::nullopt,
       AiErrorCode::kNotLoggedIn},
      {"string flag, exit 0", R"(out {"loggedIn":"yes"})", true, std::nullopt, std::nullopt,
       std::nullopt},
      {"no JSON, sign-in text", "err Please run /login\nexit 1", false, std::nullopt, std::nullopt,
       AiErrorCode::kNotLoggedIn},
      {"no JSON, other failure", "err boom\nexit 2", std::nullopt, std::nullopt, std::nullopt,
       AiErrorCode::kProcessFailed},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    claude(c.script);
    const ProviderStatus status = provider(ProviderId::kClaudeCli)->status(false);
    EXPECT_EQ(status.installed, true);
    EXPECT_EQ(status.version, "2.1.3");
    EXPECT_EQ(status.logged_in, c.logged_in);
    EXPECT_EQ(status.account, c.account);
    EXPECT_EQ(status.plan, c.plan);
    // Whether the account is free follows from the plan alone: "free" gives true, "pro" gives
    // false, and no plan gives no value, so an unknown plan is not taken for a paid one.
    EXPECT_EQ(status.free, c.plan ? std::optional<bool>(*c.plan == "free") : std::nullopt);
    EXPECT_EQ(status.usage, std::nullopt);
    EXPECT_EQ(status.usage_url, provider_usage_url(ProviderId::kClaudeCli));
    EXPECT_EQ(status.problem ? std::optional(status.problem->error.code) : std::nullopt, c.problem);
    if (c.problem == AiErrorCode::kNotLoggedIn) {
      // The whole error is compared: it has no detail even when the tool printed text of its own,
      // and its action is to sign in.
      EXPECT_EQ(status.problem->error, (AiError{AiErrorCode::kNotLoggedIn,
                                               "Claude에 로그인되어 있지 않아요.", std::nullopt,
                                               false, AiAction::kLogin}));
    }
  }
  EXPECT_THAT(runs_left(), ::testing::IsEmpty());
}

TEST_F(CliStatusTest, VersionProbe) {
  // The version line goes to the error output here and is still read.
  claude(R"(out {"loggedIn":true})", "err claude 2.4.0");
  EXPECT_EQ(provider(ProviderId::kClaudeCli)->status(false).version, "2.4.0");

  CliManifest section = builtin(ProviderId::kClaudeCli);
  // This pattern matches 2.4.0 but has no capture group. The version is taken from a group, not
  // from the whole match, so none is reported.
  section.version.pattern = R"(\d+\.\d+\.\d+)";
  EXPECT_EQ(provider(ProviderId::kClaudeCli, section)->status(false).version, std::nullopt);

  claude(R"(out {"loggedIn":true})", "sleep 30000");
  auto hanging = provider(ProviderId::kClaudeCli);
  // The limit is cut to one second to keep the test short; the message checked below names the
  // same number.
  hanging->probe_timeout = 1s;
  const ProviderStatus status = hanging->status(false);
  // The search comes before the probes, so the program counts as installed and its path is known
  // although it hangs.
  EXPECT_EQ(status.installed, true);
  EXPECT_EQ(status.binary_path, (bin() / "claude").string());
  // The script would have answered true, but a version probe that times out ends the check before
  // sign-in is known.
  EXPECT_EQ(status.logged_in, std::nullopt);
  EXPECT_EQ(status.free, std::nullopt);
  ASSERT_TRUE(status.problem);
  EXPECT_EQ(status.problem->error.message, "1초 안에 답이 오지 않아 중단했습니다.");
}

TEST_F(CliStatusTest, CodexSignInByExitCodeAndPattern) {
  // Signed in needs both a matching text and exit code 0: the second case fails on the text alone,
  // the third on the exit code alone.
  struct Case {
    const char* script;
    bool logged_in;
  } const kCases[] = {
      {"out Logged in using ChatGPT", true},
      {"out Not signed in", false},
      {"out Logged in using ChatGPT\nexit 1", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.script);
    install("codex", std::string("case --version\nout codex-cli 0.50.1\ncase login status\n") + c.script + "\n");
    const ProviderStatus status = provider(ProviderId::kCodexCli)->status(false);
    EXPECT_EQ(status.version, "0.50.1");
    EXPECT_EQ(status.logged_in, c.logged_in);
    if (!c.logged_in) {
      ASSERT_TRUE(status.problem);
      EXPECT_EQ(status.problem->error.message, "ChatGPT 계정으로 로그인되어 있지 않아요.");
    } else {
      EXPECT_EQ(status.problem, std::nullopt);
    }
  }
  CliManifest section = builtin(ProviderId::kCodexCli);
  // The script of the last case, which exits with 1, is still installed, so this status is signed
  // out as well. Without a help entry the message is built from the provider's display name.
  section.help.erase(AiErrorCode::kNotLoggedIn);
  const ProviderStatus plain = provider(ProviderId::kCodexCli, section)->status(false);
  ASSERT_TRUE(plain.problem);
  EXPECT_EQ(plain.problem->error.message, "Codex CLI (ChatGPT 로그인)에 로그인되어 있지 않습니다.");
}

TEST_F(CliStatusTest, NodeLauncherPathAndTheRememberedProgram) {
  install_npm_claude("case --version\nout 2.1.3\ncase *\nout {\"loggedIn\":true}\n");
  const ProviderStatus through_node = provider(ProviderId::kClaudeCli)->status(false);
  ASSERT_TRUE(through_node.binary_path);
  // An npm install is run through node, so the reported path is the node program, a space and the
  // script it runs.
  EXPECT_THAT(*through_node.binary_path,
              ::testing::MatchesRegex(".*/bin/node .*/node_modules/@anthropic-ai/claude-code/cli.js"));

  // Both programs go, so that the next search finds nothing.
  fs::remove(bin() / "claude");
  fs::remove(bin() / "node");
  // One provider serves the rest of the test, since what it remembers between calls is the point.
  auto claude = provider(ProviderId::kClaudeCli);
  EXPECT_EQ(claude->status(false).installed, false);
  install("claude", "out {\"loggedIn\":true}\n");
  // A search that found nothing is not remembered, so a program installed later is found without
  // refresh.
  EXPECT_EQ(claude->status(false).binary_path, (bin() / "claude").string()) << "searched again";

  // A program that appears earlier in the search is found only with refresh.
  const fs::path own = temp_.path() / "home" / ".local" / "bin" / "claude";
  fs::create_directories(own.parent_path());
  fs::copy_file(bin() / "claude", own);
  // The copy is already in place, yet the remembered path is returned; only the refresh below
  // searches again and meets the copy first.
  EXPECT_EQ(claude->status(false).binary_path, (bin() / "claude").string());
  EXPECT_EQ(claude->status(true).binary_path, own.string());
}

// Names are trimmed and lower-cased before they are judged, so "UNKNOWN" and a blank name both
// come out as no plan.
TEST(CliStatusNames, PlanNames) {
  struct Case {
    std::optional<std::string> plan;
    std::optional<std::string> expected;
  } const kCases[] = {
      {" Pro ", "pro"}, {"UNKNOWN", std::nullopt}, {"  ", std::nullopt},
      {std::nullopt, std::nullopt}, {"Free", "free"},
  };
  for (const Case& c : kCases) EXPECT_EQ(normalize_plan_name(c.plan), c.expected);
}

}  // namespace
}  // namespace mireudam::ai
