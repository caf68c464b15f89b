/*
 * Builds and examines the command lines the program gives the Codex command-line tool, and decides
 * from Codex's own feature listing whether it can be used. codex_agent_config_args writes an agent
 * line, and codex_agent_args examines one against the same tables, so a change to a flag, feature
 * or setting has to be made on both sides. Lines with pictures go through check_codex_picture_args
 * instead. check_codex_features runs the listing probe up to two times and returns the extra
 * feature names to switch off, which with_codex_disables can put into a line; its result is shared
 * through the provider's cache, guarded by that cache's mutex.
 */
#include "providers/internal/codex_cli.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <set>

#include "base/log.h"
#include "platform/file_access.h"
#include "platform/path_removal.h"
#include "providers/cli_text.h"
#include "providers/internal/cli_provider.h"
#include "text/utf8.h"

namespace mireudam::ai {
namespace {

using storage::ProviderId;

// Each name is written as a "--disable" pair by the agent line and by the listing probe, and
// check_disabled_features demands the pair again. The second value, must_stay_off, decides what
// happens when the listing still shows the feature on: true makes parse_codex_features_list fail,
// false, as for unified_exec, lets it pass.
constexpr std::array<CodexFeature, 20> kDisabledFeatures{{
    {"shell_tool", true},
    {"unified_exec", false},
    {"unified_exec_tty", true},
    {"shell_snapshot", true},
    {"view_image", true},
    {"apps", true},
    {"browser_use", true},
    {"browser_use_external", true},
    {"browser_use_full_cdp_access", true},
    {"in_app_browser", true},
    {"computer_use", true},
    {"image_generation", true},
    {"plugins", true},
    {"remote_plugin", true},
    {"multi_agent", true},
    {"hooks", true},
    {"skill_search", true},
    {"tool_suggest", true},
    {"sleep_tool", true},
    {"goals", true},
}};

// The agent run gives its configuration with "-c" itself, and checks each pair.
constexpr std::array<std::string_view, 1> kAgentOwn{"-c"};
// Filled during static initialization, and codex_agent_refused_flags hands out a view of it, so
// initializers of static objects in other source files must not rely on it.
const std::vector<std::string_view> kAgentRefused =
    forbidden_flags_except(storage::ProviderId::kCodexCli, kAgentOwn);

// codex_agent_config_args starts its line with these same arguments, "--sandbox" followed by its
// value. An entry added here but not there makes the program's own agent line fail examination.
constexpr std::array<RequiredArg, 7> kAgentRequired{{
    {"exec", std::nullopt, false},
    {"--json", std::nullopt, false},
    {"--sandbox", "read-only", true},
    {"--skip-git-repo-check", std::nullopt, false},
    {"--ephemeral", std::nullopt, false},
    {"--ignore-user-config", std::nullopt, false},
    {"--ignore-rules", std::nullopt, false},
}};

// The keys an agent line must give. model_reasoning_effort and developer_instructions are left out
// because they are optional: config_value_ok accepts them, but nothing demands them.
constexpr std::array<std::string_view, 7> kRequiredConfigKeys{
    "approval_policy",          "web_search",
    "mcp_servers.mrd.url",      "mcp_servers.mrd.required",
    "mcp_servers.mrd.enabled_tools", "mcp_servers.mrd.default_tools_approval_mode",
    "project_doc_max_bytes",
};

// These are whole "-c" values with the quotes belonging to them. The switch to live search and its
// check compare complete elements, so a different spelling, even an added space, would not be
// found.
constexpr std::string_view kWebDisabled = R"(web_search="disabled")";
constexpr std::string_view kWebLive = R"(web_search="live")";

// Matches the value with its quotes: a loopback address, a port of one to five digits, and a path
// ending in exactly 32 lower-case hexadecimal digits. The pattern is compiled on the first call
// and shared afterwards.
const RE2& mcp_url_pattern() {
  static const RE2 pattern(R"(^"http://127\.0\.0\.1:\d{1,5}/mcp/[0-9a-f]{32}"$)");
  return pattern;
}
// The last name is mandatory, so an empty list "[]" is refused, and there is no room for spaces
// after the commas. Names hold lower-case letters and "_"; one with a digit fails.
const RE2& enabled_tools_pattern() {
  static const RE2 pattern(R"(^\[("[a-z_]+",)*"[a-z_]+"\]$)");
  return pattern;
}
// The digits 1 to 8 go with the limit of eight pictures in check_codex_picture_args; raising one
// means raising the other.
const RE2& page_part_pattern() {
  static const RE2 pattern(R"(^page-part-[1-8]\.jpg$)");
  return pattern;
}

// The builder and the examination of "-C" both turn the work folder into text here, so the same
// folder gives the same text on both sides even if its name is not valid UTF-8.
std::string path_text(const std::filesystem::path& path) {
  return text::to_utf8_lossy(path.native());
}

// At least two bytes, quoted at both ends, valid UTF-8 without a C0 or C1 control character.
bool valid_instructions(std::string_view value) {
  // Without the size test a single quote character would count as both the opening and the closing
  // one.
  if (value.size() < 2 || value.front() != '"' || value.back() != '"') return false;
  if (!text::is_valid_utf8(value)) return false;
  for (const char32_t c : text::to_code_points(value)) {
    // Line feed and tab fall in this range too, so a line break in the instructions has to arrive
    // in escaped form, as a backslash and an "n".
    if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) return false;
  }
  return true;
}

// The value is compared as it stands after the "=", quotes included: "never" passes for
// approval_policy only with its quotes. A key not named here is refused, so a new "-c" pair in
// codex_agent_config_args needs a case here. Live web search is refused too;
// check_codex_web_search_arg deals with it before this point.
bool config_value_ok(std::string_view key, std::string_view value) {
  if (key == "approval_policy") return value == R"("never")";
  if (key == "web_search") return value == R"("disabled")";
  if (key == "mcp_servers.mrd.url") return RE2::FullMatch(value, mcp_url_pattern());
  if (key == "mcp_servers.mrd.required") return value == "true";
  if (key == "mcp_servers.mrd.enabled_tools") return RE2::FullMatch(value, enabled_tools_pattern());
  if (key == "mcp_servers.mrd.default_tools_approval_mode") return value == R"("approve")";
  if (key == "project_doc_max_bytes") return value == "0";
  if (key == "model_reasoning_effort") return reasoning_effort_name(value);
  if (key == "developer_instructions") return valid_instructions(value);
  return false;
}

// Step 5 of the agent examination: every "-c" pair names a known key with its one value, once.
Result<void> check_config_pairs(const Args& args, std::set<std::string>& seen) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& element = args[i];
    // Refuses the joined spelling, where key and value follow "-c" in the same element and would
    // escape the pair check below. "--color" is not caught, since its second character is a dash.
    if (element.size() > 2 && element.starts_with("-c")) {
      return fail(fmt::format("'{}'은(는) 쓸 수 없습니다", element));
    }
    if (element != "-c") continue;
    if (i + 1 >= args.size()) return fail("'-c' 뒤에 값이 없습니다");
    // Stepping over the value here keeps it from being read as a flag in the next turn.
    const std::string& pair = args[++i];
    const std::size_t equals = pair.find('=');
    if (equals == std::string::npos) return fail(fmt::format("'-c {}'은(는) 쓸 수 없습니다", pair));
    // The split is at the first "=", so a value may hold more of them:
    // developer_instructions="a=b" gives the key developer_instructions and the value "a=b" with
    // its quotes.
    const std::string key = pair.substr(0, equals);
    if (!config_value_ok(key, std::string_view(pair).substr(equals + 1))) {
      // The message shows the key and "…" in place of the value, which may be long.
      return fail(fmt::format("'-c {}=…'은(는) 쓸 수 없습니다", key));
    }
    // insert reports false for a key already there, which refuses a repeated key even when both
    // values are acceptable. The filled set also serves codex_agent_args, which looks up the
    // required keys in it.
    if (!seen.insert(key).second) {
      return fail(fmt::format("'-c {}'은(는) 한 번만 쓸 수 있습니다", key));
    }
  }
  return {};
}

// Looks for "--disable" directly followed by the name. Further "--disable" pairs do not matter
// here, so a line that with_codex_disables has extended still passes.
Result<void> check_disabled_features(const Args& args) {
  for (const CodexFeature& feature : kDisabledFeatures) {
    bool found = false;
    for (std::size_t i = 0; i + 1 < args.size() && !found; ++i) {
      found = args[i] == "--disable" && args[i + 1] == feature.name;
    }
    if (!found) return fail(fmt::format("필수 인수 '--disable {}'이(가) 없습니다", feature.name));
  }
  return {};
}

// The path without "." components, as written otherwise.
std::filesystem::path without_dots(const std::filesystem::path& path) {
  std::filesystem::path out;
  for (const auto& part : path) {
    // "/a/./b" becomes "/a/b", while ".." stays, because what it leads to can depend on symbolic
    // links.
    if (part != ".") out /= part;
  }
  return out;
}

// Moves the elements that are not picture pairs to `rest`, so that the later flag checks do not
// meet picture paths. Every entry of `pictures` has to appear exactly once, which also means
// `pictures` must hold no duplicates. On failure `rest` is left partly filled.
Result<void> check_image_pairs(const Args& args, const std::filesystem::path& run_folder,
                               const std::vector<std::filesystem::path>& pictures, Args& rest) {
  std::vector<std::filesystem::path> taken;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] != "--image") {
      rest.push_back(args[i]);
      continue;
    }
    if (i + 1 >= args.size()) return fail("'--image' 뒤에 값이 없습니다");
    const std::filesystem::path value(args[i + 1]);
    const std::string refused = fmt::format("'--image {}'은(는) 쓸 수 없습니다", args[i + 1]);
    const bool given = std::find(pictures.begin(), pictures.end(), value) != pictures.end();
    const bool again = std::find(taken.begin(), taken.end(), value) != taken.end();
    if (!given || again) return fail(refused);
    if (auto checked = check_picture_path(value, run_folder); !checked) return checked;
    // A plain word after the value could be taken for a second picture, so the next element must
    // start with "--". A pair therefore cannot end the line or stand directly before the final
    // "-"; another "--image" may follow it.
    if (i + 2 >= args.size() || !args[i + 2].starts_with("--")) {
      return fail("'--image' 뒤에는 그림 하나만 둘 수 있습니다");
    }
    taken.push_back(value);
    ++i;
  }
  // Each value taken was one of `pictures` and none was taken twice, so equal counts mean that
  // none is missing: three pictures with two pairs compare 2 with 3 and fail.
  if (taken.size() != pictures.size()) return fail("받아 적을 그림이 빠졌습니다");
  return {};
}

constexpr std::string_view kTarget = "mireudam::providers::codex";

// Features that may be on without a warning or an extra "--disable". The list is consulted before
// kToolWords, and that order matters: "code_mode_host" contains "code_mode" and "tui_app_server"
// contains "app", so both would otherwise count as tools.
constexpr std::array<std::string_view, 41> kKnownFeatures{
    "api_key_cyber_access_programs", "api_key_model_discovery", "auth_elicitation",
    "browser_annotation_api", "cli_daybreak", "code_mode_host", "code_mode_interrupt",
    "collaboration_modes", "compaction_image_budget", "content_item_kinds", "daemon_auto_start",
    "enable_request_compression", "fast_mode", "guardian_approval",
    "guardian_reuse_parent_compaction", "in_app_chat", "in_app_dictation",
    "in_app_local_automation", "in_app_updates", "in_app_voice", "instant_interrupt", "item_ids",
    "mentions_v2", "plugin_sharing", "realtime_conversation", "resize_all_images",
    "secret_auth_storage", "skill_mcp_dependency_install", "sqlite", "steer",
    "system_proxy_fallback", "terminal_resize_reflow", "tool_call_mcp_elicitation",
    "tool_search_always_defer_mcp_tools", "tui_app_server", "ultrafast_mode",
    "unbounded_connection_retries", "unified_exec", "workspace_dependencies", "worktrees",
    "write_stdin_approval",
};

// Searched for anywhere inside a feature name, so the stem "memor" finds both "memory" and
// "memories". A short word such as "app" also hits unrelated names; the effect is that such a
// feature is switched off as well.
constexpr std::array<std::string_view, 24> kToolWords{
    "exec", "shell", "command", "terminal", "browser", "computer", "screen", "web",
    "search", "fetch", "image", "file", "patch", "write", "read", "repl",
    "code_mode", "python", "plugin", "app", "agent", "tool", "mcp", "memor",
};

// Lower-case letters, digits, "_" and ".", as Codex names its features.
bool plain_feature_name(std::string_view name) {
  // all_of is true for an empty range, so an empty name needs its own refusal.
  if (name.empty()) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
  });
}

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

std::vector<std::string> words_of(std::string_view line) {
  std::vector<std::string> words;
  std::string word;
  const std::u32string points = text::to_code_points(line);
  for (const char32_t c : points) {
    if (text::is_unicode_white_space(c)) {
      if (!word.empty()) words.push_back(std::move(word));
      // A moved-from string has an unspecified value; clear makes it empty before the next word is
      // collected.
      word.clear();
    } else {
      text::append_utf8(word, c);
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

// What names the program files: for each, the path and what identifies the file it leads to
// (times in nanoseconds, size, device, inode), so a tool replaced in place with its time kept is
// examined again. A file that cannot be read contributes empty values.
std::string feature_check_key(const CliLauncher& located) {
  auto stamp_of = [](const std::filesystem::path& path) {
    auto stamp = platform::file_identity(path);
    // Four separators stand for five empty fields, the same shape as a stamp that could be read.
    if (!stamp) return std::string("||||");
    return fmt::format("{}|{}|{}|{}|{}", stamp->modified_ns, stamp->changed_ns, stamp->size,
                       stamp->device, stamp->inode);
  };
  std::string key = path_text(located.program) + "|" + stamp_of(located.program);
  // The leading arguments are stamped like the program itself, so when a launcher starts a script,
  // replacing only the script changes the key as well.
  for (const std::string& path : located.leading_args) key += "|" + path + "|" + stamp_of(path);
  return key;
}

// `what` goes into the middle of a Korean sentence and must bring its own particle; `reason` must
// come without a closing full stop, since the text adds one. The output is clipped and becomes the
// detail, which is left out when nothing remains.
AiError feature_failure(std::string_view what, std::string_view reason, std::string_view output) {
  std::string detail = clip_cli_text(output, 400);
  return AiError{AiErrorCode::kUnknown,
                 fmt::format("이 Codex로는 {} 쓸 수 없어요. {}. 앱을 새 버전으로 바꾸면 쓸 수 있어요.",
                             what, reason),
                 detail.empty() ? std::nullopt : std::optional<std::string>(std::move(detail)),
                 false, std::nullopt};
}

}  // namespace

std::unique_ptr<Provider> make_codex_cli_provider(const CliManifest& section,
                                                  const ProviderContext& context) {
  CliSetup setup{ProviderId::kCodexCli, section, context.manifest_source};
  return std::make_unique<CliProvider>(std::move(setup), program_cli_services(context),
                                       context.override_active);
}

// The views returned here and by the three functions below refer to objects that live as long as
// the program, so callers may keep them.
std::span<const CodexFeature> codex_disabled_features() { return kDisabledFeatures; }
std::span<const std::string_view> codex_agent_refused_flags() { return kAgentRefused; }
std::span<const RequiredArg> codex_agent_required_args() { return kAgentRequired; }
std::span<const std::string_view> codex_agent_required_config_keys() { return kRequiredConfigKeys; }

// Writes the line without examining it; codex_agent_args does that. The address, tool names,
// effort and instructions are inserted as given, without escaping. The instructions must already
// carry their surrounding quotes, because config_value_ok looks for them.
Args codex_agent_config_args(const std::optional<std::string>& model,
                             const std::optional<std::string>& effort,
                             const std::filesystem::path& work_folder,
                             const std::string& server_url,
                             const std::vector<std::string>& tool_names,
                             const std::optional<std::string>& developer_instructions) {
  Args args{"exec", "--json", "--sandbox", "read-only", "--skip-git-repo-check", "--ephemeral",
            "--ignore-user-config", "--ignore-rules"};
  for (const CodexFeature& feature : kDisabledFeatures) {
    args.insert(args.end(), {"--disable", std::string(feature.name)});
  }
  args.insert(args.end(), {"--color", "never", "-C", path_text(work_folder)});
  // The names "get_page" and "find" give ["get_page","find"], without spaces, as
  // enabled_tools_pattern requires.
  std::string tools = "[";
  for (std::size_t i = 0; i < tool_names.size(); ++i) {
    tools += fmt::format("{}\"{}\"", i == 0 ? "" : ",", tool_names[i]);
  }
  tools += "]";
  // One pair for each entry of kRequiredConfigKeys; a key added there needs a pair here and an
  // accepted value in config_value_ok.
  const std::vector<std::string> pairs{
      R"(approval_policy="never")",
      std::string(kWebDisabled),
      fmt::format("mcp_servers.mrd.url=\"{}\"", server_url),
      "mcp_servers.mrd.required=true",
      "mcp_servers.mrd.enabled_tools=" + tools,
      R"(mcp_servers.mrd.default_tools_approval_mode="approve")",
      "project_doc_max_bytes=0",
  };
  for (const std::string& pair : pairs) args.insert(args.end(), {"-c", pair});
  if (effort) args.insert(args.end(), {"-c", "model_reasoning_effort=" + *effort});
  if (developer_instructions) {
    args.insert(args.end(), {"-c", "developer_instructions=" + *developer_instructions});
  }
  if (model) args.insert(args.end(), {"-m", *model});
  // Makes Codex read the prompt from standard input. It has to stay last: codex_agent_args demands
  // it there, and with_codex_disables inserts in front of it.
  args.push_back("-");
  return args;
}

// A line without the exact disabled element comes back unchanged. A changed line no longer passes
// codex_agent_args, which accepts only the disabled value, and has to be examined with
// check_codex_web_search_arg.
Args enable_live_web_search(Args args) {
  for (std::string& element : args) {
    if (element == kWebDisabled) element = std::string(kWebLive);
  }
  return args;
}

// Stops at the first failing step and returns its message. The pairs must be examined before the
// required keys are looked up, because that step fills `seen`.
Result<void> codex_agent_args(const Args& args, const std::filesystem::path& work_folder) {
  if (auto checked = check_refused_flags(args, kAgentRefused); !checked) return checked;
  if (auto checked = check_required_args(args, kAgentRequired); !checked) return checked;
  if (auto checked = check_codex_model_arg(args); !checked) return checked;
  if (auto checked = check_disabled_features(args); !checked) return checked;
  std::set<std::string> seen;
  if (auto checked = check_config_pairs(args, seen); !checked) return checked;
  // check_config_pairs judges the pairs that are present; a key that is absent shows up only here.
  for (const std::string_view key : kRequiredConfigKeys) {
    if (!seen.contains(std::string(key))) {
      return fail(fmt::format("필수 인수 '-c {}'이(가) 없습니다", key));
    }
  }
  // Paths on Linux tell letter case apart: the folder must be named exactly.
  const std::vector<std::size_t> cd = cd_flag_positions(args);
  // The count is tested first, so front is not called on an empty list, and a repeated "-C" is
  // refused even when both name the work folder.
  if (cd.size() != 1 || cd.front() + 1 >= args.size() ||
      args[cd.front() + 1] != path_text(work_folder)) {
    return fail("'-C'는 AI 작업 폴더만 가리킬 수 있습니다");
  }
  if (args.empty() || args.back() != "-") return fail("프롬프트는 표준 입력('-')으로만 넘깁니다");
  return {};
}

// Puts the disabled value back into a copy and gives that to codex_agent_args, so a web search
// line has to meet the same rules apart from this one setting. A line holding both the live and
// the disabled pair fails there, because web_search then occurs twice.
Result<void> check_codex_web_search_arg(const Args& args, const std::filesystem::path& work_folder) {
  const auto live = std::count(args.begin(), args.end(), kWebLive);
  if (live != 1) return fail(R"('-c web_search="live"'가 한 번 있어야 합니다)");
  Args examined = args;
  for (std::string& element : examined) {
    if (element == kWebLive) element = std::string(kWebDisabled);
  }
  return codex_agent_args(examined, work_folder);
}

// Uses the whole forbidden list of the policy, without the exception for "-c" that agent lines
// have. A line with permitted "-c" pairs has to lose them first, as in check_codex_picture_args.
Result<void> check_codex_forbidden_args(const Args& args) {
  return check_refused_flags(args, arg_policy(ProviderId::kCodexCli).forbidden);
}

Result<void> check_codex_picture_args(const Args& args, const std::filesystem::path& run_folder,
                                      const std::vector<std::filesystem::path>& pictures) {
  if (pictures.empty() || pictures.size() > 8) return fail("받아 적을 그림이 없거나 너무 많습니다");
  Args rest;
  // The picture pairs come out first; the checks below work on what is left.
  if (auto checked = check_image_pairs(args, run_folder, pictures, rest); !checked) return checked;
  if (rest.empty() || rest.front() != "exec") return fail("필수 인수 'exec'이(가) 없습니다");
  // The permitted configuration arguments are taken out for this check alone; the required
  // arguments and the model are looked up in the full `rest`.
  if (auto checked = check_codex_forbidden_args(strip_codex_allowed_config_args(rest)); !checked) {
    return checked;
  }
  if (auto checked = check_required_args(rest, arg_policy(ProviderId::kCodexCli).required);
      !checked) {
    return checked;
  }
  return check_codex_model_arg(rest);
}

Result<void> check_picture_path(const std::filesystem::path& path,
                                const std::filesystem::path& run_folder) {
  const std::string refused = fmt::format("'--image {}'은(는) 쓸 수 없습니다", path_text(path));
  if (!path.is_absolute()) return fail(refused);
  for (const auto& part : path) {
    // The folder comparison below works on the text of the path, and without_dots leaves ".." in
    // place, so such a path is refused outright.
    if (part == "..") return fail(refused);
  }
  const std::string name = path.filename().native();
  // For the run folder "/run", "/run/./page-part-3.jpg" passes: its parent "/run/." becomes
  // "/run". The run folder must come without a trailing slash, which would make the two sides
  // differ.
  if (without_dots(path.parent_path()) != without_dots(run_folder) || !text::is_valid_utf8(name) ||
      !RE2::FullMatch(name, page_part_pattern())) {
    return fail(refused);
  }
  // The disk is asked last, when the path is already known to name a page part directly in the run
  // folder.
  auto folder = platform::entry_type(run_folder);
  if (!folder || *folder != platform::EntryType::kFolder || !platform::is_plain_file(path)) {
    return fail(refused);
  }
  return {};
}

// Gives the probe the same "--disable" pairs as an agent line, so the listing shows the state
// after switching off, not the defaults.
Args codex_features_list_args() {
  Args args{"features", "list"};
  for (const CodexFeature& feature : kDisabledFeatures) {
    args.insert(args.end(), {"--disable", std::string(feature.name)});
  }
  return args;
}

Args codex_features_list_args(std::span<const std::string> extra_disabled) {
  Args args = codex_features_list_args();
  for (const std::string& feature : extra_disabled) args.insert(args.end(), {"--disable", feature});
  return args;
}

// Sorts the features that are on but unknown to the program into tool-like ones and others. Fails
// when no row could be read, when a feature that must stay off is on, or when a name in
// `extra_disabled` is still on.
Result<CodexFeatureListing> parse_codex_features_list(
    std::string_view stdout_text, std::span<const std::string> extra_disabled) {
  std::size_t rows = 0;
  CodexFeatureListing listing;
  std::vector<std::string> stuck;
  std::size_t at = 0;
  while (at < stdout_text.size()) {
    // The last line may lack a line feed; find then gives npos and min turns it into the text's
    // length, after which `at` passes the end and the loop stops.
    const std::size_t end = std::min(stdout_text.find('\n', at), stdout_text.size());
    std::string_view line = stdout_text.substr(at, end - at);
    at = end + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    const std::vector<std::string> words = words_of(line);
    // The name is the first word and the state the last, because the stage between them can take
    // several words: "x_mode under development true" gives x_mode, true. Headings and other lines
    // do not fit and are skipped.
    if (words.size() < 3 || (words.back() != "true" && words.back() != "false")) continue;
    // Rows are counted before the state is looked at, so a listing with everything off is not
    // taken for an unreadable one.
    ++rows;
    if (words.back() != "true") continue;
    const std::string& name = words.front();
    const auto disabled = std::find_if(kDisabledFeatures.begin(), kDisabledFeatures.end(),
                                       [&](const CodexFeature& f) { return f.name == name; });
    if (disabled != kDisabledFeatures.end()) {
      if (disabled->must_stay_off) return fail(fmt::format("Codex의 {} 기능을 끌 수 없어요", name));
      continue;
    }
    if (std::find(extra_disabled.begin(), extra_disabled.end(), name) != extra_disabled.end()) {
      stuck.push_back(name);
      continue;
    }
    if (listed(kKnownFeatures, name)) continue;
    const bool tool = std::any_of(kToolWords.begin(), kToolWords.end(), [&](std::string_view word) {
      return name.find(word) != std::string::npos;
    });
    (tool ? listing.tool_like : listing.others).push_back(name);
  }
  if (rows == 0) return fail("Codex의 기능 목록을 읽지 못했어요");
  // A name the program could not pass on as one plain "--disable" value is not switched off.
  for (const std::string& name : listing.tool_like) {
    if (!plain_feature_name(name)) stuck.push_back(name);
  }
  if (!stuck.empty()) {
    return fail(fmt::format("앱이 확인하지 않은 Codex 기능({})이 켜져 있어요", fmt::join(stuck, ", ")));
  }
  return listing;
}

// Inserts the new pairs directly after the last existing "--disable" pair: in exec, --disable,
// apps, - that pair starts at index 1, so they go in at index 3, before the "-".
Args with_codex_disables(Args args, std::span<const std::string> features) {
  if (features.empty()) return args;
  std::size_t at = args.size();
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == "--disable") at = i + 2;
  }
  // Also true when the last pair ends the line; the final element is then a feature name and not
  // "-", so the position stays at the end.
  if (at == args.size()) {
    // No "--disable" yet: the pairs go in before the final "-" of a line that reads its prompt
    // from standard input.
    at = !args.empty() && args.back() == "-" ? args.size() - 1 : args.size();
  }
  Args pairs;
  for (const std::string& feature : features) pairs.insert(pairs.end(), {"--disable", feature});
  args.insert(args.begin() + static_cast<std::ptrdiff_t>(at), pairs.begin(), pairs.end());
  return args;
}

// On success returns the names the caller must switch off besides kDisabledFeatures, often none.
// Failures are not cached, so the next call asks Codex again.
Result<std::vector<std::string>, AiError> check_codex_features(const CliProvider& provider,
                                                               const CliLauncher& located,
                                                               std::string_view what) {
  // Taken before the probes run: if the tool is replaced meanwhile, the result is stored under the
  // old key and the next call examines the new files.
  const std::string key = feature_check_key(located);
  FeatureCheckCache& cache = provider.feature_check_cache();
  {
    // The lock is released before the probes, so other threads do not wait for a running process.
    // Two threads may then probe at the same time, and the later one's result stays in the cache.
    std::lock_guard lock(cache.mu);
    if (cache.key == key) return cache.disabled;
  }
  // The first listing finds the tool-like features this Codex has switched on that the program
  // knows nothing of; the second, with those switched off as well, shows that they stay off.
  std::vector<std::string> extra;
  // If the first listing shows an unknown feature "foo_shell" as on, `extra` becomes that name and
  // the second round disables it too; still on, it makes the parsing fail. With nothing tool-like,
  // the first round ends the loop and `extra` stays empty.
  for (int round = 0; round < 2; ++round) {
    auto output = run_cli_probe(provider, located, codex_features_list_args(extra));
    if (!output) return fail(std::move(output).error());
    if (output->exit_code != 0) {
      // Depends on the wording Codex uses for a "--disable" name it does not have. Other failures
      // get the general reason.
      const bool unknown = output->stderr_text.find("Unknown feature") != std::string::npos;
      return fail(feature_failure(what,
                                  unknown ? "설치된 Codex가 앱이 끄는 기능 이름을 몰라요(Codex 버전이 달라요)"
                                          : "설치된 Codex의 기능 목록을 확인하지 못했어요",
                                  output->stderr_text));
    }
    auto listing = parse_codex_features_list(output->stdout_text, extra);
    if (!listing) {
      log::warn(kTarget, "Codex 기능 확인에서 멈춤", {{"reason", listing.error()}, {"what", what}});
      return fail(feature_failure(what, listing.error(), output->stdout_text));
    }
    if (round == 1 && !listing->tool_like.empty()) {
      // Switched on by switching the others off: nothing the program can rely on.
      const std::string reason = fmt::format("앱이 확인하지 않은 Codex 기능({})이 켜져 있어요",
                                             fmt::join(listing->tool_like, ", "));
      log::warn(kTarget, "Codex 기능 확인에서 멈춤", {{"reason", reason}, {"what", what}});
      return fail(feature_failure(what, reason, output->stdout_text));
    }
    // Reached in the round that ends the check, so the harmless-looking others are logged once and
    // do not stop the run.
    if (round == 1 || listing->tool_like.empty()) {
      if (!listing->others.empty()) {
        log::warn(kTarget, "Codex: 앱이 확인하지 않은 기능이 켜져 있음(도구 아님)",
                  {{"features", fmt::format("{}", fmt::join(listing->others, ", "))}});
      }
      break;
    }
    log::info(kTarget, "Codex: 앱이 확인하지 않은 도구 기능을 끄고 실행함",
              {{"features", fmt::format("{}", fmt::join(listing->tool_like, ", "))}});
    // Must come after the log line above, since moving takes the names out of the listing.
    extra = std::move(listing->tool_like);
  }
  std::lock_guard lock(cache.mu);
  cache.key = key;
  cache.disabled = extra;
  return extra;
}

// Returns every position, not just the first, so that the caller can refuse a repeated flag.
std::vector<std::size_t> cd_flag_positions(const Args& args) {
  std::vector<std::size_t> positions;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "-C") positions.push_back(i);
  }
  return positions;
}

}  // namespace mireudam::ai
