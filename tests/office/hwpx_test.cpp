/*
 * Checks the writer and the text reader for HWPX, a zip package of XML parts. The writer tests
 * look at raw bytes and at the entries in order, because the position and storage of the first
 * entry matter as much as the content. The reader tests feed it a written document and small
 * hand-made packages, and compare the joined text of all sections. Entry positions in the first
 * test follow its list of names, so a change in the writing order moves every index used there.
 */
#include <gtest/gtest.h>

#include "office/docx/docx_build.h"
#include "office/hwpx/hwpx_build.h"
#include "office/hwpx/hwpx_text.h"
#include "office/package/internal/zip_package.h"
#include "office/xlsx_fixtures.h"
#include "office/xml_checks.h"
#include "support/zip_contents.h"

namespace mireudam::office {
namespace {

// The section, header and package description are each expected to open with this same run of
// declarations, in this order; the comparison is by text.
constexpr const char* kDeclarations =
    "xmlns:ha=\"http://www.hancom.co.kr/hwpml/2011/app\" "
    "xmlns:hp=\"http://www.hancom.co.kr/hwpml/2011/paragraph\" "
    "xmlns:hs=\"http://www.hancom.co.kr/hwpml/2011/section\" "
    "xmlns:hc=\"http://www.hancom.co.kr/hwpml/2011/core\" "
    "xmlns:hh=\"http://www.hancom.co.kr/hwpml/2011/head\" "
    "xmlns:hpf=\"http://www.hancom.co.kr/schema/2011/hpf\" "
    "xmlns:opf=\"http://www.idpf.org/2007/opf/\"";

TEST(HwpxBuildTest, WritesTheEightEntries) {
  const auto bytes = build_simple_hwpx("계획서 & 안내", {"첫 문단\t탭", "둘째\n줄"});
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(bytes->substr(0, 4), "PK\x03\x04");
  // Offset 26 of a zip local header holds the name length, low byte first, so 08 00 is 8. The
  // length of the extra field follows it and has to be zero for the next check to hold.
  EXPECT_EQ(bytes->substr(26, 2), std::string("\x08\x00", 2));  // the first name is 8 bytes
  // The fixed header is 30 bytes long. The 8-byte name and the 19 bytes of content follow
  // directly, which works only if the entry is first, uncompressed and without an extra field.
  EXPECT_EQ(bytes->substr(30, 8 + 19), "mimetypeapplication/hwp+zip");
  const auto entries = testing::read_zip_bytes(*bytes);
  ASSERT_TRUE(entries.has_value());
  const std::vector<std::string> names = {"mimetype",
                                          "version.xml",
                                          "Contents/header.xml",
                                          "Contents/section0.xml",
                                          "settings.xml",
                                          "META-INF/container.xml",
                                          "META-INF/manifest.xml",
                                          "Contents/content.hpf"};
  ASSERT_EQ(entries->size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    const testing::ZipEntry& entry = (*entries)[i];
    EXPECT_EQ(entry.name, names[i]);
    // Method 0 is stored and 8 is deflate; only the mimetype entry is left uncompressed.
    EXPECT_EQ(entry.method, i == 0 ? 0 : 8);
    // 0x21 is 1 January 1980, the first DOS date: year 0, month 1 << 5, day 1. With a fixed stamp
    // the output does not depend on the clock.
    EXPECT_EQ(entry.dos_date, 0x21);
    EXPECT_EQ(entry.dos_time, 0);
    if (i > 0) {
      EXPECT_EQ(testing::well_formed_fault(entry.content), "");
      EXPECT_EQ(
          entry.content.find("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>"), 0u);
    }
  }
  EXPECT_EQ((*entries)[6].content.size(), 134u);
  const std::string& section = (*entries)[3].content;
  const std::string& header = (*entries)[2].content;
  const std::string& description = (*entries)[7].content;
  EXPECT_NE(section.find(std::string("<hs:sec ") + kDeclarations + ">"), std::string::npos);
  EXPECT_NE(header.find(std::string("<hh:head ") + kDeclarations + " version=\"1.4\""),
            std::string::npos);
  EXPECT_NE(description.find(std::string("<opf:package ") + kDeclarations + " version=\"\""),
            std::string::npos);
  const std::size_t properties = section.find("<hp:secPr");
  // The 10 is the length of "</hp:ctrl>", so the measured block includes that closing tag.
  const std::size_t properties_end = section.find("</hp:ctrl>") + 10;
  EXPECT_EQ(properties_end - properties, 816u);
  // The title is paragraph 0 and carries the section properties in its first run. It uses
  // character style 1, while the body paragraphs below use 0.
  EXPECT_NE(section.find("<hp:p id=\"0\" paraPrIDRef=\"0\" styleIDRef=\"0\" pageBreak=\"0\" "
                         "columnBreak=\"0\" merged=\"0\"><hp:run charPrIDRef=\"1\"><hp:secPr"),
            std::string::npos);
  EXPECT_NE(section.find("</hp:ctrl><hp:t>계획서 &amp; 안내</hp:t></hp:run></hp:p><hp:p id=\"1\""),
            std::string::npos);
  // A newline inside one given paragraph stays in its text; it does not start another hp:p.
  EXPECT_NE(section.find(
                "<hp:p id=\"2\" paraPrIDRef=\"0\" styleIDRef=\"0\" pageBreak=\"0\" "
                "columnBreak=\"0\" merged=\"0\"><hp:run charPrIDRef=\"0\"><hp:t>둘째\n줄</hp:t>"),
            std::string::npos);
  EXPECT_NE(description.find("<opf:title>계획서 &amp; 안내</opf:title>"), std::string::npos);
  EXPECT_NE((*entries)[1].content.find("tagetApplication=\"WORDPROCESSOR\""), std::string::npos);
  EXPECT_NE(header.find("<hh:trackchageConfig flags=\"0\"/>"), std::string::npos);

  // Without body paragraphs the title stands alone, so no paragraph with id 1 may appear.
  const auto only_title = build_simple_hwpx("계획서", {});
  const auto parts = read_package(*only_title);
  EXPECT_EQ((*parts)[3].bytes.find("<hp:p id=\"1\""), std::string::npos);
}

TEST(HwpxTextTest, ReadsSectionsInOrder) {
  EXPECT_EQ(*read_hwpx_text(*build_simple_hwpx("T", {"A", "B"})), "T\nA\nB\n");
  const auto section = [](const std::string& text) {
    return "<?xml version=\"1.0\"?><hs:sec><hp:p><hp:run><hp:t>" + text +
           "</hp:t></hp:run></hp:p></hs:sec>";
  };
  // Listed out of order on purpose. The number decides, so 10 comes after 2, and "+2" is read as
  // 2. Names without a number, with a letter or with a small "contents" are passed over, and so is
  // 4294967296, which is one more than 32 bits can hold. Section 0 shows that a paragraph counts
  // under another prefix and that the newline between paragraphs is not text.
  const std::string bytes = testing::package({
      {"Contents/section10.xml", section("열")},
      {"Contents/section1.xml", section("하나 &lt;b&gt;")},
      {"Contents/section+2.xml", section("둘")},
      {"Contents/section0.xml", "<hs:sec><x:p>x</x:p>\n<hp:p>영</hp:p></hs:sec>"},
      {"Contents/section.xml", section("no")},
      {"Contents/sectionA.xml", section("no")},
      {"contents/section3.xml", section("no")},
      {"Contents/section4294967296.xml", section("no")},
  });
  // Every paragraph ends with a newline, and one more newline separates sections, which gives the
  // blank lines.
  EXPECT_EQ(*read_hwpx_text(bytes), "x\n영\n\n하나 <b>\n\n둘\n\n열\n");
  EXPECT_EQ(read_hwpx_text(*build_simple_docx("x")).error(), "한글 문서 내용을 찾지 못했어요.");
  EXPECT_EQ(read_hwpx_text("not a zip at all, surely not one").error(), "Not a zip archive");

  // Breaks, tabs and spaces inside a paragraph as a reader sees them; a document type is
  // passed over, its internal subset included, and never expanded.
  struct Case {
    const char* name;
    std::string section;
    std::string text;
  };
  // The document type row has "]>" inside a quoted entity value, so the skip has to respect quotes
  // to find the real end; "&e;" then stays as written. The substr(21) cuts off the XML declaration
  // the lambda adds, exactly 21 characters. In the last row the unfinished tag is kept as text,
  // and no newline follows because the paragraph never closes.
  const Case kCases[] = {
      {"line break", section("첫 줄<hp:lineBreak/>둘째 줄"), "첫 줄\n둘째 줄\n"},
      {"tab with attributes", section("이름<hp:tab width=\"4000\" leader=\"0\" type=\"1\"/>강시율"),
       "이름\t강시율\n"},
      {"spaces", section("가<hp:nbSpace/>나<hp:fwSpace/>다"), "가 나 다\n"},
      {"document type",
       "<?xml version=\"1.0\"?><!DOCTYPE hs:sec [<!ENTITY e \"펼친 글\"> <!ENTITY q \"]>\">]>" +
           section("글 &e;").substr(21),
       "글 &e;\n"},
      {"malformed markup", "<hs:sec><hp:p>가</hp:p><hp:p>나<hp:tab", "가\n나<hp:tab"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto text = read_hwpx_text(testing::package({{"Contents/section0.xml", c.section}}));
    ASSERT_TRUE(text.has_value()) << text.error();
    EXPECT_EQ(*text, c.text);
  }

  std::vector<std::pair<std::uint32_t, std::string>> sections = {
      {2, "b"}, {1, "z"}, {2, "a"}, {0, "y"}};
  // Equal numbers are ordered by their text: the list becomes 0 y, 1 z, 2 a, 2 b, although "b" was
  // given before "a".
  sort_hwpx_sections(sections);
  EXPECT_EQ(sections[0].first, 0u);
  EXPECT_EQ(sections[2].second, "a");
}

}  // namespace
}  // namespace mireudam::office
