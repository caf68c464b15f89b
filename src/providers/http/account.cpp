/*
 * Builds the status of an HTTP provider by resolving its address, reading the key, listing the
 * models and, for the OpenAI-compatible style, asking for the key's plan and usage.
 * http_provider_status sets the order: the model list decides success, and the key information is
 * an optional extra. Reading an OpenAI-style list also fills the provider's shared tables of tool
 * and image support. A successful pass replaces the model cache and the cached status, while a
 * failure is returned inside the status and is not cached.
 */
#include "providers/http/internal/account.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "base/log.h"
#include "net/base_url.h"
#include "providers/http/internal/http_answers.h"
#include "providers/http/internal/http_errors.h"
#include "util/sha256.h"
#include "util/timestamp.h"

namespace mireudam::ai {
namespace {

using nlohmann::json;

constexpr std::string_view kLogTarget = "mireudam::providers::http";
// The limit covers one request, so a refresh that lists models and then asks for key information
// can wait about twice as long.
constexpr std::chrono::milliseconds kListDeadline{10'000};

// A GET of the provider's own kind: its headers, no redirects, 10 s; a time-out here is a
// transport failure like any other.
Result<net::Response, AiError> get_with_key(const HttpProvider& provider, std::string url,
                                            std::string_view key) {
  net::Request request;
  request.url = std::move(url);
  request.deadline = kListDeadline;
  auto response = provider.client().send(apply_http_auth(provider, std::move(request), key));
  // The key goes along so that it can be masked out of the failure text.
  if (!response) return fail(http_transport_error(response.error().text, key));
  // Redirects are not followed, so a 3xx answer also ends here as a status error.
  if (response->status < 200 || response->status > 299) {
    return fail(http_status_error(provider.section(), response->status, response->body, key));
  }
  return std::move(*response);
}

// None both for a missing member and for one of another type, so callers can skip the entry or
// fall back without an exception.
std::optional<std::string> string_member(const json& object, std::string_view name) {
  const auto found = object.find(name);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

// Exact, case-sensitive comparison; items that are not strings are passed over.
bool holds_text(const json& array, std::string_view text) {
  return std::any_of(array.begin(), array.end(),
                     [&](const json& item) { return item.is_string() && item == text; });
}

// A JSON 0, or a text that reads whole as a decimal number equal to 0 ("0", "0.0", "-0").
bool is_zero_price(const json& value) {
  if (value.is_number()) return value.get<double>() == 0.0;
  if (!value.is_string()) return false;
  const std::string& text = value.get_ref<const std::string&>();
  // Starts away from zero so that a failed parse cannot look like a free price. The end check
  // below turns away a text such as "0 USD", of which from_chars reads just the first character.
  double number = 1.0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  return error == std::errc() && end == text.data() + text.size() && number == 0.0;
}

bool all_prices_zero(const json& entry) {
  const auto pricing = entry.find("pricing");
  // An empty object has to be refused here, because all_of is true for an empty range and would
  // make a model without prices free. With prices "0" and "0.000002" the model is not free.
  if (pricing == entry.end() || !pricing->is_object() || pricing->empty()) return false;
  return std::all_of(pricing->begin(), pricing->end(), is_zero_price);
}

// Free models come first, then ids in byte order. first_free_cached_model takes the first free
// entry of the cached list, so this order also decides which model a run falls back to.
void sort_models(std::vector<ModelInfo>& models) {
  std::stable_sort(models.begin(), models.end(), [](const ModelInfo& a, const ModelInfo& b) {
    if (a.free != b.free) return a.free;
    return a.id < b.id;
  });
}

// Cents of a finite, non-negative amount in dollars, rounded half away from zero; none otherwise.
std::optional<std::uint64_t> cents_of(const json& node, std::string_view name) {
  const auto found = node.find(name);
  if (found == node.end() || !found->is_number()) return std::nullopt;
  const double dollars = found->get<double>();
  if (!std::isfinite(dollars) || dollars < 0.0) return std::nullopt;
  // For example 0.126 gives 12.6 and then 13 cents, while 0.004 gives 0.
  const double cents = std::round(dollars * 100.0);
  constexpr double kBeyond = 18446744073709551616.0;  // 2^64
  // Converting a double of 2^64 or more to uint64_t is undefined, so larger amounts are held at
  // the maximum.
  if (cents >= kBeyond) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(cents);
}

// Ties a cached status to the key and address it was fetched with: a change of either gives
// another digest and misses the cache. The cache then holds a digest instead of the key itself.
std::string fingerprint(std::string_view key, const std::string& base_url) {
  return util::sha256_hex(std::string(key) + "\n" + base_url);
}

// Empty when the address cannot be parsed or its host is a known one. Otherwise the text names the
// first known host, which is that of the built-in default address if that address could be parsed.
std::string base_url_notice(const HttpProvider& provider, const std::string& base_url) {
  const std::optional<std::string> host = net::parse_trimmed_url(base_url);
  if (!host) return "";
  const auto& known = provider.known_hosts();
  if (std::find(known.begin(), known.end(), *host) != known.end()) return "";
  return fmt::format("키가 {}가 아닌 {}로 전송됩니다.", known.empty() ? "기본 주소" : known.front(),
                     *host);
}

}  // namespace

ProviderProblem status_problem(const HttpProvider& provider, AiError error) {
  ProviderProblem problem;
  // The lookup needs error.code, so it comes before the error is moved into the problem.
  if (const HelpEntry* help = find_help_entry(provider.section().help, error.code)) {
    problem.help_steps = help->steps;
    problem.help_url = help->url;
    problem.copy_command = help->copy_command;
  }
  problem.error = std::move(error);
  return problem;
}

// Fills what does not depend on a request. Models, plan, usage and problem are left to the caller,
// so the same base serves the case without a key.
ProviderStatus base_http_status(const HttpProvider& provider, bool has_key,
                                const std::string& base_url) {
  ProviderStatus status;
  status.id = provider.id();
  status.name = provider.section().name;
  status.mode = provider.section().mode;
  status.has_key = has_key;
  if (provider.override_active()) status.override_active = true;
  status.usage_url = provider_usage_url(provider.id());
  status.checked_at = util::now_timestamp();
  const std::string notice = base_url_notice(provider, base_url);
  const std::optional<std::string>& warning = provider.section().data_warning;
  // The notice about the host goes in front of the section's own warning; with neither of them
  // data_warning stays empty.
  if (!notice.empty() && warning) {
    status.data_warning = notice + " " + *warning;
  } else if (!notice.empty()) {
    status.data_warning = notice;
  } else {
    status.data_warning = warning;
  }
  return status;
}

// Goes from cheap to costly: a missing key returns before a request is made, then the cache is
// tried, then the address is checked, and then the network is used. Early returns skip
// store_status, so the next call tries again after a failure.
ProviderStatus http_provider_status(const HttpProvider& provider, bool refresh) {
  // No per-run address is passed, so the status describes the stored setting or the section's
  // default.
  const std::string base_url = resolve_base_url(provider, std::nullopt);
  const std::optional<std::string> key = read_api_key(provider);
  if (!key) {
    ProviderStatus status = base_http_status(provider, false, base_url);
    const HelpEntry* help = find_help_entry(provider.section().help, AiErrorCode::kNoApiKey);
    status.problem = status_problem(
        provider, AiError{AiErrorCode::kNoApiKey, help ? help->message : "API 키가 없습니다.",
                          std::nullopt, false, AiAction::kEnterKey});
    return status;
  }
  std::string print = fingerprint(*key, base_url);
  if (!refresh) {
    // A cached status keeps its earlier checked_at, which tells when the service was really asked.
    if (auto cached = provider.cached_status(print)) return std::move(*cached);
  }
  ProviderStatus status = base_http_status(provider, true, base_url);
  // The next step sends the key to this address, so one that does not parse must end here.
  if (auto checked = net::parse_base_url(base_url); !checked) {
    status.problem = status_problem(provider, plain_ai_error(AiErrorCode::kUnknown, checked.error()));
    return status;
  }
  auto models = list_http_models(provider, base_url, *key);
  if (!models) {
    status.problem = status_problem(provider, std::move(models.error()));
    return status;
  }
  // Copied here and moved on the next line. A failed listing returns earlier, so the previous
  // model cache survives it.
  provider.replace_model_cache(*models);
  status.models = std::move(*models);
  // Without key information the status still counts as good and is cached, with plan and usage
  // unset.
  if (auto info = fetch_key_info(provider, base_url, *key)) apply_key_info(*info, status);
  provider.store_status(std::move(print), status);
  return status;
}

Result<std::vector<ModelInfo>, AiError> list_http_models(const HttpProvider& provider,
                                                         const std::string& base_url,
                                                         std::string_view key) {
  auto response = get_with_key(provider, base_url + provider.section().models_path, key);
  if (!response) return fail(std::move(response.error()));
  const std::optional<json> document = parse_answer_json(response->body);
  if (!document) {
    return fail(plain_ai_error(AiErrorCode::kParseFailed, "모델 목록 응답을 읽지 못했습니다."));
  }
  // JSON without the expected array gives an empty list, which counts as success; a parse failure
  // is reported just for a body that is not JSON.
  std::vector<ModelInfo> models = provider.style() == ApiStyle::kGemini
                                      ? read_gemini_models(provider, *document)
                                      : read_openai_models(provider, *document);
  sort_models(models);
  return models;
}

std::vector<ModelInfo> read_gemini_models(const HttpProvider& provider, const json& document) {
  std::vector<ModelInfo> models;
  const json* entries = json_at(document, "/models");
  if (entries == nullptr || !entries->is_array()) return models;
  for (const json& entry : *entries) {
    if (!entry.is_object()) continue;
    std::optional<std::string> name = string_member(entry, "name");
    if (!name) continue;
    const auto methods = entry.find("supportedGenerationMethods");
    // An entry that does not state its methods is kept; one that states them without
    // generateContent is dropped, since runs could not use it.
    if (methods != entry.end() && methods->is_array() && !holds_text(*methods, "generateContent")) {
      continue;
    }
    ModelInfo model;
    // Cuts the 7 characters of "models/", so "models/abc" is listed as "abc". choose_http_model
    // cuts the same prefix, which keeps both forms of an id equal.
    model.id = name->starts_with("models/") ? name->substr(7) : *name;
    model.label = string_member(entry, "displayName").value_or(model.id);
    model.free = provider.free_by_pattern(model.id);
    models.push_back(std::move(model));
  }
  return models;
}

std::vector<ModelInfo> read_openai_models(const HttpProvider& provider, const json& document) {
  std::vector<ModelInfo> models;
  const json* entries = json_at(document, "/data");
  if (entries == nullptr || !entries->is_array()) return models;
  for (const json& entry : *entries) {
    if (!entry.is_object()) continue;
    std::optional<std::string> id = string_member(entry, "id");
    if (!id) continue;
    ModelInfo model;
    model.id = *id;
    model.label = string_member(entry, "name").value_or(model.id);
    // Zero prices make a model free only if the section's rule turns this on; a match of the id
    // pattern is enough by itself.
    model.free = provider.free_by_pattern(model.id) ||
                 (provider.section().free_rule.zero_pricing && all_prices_zero(entry));
    // Support is recorded only when the service lists it. A model without the list stays
    // unrecorded, which lookups report as unknown and not as false; image input below works the
    // same way.
    if (const auto tools = entry.find("supported_parameters");
        tools != entry.end() && tools->is_array()) {
      provider.record_tool_support(model.id, holds_text(*tools, "tools"));
    }
    if (const json* inputs = json_at(entry, "/architecture/input_modalities");
        inputs != nullptr && inputs->is_array()) {
      provider.record_image_input(model.id, holds_text(*inputs, "image"));
    }
    models.push_back(std::move(model));
  }
  return models;
}

std::optional<KeyInfo> fetch_key_info(const HttpProvider& provider, const std::string& base_url,
                                      std::string_view key) {
  if (provider.style() == ApiStyle::kGemini) return std::nullopt;
  auto response = get_with_key(provider, base_url + "/key", key);
  std::optional<json> document;
  // Prepared for a body that arrives but is not JSON; a failed request replaces it with its own
  // error.
  AiError error = plain_ai_error(AiErrorCode::kUnknown, "키 정보를 읽지 못했습니다.");
  if (response) {
    document = parse_answer_json(response->body);
  } else {
    error = std::move(response.error());
  }
  if (!document) {
    // The failure goes to the log instead of the status, because the model list has already shown
    // that the provider answers.
    log::write(log::Level::kInfo, kLogTarget, "API 키 정보 확인 불가",
               {{"detail", error.detail.value_or("")}});
    return std::nullopt;
  }
  return read_openrouter_key_info(*document, util::now_timestamp());
}

KeyInfo read_openrouter_key_info(const json& document, const std::string& checked_at) {
  KeyInfo info;
  const json* node = &document;
  if (document.is_object()) {
    // Reads the members inside "data" if it is there, otherwise those at the top level.
    if (const auto data = document.find("data"); data != document.end()) node = &*data;
  }
  if (!node->is_object()) return info;
  if (const auto tier = node->find("is_free_tier"); tier != node->end() && tier->is_boolean()) {
    info.plan = tier->get<bool>() ? "free" : "paid";
  }
  const std::optional<std::uint64_t> used = cents_of(*node, "usage");
  // The limits mean little without the amount used, so usage is then left out as a whole, while
  // the plan is kept. A usage of 1.5 with a null limit gives 150 cents and no limit.
  if (!used) return info;
  ProviderUsage usage;
  usage.credits = UsageCredits{*used, cents_of(*node, "limit"), cents_of(*node, "limit_remaining")};
  usage.checked_at = checked_at;
  info.usage = std::move(usage);
  return info;
}

void apply_key_info(const KeyInfo& info, ProviderStatus& status) {
  status.plan = info.plan;
  // Three states: an unknown plan leaves free unset, which differs from false for a paid one.
  status.free = info.plan ? std::optional<bool>(*info.plan == "free") : std::nullopt;
  status.usage = info.usage;
}

}  // namespace mireudam::ai
