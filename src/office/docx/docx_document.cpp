/*
 * Opens a Word package, finds its main part and scans that part's tokens once to list the
 * paragraphs with their text, formatting and byte ranges. The body scan hands each paragraph to a
 * reader that advances the shared token index to the paragraph's end tag, so both loops move
 * through one sequence. Offsets count bytes in the document's XML text without its byte-order mark
 * and hold only until that text changes. Saving puts the current XML text in place of the main
 * part and passes the other parts on as read.
 */
#include "office/docx/docx_document.h"

#include <array>
#include <optional>

#include "office/office_errors.h"
#include "office/xml/internal/xml_text.h"
#include "office/xml/internal/xml_tokens.h"
#include "text/utf8.h"

namespace mireudam::office {
namespace {

constexpr const char* kBroken = "워드 문서가 깨졌어요.";
constexpr std::string_view kMainPart = "word/document.xml";

using Tokens = std::vector<XmlToken>;

// Start tags that make a paragraph complex: a rewrite would lose what they hold (fields,
// drawings, hyperlinks, tracked changes, text boxes, notes' reference marks, symbols, ruby and
// equations).
constexpr std::array<std::string_view, 18> kComplexStarts = {"sdt",
                                                             "ins",
                                                             "del",
                                                             "pict",
                                                             "object",
                                                             "drawing",
                                                             "smartTag",
                                                             "fldSimple",
                                                             "hyperlink",
                                                             "customXml",
                                                             "txbxContent",
                                                             "AlternateContent",
                                                             "footnoteReference",
                                                             "endnoteReference",
                                                             "sym",
                                                             "ruby",
                                                             "oMath",
                                                             "oMathPara"};
// An element written as a single self-closing tag arrives as one Empty token and is checked
// against this list alone, so a name that can occur in both forms must stand in both lists.
constexpr std::array<std::string_view, 10> kComplexEmpties = {
    "object",           "fldChar", "drawing", "instrText", "footnoteReference",
    "endnoteReference", "sym",     "ruby",    "oMath",     "oMathPara"};

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& names, std::string_view name) {
  for (std::string_view item : names) {
    if (item == name) return true;
  }
  return false;
}

// For a text token, name holds the character data itself.
bool is_white_space_text(const XmlToken& token) {
  return token.kind == XmlTokenKind::Text && text::trim_white_space(token.name).empty();
}

// The first token after `at` that is not white-space-only text, or tokens.size().
std::size_t next_significant_token(const Tokens& tokens, std::size_t at) {
  for (++at; at < tokens.size(); ++at) {
    if (!is_white_space_text(tokens[at])) return at;
  }
  return tokens.size();
}

// The end tag closing the start tag at `at` (same local name, nesting counted), or none.
std::optional<std::size_t> matching_end_token(const Tokens& tokens, std::size_t at) {
  const std::string_view name = local_name(tokens[at].name);
  // For a paragraph holding another paragraph the count goes 1, 2, 1, 0, and the index returned is
  // that of the outer end tag.
  int open = 1;
  for (std::size_t i = at + 1; i < tokens.size(); ++i) {
    // A text token whose content equals the name also gets past this test, but only Start and End
    // tokens change the count.
    if (local_name(tokens[i].name) != name) continue;
    if (tokens[i].kind == XmlTokenKind::Start) ++open;
    if (tokens[i].kind == XmlTokenKind::End && --open == 0) return i;
  }
  return std::nullopt;
}

// The element from the start tag at `at` through its matching end tag (the start tag alone
// without one).
std::string element_text(std::string_view xml, const Tokens& tokens, std::size_t at) {
  const auto end = matching_end_token(tokens, at);
  // The end offset lies just past the tag, so the copied range includes the end tag.
  const std::uint64_t stop = end ? tokens[*end].end : tokens[at].end;
  return std::string(xml.substr(tokens[at].start, stop - tokens[at].start));
}

// Alternate content holds one thing in several forms (a text box as a drawing shape and again
// as a VML shape): only the first branch is read, every later one is passed over whole.
class AlternateBranches {
 public:
  // True when the start tag at `at` opens a branch after the first of its alternate content;
  // keeps count of the alternate contents opened and closed.
  bool passes_over(const Tokens& tokens, std::size_t at) {
    // Must see the tokens in order, end tags included, or the stack of open alternate contents
    // goes wrong. After true the caller must skip the whole element, so nothing nested in a later
    // branch reaches the stack.
    const XmlToken& token = tokens[at];
    const std::string_view name = local_name(token.name);
    if (name == "AlternateContent") {
      if (token.kind == XmlTokenKind::Start) branch_taken_.push_back(false);
      if (token.kind == XmlTokenKind::End && !branch_taken_.empty()) branch_taken_.pop_back();
      return false;
    }
    // A Choice or Fallback outside any alternate content is read like an ordinary element.
    if (token.kind != XmlTokenKind::Start || (name != "Choice" && name != "Fallback") ||
        branch_taken_.empty()) {
      return false;
    }
    // With a Choice followed by a Fallback, the Choice sets the flag and is read; the Fallback
    // finds it set and is passed over.
    if (!branch_taken_.back()) {
      branch_taken_.back() = true;
      return false;
    }
    return true;
  }

 private:
  std::vector<bool> branch_taken_;  // per open alternate content: a branch was read
};

// Moves `at` from a start tag to its matching end tag; false when it has none.
bool skip_element(const Tokens& tokens, std::size_t& at) {
  // On failure the index stays where it was. On success it rests on the end tag, and the caller's
  // loop increment steps past it.
  const auto end = matching_end_token(tokens, at);
  if (!end) return false;
  at = *end;
  return true;
}

// Reads the paragraph whose start tag is tokens[at]; `at` moves to its end tag.
Result<DocxParagraph> read_paragraph(std::string_view xml, const Tokens& tokens, std::size_t& at) {
  DocxParagraph paragraph;
  paragraph.start = tokens[at].start;
  // Counts open paragraphs, since a text box can hold paragraphs of its own. Their text joins the
  // outer paragraph's text, and only the outer end tag finishes the reading.
  int depth = 1;
  bool in_text = false;
  bool first_run = true;
  // A separate tracker is enough: an alternate content opened inside the paragraph also closes
  // inside it, so the body scan's tracker need not see these tokens.
  AlternateBranches branches;
  for (++at; at < tokens.size(); ++at) {
    if (branches.passes_over(tokens, at)) {
      paragraph.complex = true;
      if (!skip_element(tokens, at)) return fail(kBroken);
      continue;
    }
    const XmlToken& token = tokens[at];
    const std::string_view name = local_name(token.name);
    switch (token.kind) {
      case XmlTokenKind::Text:
        // Only text inside a t element counts, which leaves out the white space between tags.
        // Entities are decoded here, so an edit that writes the text back must escape it again.
        if (in_text) paragraph.text += unescape_xml(token.name);
        break;
      case XmlTokenKind::Start:
        if (name == "t") {
          in_text = true;
        } else if (name == "r" && first_run) {
          // Cleared whether or not the run has properties: if the first run has none, the
          // formatting stays empty and is not taken from a later run.
          first_run = false;
          // The properties count only as the run's first child, with white space before them
          // allowed.
          const std::size_t next = next_significant_token(tokens, at);
          if (next < tokens.size() && tokens[next].kind == XmlTokenKind::Start &&
              local_name(tokens[next].name) == "rPr") {
            paragraph.rpr_xml = element_text(xml, tokens, next);
          }
        } else if (name == "p") {
          ++depth;
          paragraph.complex = true;
        } else if (name == "pPr") {
          // The depth test keeps out the properties of a nested paragraph. The empty test keeps
          // the first element, because a tracked format change can hold an older pPr inside the
          // current one.
          if (depth == 1 && paragraph.ppr_xml.empty())
            paragraph.ppr_xml = element_text(xml, tokens, at);
        } else if (listed(kComplexStarts, name)) {
          paragraph.complex = true;
        }
        break;
      case XmlTokenKind::Empty:
        // A break becomes a line feed, so the text of a single paragraph can span several lines.
        if (name == "br" || name == "cr") {
          paragraph.text += '\n';
        } else if (name == "tab") {
          paragraph.text += '\t';
        } else if (listed(kComplexEmpties, name)) {
          paragraph.complex = true;
        }
        break;
      case XmlTokenKind::End:
        if (name == "t") in_text = false;
        if (name == "p" && --depth == 0) {
          paragraph.end = token.end;
          return paragraph;
        }
        break;
      case XmlTokenKind::Skip:
        break;
    }
  }
  // The tokens ran out before the paragraph's end tag.
  return fail(kBroken);
}

constexpr PackageSentences kPackageSentences = {
    "워드 파일을 열지 못했어요(파일이 깨졌을 수 있어요).", "워드 파일을 읽지 못했어요."};

}  // namespace

Result<DocxParagraphs> parse_docx_paragraphs(std::string_view xml) {
  const auto tokens = xml_tokens(xml);
  if (!tokens) return fail(kBroken);
  DocxParagraphs result;
  std::optional<std::uint64_t> append_at;
  bool in_body = false;
  AlternateBranches branches;
  for (std::size_t at = 0; at < tokens->size(); ++at) {
    // Paragraphs in a later branch get no entry in the list, so edits neither find nor rewrite
    // them.
    if (branches.passes_over(*tokens, at)) {
      if (!skip_element(*tokens, at)) return fail(kBroken);
      continue;
    }
    const XmlToken& token = (*tokens)[at];
    const std::string_view name = local_name(token.name);
    if (token.kind == XmlTokenKind::Start && name == "body") {
      in_body = true;
    } else if (in_body && name == "sectPr" &&
               (token.kind == XmlTokenKind::Start || token.kind == XmlTokenKind::Empty)) {
      // A section element inside a paragraph's properties never arrives here, because
      // read_paragraph has already moved past it. New paragraphs go in front of the body's own
      // section element, which has to stay last.
      if (result.paragraphs.empty() || result.paragraphs.back().end <= token.start) {
        append_at = token.start;
      }
    } else if (token.kind == XmlTokenKind::End && name == "body") {
      // Without a section element, new paragraphs go directly before the body's end tag.
      if (!append_at) append_at = token.start;
    } else if (token.kind == XmlTokenKind::Start && name == "p") {
      // Paragraphs inside table cells are listed too, in document order. The call leaves the index
      // on the paragraph's end tag, so the loop goes on behind it.
      auto paragraph = read_paragraph(xml, *tokens, at);
      if (!paragraph) return fail(std::move(paragraph).error());
      result.paragraphs.push_back(std::move(*paragraph));
    }
  }
  // A body written as one self-closing tag also ends here, as it offers no place to insert.
  if (!append_at) return fail(kBroken);
  result.append_at = *append_at;
  return result;
}

Result<DocxDocument> read_docx(std::string_view bytes) {
  auto parts = read_package(bytes);
  if (!parts) return fail(package_sentence(parts.error(), kPackageSentences));
  DocxDocument document;
  document.parts = std::move(*parts);
  const PackagePart* main = nullptr;
  for (const PackagePart& part : document.parts) {
    if (part.name == kMainPart) {
      main = &part;
      break;
    }
  }
  if (main == nullptr) return fail("워드 문서가 아니에요.");
  // The mark is removed before parsing so that offsets match the stored XML text; a later save
  // writes the part without it.
  const std::string_view text = text::strip_utf8_bom(main->bytes);
  if (!text::is_valid_utf8(text)) return fail("워드 파일 안의 글을 읽지 못했어요.");
  // The document keeps its own copy, because edits change this text while the part's bytes stay as
  // read.
  document.xml = std::string(text);
  auto paragraphs = parse_docx_paragraphs(document.xml);
  if (!paragraphs) return fail(std::move(paragraphs).error());
  document.paragraphs = std::move(paragraphs->paragraphs);
  document.append_at = paragraphs->append_at;
  return document;
}

std::string lines_to_text(const DocxDocument& document) {
  std::string text;
  for (std::size_t i = 0; i < document.paragraphs.size(); ++i) {
    // Breaks inside a paragraph are line feeds as well, so the lines of the result do not map one
    // to one to paragraphs.
    if (i > 0) text += '\n';
    text += document.paragraphs[i].text;
  }
  return text;
}

Result<std::string> docx_to_bytes(const DocxDocument& document) {
  std::vector<PackageEntry> entries(document.parts.size());
  for (std::size_t i = 0; i < document.parts.size(); ++i) {
    const PackagePart& part = document.parts[i];
    entries[i].name = part.name;
    // After an edit the main part's own bytes are out of date, so the XML text takes their place.
    // Entries keep the order of the parts.
    entries[i].bytes = part.name == kMainPart ? std::string_view(document.xml) : part.bytes;
  }
  return write_package_entries(entries, {});
}

}  // namespace mireudam::office
