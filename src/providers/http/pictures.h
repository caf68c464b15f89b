// Pictures over the HTTP providers: whether a model reads pictures (the image-input table that the
// model lists fill and a refused picture adds to), the note that suggests free models that do,
// the refusal read from a failed answer, the request bodies that carry the pictures inline, and
// the transcription of one page's pictures.
//
// Bodies (members sorted by name, compact, the picture texts as given, always "image/jpeg"):
//   Gemini:  {"contents":[{"parts":[{"inline_data":{"data":P,"mime_type":"image/jpeg"}},…,
//            {"text":INSTRUCTION}],"role":"user"}]}  (the model is in the URL)
//   OpenAI-compatible: {"messages":[{"content":[{"image_url":{"url":"data:image/jpeg;base64,P"},
//            "type":"image_url"},…,{"text":INSTRUCTION,"type":"text"}],"role":"user"}],"model":M}
// Thread rule: thread-safe; the provider's tables guard themselves and no lock is held across a
// request. The refusal expression is built once and only read.
#pragma once

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "providers/ai_error.h"
#include "providers/provider.h"
#include "util/result.h"

namespace mireudam::ai {

class HttpProvider;

// An answer body that says the model cannot take pictures (any letter case).
inline constexpr std::string_view kImageInputUnsupportedPattern =
    "(?i)support(s)? image input|image input (is )?not supported|(does not|doesn't) support "
    "(image|vision)|images? (is|are) not supported|image_url is not supported";

enum class PictureSupport { kYes, kNo, kUnknown };

struct PictureVerdict {
  PictureSupport support = PictureSupport::kUnknown;
  std::string note;  // for kNo: what the teacher reads after "이 AI로는 사진을 읽을 수 없어요. "
};

// The model the HTTP model choice gives for `chosen`; Gemini: Yes for an id beginning "gemini",
// else Unknown; OpenAI-compatible: the image-input table's entry (absent: Unknown). No model:
// Unknown.
PictureVerdict check_picture_model(const HttpProvider& provider,
                                   const std::optional<std::string>& chosen);

// "지금 고른 모델({model})은 사진을 못 읽어요. " followed by up to three free models of the model
// cache that read pictures ("사진을 읽는 무료 모델: a, b, c"), or "사진을 읽는 모델로 바꿔 주세요."
std::string picture_refusal_note(const HttpProvider& provider, const std::string& model);

// For a 400, 404 or 422 whose body matches kImageInputUnsupportedPattern: records `model` as not
// reading pictures, then gives UNKNOWN "이 AI로는 사진을 읽을 수 없어요. {note}" with the detail
// "HTTP {status}". Anything else gives none (the caller maps the failure as usual).
std::optional<AiError> picture_refusal_from_answer(const HttpProvider& provider,
                                                   const std::string& model, long status,
                                                   std::string_view body);

std::string picture_request_body(bool gemini, const std::string& model,
                                 const std::vector<std::string>& pictures,
                                 const std::string& instruction);

// One page's pictures (standard base64 JPEG, in page order) read into text by `provider`, with
// the options' model and time limit. Fails before any generation request with NO_API_KEY
// "API 키가 없습니다. 설정에서 키를 입력하세요.", UNKNOWN with the base-URL refusal, UNKNOWN
// "모델을 선택하세요" or the picture refusal of a model known not to read pictures; else with what
// the generation call gives.
Result<std::string, AiError> transcribe_http_pictures(const HttpProvider& provider,
                                                      const std::vector<std::string>& pictures,
                                                      const std::string& instruction,
                                                      const RunOptions& options,
                                                      std::stop_token stop);

}  // namespace mireudam::ai
