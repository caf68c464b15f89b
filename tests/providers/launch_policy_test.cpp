/*
 * Pins down what may be launched for a command-line AI tool and with which environment. One check
 * refuses shells and scripts by name, extension or content; a second asks whether a path and its
 * leading arguments are the expected tool, either its own binary or node with the tool's package
 * script. The environment tests cover the filtered set given to the child, the additions made to
 * it and a sorted set for a console. Files are made in temporary directories, and the running test
 * program serves as the sample of a real binary.
 */
#include "providers/launch_policy.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/log_capture.h"
#include "support/command_harness.h"

namespace mireudam::ai {
namespace {

namespace fs = std::filesystem;

// The stream is a temporary that closes at the end of the statement, so the bytes are written out
// before a check opens the file.
void write_file(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

TEST(LaunchPolicy, ShellsAndScriptsAreRefusedByNameExtensionOrContent) {
  testing::TempDir temp;
  write_file(temp.path() / "claude", "#!/bin/sh\necho hi\n");
  // A leading dot starts a file name, not an extension, so std::filesystem sees no extension in
  // .cmd; in cmd.exe.txt the extension is .txt. Both are therefore accepted below.
  write_file(temp.path() / ".cmd", "x");
  write_file(temp.path() / "cmd.exe.txt", "x");
  for (const fs::path& refused :
       {fs::path("/usr/bin/bash"), fs::path("/opt/x/SH"), fs::path("busybox"), fs::path("env"),
        fs::path("run.sh"), fs::path("x.Bat"), fs::path("a.com"), fs::path("C:/Tools/CMD.EXE"),
        temp.path() / "claude"}) {
    SCOPED_TRACE(refused.string());
    auto refusal = refuse_shell_program(refused);
    ASSERT_FALSE(refusal);
    EXPECT_EQ(refusal.error().code, AiErrorCode::kProcessFailed);
    EXPECT_EQ(refusal.error().message,
              "보안 규칙상 이 프로그램은 실행하지 않습니다(셸·스크립트 금지).");
    EXPECT_TRUE(refusal.error().retryable);
    EXPECT_EQ(refusal.error().action, AiAction::kRetry);
  }
  EXPECT_EQ(refuse_shell_program("/opt/x/SH").error().detail, "sh");
  EXPECT_TRUE(refuse_shell_program(temp.path() / ".cmd"));
  EXPECT_TRUE(refuse_shell_program(temp.path() / "cmd.exe.txt"));
  EXPECT_TRUE(refuse_shell_program("/proc/self/exe"));
}

TEST(LaunchPolicy, ToolIdentity) {
  testing::TempDir temp;
  const fs::path elf = temp.path() / "bin" / "claude";
  fs::create_directories(elf.parent_path());
  // A copy of this test program is a real binary under the tool's name, so only the arguments are
  // left to decide between the next two checks.
  fs::copy_file("/proc/self/exe", elf);
  const fs::path package = temp.path() / "lib" / "node_modules" / "@anthropic-ai" / "claude-code";
  write_file(package / "cli.js", "// the tool");
  write_file(package / "other" / "cli.js", "// not the tool");
  const CliProgramRule& claude = cli_program_rule(storage::ProviderId::kClaudeCli);

  EXPECT_TRUE(check_cli_program(claude, {elf, {}}));
  EXPECT_EQ(check_cli_program(claude, {elf, {"--x"}}).error(), "claude에 붙은 인수는 허용되지 않습니다");
  write_file(temp.path() / "script" / "claude", "#!/bin/sh\n");
  EXPECT_EQ(check_cli_program(claude, {temp.path() / "script" / "claude", {}}).error(),
            "claude은(는) 스크립트라 직접 실행하지 않습니다");

  const std::string node_refusal = "node로는 node_modules/@anthropic-ai/claude-code/…/cli.js만 실행합니다";
  EXPECT_TRUE(check_cli_program(claude, {"/usr/bin/node", {(package / "cli.js").string()}}));
  // This names the very file accepted above, but the .. in it is enough for refusal: the path is
  // judged as written.
  EXPECT_EQ(check_cli_program(claude, {"/usr/bin/node", {(package / ".." / "claude-code" / "cli.js").string()}})
                .error(),
            node_refusal);
  EXPECT_EQ(check_cli_program(claude, {"/usr/bin/node", {(package / "missing" / "cli.js").string()}})
                .error(),
            node_refusal);
  EXPECT_EQ(check_cli_program(claude, {"/usr/bin/node", {}}).error(), node_refusal);
  EXPECT_EQ(check_cli_program(claude, {"/usr/bin/python3", {}}).error(),
            "실행 파일 이름은 claude 또는 node여야 합니다(python3)");
  // Codex's package script is bin/codex.js: it matches by its last component.
  const fs::path codex = temp.path() / "lib" / "node_modules" / "@openai" / "codex" / "bin" / "codex.js";
  write_file(codex, "//");
  EXPECT_TRUE(check_cli_program(cli_program_rule(storage::ProviderId::kCodexCli),
                                {"/usr/bin/node", {codex.string()}}));
}

TEST(LaunchPolicy, ChildEnvironmentIsTheAllowlistThenAdditionsThenNoColor) {
  ChildEnv given;
  for (const char* name :
       {"PATH", "HOME", "USER", "LOGNAME", "LANG", "LC_ALL", "LC_CTYPE", "LC_MESSAGES", "TZ",
        "TMPDIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME",
        "CODEX_HOME", "CLAUDE_CONFIG_DIR", "NO_COLOR", "TERM", "HTTP_PROXY", "http_proxy",
        "HTTPS_PROXY", "https_proxy", "NO_PROXY", "no_proxy", "ALL_PROXY", "all_proxy",
        "NODE_EXTRA_CA_CERTS", "SSL_CERT_FILE", "SSL_CERT_DIR"}) {
    given.emplace_back(name, std::string("v-") + name);
  }
  ChildEnv expected(given);
  // Taken before the extra names go into given, and without NO_COLOR, which moves to the end with
  // a fixed value.
  std::erase_if(expected, [](const auto& e) { return e.first == "NO_COLOR"; });
  for (const char* extra : {"GITHUB_TOKEN", "openai_api_key", "NODE_OPTIONS", "DISPLAY",
                            "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR", "LD_PRELOAD"}) {
    given.insert(given.begin(), {extra, "secret"});
  }
  log::ScopedCapture log;
  // Of the four additions FOO and GITHUB_TOKEN are dropped and logged, MAX_THINKING_TOKENS is
  // kept, and the 0 for NO_COLOR loses to the final 1.
  const ChildEnv env = build_child_env(
      {{"FOO", "1"}, {"GITHUB_TOKEN", "t"}, {"MAX_THINKING_TOKENS", "8"}, {"NO_COLOR", "0"}},
      FixedEnvironment(given));
  expected.emplace_back("MAX_THINKING_TOKENS", "8");
  expected.emplace_back("NO_COLOR", "1");
  EXPECT_EQ(env, expected);
  EXPECT_TRUE(log.contains("providers.json env의 허용되지 않은 변수를 무시함 key=\"FOO\""))
      << ::testing::PrintToString(log.lines());
  EXPECT_TRUE(log.contains("key=\"GITHUB_TOKEN\""));

  EXPECT_EQ(build_child_env({}, FixedEnvironment(ChildEnv{{"http_proxy", "p"}})),
            (ChildEnv{{"http_proxy", "p"}, {"NO_COLOR", "1"}}));

  // The exception list of the manifest goes out in both spellings, whichever it used, and
  // replaces the inherited one.
  for (const char* name : {"no_proxy", "NO_PROXY"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(build_child_env({{name, "localhost,127.0.0.1"}},
                              FixedEnvironment(ChildEnv{{"no_proxy", "old"}})),
              (ChildEnv{{"NO_PROXY", "localhost,127.0.0.1"},
                        {"no_proxy", "localhost,127.0.0.1"},
                        {"NO_COLOR", "1"}}));
  }
}

TEST(LaunchPolicy, NameRules) {
  // Denial ignores case, so node_options is caught like NODE_OPTIONS, while permitted additions
  // have to match exactly.
  for (const char* denied : {"GITHUB_TOKEN", "openai_api_key", "node_options", "NODE_OPTIONS"}) {
    EXPECT_TRUE(is_denied_env_name(denied)) << denied;
    EXPECT_FALSE(is_extra_env_name(denied)) << denied;
  }
  EXPECT_FALSE(is_denied_env_name("MAX_THINKING_TOKENS"));
  EXPECT_FALSE(is_denied_env_name(""));
  EXPECT_TRUE(is_extra_env_name("MAX_THINKING_TOKENS"));
  EXPECT_FALSE(is_extra_env_name("max_thinking_tokens")) << "names match exactly on Linux";
  EXPECT_TRUE(is_extra_env_name("no_proxy"));
  // Both old values of A go and the new one is appended, so afterwards the name exists once and
  // stands last.
  ChildEnv env{{"A", "1"}, {"B", "2"}, {"A", "3"}};
  upsert_env(env, "A", "4");
  EXPECT_EQ(env, (ChildEnv{{"B", "2"}, {"A", "4"}}));
}

TEST(LaunchPolicy, ConsoleEnvironmentDropsDeniedNamesAndSortsByUpperCase) {
  // path and Path compare equal as PATH, so they keep their given order and both stay; PATHEXT is
  // longer and follows. The literal is split before the e because that letter would otherwise be
  // read as part of the hex escape.
  const ChildEnv env = console_env(FixedEnvironment(ChildEnv{{"path", "1"},
                                                     {"GH_TOKEN", "x"},
                                                     {"PATHEXT", "2"},
                                                     {"Path", "3"},
                                                     {"abc", "4"},
                                                     {"stra\xC3\x9F" "e", "5"}}));
  EXPECT_EQ(env, (ChildEnv{{"abc", "4"}, {"path", "1"}, {"Path", "3"}, {"PATHEXT", "2"},
                           {"stra\xC3\x9F" "e", "5"}}));
}

}  // namespace
}  // namespace mireudam::ai
