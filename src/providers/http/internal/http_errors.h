// The AI error values of the HTTP providers: an answer outside 200 to 299 mapped by the
// manifest section's status table and error patterns, a request that could not be sent or read,
// and an answer without text. The API key never reaches an error: every occurrence becomes
// "***", and answer bodies are read as UTF-8 with bad bytes replaced and cut by characters.
// Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

#include "providers/ai_error.h"
#include "providers/internal/manifest.h"

namespace mireudam::ai {

// The answer body for an error detail: bytes that are not UTF-8 replaced by U+FFFD, every
// occurrence of `key` replaced by "***" (nothing replaced when the key is empty), then cut to
// its first 300 characters.
std::string clean_error_body(std::string_view body, std::string_view key);

// `text` with every occurrence of `key` replaced by "***"; not cut.
std::string mask_key(std::string_view text, std::string_view key);

// The error of an HTTP answer with `status` outside 200 to 299: the code from the section's
// status table (by the exact decimal text), else from the first error pattern that matches the
// body (patterns that do not compile are skipped), else NETWORK; detail "HTTP {status}: {body}".
AiError http_status_error(const HttpManifest& section, long status, std::string_view body,
                          std::string_view key);

// NETWORK "AI 서버에 연결하지 못했습니다. 인터넷 연결을 확인하세요." with the failure's text, key
// masked, as detail.
AiError http_transport_error(std::string_view failure, std::string_view key);

// PARSE_FAILED "AI 응답에서 글을 찾지 못했습니다." with the cleaned body as detail.
AiError no_answer_text_error(std::string_view body, std::string_view key);

// NO_API_KEY "API 키가 없습니다. 설정에서 키를 입력하세요." (action enter_key).
AiError http_no_key_error();

// The errors of a call that was stopped or ran out of time.
AiError http_cancelled_error();
AiError http_timeout_error();

}  // namespace mireudam::ai
