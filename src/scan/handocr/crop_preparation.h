// A handwriting box's crop made ready for the recogniser: trimmed to its ink (printed rules
// cleared first), fitted onto the model's 640 × 64 canvas, and turned into the encoder's input.
// The trimming also tells the scan code whether a box holds any ink. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <vector>

#include "ocr/gray_picture.h"

namespace mireudam::scan::handocr {

inline constexpr std::uint32_t kCanvasWidth = 640;
inline constexpr std::uint32_t kCanvasHeight = 64;

// Pixel positions in the crop; x1 and y1 exclusive.
struct InkBox {
  std::uint32_t x0 = 0;
  std::uint32_t y0 = 0;
  std::uint32_t x1 = 0;
  std::uint32_t y1 = 0;
};

struct PreparedCrop {
  ocr::GrayPicture picture;  // the ink box's pixels, or the whole crop when no ink was found
  bool ink = false;
  InkBox ink_box;  // meaningful only with ink
};

// The crop trimmed to its ink with a margin. Ink is what lies 45 levels below the crop's 90th
// percentile; runs of ink across half the width (rows) or 60 % of the height (columns) are rules
// and are cleared first. Fewer than 10 ink pixels, or a side of 0: the crop unchanged, no ink.
PreparedCrop prepare_handwriting_crop(const ocr::GrayPicture& crop);

// The trimmed picture scaled to height 64 (bicubic; its width kept in proportion, 1 … 640) at the
// left of a 640 × 64 canvas whose other columns take the picture's mean level, at least 200.
ocr::GrayPicture fit_handwriting_canvas(const ocr::GrayPicture& picture);

enum class ResampleFilter { bicubic, box };

// `picture` resized to width × height: a horizontal pass, then a vertical one, each skipped when
// its size stays, with fixed-point weights of 22 fractional bits.
ocr::GrayPicture resample_gray(const ocr::GrayPicture& picture, std::uint32_t width,
                               std::uint32_t height, ResampleFilter filter);

// The encoder's `pixel_values` of a canvas: (p / 255 − 0.449) / 0.226 as f32, written three times
// (three identical planes of 64 rows of 640 values).
std::vector<float> handwriting_tensor(const ocr::GrayPicture& canvas);

}  // namespace mireudam::scan::handocr
