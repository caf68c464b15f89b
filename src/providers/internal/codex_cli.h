// The Codex provider of the running program, and the Codex command lines besides the one-shot
// line: the agent run (exec --json connected to the run's own tool server, everything else
// switched off) with its web-search variant, and the examination of the picture run's line.
// Every check gives nothing or the broken rule's sentence, which the caller turns into the
// refusal error naming the manifest in force; nothing is started for a refused line.
// Thread rule: pure functions; the three patterns are built once and only read.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "providers/ai_runtime.h"
#include "providers/cli_manifest.h"
#include "providers/internal/cli_policy.h"
#include "providers/provider.h"

namespace mireudam::ai {

std::unique_ptr<Provider> make_codex_cli_provider(const CliManifest& section,
                                                  const ProviderContext& context);

// One feature every Codex line switches off; `must_stay_off` is for the feature check.
struct CodexFeature {
  std::string_view name;
  bool must_stay_off;
};
std::span<const CodexFeature> codex_disabled_features();
std::span<const std::string_view> codex_agent_refused_flags();
std::span<const RequiredArg> codex_agent_required_args();
std::span<const std::string_view> codex_agent_required_config_keys();

// The agent line. `developer_instructions` arrives already quoted as a JSON string literal.
Args codex_agent_config_args(const std::optional<std::string>& model,
                             const std::optional<std::string>& effort,
                             const std::filesystem::path& work_folder,
                             const std::string& server_url,
                             const std::vector<std::string>& tool_names,
                             const std::optional<std::string>& developer_instructions);
// Every `web_search="disabled"` made `web_search="live"`.
Args enable_live_web_search(Args args);
Result<void> codex_agent_args(const Args& args, const std::filesystem::path& work_folder);
Result<void> check_codex_web_search_arg(const Args& args, const std::filesystem::path& work_folder);
// The first CODEX_FORBIDDEN_ARGS flag found, as the one-shot refusal without "--bare" and the
// manifest's list.
Result<void> check_codex_forbidden_args(const Args& args);
Result<void> check_codex_picture_args(const Args& args, const std::filesystem::path& run_folder,
                                      const std::vector<std::filesystem::path>& pictures);
// An absolute "page-part-<1..8>.jpg" directly in the run folder, a regular file, neither it nor
// the run folder a link.
Result<void> check_picture_path(const std::filesystem::path& path,
                                const std::filesystem::path& run_folder);
// The positions of every element that is exactly "-C".
std::vector<std::size_t> cd_flag_positions(const Args& args);

class CliProvider;
struct CliLauncher;

// "features", "list", then "--disable" and each feature of the table, then "--disable" and each
// of `extra_disabled`.
Args codex_features_list_args();
Args codex_features_list_args(std::span<const std::string> extra_disabled);

// What one feature listing shows switched on beyond the program's own choices: tool-like features
// it does not know (to be switched off for the run as well) and harmless ones (logged).
struct CodexFeatureListing {
  std::vector<std::string> tool_like;
  std::vector<std::string> others;
};
// Reads one listing made with `extra_disabled` switched off besides the table. Fails with the
// reason when a feature of the table that must stay off is on, when one of `extra_disabled` is
// still on, or when nothing could be read.
Result<CodexFeatureListing> parse_codex_features_list(
    std::string_view stdout_text, std::span<const std::string> extra_disabled = {});

// `args` with "--disable" and each of `features` after its last "--disable" pair.
Args with_codex_disables(Args args, std::span<const std::string> features);

// Runs the installed Codex's feature listing unless the same program files passed before, and
// gives the features to switch off in this run besides the table: the tool-like ones the
// listing showed on, after a second listing showed them off. Fails with UNKNOWN "이 Codex로는
// {what} 쓸 수 없어요. {reason}. 앱을 새 버전으로 바꾸면 쓸 수 있어요." or the probe's own
// error; a failure stores nothing.
Result<std::vector<std::string>, AiError> check_codex_features(const CliProvider& provider,
                                                               const CliLauncher& located,
                                                               std::string_view what);

}  // namespace mireudam::ai
