// The agent, probe and picture command lines of Claude Code and Codex, element by element, and
// their checks: each accepts its builder's line and refuses each broken rule with its sentence.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "providers/internal/claude_cli.h"
#include "providers/internal/codex_cli.h"
#include "providers/internal/provider_manifest_source.h"
#include "support/command_harness.h"

namespace mireudam::ai {
namespace {

namespace fs = std::filesystem;
using storage::ProviderId;

// Turns a check's result into plain text: an accepted line gives "", so acceptance and refusal can
// be compared in the same way.
std::string sentence(const Result<void>& checked) { return checked ? "" : checked.error(); }

// `args` with the element after the first `flag` replaced, or `flag` and its value removed.
Args replaced(Args args, std::string_view flag, std::optional<std::string> value) {
  // Stopping at i + 1 < size keeps args[i + 1] in range, and it means that a flag standing last is
  // not found. If the flag is absent, the line comes back unchanged.
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] != flag) continue;
    if (value) {
      args[i + 1] = *value;
    } else {
      // Two elements go, whatever the second one is. For a flag without a value, such as
      // "--verbose", the flag that follows it is removed as well.
      args.erase(args.begin() + static_cast<std::ptrdiff_t>(i),
                 args.begin() + static_cast<std::ptrdiff_t>(i + 2));
    }
    // Changes the first occurrence alone; a later repeat of the flag is left as it is.
    break;
  }
  return args;
}

Args plus(Args args, const Args& more) {
  // The additions go to the very end, which on a Codex line is after the closing "-".
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// No test here creates this folder, so the line checks that use it have to decide from the path as
// written.
const fs::path kRun = "/var/tmp/Mireudam-ai-x/run-1";

TEST(ClaudeLinesTest, AgentLines) {
  // The short tool names "a" and "b" become "mcp__mrd__a,mcp__mrd__b", a single element joined by
  // a comma. The model, effort and prompt file come last, as optional pairs.
  const Args plain = claude_agent_args("claude-opus-5", "high", kRun / "system-prompt.txt",
                                       kRun / "mcp-config.json", {"a", "b"});
  EXPECT_EQ(plain, (Args{"-p", "--output-format", "stream-json", "--verbose",
                         "--include-partial-messages", "--restricted", "--tools", "",
                         "--strict-mcp-config", "--mcp-config", kRun.string() + "/mcp-config.json",
                         "--allowedTools", "mcp__mrd__a,mcp__mrd__b", "--no-session-persistence",
                         "--permission-prompts", "none", "--model", "claude-opus-5", "--effort",
                         "high", "--system-prompt-file", kRun.string() + "/system-prompt.txt"}));
  // Element 12 is the value after "--allowedTools". With no tools it is an empty string, and the
  // flag and its value both keep their places.
  EXPECT_EQ(claude_agent_args(std::nullopt, std::nullopt, std::nullopt, kRun / "m.json", {})[12], "");
  // The web line is derived from the plain one. Element 7, the value of "--tools", goes from empty
  // to the two web tools; element 15, the value of "--permission-prompts", goes from "none" to
  // "host"; and the permission tool is appended as the last pair.
  const Args web = claude_agent_tool_args(plain);
  EXPECT_EQ(web[7], "WebSearch,WebFetch");
  EXPECT_EQ(web[15], "host");
  EXPECT_EQ(Args(web.end() - 2, web.end()), (Args{"--permission-prompt-tool", "mcp__mrd__permit"}));
  // Both unchanged lines must pass first. Otherwise a refusal below could come from the base line
  // and not from the one change made to it.
  EXPECT_EQ(sentence(check_claude_user_args(plain, kRun)), "");
  EXPECT_EQ(sentence(check_claude_tool_args(web, kRun)), "");

  const std::string tools = "'--allowedTools'에는 앱의 도구(mcp__mrd__…)만 쓸 수 있습니다";
  const std::string config = "'--mcp-config'는 AI 작업 폴더의 설정 파일만 가리킬 수 있습니다";
  // Each row changes one thing in a line that passes. The padded row expects "", so blanks around
  // a tool name are tolerated, while a trailing comma leaves an empty name and is refused. Paths
  // are compared by case: "/VAR/tmp/…" is not the run folder, and ".JSON" is not an accepted
  // extension.
  struct Case {
    const char* name;
    Args args;
    std::string expected;
  } const kPlainCases[] = {
      {"empty tools", replaced(plain, "--allowedTools", ""), tools},
      {"trailing comma", replaced(plain, "--allowedTools", "mcp__mrd__a,"), tools},
      {"capital", replaced(plain, "--allowedTools", "mcp__mrd__A"), tools},
      {"other server", replaced(plain, "--allowedTools", "mcp__x__a"), tools},
      {"padded", replaced(plain, "--allowedTools", " mcp__mrd__a"), ""},
      {"other folder", replaced(plain, "--mcp-config", "/tmp/mcp-config.json"), config},
      {"capital extension", replaced(plain, "--mcp-config", kRun.string() + "/x.JSON"), config},
      {"bare name", replaced(plain, "--mcp-config", "mcp-config.json"), config},
      {"only an extension", replaced(plain, "--mcp-config", kRun.string() + "/.json"), config},
      {"folder in other case", replaced(plain, "--mcp-config", "/VAR/tmp/Mireudam-ai-x/run-1/m.json"),
       config},
      {"allowed-tools", plus(plain, {"--allowed-tools=x"}), "'--allowed-tools=x'은(는) 쓸 수 없습니다"},
      {"input format", plus(plain, {"--input-format", "text"}), "'--input-format'은(는) 쓸 수 없습니다"},
      {"no partial messages", replaced(plain, "--verbose", std::nullopt),
       "필수 인수 '--verbose'이(가) 없습니다"},
      {"bad effort", replaced(plain, "--effort", "Medium"), "'--effort Medium'은(는) 쓸 수 없습니다"},
  };
  for (const Case& c : kPlainCases) {
    SCOPED_TRACE(c.name);
    // In the "no partial messages" row the removal of "--verbose" also takes
    // "--include-partial-messages" with it. The sentence names "--verbose", the first of the two
    // that is missed.
    EXPECT_EQ(sentence(check_claude_user_args(c.args, kRun)), c.expected);
  }
  // These rows start from the web line. Leaving out the permission tool gives the same "exactly
  // once" sentence that the count rule uses, and the last row shows that the web check keeps the
  // plain line's rule for "--allowedTools".
  const Case kWebCases[] = {
      {"no permit tool", Args(web.begin(), web.end() - 2),
       "'--permission-prompt-tool'은(는) 한 번만 써야 합니다"},
      {"search only", replaced(web, "--tools", "WebSearch"), "'--tools'는 WebSearch,WebFetch만 쓸 수 있습니다"},
      {"prompts none", replaced(web, "--permission-prompts", "none"),
       "'--permission-prompts'는 host만 쓸 수 있습니다"},
      {"other permit tool", replaced(web, "--permission-prompt-tool", "mcp__x__permit"),
       "'--permission-prompt-tool'은 앱의 확인 도구만 쓸 수 있습니다"},
      {"plain rule still holds", replaced(web, "--allowedTools", "Bash"), tools},
  };
  for (const Case& c : kWebCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sentence(check_claude_tool_args(c.args, kRun)), c.expected);
  }
}

TEST(ClaudeLinesTest, ProbePictureAndQuietEnvironment) {
  // The probe has no MCP configuration and an empty tool list, so it can ask the model for an
  // answer without starting anything of the app's.
  EXPECT_EQ(claude_status_args(),
            (Args{"-p", "--output-format", "stream-json", "--verbose", "--restricted", "--tools", "",
                  "--strict-mcp-config", "--no-session-persistence", "--permission-prompts", "none",
                  "--model", "haiku"}));
  // The message is compared as exact text, so the alphabetical key order counts too. There is one
  // image block per picture, in the order given, and the instruction follows the last picture. It
  // has no line breaks, as a stream of one JSON value per line requires.
  EXPECT_EQ(claude_picture_message({"AAAA", "BBBB"}, "받아 적으세요"),
            R"({"message":{"content":[{"source":{"data":"AAAA","media_type":"image/jpeg","type":"base64"},"type":"image"},{"source":{"data":"BBBB","media_type":"image/jpeg","type":"base64"},"type":"image"},{"text":"받아 적으세요","type":"text"}],"role":"user"},"parent_tool_use_id":null,"session_id":"default","type":"user"})");
  // The pairs are in a vector, so their order is part of the comparison.
  EXPECT_EQ(claude_quiet_env(),
            (std::vector<std::pair<std::string, std::string>>{
                {"DISABLE_AUTOUPDATER", "1"},
                {"DISABLE_TELEMETRY", "1"},
                {"CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1"}}));
  const Args picture = claude_picture_args("claude-opus-5", "low");
  EXPECT_EQ(picture.size(), 17u);
  // The input format stands directly after "-p". The picture message arrives as JSON on standard
  // input, so this line needs the very flag that the agent line refuses.
  EXPECT_EQ(picture[1], "--input-format");
  EXPECT_EQ(sentence(check_claude_picture_args(picture)), "");
  EXPECT_EQ(sentence(check_claude_picture_args(plus(picture, {"--settings", "x"}))),
            "'--settings'은(는) 쓸 수 없습니다");
  // Removing the flag here takes its value "stream-json" too, and the sentence asks for the pair
  // as a whole.
  EXPECT_EQ(sentence(check_claude_picture_args(replaced(picture, "--input-format", std::nullopt))),
            "필수 인수 '--input-format stream-json'이(가) 없습니다");
}

// Flags of Claude Code 2.1.351 that take up an earlier or a remote session, run elsewhere, or
// bring tools of their own: refused on every line, so a manifest override cannot reach them.
TEST(ClaudeLinesTest, SessionRemoteAndToolFlagsAreRefusedEverywhere) {
  auto manifest = builtin_providers_manifest();
  ASSERT_TRUE(manifest);
  const CliSetup setup{ProviderId::kClaudeCli, *manifest->providers.cli(ProviderId::kClaudeCli),
                       std::nullopt};
  // The tool line is derived from this agent line inside the loop, so one base serves both checks.
  const Args agent = claude_agent_args(std::nullopt, std::nullopt, std::nullopt,
                                       kRun / "mcp-config.json", {"a"});
  const Args picture = claude_picture_args(std::nullopt, std::nullopt);
  // A flag that takes a value is listed with a dummy one. The short forms "-r" and "-c" have their
  // own rows because they are separate spellings, not prefixes of the long ones.
  for (const Args& extra : std::vector<Args>{
           {"--resume", "x"}, {"-r"}, {"--continue"}, {"-c"}, {"--fork-session"},
           {"--session-id", "x"}, {"--teleport"}, {"--from-pr"}, {"--remote-control"},
           {"--cloud"}, {"--environment", "x"}, {"--desktop"}, {"--bg"}, {"--background"},
           {"--chrome"}, {"--agent", "x"}, {"--file", "x"}, {"--ide"}, {"--brief"}}) {
    // The sentence quotes the flag alone: {"--resume", "x"} gives '--resume' without the "x".
    const std::string expected = "'" + extra.front() + "'은(는) 쓸 수 없습니다";
    SCOPED_TRACE(expected);
    EXPECT_EQ(sentence(check_claude_user_args(plus(agent, extra), kRun)), expected);
    EXPECT_EQ(sentence(check_claude_tool_args(plus(claude_agent_tool_args(agent), extra), kRun)),
              expected);
    EXPECT_EQ(sentence(check_claude_picture_args(plus(picture, extra))), expected);
    // Works on a copy, so the manifest's own trailing arguments stay intact in setup. Putting the
    // flag into trailing_args imitates a manifest override.
    CliSetup with_extra = setup;
    with_extra.section.run.trailing_args = extra;
    // The one-shot line is checked while it is being built, so a refused flag yields an error and
    // no line at all.
    auto one_shot = build_cli_run_args(with_extra, CliLauncher{"/bin/claude", {}}, std::nullopt,
                                       std::nullopt, std::nullopt, AiRunFolder{kRun, kRun / "work"});
    ASSERT_FALSE(one_shot);
    // Looks for the sentence inside the message, which may hold other text around it.
    EXPECT_NE(one_shot.error().message.find(expected), std::string::npos);
  }
  // Names that merely begin the same stay apart from these.
  EXPECT_EQ(sentence(check_claude_user_args(plus(agent, {"--agents-x"}), kRun)), "");
}

const fs::path kWork = kRun / "work";
// The last path part has 32 hexadecimal digits. The mutation rows below show that 31 are refused.
const std::string kUrl = "http://127.0.0.1:4312/mcp/0123456789abcdef0123456789abcdef";

Args agent_line(const std::optional<std::string>& effort = "high") {
  // The instructions are passed already quoted and escaped: in the raw string, \n is a backslash
  // and an n, not a line feed. The mutation test shows that a real line feed is refused.
  return codex_agent_config_args("gpt-5", effort, kWork, kUrl, {"read_file", "search"},
                                 R"("교사의 지시\n둘째 줄")");
}

TEST(CodexLinesTest, AgentLineInTheFixedOrder) {
  const Args line = agent_line();
  // Eight fixed elements, twenty "--disable" pairs, the colour and folder pairs, nine "-c" pairs,
  // the model pair and the closing "-" make 73. This is an ASSERT because the code below indexes
  // into the line.
  ASSERT_EQ(line.size(), 8u + 40u + 4u + 18u + 2u + 1u);
  EXPECT_EQ(Args(line.begin(), line.begin() + 8),
            (Args{"exec", "--json", "--sandbox", "read-only", "--skip-git-repo-check", "--ephemeral",
                  "--ignore-user-config", "--ignore-rules"}));
  // Starts after the eight fixed elements and moves by two for each feature, from 8 to 48, where
  // the colour pair begins.
  std::size_t at = 8;
  for (const CodexFeature& feature : codex_disabled_features()) {
    EXPECT_EQ(line[at], "--disable");
    EXPECT_EQ(line[at + 1], feature.name);
    at += 2;
  }
  EXPECT_EQ(Args(line.begin() + 48, line.begin() + 52), (Args{"--color", "never", "-C", kWork.string()}));
  // The settings start at 52, after the colour and folder pairs. The string values carry their own
  // quotes inside the element, whereas the effort is written bare. "-" must stay last, after the
  // model.
  EXPECT_EQ(Args(line.begin() + 52, line.end()),
            (Args{"-c", R"(approval_policy="never")", "-c", R"(web_search="disabled")", "-c",
                  "mcp_servers.mrd.url=\"" + kUrl + "\"", "-c",
                  "mcp_servers.mrd.required=true", "-c",
                  R"(mcp_servers.mrd.enabled_tools=["read_file","search"])", "-c",
                  R"(mcp_servers.mrd.default_tools_approval_mode="approve")", "-c",
                  "project_doc_max_bytes=0", "-c", "model_reasoning_effort=high", "-c",
                  R"(developer_instructions="교사의 지시\n둘째 줄")", "-m", "gpt-5", "-"}));
  EXPECT_EQ(sentence(codex_agent_args(line, kWork)), "");
  // Model, effort and instructions may all be absent; the check does not count them among the
  // required arguments.
  EXPECT_EQ(sentence(codex_agent_args(
                codex_agent_config_args(std::nullopt, std::nullopt, kWork, kUrl, {"a"}, std::nullopt),
                kWork)),
            "");
}

TEST(CodexLinesTest, AgentLineMutations) {
  const Args line = agent_line();
  // Replaces the value where it stands, so the order of the line is not disturbed. The "=" in the
  // comparison keeps a key from matching a longer one that begins the same. A key that is not on
  // the line changes nothing.
  auto with_pair = [&](const std::string& key, const std::string& value) {
    Args a = line;
    for (std::size_t i = 0; i + 1 < a.size(); ++i) {
      if (a[i] == "-c" && a[i + 1].starts_with(key + "=")) a[i + 1] = key + "=" + value;
    }
    return a;
  };
  // Takes off the closing "-" and puts it back after the additions. The added arguments are then
  // judged for themselves and not for standing behind the prompt marker.
  auto before_dash = [&](const Args& more) {
    Args a(line.begin(), line.end() - 1);
    a.insert(a.end(), more.begin(), more.end());
    a.push_back("-");
    return a;
  };
  // Drops each pair whose first element equals first and whose second begins with second. An empty
  // second matches anything, so without("--json", "") also drops the "--sandbox" that follows.
  auto without = [&](std::string_view first, std::string_view second) {
    Args a;
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (i + 1 < line.size() && line[i] == first && line[i + 1].starts_with(second)) {
        // Together with the loop's own step this skips both elements of the pair.
        ++i;
        continue;
      }
      a.push_back(line[i]);
    }
    return a;
  };
  // Shared by two rows: a second "-C" is refused even when it repeats the right folder, and so is
  // the right folder written in another case.
  const std::string cd = "'-C'는 AI 작업 폴더만 가리킬 수 있습니다";
  // The "next line" row holds U+0085 as the bytes C2 85. Its literal is split before "b" because a
  // hex escape would otherwise take in the b as one more digit. The "localhost" and "https" rows
  // keep a full 32-digit path, so the host or the scheme is the one thing wrong. "model after -"
  // cuts the last three elements and puts them back with "-" first.
  struct Case {
    const char* name;
    Args args;
    std::string expected;
  } const kCases[] = {
      {"live web search", enable_live_web_search(line), "'-c web_search=…'은(는) 쓸 수 없습니다"},
      {"-c last", plus(line, {"-c"}), "'-c' 뒤에 값이 없습니다"},
      {"no =", before_dash({"-c", "approval_policy"}), "'-c approval_policy'은(는) 쓸 수 없습니다"},
      {"glued", before_dash({"-capproval_policy=x"}), "'-capproval_policy=x'은(는) 쓸 수 없습니다"},
      {"key twice", before_dash({"-c", R"(approval_policy="never")"}),
       "'-c approval_policy'은(는) 한 번만 쓸 수 있습니다"},
      {"no doc size", without("-c", "project_doc_max_bytes"),
       "필수 인수 '-c project_doc_max_bytes'이(가) 없습니다"},
      {"goals on", without("--disable", "goals"), "필수 인수 '--disable goals'이(가) 없습니다"},
      {"raw line feed", with_pair("developer_instructions", "\"a\nb\""),
       "'-c developer_instructions=…'은(는) 쓸 수 없습니다"},
      {"next line", with_pair("developer_instructions", "\"a\xC2\x85" "b\""),
       "'-c developer_instructions=…'은(는) 쓸 수 없습니다"},
      {"not UTF-8", with_pair("developer_instructions", "\"a\xFF\""),
       "'-c developer_instructions=…'은(는) 쓸 수 없습니다"},
      {"31 hex digits", with_pair("mcp_servers.mrd.url", "\"http://127.0.0.1:4312/mcp/" + std::string(31, 'a') + "\""),
       "'-c mcp_servers.mrd.url=…'은(는) 쓸 수 없습니다"},
      {"localhost", with_pair("mcp_servers.mrd.url", "\"http://localhost:4312/mcp/" + std::string(32, 'a') + "\""),
       "'-c mcp_servers.mrd.url=…'은(는) 쓸 수 없습니다"},
      {"https", with_pair("mcp_servers.mrd.url", "\"https://127.0.0.1:4312/mcp/" + std::string(32, 'a') + "\""),
       "'-c mcp_servers.mrd.url=…'은(는) 쓸 수 없습니다"},
      {"capital tool", with_pair("mcp_servers.mrd.enabled_tools", R"(["Read"])"),
       "'-c mcp_servers.mrd.enabled_tools=…'은(는) 쓸 수 없습니다"},
      {"no tools", with_pair("mcp_servers.mrd.enabled_tools", "[]"),
       "'-c mcp_servers.mrd.enabled_tools=…'은(는) 쓸 수 없습니다"},
      {"unknown key", before_dash({"-c", "sandbox_mode=x"}), "'-c sandbox_mode=…'은(는) 쓸 수 없습니다"},
      // Current Codex refuses this key and has no such setting any more: "--disable view_image"
      // is the switch.
      {"picture tool key", before_dash({"-c", "tools.view_image=false"}),
       "'-c tools.view_image=…'은(는) 쓸 수 없습니다"},
      {"--cd", before_dash({"--cd", kWork.string()}), "'--cd'은(는) 쓸 수 없습니다"},
      {"second -C", before_dash({"-C", kWork.string()}), cd},
      {"-C in other case", replaced(line, "-C", "/VAR/tmp/Mireudam-ai-x/run-1/work"), cd},
      {"model after -", plus(Args(line.begin(), line.end() - 3), {"-", "-m", "gpt-5"}),
       "프롬프트는 표준 입력('-')으로만 넘깁니다"},
      {"capital effort", agent_line("Medium"), "'-c model_reasoning_effort=…'은(는) 쓸 수 없습니다"},
      {"no --json", without("--json", ""), "필수 인수 '--json'이(가) 없습니다"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // A refused setting is reported by its key with "…" for the value, so long instructions and
    // the server address do not end up in the sentence. An element without "=" is quoted in full.
    EXPECT_EQ(sentence(codex_agent_args(c.args, kWork)), c.expected);
  }
}

TEST(CodexLinesTest, LiveWebSearch) {
  // Starts from the ordinary agent line and switches its one web_search value, so the two forms
  // differ in that setting.
  const Args live = enable_live_web_search(agent_line());
  EXPECT_EQ(sentence(check_codex_web_search_arg(live, kWork)), "");
  EXPECT_NE(std::find(live.begin(), live.end(), R"(web_search="live")"), live.end());
  // The setting is written as web_search="live"; the other name must not appear as an element of
  // its own.
  EXPECT_EQ(std::find(live.begin(), live.end(), "web_search_request"), live.end());
  const std::string once = R"('-c web_search="live"'가 한 번 있어야 합니다)";
  // The ordinary line has no live setting and the line built below has two. Both give the same
  // sentence, since the rule is exactly one.
  EXPECT_EQ(sentence(check_codex_web_search_arg(agent_line(), kWork)), once);
  // Leaves off the closing "-" so that the second setting can be put before it.
  Args twice(live.begin(), live.end() - 1);
  twice.insert(twice.end(), {"-c", R"(web_search="live")", "-"});
  EXPECT_EQ(sentence(check_codex_web_search_arg(twice, kWork)), once);
}

TEST(CodexLinesTest, OneShotLineStripAndForbiddenFlags) {
  auto manifest = builtin_providers_manifest();
  ASSERT_TRUE(manifest);
  const CliSetup setup{ProviderId::kCodexCli, *manifest->providers.cli(ProviderId::kCodexCli),
                       std::nullopt};
  const AiRunFolder folder{kRun, kWork};
  auto line = build_cli_run_args(setup, CliLauncher{"/bin/codex", {}}, "gpt-5", "high",
                                 std::nullopt, folder);
  ASSERT_TRUE(line) << line.error().message;
  // Unlike the agent line, this one has no "--json", puts its first two settings before the
  // disabled features, and has its answer written to a file. That file is in the run folder, while
  // "-C" names the work folder below it.
  Args expected{"exec", "--sandbox", "read-only", "--skip-git-repo-check", "--ephemeral",
                "--ignore-user-config", "--ignore-rules", "-c", "project_doc_max_bytes=0",
                "-c", R"(web_search="disabled")"};
  // The names are spelled out here, whereas the agent test walks codex_disabled_features(). A
  // feature dropped from that list would slip through the loop there but fail this comparison.
  for (const char* feature :
       {"shell_tool", "unified_exec", "computer_use", "browser_use", "unified_exec_tty",
        "shell_snapshot", "view_image", "apps", "browser_use_external",
        "browser_use_full_cdp_access", "in_app_browser", "image_generation", "plugins",
        "remote_plugin", "multi_agent", "hooks", "skill_search", "tool_suggest", "sleep_tool",
        "goals"}) {
    expected.insert(expected.end(), {"--disable", feature});
  }
  expected.insert(expected.end(), {"--color", "never", "-C", kWork.string(), "-o",
                                   (kRun / "answer.txt").string(), "-m", "gpt-5", "-c",
                                   "model_reasoning_effort=high", "-"});
  EXPECT_EQ(*line, expected);

  // One accepted pair is taken out per key, and the rest stays for the later check to refuse. Of
  // the two project_doc_max_bytes pairs the second remains. web_search="live" is not an accepted
  // value and remains. For the effort, "huge" remains without using up the allowance, "low" is
  // taken out, and "high" remains as a repeat.
  const Args stripped = strip_codex_allowed_config_args(
      {"x", "-c", "project_doc_max_bytes=0", "-c", "project_doc_max_bytes=0", "-c",
       R"(web_search="disabled")", "-c", R"(web_search="live")", "-c",
       "model_reasoning_effort=huge", "-c", "model_reasoning_effort=low", "-c",
       "model_reasoning_effort=high"});
  EXPECT_EQ(stripped, (Args{"x", "-c", "project_doc_max_bytes=0", "-c", R"(web_search="live")",
                            "-c", "model_reasoning_effort=huge", "-c", "model_reasoning_effort=high"}));

  // Flags that send the prepared or picture run to another model server, another folder, a
  // remote app server or a cloud task are refused like the ones that widen the sandbox.
  struct Refused {
    Args extra;
    std::string expected;
  } const kRefused[] = {
      {{"--oss"}, "'--oss'은(는) 쓸 수 없습니다"},
      {{"--local-provider", "ollama"}, "'--local-provider'은(는) 쓸 수 없습니다"},
      {{"--cd", kWork.string()}, "'--cd'은(는) 쓸 수 없습니다"},
      {{"--remote=ws://127.0.0.1:1"}, "'--remote=ws://127.0.0.1:1'은(는) 쓸 수 없습니다"},
      {{"--cloud"}, "'--cloud'은(는) 쓸 수 없습니다"},
  };
  for (const Refused& r : kRefused) {
    SCOPED_TRACE(r.expected);
    CliSetup with_extra = setup;
    with_extra.section.run.trailing_args = r.extra;
    // The override replaces the manifest's trailing arguments, so the closing "-" has to be added
    // again to leave the flag as the one difference.
    with_extra.section.run.trailing_args.push_back("-");
    auto refused = build_cli_run_args(with_extra, CliLauncher{"/bin/codex", {}}, std::nullopt,
                                      std::nullopt, std::nullopt, folder);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().message.find(r.expected), std::string::npos) << refused.error().message;
    Args picture_line = *line;
    // Inserts before the closing "-", so the flag stands among the options as it would on a real
    // picture line.
    picture_line.insert(picture_line.end() - 1, r.extra.begin(), r.extra.end());
    // The accepted settings are taken out first, so the forbidden-flag check sees what is left of
    // the line.
    EXPECT_EQ(sentence(check_codex_forbidden_args(strip_codex_allowed_config_args(picture_line))),
              r.expected);
  }
  // A value glued on with "=" does not hide a forbidden flag, and the sentence quotes the element
  // whole.
  EXPECT_EQ(sentence(check_codex_forbidden_args({"exec", "--full-auto=1"})),
            "'--full-auto=1'은(는) 쓸 수 없습니다");
  // This check works from a list of forbidden flags, so a flag it does not know passes. The agent
  // line's check is stricter and refuses settings it does not know.
  EXPECT_EQ(sentence(check_codex_forbidden_args({"exec", "--bare"})), "");
}

// Uses real files in a temporary run folder, because a picture's acceptance depends on what is on
// disk, such as whether the path is a link. line() builds a one-shot line with the given pictures,
// and check() compares such a line with the pictures that were meant to be on it.
class CodexPictureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(run() / "work");
    // Pictures are numbered from 1. The content is a dummy word, so the accepted cases show that
    // the check does not need a decodable image.
    for (int i = 1; i <= 3; ++i) std::ofstream(picture(i)) << "jpeg";
  }
  fs::path run() const { return temp_.path() / "run-1"; }
  fs::path picture(int n) const { return run() / ("page-part-" + std::to_string(n) + ".jpg"); }
  std::vector<fs::path> pictures() const { return {picture(1), picture(2), picture(3)}; }
  Args line(const std::vector<fs::path>& images) const {
    auto manifest = builtin_providers_manifest();
    const CliSetup setup{ProviderId::kCodexCli, *manifest->providers.cli(ProviderId::kCodexCli),
                         std::nullopt};
    auto built = build_cli_run_args(setup, CliLauncher{"/bin/codex", {}}, std::nullopt, std::nullopt,
                                    std::nullopt, AiRunFolder{run(), run() / "work"});
    // The ASSERT macros need a function that returns void, so a helper that returns the line has
    // to use EXPECT.
    EXPECT_TRUE(built);
    Args args = *built;
    Args pairs;
    for (const fs::path& image : images) pairs.insert(pairs.end(), {"--image", image.string()});
    // The pairs go directly after "exec". Each picture is therefore followed by another flag, and
    // the last one by the first option of the built line, never by the closing "-".
    args.insert(args.begin() + 1, pairs.begin(), pairs.end());
    return args;
  }
  // given is the list to be transcribed; args may name other pictures, which is how the mismatch
  // cases are made.
  std::string check(const Args& args, const std::vector<fs::path>& given) const {
    return sentence(check_codex_picture_args(args, run(), given));
  }

  ::mireudam::testing::TempDir temp_;
};

TEST_F(CodexPictureTest, PictureLines) {
  EXPECT_EQ(check(line(pictures()), pictures()), "");
  // The line still has three pictures, but nine are given. The sentence about the number comes
  // back, not the one about missing pictures, so the count is looked at first.
  std::vector<fs::path> nine;
  for (int i = 1; i <= 9; ++i) nine.push_back(picture(i));
  EXPECT_EQ(check(line(pictures()), nine), "받아 적을 그림이 없거나 너무 많습니다");

  auto refused = [](const fs::path& p) { return "'--image " + p.string() + "'은(는) 쓸 수 없습니다"; };
  // This file and the one in work really exist, so their refusal below cannot be put down to a
  // missing file.
  std::ofstream(run() / "page-part-9.jpg") << "jpeg";
  std::ofstream(run() / "work" / "page-part-1.jpg") << "jpeg";
  // The link leads to an accepted picture in the same folder, so being a link is what gets it
  // refused.
  fs::create_symlink(picture(1), run() / "page-part-4.jpg");
  // A "." part is accepted, but ".." is refused even though both paths lead to the existing
  // picture 2.
  const fs::path dotted = run() / "." / "page-part-2.jpg";
  const fs::path up = run() / "work" / ".." / "page-part-2.jpg";
  struct Case {
    const char* name;
    fs::path image;
    bool accepted;
  } const kCases[] = {
      {"nine", run() / "page-part-9.jpg", false},
      {"in work", run() / "work" / "page-part-1.jpg", false},
      {"relative", "page-part-1.jpg", false},
      {"dot-dot", up, false},
      {"link", run() / "page-part-4.jpg", false},
      {"dot component", dotted, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The same picture is on the line and in the given list, so the two agree and a refusal has to
    // come from the path itself.
    EXPECT_EQ(check(line({c.image}), {c.image}), c.accepted ? "" : refused(c.image));
  }
  // Picture 1 appears twice and picture 2 not at all. The count is right, and the refusal names
  // the repeated picture.
  EXPECT_EQ(check(line({picture(1), picture(1)}), {picture(1), picture(2)}), refused(picture(1)));
  // Puts the pair directly before the closing "-". The element after the picture is then not
  // another option, and the line is refused although the picture itself is fine.
  Args last = line({});
  last.insert(last.end() - 1, {"--image", picture(1).string()});
  EXPECT_EQ(check(last, {picture(1)}), "'--image' 뒤에는 그림 하나만 둘 수 있습니다");
  // Each picture on the line is valid, but the third given one is absent, so a partial
  // transcription is refused and not run quietly.
  EXPECT_EQ(check(line({picture(1), picture(2)}), pictures()), "받아 적을 그림이 빠졌습니다");
}

TEST_F(CodexPictureTest, ARunFolderThatIsALinkIsRefused) {
  const fs::path linked = temp_.path() / "run-link";
  fs::create_directory_symlink(run(), linked);
  // Reaches the same file as picture(1), but through the linked folder. The file itself is not a
  // link, so the run folder has to be examined as well.
  const fs::path image = linked / "page-part-1.jpg";
  EXPECT_EQ(sentence(check_picture_path(image, linked)),
            "'--image " + image.string() + "'은(는) 쓸 수 없습니다");
  // The real path to that file passes, which shows that the link was the reason for the refusal.
  EXPECT_EQ(sentence(check_picture_path(picture(1), run())), "");
}

}  // namespace
}  // namespace mireudam::ai
