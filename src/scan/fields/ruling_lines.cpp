/*
 * Produces half-size gray copies of a page and finds its ruling lines on them. find_ruling_lines
 * estimates the paper level, makes a mask of clearly darker pixels and has find_line_runs trace it
 * in both directions, each accepted run going to take_run to extend an open segment or begin a new
 * one. Segments are in half-size pixels and become full-size lines in line_of. Horizontal lines
 * must be complete before vertical ones are filtered, because a vertical line is kept only when an
 * end meets a horizontal one.
 */
#include "scan/fields/ruling_lines.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace mireudam::scan {
namespace {

// In half-size pixels, so lines need 120 full-size pixels across or 56 down.
constexpr std::uint32_t kHorizontalMinimum = 60;
constexpr std::uint32_t kVerticalMinimum = 28;
constexpr float kTouchReach = 12;

std::uint32_t luma(const std::uint8_t* rgb) {
  // The weights add up to 256, so white gives exactly 255 and the result fits a byte.
  return (77u * rgb[0] + 150u * rgb[1] + 29u * rgb[2]) >> 8;
}

// Returns the lowest level that at least 95% of the pixels do not exceed, so a few brighter pixels
// do not set it. Of 1000 pixels, 960 at 240 and 40 at 255 give 240.
std::int32_t paper_level(const ocr::GrayPicture& gray) {
  if (gray.pixels.empty()) return 0;
  std::array<std::uint64_t, 256> counts{};
  for (const std::uint8_t value : gray.pixels) ++counts[value];
  const double needed = 0.95 * static_cast<double>(gray.pixels.size());
  std::uint64_t cumulative = 0;
  for (std::int32_t level = 0; level < 256; ++level) {
    cumulative += counts[static_cast<std::size_t>(level)];
    if (static_cast<double>(cumulative) >= needed) return level;
  }
  return 255;
}

// A 0/1 copy of the mask with its scan lines as rows (transposed for columns), so that a scan
// line and its two neighbours are read in order.
class ScanLines {
 public:
  ScanLines(std::span<const std::uint8_t> mask, std::uint32_t width, std::uint32_t height,
            LineOrientation orientation)
      : lines_(orientation == LineOrientation::Horizontal ? height : width),
        positions_(orientation == LineOrientation::Horizontal ? width : height) {
    data_.resize(std::size_t{width} * height);
    const bool rows = orientation == LineOrientation::Horizontal;
    for (std::size_t y = 0; y < height; ++y) {
      const std::uint8_t* row = mask.data() + y * width;
      for (std::size_t x = 0; x < width; ++x) {
        data_[rows ? y * width + x : x * height + y] = row[x] != 0 ? 1 : 0;
      }
    }
  }

  std::int64_t lines() const { return lines_; }
  std::int64_t positions() const { return positions_; }
  const std::uint8_t* line(std::int64_t g) const {
    return data_.data() + static_cast<std::size_t>(g * positions_);
  }
  // Position p of scan line g is on when g or a neighbouring scan line is set there.
  void on_positions(std::int64_t g, std::vector<std::uint8_t>& on) const {
    // `on` must already hold one entry per position. Including the neighbours keeps a slightly
    // slanted line unbroken where it steps from one scan line to the next.
    const std::uint8_t* own = line(g);
    std::copy(own, own + positions_, on.begin());
    for (const std::int64_t neighbour : {g - 1, g + 1}) {
      if (neighbour < 0 || neighbour >= lines_) continue;
      const std::uint8_t* other = line(neighbour);
      for (std::int64_t p = 0; p < positions_; ++p) on[static_cast<std::size_t>(p)] |= other[p];
    }
  }
  std::int64_t band_ink(std::int64_t g, std::int64_t s, std::int64_t e) const {
    std::int64_t count = 0;
    for (std::int64_t l = std::max<std::int64_t>(g - 1, 0); l <= std::min(g + 1, lines_ - 1);
         ++l) {
      const std::uint8_t* values = line(l);
      for (std::int64_t p = s; p < e; ++p) count += values[p];
    }
    return count;
  }

 private:
  std::int64_t lines_;
  std::int64_t positions_;
  std::vector<std::uint8_t> data_;  // 0/1, scan line after scan line
};

bool absorbs(const LineSegment& segment, std::int64_t g, std::int64_t s, std::int64_t e) {
  // One scan line without a matching run is tolerated: a segment last seen at 10 takes a run at 12
  // but not at 13.
  if (segment.last + 2 < g) return false;
  const double overlap = static_cast<double>(std::min(e, segment.end) - std::max(s, segment.start));
  const double shorter = static_cast<double>(std::min(segment.end - segment.start, e - s));
  // Segment 0–100 and run 60–140 overlap by 40, half of the shorter 80, and join; ranges that lie
  // apart give a negative overlap and do not.
  return overlap >= 0.5 * shorter;
}

void take_run(std::vector<LineSegment>& open, std::int64_t g, std::int64_t s, std::int64_t e) {
  for (LineSegment& segment : open) {
    if (!absorbs(segment, g, s, e)) continue;
    // The scan line is noted wherever an end moves outward, so the two end positions record the
    // line's slant.
    if (s < segment.start) {
      segment.start = s;
      segment.at_start = g;
    }
    if (e > segment.end) {
      segment.end = e;
      segment.at_end = g;
    }
    segment.last = g;
    return;
  }
  open.push_back({s, e, g, g, g, g});
}

RulingLine line_of(const LineSegment& segment) {
  return {static_cast<float>(2 * segment.start),     static_cast<float>(2 * segment.end),
          static_cast<float>(2 * segment.first),     static_cast<float>(2 * segment.last + 2),
          static_cast<float>(2 * segment.at_start + 1), static_cast<float>(2 * segment.at_end + 1)};
}

bool touches_horizontal(const RulingLine& vertical, const LineSegment& segment,
                        const std::vector<RulingLine>& horizontal) {
  const auto centre = static_cast<float>(segment.first + segment.last + 1);
  for (const RulingLine& line : horizontal) {
    if (centre < line.from - kTouchReach || centre > line.to + kTouchReach) continue;
    const float at = line_position_at(line, centre);
    if (std::fabs(at - vertical.from) <= kTouchReach || std::fabs(at - vertical.to) <= kTouchReach) {
      return true;
    }
  }
  return false;
}

}  // namespace

float line_position_at(const RulingLine& line, float p) {
  const float length = line.to - line.from;
  // Avoids dividing by a length near zero, and the negated test catches NaN too. Positions beyond
  // the ends are extrapolated.
  if (!(length >= 1)) return line.at_from;
  // A line from 100 to 300 that goes from 50 to 54 is at 52 for p = 200.
  return line.at_from + (p - line.from) * (line.at_to - line.at_from) / length;
}

ocr::GrayPicture half_gray_image(const ocr::RgbPicture& picture) {
  ocr::GrayPicture out;
  if (picture.width < 2 || picture.height < 2 ||
      picture.pixels.size() < std::size_t{picture.width} * picture.height * 3) {
    return out;
  }
  // With an odd width or height the last column or row is left out.
  out.width = picture.width / 2;
  out.height = picture.height / 2;
  out.pixels.resize(std::size_t{out.width} * out.height);
  const std::size_t stride = std::size_t{picture.width} * 3;
  for (std::uint32_t r = 0; r < out.height; ++r) {
    const std::uint8_t* top = picture.pixels.data() + std::size_t{2 * r} * stride;
    const std::uint8_t* bottom = top + stride;
    for (std::uint32_t c = 0; c < out.width; ++c) {
      const std::size_t left = std::size_t{2 * c} * 3;
      const std::uint32_t sum =
          luma(top + left) + luma(top + left + 3) + luma(bottom + left) + luma(bottom + left + 3);
      out.pixels[std::size_t{r} * out.width + c] = static_cast<std::uint8_t>(sum >> 2);
    }
  }
  return out;
}

ocr::GrayPicture half_gray_turned(const ocr::RgbPicture& picture, std::uint8_t turns) {
  const unsigned k = turns % 4u;
  if (k == 0) return half_gray_image(picture);
  ocr::GrayPicture out;
  const std::uint32_t w = picture.width;
  const std::uint32_t h = picture.height;
  if (picture.pixels.size() < std::size_t{w} * h * 3) return out;
  const std::uint32_t turned_width = k == 2 ? w : h;
  const std::uint32_t turned_height = k == 2 ? h : w;
  if (turned_width < 2 || turned_height < 2) return out;
  std::vector<std::uint8_t> luma_of(std::size_t{w} * h);
  for (std::size_t i = 0; i < luma_of.size(); ++i) {
    luma_of[i] = static_cast<std::uint8_t>(luma(picture.pixels.data() + 3 * i));
  }
  // The page pixel that lands on turned pixel (tx, ty).
  const auto source = [&](std::uint32_t tx, std::uint32_t ty) -> std::uint32_t {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    // Turned pixel (0, 0) comes from the bottom left corner here, which is a quarter turn
    // clockwise; in the last branch it comes from the top right.
    if (k == 1) {
      x = ty;
      y = h - 1 - tx;
    } else if (k == 2) {
      x = w - 1 - tx;
      y = h - 1 - ty;
    } else {
      x = w - 1 - ty;
      y = tx;
    }
    return luma_of[std::size_t{y} * w + x];
  };
  // Halving happens after the turn: with an odd size the dropped edge is the turned page's last
  // column or row, so turning the result of half_gray_image could give a different picture.
  out.width = turned_width / 2;
  out.height = turned_height / 2;
  out.pixels.resize(std::size_t{out.width} * out.height);
  for (std::uint32_t r = 0; r < out.height; ++r) {
    for (std::uint32_t c = 0; c < out.width; ++c) {
      const std::uint32_t sum = source(2 * c, 2 * r) + source(2 * c + 1, 2 * r) +
                                source(2 * c, 2 * r + 1) + source(2 * c + 1, 2 * r + 1);
      out.pixels[std::size_t{r} * out.width + c] = static_cast<std::uint8_t>(sum >> 2);
    }
  }
  return out;
}

std::vector<LineSegment> find_line_runs(std::span<const std::uint8_t> mask, std::uint32_t width,
                                        std::uint32_t height, LineOrientation orientation,
                                        std::uint32_t min_length) {
  std::vector<LineSegment> result;
  if (width == 0 || height == 0 || mask.size() < std::size_t{width} * height) return result;
  const ScanLines view(mask, width, height, orientation);
  std::vector<std::uint8_t> on(static_cast<std::size_t>(view.positions()));
  std::vector<LineSegment> open;
  for (std::int64_t g = 0; g < view.lines(); ++g) {
    view.on_positions(g, on);
    std::int64_t p = 0;
    while (p < view.positions()) {
      if (!on[static_cast<std::size_t>(p)]) {
        ++p;
        continue;
      }
      const std::int64_t s = p;
      while (p < view.positions() && on[static_cast<std::size_t>(p)]) ++p;
      const std::int64_t e = p;
      // Each position can add up to 3 to the band's ink, so a run of 100 passes with at most 240.
      // A one-row line gives 100 and passes; the inside of a dark area gives 300 and fails,
      // leaving only its edges to be found.
      if (e - s >= std::int64_t{min_length} &&
          2.4 * static_cast<double>(e - s) >= static_cast<double>(view.band_ink(g, s, e))) {
        take_run(open, g, s, e);
      }
    }
    // Closes segments that no later run can join, by the same distance as absorbs(). Going
    // backwards keeps the remaining indices valid while erasing.
    for (std::size_t i = open.size(); i-- > 0;) {
      if (open[i].last + 2 < g) {
        result.push_back(open[i]);
        open.erase(open.begin() + static_cast<std::ptrdiff_t>(i));
      }
    }
  }
  result.insert(result.end(), open.begin(), open.end());
  std::erase_if(result, [min_length](const LineSegment& segment) {
    return segment.end - segment.start < std::int64_t{min_length};
  });
  return result;
}

RulingLines find_ruling_lines(const ocr::GrayPicture& gray) {
  RulingLines lines;
  lines.paper = paper_level(gray);
  if (gray.width == 0 || gray.height == 0 ||
      gray.pixels.size() < std::size_t{gray.width} * gray.height) {
    return lines;
  }
  // Paper 240 puts the threshold at 205; below paper 36 only value 0 counts as dark.
  const std::int32_t threshold = lines.paper >= 36 ? lines.paper - 35 : 0;
  std::vector<std::uint8_t> mask(gray.pixels.size());
  for (std::size_t i = 0; i < mask.size(); ++i) {
    mask[i] = static_cast<std::int32_t>(gray.pixels[i]) <= threshold ? 1 : 0;
  }
  for (const LineSegment& segment : find_line_runs(mask, gray.width, gray.height,
                                                   LineOrientation::Horizontal,
                                                   kHorizontalMinimum)) {
    lines.horizontal.push_back(line_of(segment));
  }
  for (const LineSegment& segment : find_line_runs(mask, gray.width, gray.height,
                                                   LineOrientation::Vertical, kVerticalMinimum)) {
    const RulingLine line = line_of(segment);
    if (touches_horizontal(line, segment, lines.horizontal)) lines.vertical.push_back(line);
  }
  return lines;
}

}  // namespace mireudam::scan
