// Draws the built-in font of the label stamps and writes it as src/scan/stamp/stamp_glyphs.cpp:
// the syllables 학 and 생, the digits 0 to 9 and "?", each a 1-bit bitmap 77 rows high. Every
// glyph is drawn large from Debian's Noto Sans CJK KR Bold (fonts-noto-cjk), its ink box is
// found and area-sampled onto the place the stamp font gives it in its cell:
//   학  59 wide, ink rows 7 to 65, columns 3 to 56     생  59 wide, rows 8 to 65, columns 3 to 52
//   0-9 38 wide, all digits on one scale: their common ink rows onto 13 to 61, the widest digit's
//       ink onto columns 1 to 34, each digit centred there
//   ?   33 wide, rows 12 to 61, columns 3 to 28
// A cell pixel is ink when at least half of it is covered. Bits are packed row after row, eight
// to a byte, most significant bit first, written as lower-case hexadecimal; the bits after the
// last pixel are 0. The tool checks every glyph's ink extents and refuses to write a table that
// misses them. The table is committed, so a build never needs the font. Run through
// scripts/stamp-glyphs.sh with the output file as its argument.
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr const char* kFont = "Noto Sans CJK KR";
constexpr int kDrawSize = 480;  // pixels per em of the large drawing
constexpr int kCanvas = 900;
constexpr int kRows = 77;
constexpr int kSamples = 8;  // per side of a cell pixel

// The drawn character: its alpha (0 to 255) on a square canvas, and the box of its ink.
struct Drawing {
  std::vector<std::uint8_t> alpha;
  int left = kCanvas, top = kCanvas, right = 0, bottom = 0;  // right and bottom excluded
};

Drawing draw(const std::string& text) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, kCanvas, kCanvas);
  cairo_t* cr = cairo_create(surface);
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* font = pango_font_description_new();
  pango_font_description_set_family(font, kFont);
  pango_font_description_set_absolute_size(font, kDrawSize * PANGO_SCALE);
  pango_font_description_set_weight(font, PANGO_WEIGHT_BOLD);
  pango_layout_set_font_description(layout, font);
  pango_layout_set_text(layout, text.c_str(), -1);
  cairo_set_source_rgba(cr, 0, 0, 0, 1);
  cairo_move_to(cr, 100, 40);
  pango_cairo_show_layout(cr, layout);
  cairo_surface_flush(surface);

  Drawing out;
  out.alpha.resize(static_cast<std::size_t>(kCanvas) * kCanvas);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < kCanvas; ++y) {
    for (int x = 0; x < kCanvas; ++x) {
      const std::uint8_t a = data[y * stride + x];
      out.alpha[static_cast<std::size_t>(y) * kCanvas + x] = a;
      if (a >= 128) {
        out.left = std::min(out.left, x);
        out.top = std::min(out.top, y);
        out.right = std::max(out.right, x + 1);
        out.bottom = std::max(out.bottom, y + 1);
      }
    }
  }
  pango_font_description_free(font);
  g_object_unref(layout);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  return out;
}

// Where a drawing's ink box [from0, from1) lands in the cell: [to0, to1), per axis.
struct Axis {
  double from0, from1, to0, to1;
  double source(double cell) const {
    return from0 + (cell - to0) * (from1 - from0) / (to1 - to0);
  }
};

struct Glyph {
  std::uint32_t ch;
  const char* name;
  int width;
  std::vector<bool> ink;  // width × kRows, row after row
};

Glyph sample(std::uint32_t ch, const char* name, int width, const Drawing& drawing, Axis x,
             Axis y) {
  Glyph glyph{ch, name, width, std::vector<bool>(static_cast<std::size_t>(width) * kRows)};
  for (int row = 0; row < kRows; ++row) {
    for (int column = 0; column < width; ++column) {
      double sum = 0;
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          const int px = static_cast<int>(x.source(column + (sx + 0.5) / kSamples));
          const int py = static_cast<int>(y.source(row + (sy + 0.5) / kSamples));
          if (px < 0 || py < 0 || px >= kCanvas || py >= kCanvas) continue;
          sum += drawing.alpha[static_cast<std::size_t>(py) * kCanvas + px] / 255.0;
        }
      }
      glyph.ink[static_cast<std::size_t>(row) * width + column] =
          sum / (kSamples * kSamples) >= 0.5;
    }
  }
  return glyph;
}

struct Extent {
  int top = kRows, bottom = -1, left = 1 << 20, right = -1;  // inclusive
};

Extent extent(const Glyph& glyph) {
  Extent e;
  for (int row = 0; row < kRows; ++row) {
    for (int column = 0; column < glyph.width; ++column) {
      if (!glyph.ink[static_cast<std::size_t>(row) * glyph.width + column]) continue;
      e.top = std::min(e.top, row);
      e.bottom = std::max(e.bottom, row);
      e.left = std::min(e.left, column);
      e.right = std::max(e.right, column);
    }
  }
  return e;
}

std::string hex_bits(const Glyph& glyph) {
  static const char* kDigits = "0123456789abcdef";
  std::string out;
  const std::size_t bits = glyph.ink.size();
  for (std::size_t at = 0; at < bits; at += 8) {
    unsigned byte = 0;
    for (std::size_t b = 0; b < 8; ++b) {
      byte <<= 1;
      if (at + b < bits && glyph.ink[at + b]) byte |= 1;
    }
    out += kDigits[byte >> 4];
    out += kDigits[byte & 15];
  }
  return out;
}

bool check(const Glyph& glyph, bool exact, int top0, int top1, int bottom0, int bottom1, int left,
           int right) {
  const Extent e = extent(glyph);
  const bool ok = exact ? (e.top == top0 && e.bottom == bottom1 && e.left == left &&
                           e.right == right)
                        : (e.top >= top0 && e.top <= top1 && e.bottom >= bottom0 &&
                           e.bottom <= bottom1 && e.left >= left && e.right <= right);
  if (!ok) {
    std::fprintf(stderr, "%s: ink rows %d to %d, columns %d to %d\n", glyph.name, e.top, e.bottom,
                 e.left, e.right);
  }
  return ok;
}

std::string table(const std::vector<Glyph>& glyphs) {
  std::string out =
      "// The built-in font of the label stamps, drawn by tools/stamp_glyphs/stamp_glyphs.cpp\n"
      "// (scripts/stamp-glyphs.sh) from Noto Sans CJK KR Bold. Generated: do not edit.\n"
      "#include \"scan/stamp/stamp_glyphs.h\"\n\n"
      "namespace mireudam::scan {\n\n"
      "const std::array<StampGlyph, 13> STAMP_GLYPHS = {{\n";
  for (const Glyph& glyph : glyphs) {
    const std::string bits = hex_bits(glyph);
    out += "    {// " + std::string(glyph.name) + "\n";
    for (std::size_t at = 0; at < bits.size(); at += 76) {
      out += "     \"" + bits.substr(at, 76) + "\"\n";
    }
    char tail[96];
    std::snprintf(tail, sizeof tail, "     , %d, %d, 0x%04X},\n", glyph.width, kRows, glyph.ch);
    out += tail;
  }
  out += "}};\n\n}  // namespace mireudam::scan\n";
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <stamp_glyphs.cpp>\n", argv[0]);
    return 2;
  }
  std::vector<Glyph> glyphs;
  bool ok = true;

  const Drawing hak = draw("학");
  glyphs.push_back(sample(0xD559, "학", 59, hak, {double(hak.left), double(hak.right), 3, 57},
                          {double(hak.top), double(hak.bottom), 7, 66}));
  ok = check(glyphs.back(), true, 7, 7, 65, 65, 3, 56) && ok;
  const Drawing saeng = draw("생");
  glyphs.push_back(sample(0xC0DD, "생", 59, saeng,
                          {double(saeng.left), double(saeng.right), 3, 53},
                          {double(saeng.top), double(saeng.bottom), 8, 66}));
  ok = check(glyphs.back(), true, 8, 8, 65, 65, 3, 52) && ok;

  // The digits share one scale and one line.
  std::vector<Drawing> digits;
  int top = kCanvas, bottom = 0, widest = 0;
  for (char d = '0'; d <= '9'; ++d) {
    digits.push_back(draw(std::string(1, d)));
    top = std::min(top, digits.back().top);
    bottom = std::max(bottom, digits.back().bottom);
    widest = std::max(widest, digits.back().right - digits.back().left);
  }
  const double scale = 34.0 / widest;
  static const char* kDigitNames[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
  for (int d = 0; d < 10; ++d) {
    const Drawing& drawing = digits[d];
    const double width = (drawing.right - drawing.left) * scale;
    glyphs.push_back(sample(0x30 + d, kDigitNames[d], 38, drawing,
                            {double(drawing.left), double(drawing.right), 18 - width / 2,
                             18 + width / 2},
                            {double(top), double(bottom), 13, 62}));
    ok = check(glyphs.back(), false, 13, 14, 60, 61, 1, 34) && ok;
  }

  const Drawing question = draw("?");
  glyphs.push_back(sample('?', "?", 33, question,
                          {double(question.left), double(question.right), 3, 29},
                          {double(question.top), double(question.bottom), 12, 62}));
  ok = check(glyphs.back(), true, 12, 12, 61, 61, 3, 28) && ok;

  if (!ok) {
    std::fprintf(stderr, "the glyphs miss their ink extents; nothing written\n");
    return 1;
  }
  std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
  file << table(glyphs);
  if (!file.flush()) {
    std::fprintf(stderr, "%s: cannot be written\n", argv[1]);
    return 1;
  }
  return 0;
}
