// The HTTP providers' status: whether a key is stored, where it is sent and what the service may
// do with the text, the models the key can use (free ones first), and for an OpenRouter key its
// tier and credit. Full passes are cached by a fingerprint of the key and the base URL; the
// model lists also fill the provider's model cache and its image-input and tool tables.
// Thread rule: thread-safe; network waits hold no lock.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "providers/http/http_provider.h"

namespace mireudam::ai {

struct KeyInfo {
  std::optional<std::string> plan;  // "free" or "paid"
  std::optional<ProviderUsage> usage;

  bool operator==(const KeyInfo&) const = default;
};

// The status operation; never fails (every failure is the record's problem). Without `refresh`
// an unchanged key and base URL give the cached record, checkedAt included.
ProviderStatus http_provider_status(const HttpProvider& provider, bool refresh);

// The starting record: id, name, mode, hasKey, overrideActive, usageUrl, checkedAt, and the data
// warning with the notice of a base URL on a host other than the known ones.
ProviderStatus base_http_status(const HttpProvider& provider, bool has_key,
                                const std::string& base_url);

// The error with the help of the provider's entry for its code.
ProviderProblem status_problem(const HttpProvider& provider, AiError error);

// GET base URL + modelsPath (10 s, a time-out being a transport failure), read and sorted: free
// first, then by id bytes. Fails with the transport error, the mapped HTTP error, or
// PARSE_FAILED "모델 목록 응답을 읽지 못했습니다.".
Result<std::vector<ModelInfo>, AiError> list_http_models(const HttpProvider& provider,
                                                         const std::string& base_url,
                                                         std::string_view key);

// The list readers; entries that do not qualify are skipped. The OpenAI-compatible reader also
// records each entry's tool and image-input support in the provider's tables.
std::vector<ModelInfo> read_gemini_models(const HttpProvider& provider,
                                          const nlohmann::json& document);
std::vector<ModelInfo> read_openai_models(const HttpProvider& provider,
                                          const nlohmann::json& document);

// GET base URL + "/key" (OpenAI-compatible only); a failure is logged as "API 키 정보 확인 불가"
// and gives none.
std::optional<KeyInfo> fetch_key_info(const HttpProvider& provider, const std::string& base_url,
                                      std::string_view key);
KeyInfo read_openrouter_key_info(const nlohmann::json& document, const std::string& checked_at);
void apply_key_info(const KeyInfo& info, ProviderStatus& status);

}  // namespace mireudam::ai
