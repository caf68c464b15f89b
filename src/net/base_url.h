// The base address of an AI server that speaks the OpenAI-compatible protocol, as the teacher
// types it into the settings. An API key travels with every request to it, so a plain http
// address is only allowed when it stays on this computer.
// Pure; any thread.
#pragma once

#include <string_view>

#include "util/result.h"

namespace mireudam::net {

// Checks `text` with white space trimmed from both ends (the caller keeps the trimmed text).
// An empty address passes. Otherwise it must be an absolute URL with a host, else "AI 서버 주소가
// 올바르지 않습니다: {trimmed text}"; and its scheme must be https, or http with the host
// localhost (any case) or a loopback address (127.x.x.x, ::1), else "AI 서버 주소는 https://로
// 시작해야 합니다(이 PC 안의 http://127.0.0.1·http://localhost만 예외). API 키가 암호화되지 않은 채
// {host} 로 전송될 수 있어 막았습니다."
Result<void> parse_base_url(std::string_view text);

}  // namespace mireudam::net
