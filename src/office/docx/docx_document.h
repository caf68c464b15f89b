// A Word document (.docx) opened for reading and small edits: every package part as read, the
// text of "word/document.xml" and its paragraphs with their byte ranges, so that an edit replaces
// one range and every other byte of the part and of the package stays. One task owns a document.
//
// Format: an Office Open XML package whose main part "word/document.xml" holds `p` paragraphs
// (with `pPr` properties and `r` runs of `t` text, `tab`, `br`, `cr`) inside `body`, ending with
// the body's `sectPr`. Elements are matched by local name. Of an `AlternateContent` only the
// first `Choice` or `Fallback` is read (the others hold the same content again).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "office/package/internal/zip_package.h"
#include "util/result.h"

namespace mireudam::office {

struct DocxParagraph {
  std::string text;     // the visible text: t contents, tab as "\t", br and cr as "\n"
  std::string ppr_xml;  // its first pPr element as stored, or ""
  std::string rpr_xml;  // the rPr of its first run as stored, or ""
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  bool complex = false;  // holds a structure a rewrite would destroy: never rewritten
};

struct DocxDocument {
  std::vector<PackagePart> parts;
  std::string xml;  // "word/document.xml" without its byte-order mark; the edits change this
  std::vector<DocxParagraph> paragraphs;
  std::uint64_t append_at = 0;  // the body's sectPr, else its end tag
};

// The document of `bytes`, or "워드 파일을 열지 못했어요(파일이 깨졌을 수 있어요).", "암호가 걸린
// 파일이라 고칠 수 없어요.", "워드 파일을 읽지 못했어요.", "워드 문서가 아니에요.", "워드 파일 안의
// 글을 읽지 못했어요.", "워드 문서가 깨졌어요." or the too-large sentence.
Result<DocxDocument> read_docx(std::string_view bytes);

struct DocxParagraphs {
  std::vector<DocxParagraph> paragraphs;
  std::uint64_t append_at = 0;
};
// The paragraphs of a main document's text; "워드 문서가 깨졌어요." on malformed markup, a
// paragraph left open, or a body with neither sectPr nor end tag.
Result<DocxParagraphs> parse_docx_paragraphs(std::string_view xml);

// The paragraph texts joined with line feeds.
std::string lines_to_text(const DocxDocument& document);

// The package with `xml` as "word/document.xml"; the archive library's text on failure.
Result<std::string> docx_to_bytes(const DocxDocument& document);

}  // namespace mireudam::office
