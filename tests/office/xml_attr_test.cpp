/*
 * Pins how single attributes are read, set and removed by working on the tag's raw text, without
 * parsing a document. Reading takes the text after the element name, and setting takes the tag
 * from its "<" up to but without the closing bracket. The cases hold edits to the one attribute
 * meant, with all other bytes kept.
 */
#include "office/xml/internal/xml_attr.h"

#include <gtest/gtest.h>

namespace mireudam::office {
namespace {

TEST(XmlAttrTest, ReadsOneAttribute) {
  EXPECT_EQ(xml_attr(" r=\"A1\" s='3'", "s"), "3");
  EXPECT_EQ(xml_attr(" r=\"A1\" s='3'", "r"), "A1");
  EXPECT_EQ(xml_attr(" r=\"A1\" s='3'", "t"), std::nullopt);
  EXPECT_EQ(xml_attr(" a=1 s=\"3\"", "s"), std::nullopt);  // an unquoted value ends the search
  EXPECT_EQ(xml_attr(" v=\"&lt;\"", "v"), "<");
  // Names match whole, prefix included: "id" does not find r:id.
  EXPECT_EQ(xml_attr(" r:id=\"rId1\"", "id"), std::nullopt);
  EXPECT_EQ(xml_attr(" r:id=\"rId1\"", "r:id"), "rId1");
  EXPECT_EQ(xml_attr(" hidden\v\fs \t=\n '4'", "s"), "4");  // a bare word, then spacing
  // A value whose quote never closes counts as absent, not as the rest of the text.
  EXPECT_EQ(xml_attr(" s=\"open", "s"), std::nullopt);
  EXPECT_EQ(xml_attr(" S=\"1\"", "s"), std::nullopt);
  EXPECT_EQ(xml_attr("", "s"), std::nullopt);
}

TEST(XmlAttrTest, SetsOneAttribute) {
  EXPECT_EQ(set_xml_attr("<row r=\"1\"", "r", "7"), "<row r=\"7\"");
  EXPECT_EQ(set_xml_attr("<row r=\"1\"", "spans", "1:3"), "<row r=\"1\" spans=\"1:3\"");
  // The spacing around the equals sign survives, but the new value gets double quotes, so a quote
  // inside it has to be escaped.
  EXPECT_EQ(set_xml_attr("<c t='s' r = '1'", "r", "a\"b"), "<c t='s' r = \"a&quot;b\"");
  // With a duplicated attribute only the first is set, whereas removal takes out every one.
  EXPECT_EQ(set_xml_attr("<c a=\"1\" a=\"2\"", "a", "3"), "<c a=\"3\" a=\"2\"");
  EXPECT_EQ(set_xml_attr("<c\va=\"1\"", "a", "3"), "<c\va=\"3\"");
  // The dot in a name is a plain character; read as a pattern, "a.b" would hit axb.
  EXPECT_EQ(set_xml_attr("<c axb=\"1\"", "a.b", "2"), "<c axb=\"1\" a.b=\"2\"");
  EXPECT_EQ(set_xml_attr("<c x:r=\"1\"", "r", "2"), "<c x:r=\"1\" r=\"2\"");
}

TEST(XmlAttrTest, RemovesEveryMatch) {
  EXPECT_EQ(remove_xml_attr(" a=\"1\" b='2' a=\"3\"", "a"), " b='2'");
  EXPECT_EQ(remove_xml_attr("<row r=\"1\" spans=\"1:3\" ht=\"20\"", "spans"),
            "<row r=\"1\" ht=\"20\"");
  EXPECT_EQ(remove_xml_attr(" axb=\"1\"", "a.b"), " axb=\"1\"");
  EXPECT_EQ(remove_xml_attr(" b=\"1\"", "a"), " b=\"1\"");
}

}  // namespace
}  // namespace mireudam::office
