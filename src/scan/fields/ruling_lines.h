// The printed ruling lines of a form page (table rules, box frames, underlines), found on a
// half-size gray copy of the page: dark runs along rows and columns that stay thin, joined across
// neighbouring rows so that a slanted rule of a skewed scan stays one line. Every position taken
// or returned is in full-size pixels of the page; a half-size pixel (c, r) stands for (2c, 2r).
// Pure functions; any thread.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "ocr/gray_picture.h"
#include "ocr/picture_codec.h"

namespace mireudam::scan {

// One printed segment. For a horizontal line `from`/`to` are x of its ends (`to` just past the
// right end), the band the rows it occupies and `at_from`/`at_to` its y at each end; for a
// vertical line the same with x and y exchanged.
struct RulingLine {
  float from = 0;
  float to = 0;
  float band_from = 0;
  float band_to = 0;  // exclusive
  float at_from = 0;
  float at_to = 0;

  bool operator==(const RulingLine&) const = default;
};

struct RulingLines {
  std::vector<RulingLine> horizontal;
  std::vector<RulingLine> vertical;
  std::int32_t paper = 0;  // the paper's gray level
};

// Where the line lies at `p` (an x for a horizontal line, a y for a vertical one): the straight
// line through its two ends, not clamped to the segment; `at_from` for a segment shorter than 1.
float line_position_at(const RulingLine& line, float p);

// floor(W / 2) × floor(H / 2), each pixel the mean of four luma values; empty under 2 pixels a side.
ocr::GrayPicture half_gray_image(const ocr::RgbPicture& picture);

// half_gray_image of the picture turned by `turns` quarter turns clockwise, made without a turned
// copy of the picture.
ocr::GrayPicture half_gray_turned(const ocr::RgbPicture& picture, std::uint8_t turns);

// Horizontal lines of at least 60 half-size pixels and vertical ones of at least 28 that meet a
// horizontal line at one of their ends, with the page's paper level. An empty picture gives no
// lines and paper 0.
RulingLines find_ruling_lines(const ocr::GrayPicture& gray);

enum class LineOrientation : std::uint8_t { Horizontal, Vertical };

// A segment in half-size units: positions along the scan lines (`end` exclusive) and the scan
// lines it spans, with the scan line of each end.
struct LineSegment {
  std::int64_t start = 0;
  std::int64_t end = 0;
  std::int64_t first = 0;
  std::int64_t last = 0;
  std::int64_t at_start = 0;
  std::int64_t at_end = 0;

  bool operator==(const LineSegment&) const = default;
};

// Thin runs of set mask pixels (one byte 0/1 per pixel, rows from the top) along the rows or
// the columns, joined over gaps of up to two scan lines, at least `min_length` long.
std::vector<LineSegment> find_line_runs(std::span<const std::uint8_t> mask, std::uint32_t width,
                                        std::uint32_t height, LineOrientation orientation,
                                        std::uint32_t min_length);

}  // namespace mireudam::scan
