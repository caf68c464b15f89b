/*
 * Builds a PDF as one string: fixed objects first, then two streams made from the text, then a
 * table of the byte offsets noted on the way. One helper turns text into UTF-16 units for both
 * streams, so the codes drawn on the page and those in the ToUnicode map agree. Objects refer to
 * each other by number, and a number is just the position in the list, so the order of the bodies
 * must not change.
 */
#include "trial/notice_pdf.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

#include "text/utf8.h"

namespace mireudam::trial {
namespace {

// The four bytes above 0x7F mark the file as binary for programs that might otherwise handle it as
// text.
constexpr std::string_view kHeader = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";

// Entry i becomes object i + 1; objects 7 and 8, referred to here, are appended by
// write_notice_pdf. Widths are in thousandths of the font size: codes 32 to 126 take 500 and
// others 1000, so at 11 points a Latin letter advances 5.5 and a Hangul syllable 11.
constexpr std::array<std::string_view, 6> kFixedBodies{
    "<< /Type /Catalog /Pages 2 0 R >>",
    "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 4 0 R >> >> "
    "/Contents 8 0 R >>",
    "<< /Type /Font /Subtype /Type0 /BaseFont /MalgunGothic /Encoding /Identity-H "
    "/DescendantFonts [5 0 R] /ToUnicode 7 0 R >>",
    "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /MalgunGothic /CIDSystemInfo << /Registry "
    "(Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor 6 0 R /DW 1000 /W [32 126 500] "
    "/CIDToGIDMap /Identity >>",
    "<< /Type /FontDescriptor /FontName /MalgunGothic /Flags 32 /FontBBox [0 -200 1000 900] "
    "/ItalicAngle 0 /Ascent 900 /Descent -200 /CapHeight 700 /StemV 80 >>",
};

constexpr std::string_view kMapHead =
    "/CIDInit /ProcSet findresource begin\n"
    "12 dict begin\n"
    "begincmap\n"
    "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
    "/CMapName /Adobe-Identity-UCS def\n"
    "/CMapType 2 def\n"
    "1 begincodespacerange\n"
    "<0000> <FFFF>\n"
    "endcodespacerange\n";
constexpr std::string_view kMapTail =
    "endcmap\n"
    "CMapName currentdict /CMap defineresource pop\n"
    "end\n"
    "end\n";
// The CMap format allows at most 100 entries in a bfchar block; 250 codes give blocks of 100, 100
// and 50.
constexpr std::size_t kCodesPerBlock = 100;

void append_code_units(std::vector<std::uint16_t>& out, std::string_view text) {
  for (char32_t c : text::to_code_points(text::to_utf8_lossy(text))) {
    if (c > 0xFFFF) {
      // U+1F600 gives v = 0xF600, then the high half 0xD83D and the low half 0xDE00.
      const char32_t v = c - 0x10000;
      out.push_back(static_cast<std::uint16_t>(0xD800 + (v >> 10)));
      out.push_back(static_cast<std::uint16_t>(0xDC00 + (v & 0x3FF)));
    } else {
      out.push_back(static_cast<std::uint16_t>(c));
    }
  }
}

std::string hex_unit(std::uint16_t unit) { return fmt::format("{:04X}", unit); }

std::string content_data(std::string_view title, const std::vector<std::string>& lines) {
  std::string data = "BT /F1 18 Tf 1 0 0 1 56 770 Tm <" + pdf_hex_utf16(title) + "> Tj ET\n";
  // 18 TL sets the step that T* moves down, so the baselines run 735, 717, 699 and so on.
  data += "BT /F1 11 Tf 18 TL 1 0 0 1 56 735 Tm\n";
  for (const std::string& line : lines) data += "<" + pdf_hex_utf16(line) + "> Tj T*\n";
  data += "ET\n";
  return data;
}

std::string unicode_map_data(std::string_view title, const std::vector<std::string>& lines) {
  std::vector<std::uint16_t> codes;
  append_code_units(codes, title);
  for (const std::string& line : lines) append_code_units(codes, line);
  // std::unique drops only neighbouring duplicates, hence the sort; each code is then mapped once.
  std::sort(codes.begin(), codes.end());
  codes.erase(std::unique(codes.begin(), codes.end()), codes.end());

  std::string data(kMapHead);
  for (std::size_t start = 0; start < codes.size(); start += kCodesPerBlock) {
    const std::size_t end = std::min(codes.size(), start + kCodesPerBlock);
    data += fmt::format("{} beginbfchar\n", end - start);
    for (std::size_t i = start; i < end; ++i) {
      const std::string hex = hex_unit(codes[i]);
      data += "<" + hex + "> <" + hex + ">\n";
    }
    data += "endbfchar\n";
  }
  data += kMapTail;
  return data;
}

// Length counts `data` with its final line feed. `data` must end with one, or endstream would not
// start on its own line.
std::string stream_body(const std::string& data) {
  return fmt::format("<< /Length {} >>\nstream\n", data.size()) + data + "endstream";
}

}  // namespace

std::string pdf_hex_utf16(std::string_view text) {
  std::vector<std::uint16_t> units;
  append_code_units(units, text);
  std::string hex;
  hex.reserve(units.size() * 4);
  for (std::uint16_t unit : units) hex += hex_unit(unit);
  return hex;
}

std::string write_notice_pdf(std::string_view title, const std::vector<std::string>& lines) {
  std::vector<std::string> bodies(kFixedBodies.begin(), kFixedBodies.end());
  bodies.push_back(stream_body(unicode_map_data(title, lines)));
  bodies.push_back(stream_body(content_data(title, lines)));

  std::string pdf(kHeader);
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    // Taken before the object is appended, so it points at the object's number; the first is 15,
    // the size of the header.
    offsets.push_back(pdf.size());
    pdf += fmt::format("{} 0 obj\n", i + 1) + bodies[i] + "\nendobj\n";
  }
  const std::size_t xref = pdf.size();
  pdf += fmt::format("xref\n0 {}\n0000000000 65535 f \n", offsets.size() + 1);
  // Ten digits, a space, five digits, a space, n, a space and a line feed make the fixed 20 bytes
  // by which readers locate an entry.
  for (std::size_t offset : offsets) pdf += fmt::format("{:010} 00000 n \n", offset);
  pdf += fmt::format("trailer\n<< /Size {} /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n",
                     offsets.size() + 1, xref);
  return pdf;
}

std::string notice_pdf_text(std::string_view title, const std::vector<std::string>& lines) {
  std::string text = "[1쪽]\n";
  text += title;
  text += "\n";
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += "\n";
    text += lines[i];
  }
  return text;
}

}  // namespace mireudam::trial
