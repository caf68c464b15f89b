#include "net/base_url.h"

#include "text/utf8.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace mireudam::net {
namespace {

std::string_view text_trimmed(std::string_view text) { return text::trim_white_space(text); }

std::string https_sentence(std::string_view host) {
  return "AI 서버 주소는 https://로 시작해야 합니다(이 PC 안의 http://127.0.0.1·http://localhost만 "
         "예외). API 키가 암호화되지 않은 채 " +
         std::string(host) + " 로 전송될 수 있어 막았습니다.";
}

std::string invalid_sentence(std::string_view text) {
  return "AI 서버 주소가 올바르지 않습니다: " + std::string(text);
}

TEST(BaseUrlTest, AcceptsHttpsAndHttpOnThisComputer) {
  constexpr std::string_view kAccepted[] = {
      "",
      " \t\u3000",
      "https://openrouter.ai/api/v1",
      "HTTPS://Example.COM:8443/v1?x=1",
      "https://10.0.0.5/v1",
      "http://localhost:11434/v1",
      "http://LocalHost",
      "http://127.0.0.1:8080",
      "http://127.200.3.4/",
      "http://[::1]:1234/v1",
      "http://[0:0:0:0:0:0:0:1]",
      "http://user:secret@127.0.0.1/",
      "http://2130706433/",  // 127.0.0.1 as one number
      "http://0x7f.1/",
      "http://%6c%6fcalhost/",
      "http:localhost:8080",
      "\u3000 http://localhost \n",
  };
  for (std::string_view text : kAccepted) {
    SCOPED_TRACE(text);
    auto checked = parse_base_url(text);
    EXPECT_TRUE(checked) << checked.error();
  }
}

TEST(BaseUrlTest, RefusesPlainHttpToAnotherComputerNamingTheHost) {
  struct Case {
    std::string_view text;
    std::string_view host;
  };
  constexpr Case kCases[] = {
      {"http://example.com/v1", "example.com"},
      {"  http://Example.COM  ", "example.com"},
      {"http://127.0.0.1@evil.com/", "evil.com"},
      {"http://evil.com\\@127.0.0.1/", "evil.com"},
      {"http://localhost.evil.com", "localhost.evil.com"},
      {"http://127.0.0.1.evil.com", "127.0.0.1.evil.com"},
      {"http://128.0.0.1", "128.0.0.1"},
      {"http://0x80.1", "128.0.0.1"},
      {"http://[::2]", "[::2]"},
      {"http://[::ffff:127.0.0.1]", "[::ffff:7f00:1]"},
      {"http://[2001:DB8:0:0:1:0:0:1]", "[2001:db8::1:0:0:1]"},
      {"ftp://127.0.0.1/", "127.0.0.1"},
      {"ws://localhost/", "localhost"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    auto checked = parse_base_url(c.text);
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error(), https_sentence(c.host));
  }
}

TEST(BaseUrlTest, RefusesWhatIsNoAddressWithTheTrimmedText) {
  constexpr std::string_view kCases[] = {
      "openrouter.ai/api/v1", "localhost:8080",    "https://",          "https://:443/",
      "http://exa mple.com",  "http://[::1",       "http://[::1::2]/",  "http://host:99999/",
      "http://host:8x/",      "mailto:a@b.c",      "http://256.0.0.1/", "http://1.2.3.4.5/",
      "http://user@/",        "1http://localhost",
  };
  for (std::string_view text : kCases) {
    SCOPED_TRACE(text);
    auto checked = parse_base_url(text);
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error(), invalid_sentence(text));
  }
  auto padded = parse_base_url("\u3000 nope \t");
  ASSERT_FALSE(padded);
  EXPECT_EQ(padded.error(), invalid_sentence("nope"));
}

TEST(BaseUrlTest, TheHostReaderGivesTheLowerCaseHostOfTheTrimmedText) {
  struct Case {
    std::string_view text;
    std::optional<std::string> host;
    bool loopback;
  };
  const Case kCases[] = {
      {"  https://OpenRouter.AI/api/v1  ", "openrouter.ai", false},
      {"http://127.0.0.1:8080/v1", "127.0.0.1", true},
      {"http://0x7f.1/", "127.0.0.1", true},
      {"http://[0:0::1]:9/", "[::1]", true},
      {"http://LOCALHOST", "localhost", true},
      {"https://generativelanguage.googleapis.com/v1beta", "generativelanguage.googleapis.com",
       false},
      {"not a url", std::nullopt, false},
      {"https://", std::nullopt, false},
      {"", std::nullopt, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_trimmed_url(c.text), c.host);
    auto url = parse_url(text_trimmed(c.text));
    EXPECT_EQ(url && is_loopback_host(*url), c.loopback);
  }
}

}  // namespace
}  // namespace mireudam::net
