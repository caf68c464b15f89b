/*
 * Checks building a Word document from plain text, reading its paragraphs and editing it, without
 * running an office program. Most tests wrap a small body fragment into a package and read it into
 * a DocxDocument, whose paragraphs carry text, formatting XML and byte offsets into the document's
 * XML. Edit tests copy the document first, so that the old XML, offsets and parts can be held
 * against the result. The offsets belong to one state of the XML, so a position needed after an
 * edit is taken before it or read again from the edited document.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "office/docx/docx_build.h"
#include "office/docx/docx_document.h"
#include "office/docx/docx_edits.h"
#include "office/libreoffice.h"
#include "office/xlsx_fixtures.h"
#include "office/xml_checks.h"

namespace mireudam::office {
namespace {

constexpr const char* kWordNs =
    "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"";

// The section properties close the body, as in a normal Word file. Tests of appending rely on
// them: new paragraphs have to land directly before this element.
std::string document_xml(const std::string& body) {
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><w:document ") +
         kWordNs + "><w:body>" + body +
         "<w:sectPr><w:pgSz w:w=\"11906\"/></w:sectPr></w:body></w:document>";
}

// Besides the main part there is a folder entry and a styles part, which give
// expect_other_parts_kept something to compare after an edit.
std::string docx_package(const std::string& body) {
  return testing::package({{"[Content_Types].xml", "<Types/>"},
                           {"word/", ""},
                           {"word/document.xml", document_xml(body)},
                           {"word/styles.xml", "<w:styles/>"}});
}

// ASSERT macros need a void function, so a failed read is recorded with EXPECT and an empty
// document is returned. The test then goes on, with the reader's error already in the output.
DocxDocument read_or_die(const std::string& bytes) {
  auto document = read_docx(bytes);
  EXPECT_TRUE(document.has_value()) << (document ? "" : document.error());
  return document ? std::move(*document) : DocxDocument{};
}

std::vector<std::string> texts(const DocxDocument& document) {
  std::vector<std::string> lines;
  for (const DocxParagraph& paragraph : document.paragraphs) lines.push_back(paragraph.text);
  return lines;
}

// The parts other than the main document keep their names, order and bytes.
void expect_other_parts_kept(const DocxDocument& before, const std::string& bytes) {
  auto parts = read_package(bytes);
  ASSERT_TRUE(parts.has_value());
  // Has to be fatal, as the loop uses one index for both lists.
  ASSERT_EQ(parts->size(), before.parts.size());
  for (std::size_t i = 0; i < parts->size(); ++i) {
    EXPECT_EQ((*parts)[i].name, before.parts[i].name);
    // The main part's name is still checked above; its bytes are left out because an edit is meant
    // to change them.
    if ((*parts)[i].name != "word/document.xml") {
      EXPECT_EQ((*parts)[i].bytes, before.parts[i].bytes);
    }
  }
}

TEST(DocxBuildTest, BuildsSimpleDocuments) {
  // Five lines with mixed line ends. Indented "  ## 목표  " still counts as a heading and loses its
  // marks and outer spaces, a lone "#" leaves an empty paragraph, "끝 " loses its trailing space,
  // and the leading tab of the second line survives.
  const auto bytes = build_simple_docx("# 가정통신문\r\n\t안내 <&>\n  ## 목표  \n#\n끝 ");
  ASSERT_TRUE(bytes.has_value());
  auto parts = read_package(*bytes);
  ASSERT_TRUE(parts.has_value());
  ASSERT_EQ(parts->size(), 3u);
  const std::string fixtures = std::string(MIREUDAM_FIXTURES) + "/office/simple_docx/";
  EXPECT_EQ((*parts)[0].bytes, testing::read_file_bytes(fixtures + "content_types.xml"));
  EXPECT_EQ((*parts)[1].bytes, testing::read_file_bytes(fixtures + "rels.xml"));
  EXPECT_EQ((*parts)[2].bytes, testing::read_file_bytes(fixtures + "document.xml"));
  // The sizes are written out as well, so a fixture and the builder changing length together would
  // still be noticed.
  EXPECT_EQ((*parts)[0].bytes.size(), 429u);
  EXPECT_EQ((*parts)[1].bytes.size(), 297u);
  for (const PackagePart& part : *parts) EXPECT_EQ(testing::well_formed_fault(part.bytes), "");
  const DocxDocument document = read_or_die(*bytes);
  EXPECT_EQ(texts(document),
            (std::vector<std::string>{"가정통신문", "\t안내 <&>", "목표", "", "끝"}));

  struct Case {
    const char* text;
    const char* body;
  };
  // Empty text still gives one paragraph, and a final newline opens a second, empty one. A tab in
  // body text becomes a w:tab element, while in a heading it stays a plain character inside w:t.
  const Case kCases[] = {
      {"", "<w:body><w:p><w:r></w:r></w:p><w:sectPr>"},
      {"a\n",
       "<w:body><w:p><w:r><w:t "
       "xml:space=\"preserve\">a</w:t></w:r></w:p><w:p><w:r></w:r></w:p><w:sectPr>"},
      {"\tx",
       "<w:body><w:p><w:r><w:tab/><w:t xml:space=\"preserve\">x</w:t></w:r></w:p><w:sectPr>"},
      {"# a\tb",
       "<w:body><w:p><w:r><w:rPr><w:b/><w:sz w:val=\"28\"/></w:rPr><w:t "
       "xml:space=\"preserve\">a\tb</w:t></w:r></w:p><w:sectPr>"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    const DocxDocument built = read_or_die(*build_simple_docx(c.text));
    EXPECT_NE(built.xml.find(c.body), std::string::npos) << built.xml;
  }
  // Windows line ends must not leave a carriage return in the text, so both spellings give
  // identical XML.
  EXPECT_EQ(read_or_die(*build_simple_docx("a\r\nb")).xml,
            read_or_die(*build_simple_docx("a\nb")).xml);
}

TEST(DocxReadTest, ParagraphsAndTheirText) {
  // Four paragraph elements give three entries: those in table cells count like others, while the
  // self-closed one is left out. In the last, w:tab and w:br turn into a tab and a newline; the
  // field instruction, the deleted text and the CDATA section add nothing, and "&amp;" is decoded,
  // which gives "a\tb\nc&".
  const DocxDocument document = read_or_die(docx_package(
      "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>가</w:t></w:r></w:p></w:tc><w:tc><w:p><w:r><w:t>나"
      "</w:t></w:r></w:p></w:tc></w:tr></w:tbl><w:p/>"
      "<w:p><w:pPr><w:jc w:val=\"left\"/><w:sectPr/></w:pPr><w:r>\n <w:rPr><w:b/></w:rPr>"
      "<w:t>a</w:t><w:tab/><w:t>b</w:t><w:br/><w:t>c</w:t></w:r><w:r><w:rPr><w:i/></w:rPr>"
      "<w:instrText>PAGE</w:instrText><w:delText>old</w:delText><w:t><![CDATA[z]]>&amp;</w:t></"
      "w:r></w:p>"));
  EXPECT_EQ(texts(document), (std::vector<std::string>{"가", "나", "a\tb\nc&"}));
  EXPECT_EQ(lines_to_text(document), "가\n나\na\tb\nc&");
  const DocxParagraph& third = document.paragraphs[2];
  EXPECT_EQ(third.ppr_xml, "<w:pPr><w:jc w:val=\"left\"/><w:sectPr/></w:pPr>");
  // Run formatting comes from the first run; the italic of the second one is not recorded.
  EXPECT_EQ(third.rpr_xml, "<w:rPr><w:b/></w:rPr>");
  EXPECT_FALSE(third.complex);
  // start is the offset of the opening tag and end lies one past the closing tag, so end - start
  // is the length of the whole element. The edits count on these being byte offsets into xml.
  EXPECT_EQ(document.xml.substr(third.start, 5), "<w:p>");
  EXPECT_EQ(document.xml.substr(third.end - 6, 6), "</w:p>");
  EXPECT_EQ(document.xml.substr(document.append_at, 9), "<w:sectPr");
}

// One of these elements anywhere in a paragraph makes it complex, even when the element is empty,
// so the mark depends on the structure and not on there being text. Replacing text leaves such
// paragraphs alone.
TEST(DocxReadTest, ComplexStructures) {
  for (const char* inner :
       {"<w:hyperlink><w:r><w:t>x</w:t></w:r></w:hyperlink>",
        "<w:ins><w:r><w:t>x</w:t></w:r></w:ins>", "<w:r><w:drawing/></w:r>",
        "<w:r><w:fldChar/></w:r>", "<w:r><w:instrText/></w:r>",
        "<w:sdt><w:r><w:t>x</w:t></w:r></w:sdt>", "<w:fldSimple><w:r/></w:fldSimple>",
        "<w:r><w:txbxContent><w:p><w:r><w:t>x</w:t></w:r></w:p></w:txbxContent></w:r>",
        "<mc:AlternateContent/><mc:AlternateContent></mc:AlternateContent>",
        "<w:r><w:footnoteReference w:id=\"2\"/></w:r>",
        "<w:r><w:endnoteReference w:id=\"1\"/></w:r>", "<w:r><w:sym w:char=\"F04A\"/></w:r>",
        "<w:r><w:ruby><w:rt/></w:ruby></w:r>", "<m:oMath><m:r/></m:oMath>",
        "<m:oMathPara><m:oMath/></m:oMathPara>"}) {
    SCOPED_TRACE(inner);
    const DocxDocument document =
        read_or_die(docx_package(std::string("<w:p>") + inner + "</w:p>"));
    // Holds for the text box entry too: its inner w:p belongs to the outer paragraph and gets no
    // entry of its own.
    ASSERT_EQ(document.paragraphs.size(), 1u);
    EXPECT_TRUE(document.paragraphs[0].complex);
  }
}

TEST(DocxReadTest, AlternateContentReadsItsFirstBranchOnly) {
  // Writer keeps a text box twice: as a drawing shape and as a VML fallback.
  const std::string made = testing::read_file_bytes(std::filesystem::path(MIREUDAM_FIXTURES) /
                                                    "office/peer_made/libreoffice_text_box.docx");
  const DocxDocument written = read_or_die(made);
  // The text of the box appears once and is joined to the outer paragraph without a separator: "상자
  // 밖의 글" followed by "글상자 안의 글".
  EXPECT_EQ(texts(written),
            (std::vector<std::string>{"첫 문단", "상자 밖의 글글상자 안의 글", "끝 문단"}));
  EXPECT_TRUE(written.paragraphs[1].complex);

  struct Case {
    const char* name;
    std::string body;
    std::vector<std::string> lines;
  };
  const std::string box = "<w:txbxContent><w:p><w:r><w:t>상자</w:t></w:r></w:p></w:txbxContent>";
  // Reading both branches would double the text, "상자상자밖" in the first row. With two choices the
  // first wins whatever it requires. A nested block is resolved by the same rule inside the branch
  // taken, and reading goes on after it: "안", then "쪽". The last row has the block around whole
  // paragraphs, where four w:p elements must give three lines.
  const Case kCases[] = {
      {"choice and fallback",
       "<w:p><w:r><mc:AlternateContent><mc:Choice Requires=\"wps\">" + box +
           "</mc:Choice><mc:Fallback>" + box +
           "</mc:Fallback></mc:AlternateContent><w:t>밖</w:t></w:r></w:p>",
       {"상자밖"}},
      {"two choices", "<w:p><mc:AlternateContent><mc:Choice Requires=\"a\"><w:r><w:t>가</w:t></w:r>"
                      "</mc:Choice><mc:Choice Requires=\"b\"><w:r><w:t>나</w:t></w:r></mc:Choice>"
                      "<mc:Fallback><w:r><w:t>다</w:t></w:r></mc:Fallback>"
                      "</mc:AlternateContent></w:p>",
       {"가"}},
      {"nested in the branch taken",
       "<w:p><mc:AlternateContent><mc:Choice><mc:AlternateContent><mc:Choice><w:r><w:t>안</w:t>"
       "</w:r></mc:Choice><mc:Fallback><w:r><w:t>X</w:t></w:r></mc:Fallback>"
       "</mc:AlternateContent><w:r><w:t>쪽</w:t></w:r></mc:Choice><mc:Fallback><w:r><w:t>Y"
       "</w:t></w:r></mc:Fallback></mc:AlternateContent></w:p>",
       {"안쪽"}},
      {"between paragraphs of the body",
       "<w:p><w:r><w:t>앞</w:t></w:r></w:p><mc:AlternateContent><mc:Choice><w:p><w:r><w:t>가"
       "</w:t></w:r></w:p></mc:Choice><mc:Fallback><w:p><w:r><w:t>가</w:t></w:r></w:p>"
       "</mc:Fallback></mc:AlternateContent><w:p><w:r><w:t>뒤</w:t></w:r></w:p>",
       {"앞", "가", "뒤"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(texts(read_or_die(docx_package(c.body))), c.lines);
  }
}

TEST(DocxReadTest, AppendPosition) {
  // The early section element is a decoy: only the last one carries w:x, so the find below can
  // match nothing but the position right before the end of the body.
  const std::string two_sections =
      "<w:document><w:body><w:sectPr/><w:p><w:r><w:t>a</w:t></w:r></w:p><w:sectPr "
      "w:x=\"1\"/></w:body></w:document>";
  auto parsed = parse_docx_paragraphs(two_sections);
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->append_at, two_sections.find("<w:sectPr w:x"));
  // Without section properties the append position falls back to the body's closing tag.
  const std::string no_section = "<w:document><w:body><w:p/></w:body></w:document>";
  EXPECT_EQ(parse_docx_paragraphs(no_section)->append_at, no_section.find("</w:body>"));
  // A missing body and a run or paragraph left open get the same sentence: with either, there is
  // no dependable position for an edit.
  EXPECT_EQ(parse_docx_paragraphs("<w:document><w:p></w:p></w:document>").error(),
            "워드 문서가 깨졌어요.");
  EXPECT_EQ(parse_docx_paragraphs("<w:body><w:p><w:r></w:r></w:body>").error(),
            "워드 문서가 깨졌어요.");
}

TEST(DocxReadTest, FailureTable) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* sentence;
  };
  // Each row fails at a later stage than a plain open or shows a different reason. A damaged entry
  // sits in a package that does open, so it has its own sentence. "Word/" with a capital is not
  // taken for the main part. In the UTF-8 row the byte-order mark is acceptable and the 0xFF byte
  // is what fails.
  const Case kCases[] = {
      {"not a zip", testing::compound_file(),
       "워드 파일을 열지 못했어요(파일이 깨졌을 수 있어요)."},
      {"damaged entry", testing::damaged_package("word/document.xml"),
       "워드 파일을 읽지 못했어요."},
      {"other case", testing::package({{"Word/document.xml", document_xml("")}}),
       "워드 문서가 아니에요."},
      {"not UTF-8", testing::package({{"word/document.xml", "\xEF\xBB\xBF<w:document>\xFF"}}),
       "워드 파일 안의 글을 읽지 못했어요."},
      {"broken markup", testing::package({{"word/document.xml", "<w:document><w:body"}}),
       "워드 문서가 깨졌어요."},
      {"refused name", testing::package({{"word/document.xml", document_xml("")}, {"QQ/x", ""}}),
       "워드 파일을 열지 못했어요(파일이 깨졌을 수 있어요)."},
  };
  // Takes the package of the last row, so that row has to stay at index 5. "QQ/x" and "../x" are
  // both four bytes long, which keeps the archive's offsets and name lengths right. The loop is
  // needed because a zip holds each name twice, in the local header and in the central directory.
  std::string climbs = kCases[5].bytes;
  for (std::size_t at = climbs.find("QQ/x"); at != std::string::npos;
       at = climbs.find("QQ/x", at)) {
    climbs.replace(at, 4, "../x");
  }
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Uses the patched copy for the row with the climbing name, so the refusal comes from "../x"
    // and not from the harmless placeholder.
    EXPECT_EQ(
        read_docx(std::string_view(c.name) == std::string_view("refused name") ? climbs : c.bytes)
            .error(),
        c.sentence);
  }
  // With a byte-order mark the main part still reads.
  EXPECT_TRUE(
      read_docx(testing::package({{"word/document.xml", "\xEF\xBB\xBF" + document_xml("")}}))
          .has_value());
}

TEST(DocxEditTest, InsertAndAppend) {
  const std::string body =
      "<w:p><w:r><w:t>하나</w:t></w:r></w:p><w:p><w:r><w:t>둘</w:t></w:r></w:p>"
      "<w:p><w:pPr><w:jc w:val=\"center\"/></w:pPr><w:r><w:rPr><w:b/></w:rPr><w:t>셋째 "
      "문단</w:t></w:r></w:p>"
      "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>칸</w:t></w:r></w:p></w:tc></w:tr></w:tbl>"
      "<w:p><w:hyperlink><w:r><w:t>링크</w:t></w:r></w:hyperlink></w:p>";
  DocxDocument document = read_or_die(docx_package(body));
  const DocxDocument before = document;
  // A blank anchor would match every paragraph if it were searched for as it is. Like an anchor
  // that is not found, it gives false, which is no error, and leaves the XML untouched.
  EXPECT_EQ(*docx_insert_after(document, "   ", "x"), false);
  EXPECT_EQ(*docx_insert_after(document, "없는 말", "x"), false);
  EXPECT_EQ(document.xml, before.xml);

  // Taken before the insertion, since the edit changes the paragraph list and the XML the offset
  // refers to.
  const std::uint64_t third_end = document.paragraphs[2].end;
  // The anchor is trimmed and needs to match only part of the text: " 셋째 " finds "셋째 문단". The two
  // lines of new text become two paragraphs, each with a copy of the anchor's paragraph and run
  // formatting.
  ASSERT_EQ(*docx_insert_after(document, " 셋째 ", "새 줄\n둘째 줄"), true);
  const std::string inserted =
      "<w:p><w:pPr><w:jc w:val=\"center\"/></w:pPr><w:r><w:rPr><w:b/></w:rPr><w:t "
      "xml:space=\"preserve\">새 줄</w:t></w:r></w:p><w:p><w:pPr><w:jc w:val=\"center\"/></w:pPr>"
      "<w:r><w:rPr><w:b/></w:rPr><w:t xml:space=\"preserve\">둘째 줄</w:t></w:r></w:p>";
  // Three slices cover the whole new XML: the old bytes up to the anchor's end, the inserted
  // markup, and the old bytes after it. Together they rule out any change elsewhere.
  EXPECT_EQ(document.xml.substr(0, third_end), before.xml.substr(0, third_end));
  EXPECT_EQ(document.xml.substr(third_end, inserted.size()), inserted);
  EXPECT_EQ(document.xml.substr(third_end + inserted.size()), before.xml.substr(third_end));
  EXPECT_EQ(document.xml.substr(third_end + inserted.size(), 7), "<w:tbl>");

  ASSERT_TRUE(
      docx_insert_after(document, "링크", "뒤").has_value());  // a complex anchor is only read
  // Empty text still appends a paragraph. It has no formatting, because the nearest plain
  // paragraph is the one just added after the link, which had none to pass on.
  ASSERT_TRUE(docx_append(document, "").has_value());
  EXPECT_NE(document.xml.find("<w:p><w:r></w:r></w:p><w:sectPr>"), std::string::npos);
  ASSERT_TRUE(docx_append(document, "마지막").has_value());
  EXPECT_EQ(document.paragraphs.back().text, "마지막");
  const auto bytes = docx_to_bytes(document);
  ASSERT_TRUE(bytes.has_value());
  // Compares with the copy made before the first edit, so the whole series of edits must have left
  // the other parts alone.
  expect_other_parts_kept(before, *bytes);
  EXPECT_EQ(testing::well_formed_fault(read_or_die(*bytes).xml), "");
}

// The last paragraph holds a link and is complex, so it is passed over as a model. The new text
// takes the indent and italic of the first paragraph, not the underline from inside the link.
TEST(DocxEditTest, AppendTakesTheLastSimpleParagraphsFormatting) {
  DocxDocument document = read_or_die(docx_package(
      "<w:p><w:pPr><w:ind/></w:pPr><w:r><w:rPr><w:i/></w:rPr><w:t>a</w:t></w:r></w:p>"
      "<w:p><w:hyperlink><w:r><w:rPr><w:u/></w:rPr><w:t>b</w:t></w:r></w:hyperlink></w:p>"));
  ASSERT_TRUE(docx_append(document, "c").has_value());
  EXPECT_EQ(document.paragraphs.back().ppr_xml, "<w:pPr><w:ind/></w:pPr>");
  EXPECT_EQ(document.paragraphs.back().rpr_xml, "<w:rPr><w:i/></w:rPr>");
}

TEST(DocxEditTest, ReplaceText) {
  const std::string body =
      "<w:p><w:pPr><w:jc/></w:pPr><w:r><w:rPr><w:b/></w:rPr><w:t>x</w:t></w:r><w:r><w:t>Ay</w:t></"
      "w:r></w:p>"
      "<w:p><w:hyperlink><w:r><w:t>A 링크</w:t></w:r></w:hyperlink></w:p>"
      "<w:p><w:r><w:t>A</w:t></w:r><w:r><w:footnoteReference w:id=\"2\"/></w:r></w:p>"
      "<w:p><w:r><w:t>그리고 AA</w:t></w:r></w:p>";
  DocxDocument document = read_or_die(docx_package(body));
  const DocxDocument before = document;
  // A blank search text counts as nothing to do, not as a match on spaces.
  EXPECT_EQ(docx_replace_text(document, "  ", "B")->replaced, 0u);
  // The search text is trimmed to "A", and the newline in the replacement splits paragraphs. "xAy"
  // becomes "xB" and "Cy"; "그리고 AA" becomes "그리고 B", "CB" and "C".
  const auto counts = docx_replace_text(document, " A ", "B\nC");
  ASSERT_TRUE(counts.has_value());
  // Paragraphs are counted, not matches: "그리고 AA" has two but adds one. Skipped counts the complex
  // paragraphs that contain the text.
  EXPECT_EQ(counts->replaced, 2u);
  EXPECT_EQ(counts->skipped, 2u);
  EXPECT_EQ(texts(document),
            (std::vector<std::string>{"xB", "Cy", "A 링크", "A", "그리고 B", "CB", "C"}));
  EXPECT_EQ(document.paragraphs[0].ppr_xml, "<w:pPr><w:jc/></w:pPr>");
  // "y" stood in a second run without bold. A rewritten paragraph is reduced to the formatting of
  // its first run, so the piece "Cy" is bold as well.
  EXPECT_EQ(document.paragraphs[1].rpr_xml, "<w:rPr><w:b/></w:rPr>");
  // The complex paragraphs stay byte for byte.
  for (std::size_t i : {1u, 2u}) {
    const DocxParagraph& old = before.paragraphs[i];
    // Paragraph 0 became two, so the untouched ones moved up by one: old 1 and 2 are now 2 and 3.
    // Their offsets moved too, hence each side is cut out by its own start and end.
    const DocxParagraph& now = document.paragraphs[i + 1];
    EXPECT_EQ(document.xml.substr(now.start, now.end - now.start),
              before.xml.substr(old.start, old.end - old.start));
  }

  DocxDocument month = read_or_die(docx_package("<w:p><w:r><w:t>10월</w:t></w:r></w:p>"));
  // The replacement contains the search text. The result must not be searched again, or "10월 5일"
  // would keep growing.
  EXPECT_EQ(docx_replace_text(month, "10월", "10월 5일")->replaced, 1u);
  EXPECT_EQ(lines_to_text(month), "10월 5일");
}

}  // namespace
}  // namespace mireudam::office
