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

constexpr std::uint32_t kHorizontalMinimum = 60;
constexpr std::uint32_t kVerticalMinimum = 28;
constexpr float kTouchReach = 12;

std::uint32_t luma(const std::uint8_t* rgb) {
  return (77u * rgb[0] + 150u * rgb[1] + 29u * rgb[2]) >> 8;
}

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

// The mask along one orientation: scan line g, position p.
class MaskView {
 public:
  MaskView(std::span<const std::uint8_t> mask, std::uint32_t width, std::uint32_t height,
           LineOrientation orientation)
      : mask_(mask), width_(width), horizontal_(orientation == LineOrientation::Horizontal),
        lines_(horizontal_ ? height : width), positions_(horizontal_ ? width : height) {}

  std::int64_t lines() const { return lines_; }
  std::int64_t positions() const { return positions_; }
  bool set(std::int64_t g, std::int64_t p) const {
    const std::int64_t index = horizontal_ ? g * width_ + p : p * width_ + g;
    return mask_[static_cast<std::size_t>(index)] != 0;
  }
  bool on(std::int64_t g, std::int64_t p) const {
    return set(g, p) || (g > 0 && set(g - 1, p)) || (g + 1 < lines_ && set(g + 1, p));
  }
  std::int64_t band_ink(std::int64_t g, std::int64_t s, std::int64_t e) const {
    std::int64_t count = 0;
    for (std::int64_t line = std::max<std::int64_t>(g - 1, 0);
         line <= std::min<std::int64_t>(g + 1, lines_ - 1); ++line) {
      for (std::int64_t p = s; p < e; ++p) count += set(line, p) ? 1 : 0;
    }
    return count;
  }

 private:
  std::span<const std::uint8_t> mask_;
  std::int64_t width_;
  bool horizontal_;
  std::int64_t lines_;
  std::int64_t positions_;
};

bool absorbs(const LineSegment& segment, std::int64_t g, std::int64_t s, std::int64_t e) {
  if (segment.last + 2 < g) return false;
  const double overlap = static_cast<double>(std::min(e, segment.end) - std::max(s, segment.start));
  const double shorter = static_cast<double>(std::min(segment.end - segment.start, e - s));
  return overlap >= 0.5 * shorter;
}

void take_run(std::vector<LineSegment>& open, std::int64_t g, std::int64_t s, std::int64_t e) {
  for (LineSegment& segment : open) {
    if (!absorbs(segment, g, s, e)) continue;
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
  if (!(length >= 1)) return line.at_from;
  return line.at_from + (p - line.from) * (line.at_to - line.at_from) / length;
}

ocr::GrayPicture half_gray_image(const ocr::RgbPicture& picture) {
  ocr::GrayPicture out;
  if (picture.width < 2 || picture.height < 2 ||
      picture.pixels.size() < std::size_t{picture.width} * picture.height * 3) {
    return out;
  }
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

std::vector<LineSegment> find_line_runs(std::span<const std::uint8_t> mask, std::uint32_t width,
                                        std::uint32_t height, LineOrientation orientation,
                                        std::uint32_t min_length) {
  std::vector<LineSegment> result;
  if (width == 0 || height == 0 || mask.size() < std::size_t{width} * height) return result;
  const MaskView view(mask, width, height, orientation);
  std::vector<LineSegment> open;
  for (std::int64_t g = 0; g < view.lines(); ++g) {
    std::int64_t p = 0;
    while (p < view.positions()) {
      if (!view.on(g, p)) {
        ++p;
        continue;
      }
      const std::int64_t s = p;
      while (p < view.positions() && view.on(g, p)) ++p;
      const std::int64_t e = p;
      if (e - s >= std::int64_t{min_length} &&
          2.4 * static_cast<double>(e - s) >= static_cast<double>(view.band_ink(g, s, e))) {
        take_run(open, g, s, e);
      }
    }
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
