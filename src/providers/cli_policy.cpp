/*
 * Turns the manifest's argument templates into the command line of a one-shot run and refuses it
 * when it breaks the fixed rules for Claude Code or Codex. build_cli_run_args is the main path: it
 * expands the templates, then checks refused flags, required flags and finally the model, effort
 * or work folder. The checks work on finished arguments, so a value that arrives through a
 * placeholder is examined like one written in the manifest. Low-level checks return a plain
 * sentence, which cli_refusal turns into an AiError carrying the manifest's source. The tables and
 * policies are constant after start-up and hold no state of a run.
 */
#include "providers/internal/cli_policy.h"

#include <fmt/format.h>
#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <vector>

#include "providers/run_progress.h"
#include "text/utf8.h"

namespace mireudam::ai {
namespace {

using storage::ProviderId;

// Each row is a flag, the value it must have, and whether the flag may appear only once. Without a
// value the bare flag is enough, while an empty value is a real demand: "--tools" must be followed
// by an empty argument or be written "--tools=".
constexpr std::array<RequiredArg, 6> kClaudeRequired{{
    {"-p", std::nullopt, false},
    {"--output-format", "json", true},
    {"--restricted", std::nullopt, false},
    {"--tools", "", true},
    {"--strict-mcp-config", std::nullopt, false},
    {"--permission-prompts", "none", true},
}};

// Every flag of Claude Code that a run refuses from the manifest; a run passes over the ones it
// sets itself (forbidden_flags_except).
constexpr std::array<std::string_view, 35> kClaudeForbidden{
    "--bare",          "--dangerously-skip-permissions", "--allow-dangerously-skip-permissions",
    "--permission-mode", "--mcp-config",                 "--add-dir",
    "--plugin-dir",    "--plugin-url",                   "--settings",
    "--setting-sources", "--agents",                     "--allowedTools",
    "--allowed-tools", "--system-prompt",                "--append-system-prompt",
    "--input-format",
    // Flags that take up an earlier or a remote session, run elsewhere, or bring tools of their
    // own (an IDE, Chrome, a subagent, downloaded files, a message tool).
    "--resume", "-r", "--continue", "-c", "--fork-session", "--session-id", "--teleport",
    "--from-pr", "--remote-control", "--cloud", "--environment", "--desktop", "--bg",
    "--background", "--chrome", "--agent", "--file", "--ide", "--brief",
};
// The prepared and picture runs give the input format themselves.
constexpr std::array<std::string_view, 1> kClaudeRunOwn{"--input-format"};

// "-c" and "--disable" fill many rows, so they can't be marked as once-only; each row instead asks
// for its own pair somewhere in the arguments. "--sandbox" is once-only, so a second one can't
// follow "read-only" with another value.
constexpr std::array<RequiredArg, 28> kCodexRequired{{
    {"exec", std::nullopt, false},
    {"--sandbox", "read-only", true},
    {"--skip-git-repo-check", std::nullopt, false},
    {"--ephemeral", std::nullopt, false},
    {"--ignore-user-config", std::nullopt, false},
    {"--ignore-rules", std::nullopt, false},
    {"-c", "project_doc_max_bytes=0", false},
    {"-c", R"(web_search="disabled")", false},
    {"--disable", "shell_tool", false},
    {"--disable", "unified_exec", false},
    {"--disable", "unified_exec_tty", false},
    {"--disable", "shell_snapshot", false},
    {"--disable", "view_image", false},
    {"--disable", "apps", false},
    {"--disable", "browser_use", false},
    {"--disable", "browser_use_external", false},
    {"--disable", "browser_use_full_cdp_access", false},
    {"--disable", "in_app_browser", false},
    {"--disable", "computer_use", false},
    {"--disable", "image_generation", false},
    {"--disable", "plugins", false},
    {"--disable", "remote_plugin", false},
    {"--disable", "multi_agent", false},
    {"--disable", "hooks", false},
    {"--disable", "skill_search", false},
    {"--disable", "tool_suggest", false},
    {"--disable", "sleep_tool", false},
    {"--disable", "goals", false},
}};

// Every flag (or bare value) of Codex that a run refuses from the manifest, likewise: besides
// the ones that widen the sandbox or switch tools back on, those that send the run to another
// model server, another folder, a remote app server or a cloud task.
constexpr std::array<std::string_view, 20> kCodexForbidden{
    "-p",          "--profile",   "--dangerously-bypass-approvals-and-sandbox",
    "--dangerously-bypass-hook-trust", "danger-full-access", "workspace-write",
    "-c",          "--config",    "--enable",
    "--add-dir",   "--worktree",  "--full-auto",
    "--approve-for-me", "-i",     "--image",
    "--oss",       "--local-provider", "--cd",
    "--remote",    "--cloud",
};

// Searched for an exact match, so the order has no meaning and "High" is not accepted. Both tools
// share the list: Claude Code through "--effort", Codex through the configuration key below.
constexpr std::array<std::string_view, 5> kEfforts{"low", "max", "high", "xhigh", "medium"};

// Used both to write the Codex effort argument and to recognise it again in
// strip_codex_allowed_config_args. The two must agree, or a run's own effort setting would be
// refused as a plain "-c".
constexpr std::string_view kEffortKey = "model_reasoning_effort=";

// Must be initialised before kClaudePolicy, which is built from it; variables at namespace scope
// in one source file are initialised in the order they are written.
const std::vector<std::string_view> kClaudeRunForbidden =
    forbidden_flags_except(ProviderId::kClaudeCli, kClaudeRunOwn);
// "--input-format" is absent from this policy, though forbidden_flags still reports it for Claude
// Code. A caller that needs the full list has to ask that function instead.
const ArgPolicy kClaudePolicy{kClaudeRequired, kClaudeRunForbidden};
const ArgPolicy kCodexPolicy{kCodexRequired, kCodexForbidden};
// For the kinds that are not command-line tools: both tables are empty, so loops over them refuse
// and require nothing.
const ArgPolicy kNoPolicy{};

// Compiled at the first call and then shared; C++ makes the initialisation of a local static
// thread-safe. The group captures the name without its braces, which expand_arg_templates relies
// on to find where the match begins.
const RE2& placeholder_pattern() {
  static const RE2 pattern(R"(\{(model|systemFile|system|sandbox|outFile)\})");
  return pattern;
}

// 1 to 80 bytes of ASCII letters, digits and "-._/:", not beginning with "-".
bool valid_model_value(std::string_view value) {
  // A leading "-" is refused because the tool could take such a value for another flag.
  if (value.empty() || value.size() > 80 || value.front() == '-') return false;
  for (const char c : value) {
    const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                    c == '-' || c == '.' || c == '/' || c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

// Writes the requirement as it would be typed, for the error sentence. An empty value is shown as
// a pair of quotes, since "--tools" alone would not tell the reader what is missing.
std::string quoted_required(const RequiredArg& entry) {
  if (!entry.value) return std::string(entry.flag);
  if (entry.value->empty()) return fmt::format("{} \"\"", entry.flag);
  return fmt::format("{} {}", entry.flag, *entry.value);
}

// Accepts both spellings of a flag with a value: two neighbouring arguments, or one joined by "=".
// For "--sandbox" and "read-only", either "--sandbox", "read-only" or "--sandbox=read-only" will
// do. The value must match completely.
bool required_present(const Args& args, const RequiredArg& entry) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (!entry.value) {
      if (args[i] == entry.flag) return true;
      continue;
    }
    if (args[i] == entry.flag && i + 1 < args.size() && args[i + 1] == *entry.value) return true;
    if (args[i] == fmt::format("{}={}", entry.flag, *entry.value)) return true;
  }
  return false;
}

// Narrower than arg_matches_flag, as it knows no attached short form. The character after the flag
// must be "=", so "--toolset" does not count as a use of "--tools".
bool equals_or_assigns(std::string_view argument, std::string_view flag) {
  return argument == flag ||
         (argument.size() > flag.size() && argument.starts_with(flag) && argument[flag.size()] == '=');
}

// Removes the first adjacent pair ("-c", value) for which `wanted` holds.
template <class Wanted>
void erase_first_config_pair(Args& args, Wanted wanted) {
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == "-c" && wanted(args[i + 1])) {
      // Both elements go together; leaving the value behind would turn it into a stray argument.
      // Only the first pair is removed, so a repeated one stays in the list and meets the refusal
      // of "-c".
      args.erase(args.begin() + static_cast<std::ptrdiff_t>(i),
                 args.begin() + static_cast<std::ptrdiff_t>(i + 2));
      return;
    }
  }
}

// Looks through all arguments for one flag and quotes the offending argument as it was written,
// such as "--config=x" rather than "--config".
Result<void> refuse_flag(const Args& args, std::string_view flag) {
  // An empty entry, which a manifest list may contain, refuses nothing. Without this line it would
  // match every empty argument, including the required empty value of "--tools".
  if (flag.empty()) return {};
  for (const std::string& argument : args) {
    if (arg_matches_flag(argument, flag)) {
      return fail(fmt::format("'{}'은(는) 쓸 수 없습니다", argument));
    }
  }
  return {};
}

// Every "-C" or "--cd" must name exactly the run's work folder; "--cd=" is never taken.
Result<void> check_codex_work_folder(const Args& args, std::string_view sandbox) {
  const std::string sentence = "'-C'는 AI 작업 폴더만 가리킬 수 있습니다";
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i].starts_with("--cd=")) return fail(sentence);
    if (args[i] != "-C" && args[i] != "--cd") continue;
    // A flag at the very end has no folder and is refused too. Leaving out the flag altogether
    // passes, because the loop then finds nothing to compare.
    if (i + 1 >= args.size() || args[i + 1] != sandbox) return fail(sentence);
  }
  return {};
}

// The work folder check compares text, and both sides come from this conversion: the expanded
// {sandbox} and the expected folder are the same string.
std::string path_text(const std::filesystem::path& path) {
  return text::to_utf8_lossy(path.native());
}

}  // namespace

// Returns a reference to a constant that lives as long as the program, so callers may keep it.
const ArgPolicy& arg_policy(storage::ProviderId kind) {
  if (kind == ProviderId::kClaudeCli) return kClaudePolicy;
  if (kind == ProviderId::kCodexCli) return kCodexPolicy;
  return kNoPolicy;
}

// Decides whether an argument uses a flag in any of its spellings. For "--config" these are
// "--config" and "--config=x"; a two-character flag such as "-c" also matches with its value
// attached, as in "-cx=1".
bool arg_matches_flag(std::string_view argument, std::string_view flag) {
  if (argument == flag) return true;
  if (argument.size() > flag.size() && argument.starts_with(flag) && argument[flag.size()] == '=') {
    return true;
  }
  if (flag.starts_with('-')) {
    // "--" is left out because as a two-character prefix it would match every long flag.
    return flag.size() == 2 && flag != "--" && argument.size() >= 2 && argument.substr(0, 2) == flag;
  }
  // A bare word such as "danger-full-access" is a value rather than a flag, so it is also caught
  // at the end of an assignment: "--sandbox=danger-full-access" matches.
  const std::string assigned = fmt::format("={}", flag);
  return argument.ends_with(assigned);
}

// Stops at the first row that fails, in table order. Presence is tested before the count, so
// "--sandbox read-only --sandbox workspace-write" passes the first test and is refused by the
// second with a count of 2.
Result<void> check_required_args(const Args& args, std::span<const RequiredArg> table) {
  for (const RequiredArg& entry : table) {
    if (!required_present(args, entry)) {
      return fail(fmt::format("필수 인수 '{}'이(가) 없습니다", quoted_required(entry)));
    }
    if (!entry.once) continue;
    std::size_t count = 0;
    for (const std::string& argument : args) {
      if (equals_or_assigns(argument, entry.flag)) ++count;
    }
    if (count >= 2) return fail(fmt::format("'{}'은(는) 한 번만 쓸 수 있습니다", entry.flag));
  }
  return {};
}

// Returns the value of a flag that must occur exactly once, apart from its value, and with a
// single value. "--effort", "high", "--model" gives "high"; "--effort=high" is refused for its
// spelling. Absence is a failure as well, so callers with an optional flag must look for it first.
Result<std::string> take_flag_value(const Args& args, std::string_view flag) {
  std::vector<std::size_t> matches;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (arg_matches_flag(args[i], flag)) matches.push_back(i);
  }
  if (matches.size() != 1) return fail(fmt::format("'{}'은(는) 한 번만 써야 합니다", flag));
  const std::size_t at = matches.front();
  if (args[at] != flag) return fail(fmt::format("'{}'은(는) 값과 띄어 써야 합니다", flag));
  // An empty argument counts as a value here, but one beginning with "-" is taken for the next
  // flag, which means the value is missing.
  if (at + 1 >= args.size() || (!args[at + 1].empty() && args[at + 1].starts_with('-'))) {
    return fail(fmt::format("'{}' 뒤에 값이 없습니다", flag));
  }
  // What follows the value must be the end or another flag. A further bare word, even an empty
  // one, is refused.
  if (at + 2 < args.size() && (args[at + 2].empty() || !args[at + 2].starts_with('-'))) {
    return fail(fmt::format("'{}' 뒤에는 값을 하나만 쓸 수 있습니다", flag));
  }
  return args[at + 1];
}

bool reasoning_effort_name(std::string_view text) {
  for (const std::string_view name : kEfforts) {
    if (text == name) return true;
  }
  return false;
}

// Both flags are optional, and each is looked for before take_flag_value, which would report a
// missing flag as an error.
Result<void> check_claude_effort_model_args(const Args& args) {
  auto any_match = [&](std::string_view flag) {
    for (const std::string& argument : args) {
      if (arg_matches_flag(argument, flag)) return true;
    }
    return false;
  };
  if (any_match("--effort")) {
    auto effort = take_flag_value(args, "--effort");
    if (!effort) return fail(std::move(effort).error());
    if (!reasoning_effort_name(*effort)) {
      return fail(fmt::format("'--effort {}'은(는) 쓸 수 없습니다", *effort));
    }
  }
  if (any_match("--model")) {
    auto model = take_flag_value(args, "--model");
    if (!model) return fail(std::move(model).error());
    if (!valid_model_value(*model)) {
      return fail(fmt::format("'--model {}'은(는) 쓸 수 없습니다", *model));
    }
  }
  return {};
}

// Takes no model flag at all, or one "-m" followed by a valid name. The "--model" spellings are
// collected only so that they count as duplicates and get refused.
Result<void> check_codex_model_arg(const Args& args) {
  std::vector<std::size_t> found;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "-m" || args[i] == "--model" || args[i].starts_with("--model=")) {
      found.push_back(i);
    }
  }
  if (found.empty()) return {};
  if (found.size() > 1) return fail("'-m'은(는) 한 번만 쓸 수 있습니다");
  const std::size_t at = found.front();
  // With "-m" as the last argument the value becomes empty, which valid_model_value rejects, so a
  // missing name needs no case of its own.
  const std::string value = at + 1 < args.size() ? args[at + 1] : std::string();
  if (args[at] != "-m" || !valid_model_value(value)) {
    return fail(fmt::format("'{} {}'은(는) 쓸 수 없습니다", args[at], value));
  }
  return {};
}

// Codex forbids "-c" as a whole, yet a run needs up to three such settings. This copy drops one
// pair of each permitted kind, and whatever "-c" remains is then refused. The copy serves the
// check alone; the program receives the complete list.
Args strip_codex_allowed_config_args(const Args& args) {
  Args copy = args;
  erase_first_config_pair(copy, [](const std::string& v) { return v == "project_doc_max_bytes=0"; });
  erase_first_config_pair(copy, [](const std::string& v) { return v == R"(web_search="disabled")"; });
  erase_first_config_pair(copy, [](const std::string& v) {
    // An unknown effort keeps its pair: "model_reasoning_effort=turbo" is not removed, so the run
    // is refused through its "-c". This is where the effort of a Codex run gets validated.
    return v.starts_with(kEffortKey) && reasoning_effort_name(std::string_view(v).substr(kEffortKey.size()));
  });
  return copy;
}

std::span<const std::string_view> forbidden_flags(ProviderId kind) {
  switch (kind) {
    case ProviderId::kClaudeCli:
      return kClaudeForbidden;
    case ProviderId::kCodexCli:
      return kCodexForbidden;
    case ProviderId::kClipboard:
    case ProviderId::kOpenaiCompat:
    case ProviderId::kGeminiApi:
      break;
  }
  return {};
}

// Keeps the order of the table. The views point at string literals, so the result may outlive the
// argument `own`.
std::vector<std::string_view> forbidden_flags_except(ProviderId kind,
                                                     std::span<const std::string_view> own) {
  std::vector<std::string_view> out;
  for (const std::string_view flag : forbidden_flags(kind)) {
    if (std::find(own.begin(), own.end(), flag) == own.end()) out.push_back(flag);
  }
  return out;
}

// Reports the first flag in the order of `refused`, which need not be the first offending argument
// on the command line.
Result<void> check_refused_flags(const Args& args, std::span<const std::string_view> refused) {
  for (const std::string_view flag : refused) {
    if (auto checked = refuse_flag(args, flag); !checked) return checked;
  }
  return {};
}

AiError cli_refusal(const CliSetup& setup, const std::string& sentence) {
  return manifest_source_label(setup.section.name, setup.manifest_source, sentence);
}

// Applied to runs and probes alike. The built-in list comes first and the manifest's own list
// last, so a manifest can add refusals but can't take any away.
Result<void, AiError> enforce_cli_arg_policy(const CliSetup& setup, const Args& args) {
  const Args examined =
      setup.kind == ProviderId::kCodexCli ? strip_codex_allowed_config_args(args) : args;
  auto refuse = [&](std::string_view flag) -> Result<void, AiError> {
    if (auto checked = refuse_flag(examined, flag); !checked) {
      return fail(cli_refusal(setup, checked.error()));
    }
    return {};
  };
  for (const std::string_view flag : arg_policy(setup.kind).forbidden) {
    if (auto refused = refuse(flag); !refused) return refused;
  }
  // Always refused: it switches off the tool's own sign-in, whatever a manifest says.
  if (auto refused = refuse("--bare"); !refused) return refused;
  for (const std::string& flag : setup.section.forbidden_args) {
    if (auto refused = refuse(flag); !refused) return refused;
  }
  return {};
}

// Each template yields exactly one argument, even when its value is empty or contains spaces; no
// shell splitting takes place. Results are appended, so what `out` already holds stays in front.
void expand_arg_templates(const std::vector<std::string>& templates,
                          const PlaceholderValues& values, Args& out) {
  for (const std::string& item : templates) {
    std::string expanded;
    re2::StringPiece rest(item);
    re2::StringPiece name;
    while (true) {
      // Remembers where the unread text starts, since FindAndConsume moves `rest` past the match.
      // For "a{model}b" with the model "x", "a" is copied from here, then "x" is added, and "b" is
      // left for the next round.
      const char* before = rest.data();
      if (!RE2::FindAndConsume(&rest, placeholder_pattern(), &name)) break;
      // `rest` now starts after the match; the match itself is "{" name "}".
      const char* match_start = name.data() - 1;
      expanded.append(before, static_cast<std::size_t>(match_start - before));
      // The value goes into the result and is not scanned again, so a system text that itself
      // contains "{model}" keeps those characters.
      if (name == "model") expanded += values.model;
      else if (name == "system") expanded += values.system;
      else if (name == "systemFile") expanded += values.system_file;
      else if (name == "sandbox") expanded += values.sandbox;
      else expanded += values.out_file;
    }
    // Text after the last placeholder, or the whole template when there is none. Unknown names in
    // braces are left as written.
    expanded.append(rest.data(), rest.size());
    out.push_back(std::move(expanded));
  }
}

Args claude_effort_args(const std::optional<std::string>& effort) {
  if (!effort) return {};
  return {"--effort", *effort};
}

std::map<std::string, std::string> cli_child_env(const CliSetup& setup) {
  std::map<std::string, std::string> env = setup.section.env;
  // Set after the manifest's entries are copied, so it replaces a value given there under the same
  // name.
  if (setup.kind == ProviderId::kClaudeCli) env["CLAUDE_CODE_DISABLE_CLAUDE_MDS"] = "1";
  return env;
}

// The model and system text stay empty for the caller to fill in. The two file names are repeated
// in the provider code that writes the system text and reads the answer, so they have to change
// together.
PlaceholderValues run_folder_placeholders(const AiRunFolder& folder) {
  PlaceholderValues values;
  values.system_file = path_text(folder.run / "system-prompt.txt");
  values.sandbox = path_text(folder.work);
  values.out_file = path_text(folder.run / "answer.txt");
  return values;
}

// The argument order is fixed: launcher arguments, run arguments, model, effort, system text,
// trailing arguments. An absent option adds nothing, so its templates are skipped rather than
// expanded with an empty value.
Result<Args, AiError> build_cli_run_args(const CliSetup& setup, const CliLauncher& located,
                                         const std::optional<std::string>& model,
                                         const std::optional<std::string>& effort,
                                         const std::optional<std::string>& system_text,
                                         const AiRunFolder& folder) {
  PlaceholderValues values = run_folder_placeholders(folder);
  values.model = model.value_or("");
  values.system = system_text.value_or("");
  const RunSpec& run = setup.section.run;
  Args argv = located.leading_args;
  expand_arg_templates(run.args, values, argv);
  if (model) expand_arg_templates(run.model_args, values, argv);
  if (effort) {
    if (setup.kind == ProviderId::kClaudeCli) {
      for (std::string& item : claude_effort_args(effort)) argv.push_back(std::move(item));
    } else if (setup.kind == ProviderId::kCodexCli) {
      argv.push_back("-c");
      argv.push_back(fmt::format("{}{}", kEffortKey, *effort));
    }
  }
  if (system_text) expand_arg_templates(run.system_prompt_args, values, argv);
  expand_arg_templates(run.trailing_args, values, argv);

  // The launcher's leading arguments, such as a script path, come from locating the program and
  // are no part of the manifest's command line, so the flag checks skip them.
  const Args own(argv.begin() + static_cast<std::ptrdiff_t>(located.leading_args.size()), argv.end());
  if (auto refused = enforce_cli_arg_policy(setup, own); !refused) return fail(std::move(refused).error());
  auto wrap = [&](Result<void> checked) -> Result<void, AiError> {
    if (!checked) return fail(cli_refusal(setup, checked.error()));
    return {};
  };
  // Providers of other kinds have no required table and get only the refusals above.
  if (setup.kind == ProviderId::kClaudeCli || setup.kind == ProviderId::kCodexCli) {
    if (auto ok = wrap(check_required_args(own, arg_policy(setup.kind).required)); !ok) {
      return fail(std::move(ok).error());
    }
  }
  if (setup.kind == ProviderId::kCodexCli) {
    if (auto ok = wrap(check_codex_model_arg(own)); !ok) return fail(std::move(ok).error());
    // Paths on Linux tell letter case apart: a differently cased path is another folder.
    if (auto ok = wrap(check_codex_work_folder(argv, values.sandbox)); !ok) {
      return fail(std::move(ok).error());
    }
  } else if (setup.kind == ProviderId::kClaudeCli) {
    if (auto ok = wrap(check_claude_effort_model_args(own)); !ok) return fail(std::move(ok).error());
  }
  return argv;
}

}  // namespace mireudam::ai
