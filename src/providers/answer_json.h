// Finding the JSON object in an AI answer (after the envelope gave its body): answers are read
// leniently, unlike record files, since an AI often writes prose or a code block around the object.
// Pure function; any thread; never throws.
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

#include "providers/ai_error.h"
#include "util/result.h"

namespace mireudam::ai {

struct JsonFromAnswer {
  nlohmann::json value;   // an object
  bool repaired = false;  // found only by the tolerant search; callers warn JSON_REPAIRED
};

// Code fences are stripped first. The value read at the first "{" when it is an object; else,
// for each "{" before the last "}", the text from there through the last "}" read as exactly one
// value, or (past the first "{") one value read from there; the first object wins. Duplicate keys
// keep the last value; nesting deeper than 256 levels is not read, which also keeps the search
// from going quadratic on a long broken answer. Fails with PARSE_FAILED "답에서 AI 답 형식을 찾지
// 못했습니다." (no "{"), "AI 답 형식이 끝나지 않았습니다." (no "}") or "AI 답 형식을 읽지
// 못했습니다.", retryable, action retry, no detail.
Result<JsonFromAnswer, AiError> extract_json_object(std::string_view answer);

}  // namespace mireudam::ai
