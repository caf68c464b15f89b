/*
 * Checks escaping for element content and for attribute values, and the way back. Escaping drops
 * characters that XML 1.0 does not allow, while unescaping leaves a reference it can't resolve
 * exactly as written.
 */
#include "office/xml/internal/xml_text.h"

#include <gtest/gtest.h>

namespace mireudam::office {
namespace {

TEST(XmlTextTest, EscapesContent) {
  EXPECT_EQ(escape_xml_text("a<b & c>d"), "a&lt;b &amp; c&gt;d");
  EXPECT_EQ(escape_xml_text("x\ay\uFFFEz\uFFFF"), "xyz");
  EXPECT_EQ(escape_xml_text("\t\n\r\"'가"), "\t\n\r\"'가");
  // The explicit length keeps the NUL in the input; a plain literal would end at "a".
  EXPECT_EQ(escape_xml_text(std::string("a\0b", 3)), "ab");
}

TEST(XmlTextTest, EscapesAttributeValues) {
  // A parser turns a raw line break or tab in an attribute into a space, so both are written as
  // character references.
  EXPECT_EQ(escape_xml_attr("say \"hi\"\nnow\tand 'then'\r"),
            "say &quot;hi&quot;&#10;now&#9;and 'then'\r");
  EXPECT_EQ(escape_xml_attr("<&>\x01"), "&lt;&amp;&gt;");
}

TEST(XmlTextTest, Unescapes) {
  struct Case {
    const char* raw;
    const char* text;
  };
  // Rejected code points are surrogates and values above 10FFFF. 4294967296 is 2^32 and would wrap
  // to 0 in 32 bits. "&amp;amp;" gives "&amp;" because a result is not unescaped again.
  const Case kCases[] = {
      {"&#44032;", "가"},
      {"&#xAC00;", "가"},
      {"&#XAC00;", "가"},
      {"&#+44032;", "가"},
      {"&#x+ac00;", "가"},
      {"&lt;&gt;&amp;&quot;&apos;", "<>&\"'"},
      {"&#x110000;", "&#x110000;"},
      {"&#xD800;", "&#xD800;"},
      {"&#4294967296;", "&#4294967296;"},
      {"&#4294967295;", "&#4294967295;"},
      {"&#;", "&#;"},
      {"&#x;", "&#x;"},
      {"&nbsp;", "&nbsp;"},
      {"a&", "a&"},
      {"&abcdefghijk;", "&abcdefghijk;"},
      {"&lt", "&lt"},
      {"&;", "&;"},
      {"&amp;amp;", "&amp;"},
      {"&&lt;", "&<"},
      {"plain text", "plain text"},
      {"&lol9;", "&lol9;"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.raw);
    EXPECT_EQ(unescape_xml(c.raw), c.text);
  }
}

}  // namespace
}  // namespace mireudam::office
