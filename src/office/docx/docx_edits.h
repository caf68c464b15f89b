// The three edits of an opened Word document, each replacing one byte range of its main part and
// parsing it again, and the runs and paragraphs they write. A failed parse after an edit answers
// "워드 문서가 깨졌어요."; a text that is not found changes nothing and is no failure.
// One task owns the document.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "office/docx/docx_document.h"
#include "util/result.h"

namespace mireudam::office {

// The lines of `text`: CR LF read as LF, split at every LF (an empty text is one empty line, a
// final LF gives a last empty line).
std::vector<std::string> docx_lines(std::string_view text);
// One run: the properties, then the text's pieces between tabs as t elements and "<w:tab/>".
std::string docx_run_xml(std::string_view rpr_xml, std::string_view text);
// One paragraph per line of `text` (CR LF as LF), each with the properties and one run.
std::string docx_paragraphs_xml(std::string_view ppr_xml, std::string_view rpr_xml,
                                std::string_view text);

// Inserts `text` after the first paragraph holding the trimmed `anchor`; false when none does.
Result<bool> docx_insert_after(DocxDocument& document, std::string_view anchor,
                               std::string_view text);
// Appends `text` before the body's section properties, formatted like the last simple paragraph.
Result<void> docx_append(DocxDocument& document, std::string_view text);

struct ReplaceCounts {
  std::size_t replaced = 0;
  std::size_t skipped = 0;  // complex paragraphs that hold the text, left as they are
};
// Replaces every occurrence of the trimmed `find` in the simple paragraphs holding it.
Result<ReplaceCounts> docx_replace_text(DocxDocument& document, std::string_view find,
                                        std::string_view replacement);

}  // namespace mireudam::office
