/*
 * Answers from the kind of provider where that settles the matter, and otherwise from the model
 * named in the settings. The HTTP branch takes a settings snapshot on each call, so a changed
 * model shows in the next answer.
 */
#include "providers/picture_support.h"

#include <optional>
#include <string>
#include <string_view>

#include "providers/ai_runtime.h"
#include "providers/http/http_provider.h"
#include "providers/http/pictures.h"
#include "storage/record_store_read.h"
#include "text/utf8.h"

namespace mireudam::ai::pipeline {
namespace {

// The HTTP services: what the chosen model is known to do, from the image-input table.
PictureSupport http_picture_support(const AiRuntime& runtime, storage::ProviderId provider) {
  const auto http = runtime.provider_as<HttpProvider>(provider);
  if (!http) return {PictureAnswer::kUndetermined, std::nullopt};
  const storage::Settings settings = runtime.records().settings_snapshot();
  std::optional<std::string> chosen;
  // No entry and an entry of white space only both leave chosen empty, so check_picture_model sees
  // "no model chosen" in one form.
  if (const auto found = settings.ai.models.find(provider); found != settings.ai.models.end()) {
    const std::string_view model = text::trim_white_space(found->second);
    if (!model.empty()) chosen = std::string(model);
  }
  const PictureVerdict verdict = check_picture_model(*http, chosen);
  switch (verdict.support) {
    case ai::PictureSupport::kYes:
      return {PictureAnswer::kYes, std::nullopt};
    case ai::PictureSupport::kNo:
      // Of the three verdicts only this one passes its note on; an unknown verdict falls out of
      // the switch and loses it.
      return {PictureAnswer::kNo, verdict.note};
    case ai::PictureSupport::kUnknown:
      break;
  }
  return {PictureAnswer::kUndetermined, std::nullopt};
}

}  // namespace

PictureSupport check_picture_support(const AiRuntime& runtime, storage::ProviderId provider) {
  switch (provider) {
    case storage::ProviderId::kClaudeCli:
    case storage::ProviderId::kCodexCli:
      return {PictureAnswer::kYes, std::nullopt};
    case storage::ProviderId::kClipboard:
      return {PictureAnswer::kNo,
              "복사·붙이기로는 사진을 보낼 수 없어요. Claude·ChatGPT·무료 키 중 하나를 연결해 "
              "주세요."};
    case storage::ProviderId::kOpenaiCompat:
    case storage::ProviderId::kGeminiApi:
      return http_picture_support(runtime, provider);
  }
  // The switch has no default, so a compiler can warn when a new provider is not handled; only a
  // value outside the named ones gets here.
  return {PictureAnswer::kUndetermined, std::nullopt};
}

}  // namespace mireudam::ai::pipeline
