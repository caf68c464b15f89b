/*
 * Holds the tokenizer to its contract: it cuts XML into tokens that cover the text without a gap,
 * or gives none at all when markup is left open or a tag has no proper name. It does not check
 * nesting, resolve entities or read the document type. The expected tokens spell out what name and
 * attrs hold for each kind, and tiling_fault checks the coverage.
 */
#include "office/xml/internal/xml_tokens.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "office/xml/internal/xml_text.h"
#include "office/xml_checks.h"

namespace mireudam::office {
namespace {

using K = XmlTokenKind;

// For Text and Skip tokens the name is the whole raw text; for tags it is the element name, and
// attrs is what follows it, spacing included.
struct Expected {
  XmlTokenKind kind;
  std::string name;
  std::string attrs;
};

TEST(XmlTokensTest, TokenizesAndTiles) {
  struct Case {
    const char* name;
    std::string xml;
    std::vector<Expected> tokens;
  };
  // A document type ends at the first ">", even one inside its brackets, so the remaining "]>"
  // turns up as text. In a tag, a quoted ">" does not end it. "</b><a>" is accepted because
  // balance is not checked.
  const Case kCases[] = {
      {"nested",
       "<a><!-- x --><b/>t</a>",
       {{K::Start, "a", ""},
        {K::Skip, "<!-- x -->", ""},
        {K::Empty, "b", ""},
        {K::Text, "t", ""},
        {K::End, "a", ""}}},
      {"quoted >", "<a title='1>2'>", {{K::Start, "a", " title='1>2'"}}},
      {"double-quoted > and '", "<a t=\"'>\" u='\"'>", {{K::Start, "a", " t=\"'>\" u='\"'"}}},
      {"cdata", "<![CDATA[x]]>", {{K::Skip, "<![CDATA[x]]>", ""}}},
      {"declaration", "<?xml version=\"1.0\"?>", {{K::Skip, "<?xml version=\"1.0\"?>", ""}}},
      {"doctype",
       "<!DOCTYPE a [<!ENTITY e \"x\">]><a/>",
       {{K::Skip, "<!DOCTYPE a [<!ENTITY e \"x\">", ""}, {K::Text, "]>", ""}, {K::Empty, "a", ""}}},
      {"empty end", "</>", {{K::End, "", ""}}},
      {"end trimmed", "</ w:p \n>", {{K::End, "w:p", ""}}},
      {"empty with attributes", "<c r=\"A1\" />", {{K::Empty, "c", " r=\"A1\" "}}},
      {"name ends at ideographic space", "<a\u3000b>", {{K::Start, "a", "\u3000b"}}},
      {"text only", "x&nbsp;y", {{K::Text, "x&nbsp;y", ""}}},
      {"short <!-", "<!->", {{K::Skip, "<!->", ""}}},
      {"unbalanced", "</b><a>", {{K::End, "b", ""}, {K::Start, "a", ""}}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto tokens = xml_tokens(c.xml);
    ASSERT_TRUE(tokens.has_value());
    // The loop below indexes the tokens by the expected count, so a wrong count has to stop the
    // test here.
    ASSERT_EQ(tokens->size(), c.tokens.size());
    for (std::size_t i = 0; i < c.tokens.size(); ++i) {
      EXPECT_EQ((*tokens)[i].kind, c.tokens[i].kind) << i;
      EXPECT_EQ((*tokens)[i].name, c.tokens[i].name) << i;
      EXPECT_EQ((*tokens)[i].attrs, c.tokens[i].attrs) << i;
    }
    EXPECT_EQ(testing::tiling_fault(c.xml), "");
  }
}

TEST(XmlTokensTest, MalformedMarkupGivesNoTokens) {
  // One broken tag voids the whole result: "x<" gives no tokens at all, not a text token for the
  // x.
  for (const char* xml : {"<a", "x<", "<>", "< a>", "<!-- no end", "<![CDATA[x", "<?pi",
                          "<a title='x>", "<!DOCTYPE", "</a"}) {
    SCOPED_TRACE(xml);
    EXPECT_FALSE(xml_tokens(xml).has_value());
  }
}

TEST(XmlTokensTest, LocalNames) {
  // The local name starts after the last colon, not the first.
  EXPECT_EQ(local_name("w:p"), "p");
  EXPECT_EQ(local_name("p"), "p");
  EXPECT_EQ(local_name("a:b:c"), "c");
}

// A document type with ten nested entities is passed over whole; nothing is expanded.
TEST(XmlTokensTest, BillionLaughsStaysLiteral) {
  std::string doctype = "<?xml version=\"1.0\"?>\n<!DOCTYPE lolz [\n<!ENTITY lol \"lol\">\n";
  for (int i = 1; i <= 9; ++i) {
    doctype += "<!ENTITY lol" + std::to_string(i) + " \"";
    // Each entity names the one before it ten times, and lol1 names lol. Expanded, lol9 would be
    // 10^9 copies of "lol", about 3 GB.
    for (int j = 0; j < 10; ++j)
      doctype += "&lol" + (i == 1 ? std::string() : std::to_string(i - 1)) + ";";
    doctype += "\">\n";
  }
  doctype += "]>\n";
  const std::string xml = doctype + "<lolz>&lol9;</lolz>";
  const auto begin = std::chrono::steady_clock::now();
  const auto tokens = xml_tokens(xml);
  ASSERT_TRUE(tokens.has_value());
  // A generous bound: one pass over this short text is far quicker, while an expansion would
  // overrun it.
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(1));
  EXPECT_EQ(testing::tiling_fault(xml), "");
  std::string text;
  for (const XmlToken& token : *tokens) {
    // The variable doubles as a flag: text before the lolz tag, such as the remains of the
    // document type, is passed over, and the first text after it replaces the flag, so later text
    // is ignored too.
    if (token.kind == K::Start && token.name == "lolz") text = "start";
    if (token.kind == K::Text && text == "start") text = unescape_xml(token.name);
  }
  EXPECT_EQ(text, "&lol9;");
}

}  // namespace
}  // namespace mireudam::office
