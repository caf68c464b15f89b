// The Codex app-server query: one short JSON-RPC conversation with "codex app-server" over its
// standard input and output, started as locked down as every other Codex run, that reads the
// signed-in account's plan, its rate-limit windows and the models it may use. Outgoing lines are
// compact JSON with members in ascending order, one "\n" each, and no "jsonrpc" member.
// Thread rule: a query runs the tool and the conversation as two threads joined before it
// returns; they meet only through two line channels and two stop signals.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "providers/ai_error.h"
#include "providers/internal/cli_policy.h"
#include "providers/internal/provider_usage.h"
#include "providers/manifest_entries.h"
#include "util/clock.h"

namespace mireudam::ai {

class CliProvider;

struct CodexAccountInfo {
  std::optional<std::string> plan;
  std::optional<ProviderUsage> usage;
  std::vector<ModelInfo> models;
};

// "app-server", "--listen", "stdio://", "-c", "project_doc_max_bytes=0", then every disable pair,
// then one for each of `switched_off` (what the feature check switched off besides).
Args codex_app_server_args(std::span<const std::string> switched_off = {});
// Nothing when `args` is exactly that list, else "Codex app-server는 앱이 정한 인수로만 실행합니다".
Result<void> check_codex_app_server_args(const Args& args,
                                         std::span<const std::string> switched_off = {});
// The line of one of the five messages the program sends, or the refusal sentence.
Result<std::string> app_server_request_line(std::string_view method, std::optional<std::uint64_t> id,
                                            const nlohmann::json* params);

// One answer: the id and its result, or the failure text of its error.
struct AppServerAnswer {
  std::uint64_t id = 0;
  Result<nlohmann::json> outcome;
};
std::optional<AppServerAnswer> parse_app_server_line(std::string_view line);

std::vector<ModelInfo> codex_model_list(const nlohmann::json* result);
std::optional<ModelInfo> codex_model_info(const nlohmann::json& entry);
std::pair<std::optional<std::string>, std::optional<ProviderUsage>> codex_plan_and_usage(
    const nlohmann::json* account_result, const nlohmann::json* limits_result,
    const util::Clock& clock);

// Plan, usage and models of the signed-in account. PROCESS_FAILED "Codex 요금제를 확인하지
// 못했어요." when the conversation breaks off; the refusals and preparation errors as they come.
Result<CodexAccountInfo, AiError> query_codex_app_server(const CliProvider& provider);

}  // namespace mireudam::ai
