/*
 * Turns each line of the text into one paragraph of XML, sets the paragraphs between a fixed head
 * and a closing section element, and packs the result with the two parts that let a reader find
 * it. The main part's path stands in the content types, in the relationship and in the entry list,
 * so a change to one needs the others changed too. Text is escaped on both the heading and the
 * plain path.
 */
#include "office/docx/docx_build.h"

#include "office/docx/docx_edits.h"
#include "office/internal/office_text.h"
#include "office/package/internal/zip_package.h"
#include "office/xml/internal/xml_text.h"
#include "text/utf8.h"

namespace mireudam::office {
namespace {

constexpr const char* kDeclaration =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>";
constexpr const char* kWordNs = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";

std::string content_types() {
  return std::string(kDeclaration) +
         "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
         "<Default Extension=\"rels\" "
         "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
         "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
         "<Override PartName=\"/word/document.xml\" ContentType=\"application/"
         "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>";
}

std::string package_relationships() {
  return std::string(kDeclaration) +
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
         "relationships/officeDocument\" Target=\"word/document.xml\"/></Relationships>";
}

// Drops every leading # of a heading, so "# Plan" and "## Plan" give the same paragraph. An empty
// line still yields a paragraph, holding a run without text.
std::string line_xml(std::string_view line) {
  line = trim_end(line);
  std::string_view content = text::trim_white_space(line);
  if (content.empty() || content[0] != '#') return "<w:p>" + docx_run_xml("", line) + "</w:p>";
  while (!content.empty() && content[0] == '#') content.remove_prefix(1);
  // The size counts half points, so 28 is 14 points.
  return "<w:p><w:r><w:rPr><w:b/><w:sz w:val=\"28\"/></w:rPr><w:t xml:space=\"preserve\">" +
         escape_xml_text(text::trim_white_space(content)) + "</w:t></w:r></w:p>";
}

}  // namespace

Result<std::string> build_simple_docx(std::string_view text) {
  std::string body;
  for (const std::string& line : docx_lines(text)) body += line_xml(line);
  // Page measures are twentieths of a point: 11906 by 16838 is 210 by 297 mm. The section element
  // must be the last child of the body.
  const std::string document =
      std::string(kDeclaration) + "<w:document xmlns:w=\"" + kWordNs + "\"><w:body>" + body +
      "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/><w:pgMar w:top=\"1701\" w:right=\"1440\" "
      "w:bottom=\"1440\" w:left=\"1440\" w:header=\"851\" w:footer=\"992\" "
      "w:gutter=\"0\"/></w:sectPr></w:body></w:document>";
  return write_zip_package({{"[Content_Types].xml", content_types()},
                            {"_rels/.rels", package_relationships()},
                            {"word/document.xml", document}});
}

}  // namespace mireudam::office
