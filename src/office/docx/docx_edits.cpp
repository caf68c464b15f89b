/*
 * Edits a document by replacing byte ranges of its XML text with newly built paragraphs that
 * borrow the formatting of an existing one. After each replacement the whole text is parsed again,
 * so the next step works with fresh offsets. Inserting and appending use an empty range and leave
 * existing bytes alone, while replacing text rebuilds the paragraph and therefore passes over
 * complex ones.
 */
#include "office/docx/docx_edits.h"

#include <algorithm>

#include "office/xml/internal/xml_text.h"
#include "text/utf8.h"

namespace mireudam::office {
namespace {

// Replaces [start, end) of the document's text with `xml` and parses the whole text again.
Result<void> replace_range(DocxDocument& document, std::uint64_t start, std::uint64_t end,
                           std::string_view xml) {
  // The change is made on a copy and stored only once it parses, so a failure leaves the document
  // as it was. Success replaces the paragraph list, which ends the life of references into it.
  std::string changed = document.xml;
  changed.replace(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start), xml);
  auto paragraphs = parse_docx_paragraphs(changed);
  if (!paragraphs) return fail(std::move(paragraphs).error());
  document.xml = std::move(changed);
  document.paragraphs = std::move(paragraphs->paragraphs);
  document.append_at = paragraphs->append_at;
  return {};
}

// The search text must not be empty, or the loop would never advance. The search goes on behind
// each match in the source, so inserted text is not searched again: "aaa" with "aa" replaced by
// "b" gives "ba".
std::string replace_all(std::string_view text, std::string_view find, std::string_view with) {
  std::string out;
  std::size_t at = 0;
  for (std::size_t found = text.find(find); found != std::string_view::npos;
       found = text.find(find, at)) {
    out.append(text.substr(at, found - at)).append(with);
    at = found + find.size();
  }
  return out.append(text.substr(at));
}

}  // namespace

// "a", a tab and "b" give a text element, a tab element and a second text element in one run. Line
// feeds are not converted, so callers split the text into lines first.
std::string docx_run_xml(std::string_view rpr_xml, std::string_view text) {
  std::string run = "<w:r>" + std::string(rpr_xml);
  std::size_t at = 0;
  while (true) {
    const std::size_t tab = text.find('\t', at);
    const std::string_view piece =
        text.substr(at, tab == std::string_view::npos ? text.size() - at : tab - at);
    if (!piece.empty()) run += "<w:t xml:space=\"preserve\">" + escape_xml_text(piece) + "</w:t>";
    if (tab == std::string_view::npos) break;
    run += "<w:tab/>";
    at = tab + 1;
  }
  return run + "</w:r>";
}

// Returns at least one line: empty text gives one empty line, and "a" with a line feed gives "a"
// and an empty line. A carriage return is dropped only before a line feed.
std::vector<std::string> docx_lines(std::string_view text) {
  std::vector<std::string> lines(1);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    if (text[i] == '\n') {
      lines.emplace_back();
    } else {
      lines.back() += text[i];
    }
  }
  return lines;
}

std::string docx_paragraphs_xml(std::string_view ppr_xml, std::string_view rpr_xml,
                                std::string_view text) {
  std::string xml;
  for (const std::string& line : docx_lines(text)) {
    xml += "<w:p>" + std::string(ppr_xml) + docx_run_xml(rpr_xml, line) + "</w:p>";
  }
  return xml;
}

Result<bool> docx_insert_after(DocxDocument& document, std::string_view anchor,
                               std::string_view text) {
  anchor = text::trim_white_space(anchor);
  if (anchor.empty()) return false;
  // Only the first paragraph containing the anchor is used. It may be complex, since its own bytes
  // are not touched.
  for (const DocxParagraph& paragraph : document.paragraphs) {
    if (paragraph.text.find(anchor) == std::string::npos) continue;
    // Built before the replacement, which invalidates the paragraph reference; for the same reason
    // the loop is left right after it.
    const std::string xml = docx_paragraphs_xml(paragraph.ppr_xml, paragraph.rpr_xml, text);
    const std::uint64_t at = paragraph.end;
    auto done = replace_range(document, at, at, xml);
    if (!done) return fail(std::move(done).error());
    return true;
  }
  return false;
}

Result<void> docx_append(DocxDocument& document, std::string_view text) {
  std::string ppr;
  std::string rpr;
  // Takes the formatting of the last paragraph that is not complex; without one the new text has
  // no formatting.
  for (auto it = document.paragraphs.rbegin(); it != document.paragraphs.rend(); ++it) {
    if (it->complex) continue;
    ppr = it->ppr_xml;
    rpr = it->rpr_xml;
    break;
  }
  const std::uint64_t at = document.append_at;
  return replace_range(document, at, at, docx_paragraphs_xml(ppr, rpr, text));
}

Result<ReplaceCounts> docx_replace_text(DocxDocument& document, std::string_view find,
                                        std::string_view replacement) {
  find = text::trim_white_space(find);
  ReplaceCounts counts;
  if (find.empty()) return counts;
  std::size_t cursor = 0;
  while (cursor < document.paragraphs.size()) {
    std::size_t at = cursor;
    while (at < document.paragraphs.size() &&
           document.paragraphs[at].text.find(find) == std::string::npos) {
      ++at;
    }
    if (at == document.paragraphs.size()) break;
    const DocxParagraph paragraph = document.paragraphs[at];
    if (paragraph.complex) {
      // Counts paragraphs, not occurrences.
      ++counts.skipped;
      cursor = at + 1;
      continue;
    }
    const std::string changed = replace_all(paragraph.text, find, replacement);
    const std::size_t feed = changed.find('\n');
    // The paragraph comes back as a single run in its first run's formatting, so formatting of
    // later runs is not kept.
    std::string xml = "<w:p>" + paragraph.ppr_xml +
                      docx_run_xml(paragraph.rpr_xml, std::string_view(changed).substr(0, feed)) +
                      "</w:p>";
    std::size_t extra = 0;
    if (feed != std::string::npos) {
      const std::string_view rest = std::string_view(changed).substr(feed + 1);
      xml += docx_paragraphs_xml(paragraph.ppr_xml, paragraph.rpr_xml, rest);
      // If the changed text has lines a, b and c, the rest holds one line feed and this gives 2.
      // The cursor then moves past all three new paragraphs, so a replacement that contains the
      // search text is not replaced again.
      extra = 1 + static_cast<std::size_t>(std::count(rest.begin(), rest.end(), '\n'));
    }
    auto done = replace_range(document, paragraph.start, paragraph.end, xml);
    // Paragraphs replaced earlier in the loop stay changed.
    if (!done) return fail(std::move(done).error());
    ++counts.replaced;
    cursor = at + 1 + extra;
  }
  return counts;
}

}  // namespace mireudam::office
