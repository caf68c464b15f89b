// The pieces of the OpenRouter key login that are pure text: the PKCE pair (S256), the
// authorisation address, the random callback path, the reading of the browser's request to the
// loopback listener and the reply bytes it gets. The denied text comes from outside and is only
// ever a detail; the reply pages are fixed.
// Thread rule: pure functions; the random source is the caller's.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "util/random_source.h"

namespace mireudam::ai::setup {

struct PkcePair {
  std::string verifier;   // 32 random bytes, unpadded base64url (43 characters)
  std::string challenge;  // unpadded base64url of SHA-256 of the verifier's text
};
PkcePair make_pkce_pair(util::RandomSource& random);
std::string pkce_challenge(std::string_view verifier);

// "/mrd/" and 32 lower-case hexadecimal digits from 128 random bits.
std::string make_callback_path(util::RandomSource& random);

// `page` with callback_url, code_challenge and code_challenge_method=S256 appended, in this
// order, form-urlencoded.
std::string build_authorize_url(std::string_view page, std::string_view callback_url,
                                std::string_view challenge);

struct CallbackCode {
  std::string code;
};
struct CallbackDenied {
  std::string error;  // OpenRouter's error text, or "code 없음"
};
struct NotOurs {};
using CallbackOutcome = std::variant<CallbackCode, CallbackDenied, NotOurs>;

// Reads only the request line: "GET", a target whose path equals `callback_path` byte for
// byte, and its query (a non-empty code wins over an error text).
CallbackOutcome parse_callback_request(std::string_view request, std::string_view callback_path);

// The whole reply: the fixed header lines for `status`, then `body`.
std::string login_reply_bytes(std::string_view status, std::string_view body);

inline constexpr std::string_view kLoginDonePage =
    "<!doctype html><meta charset=utf-8><title>미르담</title><body "
    "style=\"font-family:sans-serif;padding:40px\"><h2>OpenRouter 연결이 끝났어요.</h2><p>이 창을 "
    "닫고 미르담으로 돌아가세요.</p>";
inline constexpr std::string_view kLoginDeniedPage =
    "<!doctype html><meta charset=utf-8><title>미르담</title><body "
    "style=\"font-family:sans-serif;padding:40px\"><h2>OpenRouter 연결을 마치지 못했어요.</h2><p>"
    "미르담으로 돌아가 다시 해 주세요.</p>";

}  // namespace mireudam::ai::setup
