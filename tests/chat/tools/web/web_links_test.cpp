// Search result items and the links of an answer read into web sources, and the host of a link.
#include "chat/tools/web/web_links.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace mireudam::chat::tools {
namespace {

using nlohmann::json;
using Sources = std::vector<storage::WebSource>;

// An item counts only if it is an object with a text `url`. A missing or unusable title stays
// blank here; no host is put in its place.
TEST(CollectWebResultsTest, ReadsItemsWithAnAddress) {
  const std::string long_snippet(250, 'x');
  // The snippet comes from the first of `snippet`, `text` and `description` that is a string. The
  // number 5 is passed over for `text`, but a blank string is still chosen and leaves no snippet,
  // so "쓰이지 않음" is not reached. Runs of spaces shrink to one, and 250 characters are cut to 199
  // plus the ellipsis, 200 in all.
  const json items = json::array({
      {{"title", "없음"}},
      {{"url", 3}, {"title", "숫자"}},
      "https://a.kr/text",
      {{"url", "https://a.kr/1"}, {"title", " 제목 "}, {"snippet", 5}, {"text", "본문  요약"}},
      {{"url", "https://a.kr/2"}, {"title", "   "}, {"snippet", long_snippet}},
      {{"url", "https://a.kr/3"}, {"title", 9}, {"snippet", "  "}, {"text", "쓰이지 않음"}},
      {{"url", "https://a.kr/4"}, {"description", "설명"}},
  });
  EXPECT_EQ(collect_web_results(items),
            (Sources{{"제목", "https://a.kr/1", "본문 요약"},
                     {"", "https://a.kr/2", std::string(199, 'x') + "…"},
                     {"", "https://a.kr/3", std::nullopt},
                     {"", "https://a.kr/4", "설명"}}));
  EXPECT_EQ(collect_web_results(json::object()), Sources{});
}

// Bare links are added only when their address is not in the list yet, whereas markdown links are
// kept even when they repeat. A bare link has no title and takes its host instead.
TEST(LinksFromTextTest, MarkdownLinksFirstThenNewBareLinks) {
  struct Case {
    const char* name;
    std::string text;
    Sources links;
  };
  const std::string long_title(201, 't');
  const Case cases[] = {
      {"markdown and bare, one source", "[제목](https://a.kr/x). 다시 https://a.kr/x",
       {{"제목", "https://a.kr/x", std::nullopt}}},
      {"two bare mentions, one with a stop", "https://a.kr/x 그리고 https://a.kr/x.",
       {{"a.kr", "https://a.kr/x", std::nullopt}}},
      {"stops and commas go repeatedly", "보기: http://a.kr/y.,.",
       {{"a.kr", "http://a.kr/y", std::nullopt}}},
      {"angle brackets", "<https://a.kr/y>", {{"a.kr", "https://a.kr/y", std::nullopt}}},
      {"ideographic space ends a link", "https://a.kr/z\u3000다음",
       {{"a.kr", "https://a.kr/z", std::nullopt}}},
      {"markdown twice gives two", "[가](https://a.kr/1) [나](https://a.kr/1)",
       {{"가", "https://a.kr/1", std::nullopt}, {"나", "https://a.kr/1", std::nullopt}}},
      {"a title of 201 characters is no markdown link",
       "[" + long_title + "](https://a.kr/t)", {{"a.kr", "https://a.kr/t", std::nullopt}}},
      {"a title of 200 characters is one",
       "[" + std::string(200, 't') + "](https://a.kr/t)",
       {{std::string(200, 't'), "https://a.kr/t", std::nullopt}}},
      {"a bare link with a bracket ends earlier", "[제목](https://a.kr/a]b)",
       {{"제목", "https://a.kr/a]b", std::nullopt}, {"a.kr", "https://a.kr/a", std::nullopt}}},
      {"other schemes are no links", "ftp://a.kr/x 와 www.a.kr", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(links_from_text(c.text), c.links) << c.name;
  }
}

TEST(UrlHostTest, TakesTheHostAndPortWithoutUser) {
  const std::pair<const char*, const char*> cases[] = {
      {"example.org", "example.org"},
      {"https://u:p@h.kr/x", "h.kr"},
      {"https://user@example.org:8443/a?b#c", "example.org:8443"},
      {"https://A.KR?q=1", "A.KR"},
      {"http://a.kr#top", "a.kr"},
      {"a@b@c.kr/x", "c.kr"},
      {"", ""},
  };
  for (const auto& [url, host] : cases) EXPECT_EQ(url_host(url), host) << url;
}

}  // namespace
}  // namespace mireudam::chat::tools
