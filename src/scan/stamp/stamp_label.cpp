/*
 * Turns a label into glyph bitmaps and draws them as one scaled, centred line inside a box of the
 * picture. stamp_label blackens the clipped box first, so every return after that leaves it plain
 * black; the white field is cleared only once the line is known to be tall enough. draw_glyph only
 * darkens pixels, so it needs that field cleared before it runs. The bitmaps are unpacked once and
 * shared, and the glyph pointers passed around point into that list.
 */
#include "scan/stamp/stamp_label.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "ocr/picture_paint.h"
#include "scan/stamp/stamp_glyphs.h"
#include "text/utf8.h"

namespace mireudam::scan {
namespace {

// A glyph's bitmap as one byte per pixel (1 = ink), row after row.
struct GlyphBitmap {
  const StampGlyph* glyph = nullptr;
  std::vector<std::uint8_t> ink;
};

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The byte of the pair at `index`; a pair that does not read (or is missing) counts as 0.
unsigned byte_at(std::string_view bits, std::size_t index) {
  // Both digits must exist: with 5 characters, index 2 would need position 5 and gives 0.
  if (2 * index + 1 >= bits.size()) return 0;
  const int high = hex_digit(bits[2 * index]);
  const int low = hex_digit(bits[2 * index + 1]);
  if (high < 0 || low < 0) return 0;
  return static_cast<unsigned>(high * 16 + low);
}

// Bits run on across rows without padding, highest bit first: at width 10, row 1 column 3 is pixel
// 13, so byte 1 shifted right by 2.
GlyphBitmap unpack(const StampGlyph& glyph) {
  GlyphBitmap out{&glyph, {}};
  const std::size_t count = static_cast<std::size_t>(glyph.width) * glyph.height;
  out.ink.resize(count);
  for (std::size_t at = 0; at < count; ++at) {
    out.ink[at] = static_cast<std::uint8_t>((byte_at(glyph.bits, at / 8) >> (7 - at % 8)) & 1U);
  }
  return out;
}

// Built on the first call, which the language makes thread-safe, and never changed after, so
// pointers into it stay valid.
const std::vector<GlyphBitmap>& bitmaps() {
  static const std::vector<GlyphBitmap> all = [] {
    std::vector<GlyphBitmap> out;
    for (const StampGlyph& glyph : STAMP_GLYPHS) out.push_back(unpack(glyph));
    return out;
  }();
  return all;
}

const GlyphBitmap* bitmap_of(char32_t c) {
  for (const GlyphBitmap& bitmap : bitmaps()) {
    if (bitmap.glyph->ch == static_cast<std::uint32_t>(c)) return &bitmap;
  }
  return nullptr;
}

// An invalid sequence is stepped over by its length, so the loop relies on that length being at
// least 1.
std::vector<const GlyphBitmap*> label_glyphs(std::string_view label) {
  std::vector<const GlyphBitmap*> out;
  for (std::size_t at = 0; at < label.size();) {
    const text::Utf8Char c = text::decode_utf8_at(label, at);
    at += c.length;
    if (!c.valid) continue;
    if (const GlyphBitmap* bitmap = bitmap_of(c.value)) out.push_back(bitmap);
  }
  return out;
}

// Truncation toward zero to an unsigned pixel index; negative (or not a number) gives 0.
std::uint32_t truncated(float value) {
  // Written as a negation because a comparison with NaN is false.
  if (!(value > 0.0F)) return 0;
  // The constant rounds to 2^32 as a float, so every value that passes fits the cast.
  if (value >= 4294967295.0F) return 4294967295U;
  return static_cast<std::uint32_t>(value);
}

// std::max would hand a NaN first argument through, and it would then slip past the bounds checks.
float not_nan(float value) { return std::isnan(value) ? 0.0F : value; }

void clear_white(ocr::RgbPicture& picture, float left, float top, float right, float bottom) {
  const std::uint32_t x0 = truncated(left);
  const std::uint32_t x1 = std::min(truncated(right), picture.width);
  const std::uint32_t y1 = std::min(truncated(bottom), picture.height);
  // Also keeps the unsigned x1 - x0 below from wrapping around.
  if (x0 >= x1) return;
  for (std::uint32_t y = truncated(top); y < y1; ++y) {
    std::uint8_t* row = picture.pixels.data() + (static_cast<std::size_t>(y) * picture.width + x0) * 3;
    std::fill(row, row + static_cast<std::size_t>(x1 - x0) * 3, std::uint8_t{255});
  }
}

// The share of ink bits among glyph columns [c0, c1) and rows [r0, r1), each cut to the glyph.
float coverage(const GlyphBitmap& bitmap, std::uint64_t c0, std::uint64_t c1, std::uint64_t r0,
               std::uint64_t r1) {
  const StampGlyph& glyph = *bitmap.glyph;
  c1 = std::min<std::uint64_t>(c1, glyph.width);
  r1 = std::min<std::uint64_t>(r1, glyph.height);
  // Rows below a glyph shorter than the line end here as blank; it also prevents a division by
  // zero.
  if (c0 >= c1 || r0 >= r1) return 0.0F;
  std::uint64_t ink = 0;
  for (std::uint64_t r = r0; r < r1; ++r) {
    const std::uint8_t* row = bitmap.ink.data() + r * glyph.width;
    for (std::uint64_t c = c0; c < c1; ++c) ink += row[c];
  }
  return static_cast<float>(ink) / static_cast<float>((c1 - c0) * (r1 - r0));
}

// Maps each target pixel back to the glyph cells it touches, rounded outward: at scale 0.5 pixel 3
// averages columns 6 and 7, at scale 2 it reads column 1. Rows span the whole line height, so
// glyphs share a top edge.
void draw_glyph(ocr::RgbPicture& picture, const GlyphBitmap& bitmap, float pen, float text_top,
                float scale, float line_height) {
  const auto columns = static_cast<std::uint64_t>(
      std::ceil(static_cast<float>(bitmap.glyph->width) * scale));
  const auto rows = static_cast<std::uint64_t>(std::ceil(line_height * scale));
  for (std::uint64_t j = 0; j < rows; ++j) {
    const auto r0 = static_cast<std::uint64_t>(std::floor(static_cast<float>(j) / scale));
    const auto r1 = static_cast<std::uint64_t>(std::ceil(static_cast<float>(j + 1) / scale));
    const std::uint32_t y = truncated(text_top + static_cast<float>(j));
    if (y >= picture.height) continue;
    for (std::uint64_t i = 0; i < columns; ++i) {
      const auto c0 = static_cast<std::uint64_t>(std::floor(static_cast<float>(i) / scale));
      const auto c1 = static_cast<std::uint64_t>(std::ceil(static_cast<float>(i + 1) / scale));
      const float share = coverage(bitmap, c0, c1, r0, r1);
      if (share <= 0.0F) continue;
      const std::uint32_t x = truncated(pen + static_cast<float>(i));
      if (x >= picture.width) continue;
      // A quarter covered gives 0.75 * 255 = 191.25, so grey 191.
      const float level = std::clamp(std::round((1.0F - share) * 255.0F), 0.0F, 255.0F);
      std::uint8_t* pixel = picture.pixels.data() + (static_cast<std::size_t>(y) * picture.width + x) * 3;
      // Keeps the darker value where glyph edges meet; one channel is enough, as the field is
      // white and each write sets all three alike.
      const std::uint8_t value = std::min(pixel[0], static_cast<std::uint8_t>(level));
      pixel[0] = pixel[1] = pixel[2] = value;
    }
  }
}

}  // namespace

void stamp_label(ocr::RgbPicture& picture, const ocr::Box& box, std::string_view label) {
  const float x0 = std::max(not_nan(box.x), 0.0F);
  const float y0 = std::max(not_nan(box.y), 0.0F);
  // Measured from the unclipped x, so a box at -10 with width 50 ends at 40.
  const float x1 = std::min(not_nan(box.x) + not_nan(box.w), static_cast<float>(picture.width));
  const float y1 = std::min(not_nan(box.y) + not_nan(box.h), static_cast<float>(picture.height));
  if (x0 >= x1 || y0 >= y1) return;
  ocr::paint_boxes_black(picture, {ocr::Box{x0, y0, x1 - x0, y1 - y0}});

  // Width of the black frame: 4 for a box 50 high, while 20 high gives 1.6, raised to 2.
  const float margin = std::max(0.08F * (y1 - y0), 2.0F);
  const float left = x0 + margin;
  const float top = y0 + margin;
  const float right = x1 - margin;
  const float bottom = y1 - margin;
  const std::vector<const GlyphBitmap*> glyphs = label_glyphs(label);
  if (glyphs.empty()) return;
  if (bottom - top < 10.0F || right - left < 10.0F) return;

  float line_height = 0.0F;
  for (const GlyphBitmap* glyph : glyphs) {
    line_height = std::max(line_height, static_cast<float>(glyph->glyph->height));
  }
  const float gap = 0.04F * line_height;
  // Starts one gap short because the loop adds a gap per glyph: three of width 20 with gap 1 make
  // 62.
  float line_width = -gap;
  for (const GlyphBitmap* glyph : glyphs) line_width += static_cast<float>(glyph->glyph->width) + gap;
  const float scale = std::min(0.86F * (bottom - top) / line_height,
                               0.94F * (right - left) / line_width);
  if (line_height * scale < 9.0F) return;

  clear_white(picture, left, top, right, bottom);
  const float text_top = top + (bottom - top - line_height * scale) / 2.0F;
  float pen = left + (right - left - line_width * scale) / 2.0F;
  // The pen stays fractional between glyphs, so truncation to pixels does not add up along the
  // line.
  for (const GlyphBitmap* glyph : glyphs) {
    draw_glyph(picture, *glyph, pen, text_top, scale, line_height);
    pen += (static_cast<float>(glyph->glyph->width) + gap) * scale;
  }
}

}  // namespace mireudam::scan
