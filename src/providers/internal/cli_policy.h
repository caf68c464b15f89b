// The argument policy of the Claude Code and Codex command lines: the arguments every line must
// carry, the flags and values no line may carry, the value rules for the model and the reasoning
// effort, and the Codex rule that "-C" names only the run's own work folder. The one-shot line is
// built here from the manifest's templates and examined before anything is started; the other
// builders of these tools reuse the same checks. Every rule gives one short Korean sentence, which
// the caller turns into the refusal error naming the manifest in force.
// Thread rule: pure functions; the placeholder expression is built once and then only read.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "providers/ai_error.h"
#include "providers/ai_work_folder.h"
#include "providers/cli_manifest.h"
#include "providers/launch_policy.h"
#include "storage/settings_enums.h"
#include "util/result.h"

namespace mireudam::ai {

// What a command-line provider's checks need to know of it: its kind, its manifest section and
// where that manifest came from. Immutable.
struct CliSetup {
  storage::ProviderId kind = storage::ProviderId::kClaudeCli;
  CliManifest section;
  std::optional<std::filesystem::path> manifest_source;  // the override file; none: built in
};

// One entry of a required-argument table. An empty value is a real value ("--tools" "").
struct RequiredArg {
  std::string_view flag;
  std::optional<std::string_view> value;
  bool once = false;
};

// The tables of one kind; kinds without a tool of their own have empty tables.
struct ArgPolicy {
  std::span<const RequiredArg> required;
  std::span<const std::string_view> forbidden;  // flags ("-x") or bare values
};
const ArgPolicy& arg_policy(storage::ProviderId kind);

using Args = std::vector<std::string>;

// `argument` is `flag`, "flag=…", or (for a two-character flag other than "--") the flag with a
// value attached; a bare value matches an equal argument or one ending in "=value".
bool arg_matches_flag(std::string_view argument, std::string_view flag);
// Nothing, or "필수 인수 '{}'이(가) 없습니다" / "'{}'은(는) 한 번만 쓸 수 있습니다".
Result<void> check_required_args(const Args& args, std::span<const RequiredArg> table);
// The value after the one argument that matches `flag`, or the rule's sentence.
Result<std::string> take_flag_value(const Args& args, std::string_view flag);
// Exactly "low", "max", "high", "xhigh" or "medium".
bool reasoning_effort_name(std::string_view text);
Result<void> check_claude_effort_model_args(const Args& args);
Result<void> check_codex_model_arg(const Args& args);
// A copy of `args` without the first "-c" "project_doc_max_bytes=0" pair, the first "-c"
// `web_search="disabled"` pair and the first "-c" "model_reasoning_effort=<known effort>" pair:
// the overrides the program itself adds.
Args strip_codex_allowed_config_args(const Args& args);

// The one table of the flags a tool's runs refuse from the manifest (empty for a kind without a
// tool), and the same without the flags that one run sets itself, in the table's order.
std::span<const std::string_view> forbidden_flags(storage::ProviderId kind);
std::vector<std::string_view> forbidden_flags_except(storage::ProviderId kind,
                                                     std::span<const std::string_view> own);

// Each flag of `refused` in order against every argument: the first match gives
// "'{argument}'은(는) 쓸 수 없습니다". Empty entries are skipped.
Result<void> check_refused_flags(const Args& args, std::span<const std::string_view> refused);

// The refused flags of the kind, then "--bare", then the manifest's forbiddenArgs, each tested
// against every argument (the part after the launcher's own arguments). Fails with the refusal
// error "… '{argument}'은(는) 쓸 수 없습니다 …".
Result<void, AiError> enforce_cli_arg_policy(const CliSetup& setup, const Args& args);

// The refusal error of a broken rule, naming the manifest in force.
AiError cli_refusal(const CliSetup& setup, const std::string& sentence);

struct PlaceholderValues {
  std::string model;
  std::string system;
  std::string system_file;
  std::string sandbox;
  std::string out_file;
};
// Each template with {model}, {system}, {systemFile}, {sandbox} and {outFile} replaced, appended
// to `out`; other braces stay as written.
void expand_arg_templates(const std::vector<std::string>& templates,
                          const PlaceholderValues& values, Args& out);
// "--effort" and the effort, or nothing.
Args claude_effort_args(const std::optional<std::string>& effort);
// The manifest's env, and for Claude Code CLAUDE_CODE_DISABLE_CLAUDE_MDS=1 over any value.
std::map<std::string, std::string> cli_child_env(const CliSetup& setup);

// The placeholder values of one run folder (paths as text, invalid bytes replaced).
PlaceholderValues run_folder_placeholders(const AiRunFolder& folder);

// The complete one-shot command line (the launcher's own arguments first), examined by every
// rule; a broken rule gives the refusal error and nothing may be started.
Result<Args, AiError> build_cli_run_args(const CliSetup& setup, const CliLauncher& located,
                                         const std::optional<std::string>& model,
                                         const std::optional<std::string>& effort,
                                         const std::optional<std::string>& system_text,
                                         const AiRunFolder& folder);

}  // namespace mireudam::ai
