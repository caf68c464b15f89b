// The sample notice of the trial: a one-page PDF 1.4 file written by hand from a title and a few
// lines of text. Its layout is fixed byte for byte: a 15-byte header, eight objects (catalog,
// page tree, one A4 page, a composite font named MalgunGothic that is not embedded, its CID font
// and descriptor, the ToUnicode map, the content stream), the cross-reference section of 20-byte
// entries and the trailer. Every character code is one UTF-16 code unit of the text (CID and
// glyph number at once), and the ToUnicode map maps each code to itself, so text extraction gives
// the text back exactly. Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace mireudam::trial {

// The PDF bytes. Never fails: lines are neither wrapped nor escaped, and an empty line still
// shows an empty string and moves down one line.
std::string write_notice_pdf(std::string_view title, const std::vector<std::string>& lines);

// The UTF-16 code units of `text` (surrogate halves apart), four upper-case hex digits each.
// Invalid UTF-8 counts as U+FFFD.
std::string pdf_hex_utf16(std::string_view text);

// The text stored beside the file: "[1쪽]", the title and the lines, joined by line feeds with no
// final one.
std::string notice_pdf_text(std::string_view title, const std::vector<std::string>& lines);

}  // namespace mireudam::trial
