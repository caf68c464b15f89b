/*
 * Has an HTTP provider's model turn JPEG pictures into text, and works out before and after
 * sending whether that model takes pictures. The transcription settles key, base URL and model in
 * that order, consults the verdict, then builds the body and sends it in picture mode. For the
 * OpenAI-compatible style the verdict rests on the provider's image-input table, which the model
 * list fills and a refusing answer overwrites. What is learned therefore lives in the provider and
 * serves later calls too.
 */
#include "providers/http/pictures.h"

#include <fmt/format.h>
#include <re2/re2.h>

#include <map>
#include <nlohmann/json.hpp>

#include "base/log.h"
#include "net/base_url.h"
#include "providers/http/http_provider.h"
#include "providers/http/internal/account.h"
#include "providers/http/internal/http_errors.h"
#include "text/utf8.h"

namespace mireudam::ai {
namespace {

constexpr std::string_view kTarget = "mireudam::providers::http::pictures";
constexpr std::string_view kCannotRead = "이 AI로는 사진을 읽을 수 없어요. ";
constexpr std::size_t kSuggestedModels = 3;

// Compiled once, on first use; the matcher is const and can be shared by concurrent calls.
const RE2& image_input_unsupported() {
  static const RE2 pattern(kImageInputUnsupportedPattern);
  return pattern;
}

AiError cannot_read_pictures(const std::string& note) {
  return plain_ai_error(AiErrorCode::kUnknown, std::string(kCannotRead) + note);
}

// A failed model list costs only the suggestions: the picture request is still sent.
void refresh_model_list(const HttpProvider& provider, const std::string& base,
                        std::string_view key) {
  auto models = list_http_models(provider, base, key);
  if (!models) {
    log::warn(kTarget, "받아쓰기: 모델 목록을 읽지 못했습니다: " + models.error().message);
    return;
  }
  // The OpenAI-compatible list reader records image-input support itself; the model cache behind
  // the suggestions and the free-model fallback is replaced here.
  provider.replace_model_cache(*std::move(models));
}

}  // namespace

// Only a recorded false gives kNo. With no model, no record, or another name under the Gemini
// style, the default verdict is returned.
PictureVerdict check_picture_model(const HttpProvider& provider,
                                   const std::optional<std::string>& chosen) {
  const std::optional<std::string> model = choose_http_model(provider, chosen);
  if (!model) return {};
  if (provider.style() == ApiStyle::kGemini) {
    // The chosen id has already lost a leading "models/", so "models/gemini-x" passes this test as
    // "gemini-x".
    if (model->starts_with("gemini")) return {PictureSupport::kYes, {}};
    return {};
  }
  const std::optional<bool> reads = provider.reads_images(*model);
  if (!reads) return {};
  if (*reads) return {PictureSupport::kYes, {}};
  return {PictureSupport::kNo, picture_refusal_note(provider, *model)};
}

std::string picture_refusal_note(const HttpProvider& provider, const std::string& model) {
  // The table is copied first: its lock and the model cache's are never held together.
  const std::map<std::string, bool> table = provider.image_input_table();
  std::string suggested;
  std::size_t count = 0;
  for (const ModelInfo& info : provider.cached_models()) {
    if (count == kSuggestedModels) break;
    const auto found = table.find(info.id);
    // A model without a record is passed over like one recorded as unable, so only free models
    // known to read pictures are named.
    if (!info.free || found == table.end() || !found->second) continue;
    // The count is tested before it grows, so the first id gets no comma: three hits give "a, b,
    // c".
    if (count++ > 0) suggested += ", ";
    suggested += info.id;
  }
  if (count == 0) {
    return fmt::format("지금 고른 모델({})은 사진을 못 읽어요. 사진을 읽는 모델로 바꿔 주세요.", model);
  }
  return fmt::format("지금 고른 모델({})은 사진을 못 읽어요. 사진을 읽는 무료 모델: {}", model,
                     suggested);
}

std::optional<AiError> picture_refusal_from_answer(const HttpProvider& provider,
                                                   const std::string& model, long status,
                                                   std::string_view body) {
  // Any other status, such as 401 or 429, gives none without looking at the body or touching the
  // table.
  if (status != 400 && status != 404 && status != 422) return std::nullopt;
  if (!RE2::PartialMatch(text::to_utf8_lossy(body), image_input_unsupported())) {
    return std::nullopt;
  }
  // Recorded before the note is made, so the note never suggests this model.
  provider.record_image_input(model, false);
  AiError error = cannot_read_pictures(picture_refusal_note(provider, model));
  // The detail carries the status alone, so no answer text, and no key echoed in it, gets into
  // this error.
  error.detail = fmt::format("HTTP {}", status);
  return error;
}

// Each picture must already be Base64 text, since it is inserted unchanged. Pictures keep their
// order and the instruction follows them.
std::string picture_request_body(bool gemini, const std::string& model,
                                 const std::vector<std::string>& pictures,
                                 const std::string& instruction) {
  // nlohmann::json keeps members in ascending order of their names; dump() is compact.
  nlohmann::json parts = nlohmann::json::array();
  nlohmann::json body;
  if (gemini) {
    for (const std::string& picture : pictures) {
      parts.push_back({{"inline_data", {{"data", picture}, {"mime_type", "image/jpeg"}}}});
    }
    parts.push_back({{"text", instruction}});
    // The array is spelled out because a braced list of pairs that start with a string would
    // become an object.
    body = {{"contents", nlohmann::json::array({{{"parts", parts}, {"role", "user"}}})}};
  } else {
    for (const std::string& picture : pictures) {
      parts.push_back({{"image_url", {{"url", "data:image/jpeg;base64," + picture}}},
                       {"type", "image_url"}});
    }
    parts.push_back({{"text", instruction}, {"type", "text"}});
    body = {{"messages", nlohmann::json::array({{{"content", parts}, {"role", "user"}}})},
            {"model", model}};
  }
  // With the replace handler, invalid UTF-8 in the instruction is substituted; the default handler
  // would throw.
  return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Result<std::string, AiError> transcribe_http_pictures(const HttpProvider& provider,
                                                      const std::vector<std::string>& pictures,
                                                      const std::string& instruction,
                                                      const RunOptions& given,
                                                      std::stop_token stop) {
  // The one-shot options without effort, base-URL override or extended thinking.
  RunOptions options;
  options.request_id = given.request_id;
  options.work_folder = given.work_folder;
  options.model = given.model;
  options.timeout = given.timeout;
  const std::optional<std::string> key = read_api_key(provider);
  if (!key) return fail(http_no_key_error());
  const std::string base = resolve_base_url(provider, std::nullopt);
  if (auto checked = net::parse_base_url(base); !checked) {
    return fail(plain_ai_error(AiErrorCode::kUnknown, checked.error()));
  }
  // Gemini is judged by name and needs no list. If the table stays empty, the next call fetches
  // the list again.
  if (provider.style() == ApiStyle::kOpenAiCompatible && provider.image_input_table().empty()) {
    refresh_model_list(provider, base, *key);
  }
  // Chosen after the refresh, because without an override or default model the choice falls back
  // to the first free cached model.
  const std::optional<std::string> model = choose_http_model(provider, options.model);
  if (!model) return fail(plain_ai_error(AiErrorCode::kUnknown, "모델을 선택하세요"));
  const PictureVerdict verdict = check_picture_model(provider, options.model);
  if (verdict.support == PictureSupport::kNo) return fail(cannot_read_pictures(verdict.note));
  const std::string url = generation_url(provider, base, *model);
  std::string body =
      picture_request_body(provider.style() == ApiStyle::kGemini, *model, pictures, instruction);
  auto output = send_http_generation(provider, *model, url, *key, std::move(body), options,
                                     std::move(stop), /*picture_mode=*/true);
  if (!output) return fail(std::move(output).error());
  // The text is a member of the result, so without the explicit move it would be copied. It may be
  // empty, as picture mode accepts an empty text with a normal finish.
  return std::move(output->text);
}

}  // namespace mireudam::ai
