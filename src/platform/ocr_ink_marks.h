// The dark-pixel marks of a page picture: which pixels are darker than the paper around them and
// which of those belong to ruled lines (runs of 48 dark pixels or more along a row or a column).
// The OCR engine reads a copy with the ruled pixels painted over in their paper's shade, and the
// name search measures a page's ink by the dark pixels that are not ruled. Pure; any thread.
#pragma once

#include <cstdint>
#include <vector>

namespace mireudam::platform {

inline constexpr std::uint32_t kInkBlockSide = 8;
inline constexpr std::uint32_t kRuledRunLength = 48;
inline constexpr int kDarkStep = 12;

struct InkMarks {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> gray;        // one byte per pixel, rows from the top
  std::vector<std::uint8_t> background;  // per 8 × 8 block, rows of blocks from the top
  std::vector<std::uint8_t> dark;        // per pixel: 1 when darker than its block's paper
  std::vector<std::uint8_t> ruled;       // per pixel: 1 when on a ruled run of dark pixels

  std::uint32_t blocks_across() const { return (width + kInkBlockSide - 1) / kInkBlockSide; }
  std::uint8_t background_at(std::uint32_t x, std::uint32_t y) const {
    return background[static_cast<std::size_t>(y / kInkBlockSide) * blocks_across() +
                      x / kInkBlockSide];
  }
};

// The marks of an RGB picture (three bytes per pixel, `width` × `height`): gray (77 R + 150 G +
// 29 B) >> 8, smoothed over 3 × 3 with (sum + 4) / 9 and the border pixels repeated, the paper of
// each 8 × 8 block the brightest smoothed value over the block and its neighbours, a pixel dark
// when its paper minus its smoothed value is 12 or more.
InkMarks find_ink_marks(const std::uint8_t* rgb, std::uint32_t width, std::uint32_t height);

// The gray copy with every ruled pixel painted its block's paper shade.
std::vector<std::uint8_t> erase_ruled_pixels(const InkMarks& marks);
// The same, painted into the marks' own gray (left empty), without a second copy.
std::vector<std::uint8_t> erase_ruled_pixels(InkMarks&& marks);

}  // namespace mireudam::platform
