// The base address of an AI server that speaks the OpenAI-compatible protocol, as the teacher
// types it into the settings. An API key travels with every request to it, so a plain http
// address is only allowed when it stays on this computer.
// Pure; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace mireudam::net {

// The parts of an address that the checks need. The host is as a browser would show it: lower
// case, escapes decoded, an IPv4 address in dotted decimal, an IPv6 one in its short form in
// brackets.
struct ParsedUrl {
  std::string scheme;
  std::string host;
  std::optional<std::uint32_t> ipv4;
  std::optional<std::array<std::uint16_t, 8>> ipv6;
};

// Reads `text` as it stands (no trimming); none when it is no URL or has no host.
std::optional<ParsedUrl> parse_url(std::string_view text);

// Whether the host stays on this computer: "localhost" (any case), an IPv4 address whose first
// number is 127, or the IPv6 address ::1.
bool is_loopback_host(const ParsedUrl& url);

// The lower-case host of `text` with white space trimmed from both ends, or none when it does
// not read as a URL with a host.
std::optional<std::string> parse_trimmed_url(std::string_view text);

// Checks `text` with white space trimmed from both ends (the caller keeps the trimmed text).
// An empty address passes. Otherwise it must be an absolute URL with a host, else "AI 서버 주소가
// 올바르지 않습니다: {trimmed text}"; and its scheme must be https, or http with the host
// localhost (any case) or a loopback address (127.x.x.x, ::1), else "AI 서버 주소는 https://로
// 시작해야 합니다(이 PC 안의 http://127.0.0.1·http://localhost만 예외). API 키가 암호화되지 않은 채
// {host} 로 전송될 수 있어 막았습니다."
Result<void> parse_base_url(std::string_view text);

}  // namespace mireudam::net
