/*
 * Checks how an install or login request becomes a plan, and how that plan is shown as JSON. The
 * fixture lays out a temporary home and PATH folder, takes a tools snapshot of them and passes it
 * to build_connect_plan, whose result connect_plan_view turns into text. A snapshot holds what was
 * found when it was taken, so files have to be in place before it. The login test fills its
 * snapshot by hand instead.
 */
#include "aisetup/internal/connect_plan.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/command_harness.h"

namespace mireudam::ai {
namespace {

namespace fs = std::filesystem;
using storage::ProviderId;

class ConnectPlanTest : public ::testing::Test {
 protected:
  fs::path home() const { return temp_.path() / "home"; }
  // Creates the parent folders too. A tool is a copy of the fake executable; anything else is a
  // one-line script stub marked executable for its owner.
  fs::path put(const fs::path& relative, bool tool) {
    const fs::path path = temp_.path() / relative;
    fs::create_directories(path.parent_path());
    if (tool) {
      fs::copy_file(MIREUDAM_FAKE_TOOL, path);
    } else {
      std::ofstream(path) << "#!/usr/bin/env node\n";
      fs::permissions(path, fs::perms::owner_all);
    }
    return path;
  }
  // The environment holds just HOME and PATH, and both manifests search $PATH alone, so the PATH
  // of the machine running the test plays no part. The named folder need not exist: "empty" is
  // never created.
  ToolsSnapshot snapshot(const std::string& path_folder) {
    fs::create_directories(home());
    const FixedEnvironment env(ChildEnv{{"HOME", home().string()},
                                        {"PATH", (temp_.path() / path_folder).string()}});
    const LocatorContext context{env, {}, {}};
    CliManifest claude;
    claude.binary = BinarySpec{{"claude"}, {"$PATH"}, {}};
    CliManifest codex;
    codex.binary = BinarySpec{{"codex"}, {"$PATH"}, {}};
    return locate_tools_snapshot(context, claude, codex);
  }
  testing::TempDir temp_;
};

TEST_F(ConnectPlanTest, CodexInstallIsAPageWithoutNodeAndNpmWithIt) {
  const auto without = snapshot("empty");
  EXPECT_EQ(without.node, std::nullopt);
  const auto page = build_connect_plan(ProviderId::kCodexCli, SetupAction::kInstall, without);
  ASSERT_TRUE(page);
  const auto view = connect_plan_view(*page, ProviderId::kCodexCli, SetupAction::kInstall);
  EXPECT_EQ(view.dump(), R"({"provider":"codex-cli","action":"install","kind":"page","sourceUrl":")" +
                             cli_install_guide_url(ProviderId::kCodexCli) + "\"}");

  // node under a folder with a space, npm-cli.js under its prefix.
  const fs::path node = put("node dist/bin/node", true);
  // Node is already on this PATH but npm-cli.js is not there yet, and neither is reported: node
  // counts only together with the npm script it would run.
  const auto no_npm = snapshot("node dist/bin");
  EXPECT_EQ(no_npm.node, std::nullopt);
  EXPECT_EQ(no_npm.npm_cli, std::nullopt);
  const fs::path npm_cli = put("node dist/lib/node_modules/npm/bin/npm-cli.js", false);
  const auto with = snapshot("node dist/bin");
  ASSERT_EQ(with.node, node);
  const auto window = build_connect_plan(ProviderId::kCodexCli, SetupAction::kInstall, with);
  ASSERT_TRUE(window);
  const auto shown = connect_plan_view(*window, ProviderId::kCodexCli, SetupAction::kInstall);
  EXPECT_EQ(shown["kind"], "window");
  // Both paths contain a space and so come out in single quotes. The prefix stays bare, which
  // holds while the temporary folder's own path has no character that needs quoting.
  EXPECT_EQ(shown["commandLine"], "'" + node.string() + "' '" + npm_cli.string() + "'" +
                                      " i -g --prefix " + home().string() + "/.local @openai/codex");
  // Claude Code's package copies its binary into place by its install script, allowed by name.
  const auto claude = build_connect_plan(ProviderId::kClaudeCli, SetupAction::kInstall, with);
  ASSERT_TRUE(claude);
  EXPECT_EQ(connect_plan_view(*claude, ProviderId::kClaudeCli, SetupAction::kInstall)["commandLine"],
            "'" + node.string() + "' '" + npm_cli.string() + "'" + " i -g --prefix " +
                home().string() +
                "/.local --allow-scripts=@anthropic-ai/claude-code @anthropic-ai/claude-code");
  std::vector<std::string> keys;
  for (const auto& [key, value] : shown.items()) keys.push_back(key);
  // An ordered comparison, so the view has to keep this sequence as well as add no other keys.
  EXPECT_EQ(keys, (std::vector<std::string>{"provider", "action", "kind", "commandLine",
                                            "sourceUrl"}));
}

TEST_F(ConnectPlanTest, LoginPlansAndTheirErrors) {
  ToolsSnapshot tools;
  // The program is node and the script is its leading argument, so the login words must follow the
  // script rather than replace it.
  tools.claude = CliCandidate{"/opt/node/bin/node",
                              {"/opt/lib/node_modules/@anthropic-ai/claude-code/cli.js"},
                              CandidateSource::kNpm};
  const auto login = build_connect_plan(ProviderId::kClaudeCli, SetupAction::kLogin, tools);
  ASSERT_TRUE(login);
  const auto& command = std::get<ConsoleCommand>(*login);
  EXPECT_EQ(command.args, (std::vector<std::string>{
                              "/opt/lib/node_modules/@anthropic-ai/claude-code/cli.js", "auth",
                              "login", "--claudeai"}));

  const auto codex = build_connect_plan(ProviderId::kCodexCli, SetupAction::kLogin, tools);
  ASSERT_FALSE(codex);
  EXPECT_EQ(codex.error().code, AiErrorCode::kNotInstalled);
  EXPECT_EQ(codex.error().message, "Codex가 설치되어 있지 않아요. 먼저 설치해 주세요.");
  EXPECT_EQ(codex.error().action, AiAction::kInstall);

  // A provider without these buttons is refused as kUnknown, not as kNotInstalled, since
  // installing would not help.
  const auto gemini = build_connect_plan(ProviderId::kGeminiApi, SetupAction::kLogin, tools);
  ASSERT_FALSE(gemini);
  EXPECT_EQ(gemini.error().code, AiErrorCode::kUnknown);
  EXPECT_EQ(gemini.error().message, "이 AI는 설치·로그인 버튼이 없어요.");
}

TEST(ConnectPlan, DisplayQuotingAndAllowedPrograms) {
  // An empty argument becomes '' so that it is not lost. A quote inside is written as close,
  // escaped quote, reopen, which turns it's into 'it'\''s'. The last argument has only plain
  // characters and stays bare.
  EXPECT_EQ(display_command_line("/usr/bin/node", {"", "it's", "$(touch x)", "a-b_c@1.2/x"}),
            "/usr/bin/node '' 'it'\\''s' '$(touch x)' a-b_c@1.2/x");
  struct Case {
    const char* program;
    bool allowed;
  };
  // The file name decides, ignoring case and an .exe ending, but a full path is required:
  // /x/claude.exe passes while a bare node fails.
  const Case kCases[] = {{"/usr/bin/node", true},  {"/home/t/.local/bin/Claude", true},
                         {"/x/claude.exe", true},  {"/x/codex", true},
                         {"/bin/sh", false},       {"node", false},
                         {"/usr/bin/python3", false}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.program);
    EXPECT_EQ(allowed_console_program(c.program), c.allowed);
  }
}

}  // namespace
}  // namespace mireudam::ai
