#include "aisetup/internal/openrouter_callback.h"

#include <gtest/gtest.h>

#include "util/base64.h"

namespace mireudam::ai::setup {
namespace {

TEST(Pkce, TheChallengeIsTheBase64urlDigestOfTheVerifier) {
  // The worked example of the PKCE standard.
  EXPECT_EQ(pkce_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  util::FakeRandom random;
  const PkcePair pair = make_pkce_pair(random);
  EXPECT_EQ(pair.verifier.size(), 43u);
  EXPECT_EQ(pair.verifier.find_first_of("+/="), std::string::npos);
  EXPECT_EQ(pair.challenge, pkce_challenge(pair.verifier));
  EXPECT_EQ(util::base64url_encode("\xfb\xff"), "-_8");
}

TEST(CallbackPath, IsRandomHexUnderMrd) {
  util::FakeRandom random;
  const std::string first = make_callback_path(random);
  const std::string second = make_callback_path(random);
  EXPECT_EQ(first.size(), 5u + 32u);
  EXPECT_TRUE(first.starts_with("/mrd/"));
  EXPECT_EQ(first.find_first_not_of("0123456789abcdef", 5), std::string::npos);
  EXPECT_NE(first, second);
}

TEST(AuthorizeUrl, AppendsTheThreePairsFormEncoded) {
  EXPECT_EQ(build_authorize_url("https://openrouter.ai/auth", "http://localhost:5123/mrd/ab",
                                "a-b_c"),
            "https://openrouter.ai/auth?callback_url=http%3A%2F%2Flocalhost%3A5123%2Fmrd%2Fab"
            "&code_challenge=a-b_c&code_challenge_method=S256");
  EXPECT_TRUE(build_authorize_url("https://x/auth?ref=1", "c", "d").starts_with("https://x/auth?ref=1&"));
}

TEST(CallbackRequest, OnlyAGetOfTheCallbackPathIsOurs) {
  const std::string path = "/mrd/0123456789abcdef0123456789abcdef";
  const struct {
    const char* name;
    std::string request;
    std::variant<CallbackCode, CallbackDenied, NotOurs> expected;
  } kCases[] = {
      {"code", "GET " + path + "?code=abc HTTP/1.1\r\nHost: x\r\n", CallbackCode{"abc"}},
      {"later code wins, plus and escapes", "GET " + path + "?code=a&&code=b+c%21 HTTP/1.1\r\n",
       CallbackCode{"b c!"}},
      {"code wins over error", "GET " + path + "?error=x&code=k HTTP/1.1\r\n", CallbackCode{"k"}},
      {"error", "GET " + path + "?error=access_denied HTTP/1.1\r\n", CallbackDenied{"access_denied"}},
      {"later error text wins", "GET " + path + "?error_description=a&error=b HTTP/1.1\r\n",
       CallbackDenied{"b"}},
      {"empty code", "GET " + path + "?code= HTTP/1.1\r\n", CallbackDenied{"code 없음"}},
      {"no query", "GET " + path + " HTTP/1.1\r\n", CallbackDenied{"code 없음"}},
      {"broken escape kept, bad bytes replaced", "GET " + path + "?error=%ZZ%FF HTTP/1.1\r\n",
       CallbackDenied{"%ZZ\xEF\xBF\xBD"}},
      {"unicode space splits", "GET\xE3\x80\x80" + path + "?code=u HTTP/1.1\r\n", CallbackCode{"u"}},
      {"favicon", "GET /favicon.ico HTTP/1.1\r\n", NotOurs{}},
      {"POST", "POST " + path + "?code=abc HTTP/1.1\r\n", NotOurs{}},
      {"lower-case get", "get " + path + "?code=abc HTTP/1.1\r\n", NotOurs{}},
      {"no target", "GET\r\n", NotOurs{}},
      {"longer path", "GET " + path + "x?code=abc HTTP/1.1\r\n", NotOurs{}},
      {"path in a later line only", "GET / HTTP/1.1\r\nX: GET " + path + "?code=a\r\n", NotOurs{}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const CallbackOutcome got = parse_callback_request(c.request, path);
    ASSERT_EQ(got.index(), c.expected.index());
    if (const auto* code = std::get_if<CallbackCode>(&got)) {
      EXPECT_EQ(code->code, std::get<CallbackCode>(c.expected).code);
    }
    if (const auto* denied = std::get_if<CallbackDenied>(&got)) {
      EXPECT_EQ(denied->error, std::get<CallbackDenied>(c.expected).error);
    }
  }
}

TEST(LoginReply, HeaderBytesAndPages) {
  EXPECT_EQ(kLoginDonePage.size(), 209u);
  EXPECT_EQ(kLoginDeniedPage.size(), 216u);
  EXPECT_EQ(login_reply_bytes("404 Not Found", ""),
            "HTTP/1.1 404 Not Found\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 0\r\n"
            "Connection: close\r\nCache-Control: no-store\r\n\r\n");
  EXPECT_TRUE(login_reply_bytes("200 OK", kLoginDonePage).ends_with("\r\n\r\n" + std::string(kLoginDonePage)));
  EXPECT_NE(login_reply_bytes("200 OK", kLoginDonePage).find("Content-Length: 209\r\n"), std::string::npos);
}

}  // namespace
}  // namespace mireudam::ai::setup
