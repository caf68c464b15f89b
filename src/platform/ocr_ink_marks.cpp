#include "platform/ocr_ink_marks.h"

#include <algorithm>
#include <cstddef>

namespace mireudam::platform {
namespace {

std::vector<std::uint8_t> smoothed_gray(const std::vector<std::uint8_t>& gray, std::uint32_t width,
                                        std::uint32_t height) {
  std::vector<std::uint8_t> out(gray.size());
  const auto at = [&](std::int64_t x, std::int64_t y) {
    x = std::clamp<std::int64_t>(x, 0, width - 1);
    y = std::clamp<std::int64_t>(y, 0, height - 1);
    return static_cast<unsigned>(gray[static_cast<std::size_t>(y) * width + x]);
  };
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      unsigned sum = 0;
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) sum += at(std::int64_t{x} + dx, std::int64_t{y} + dy);
      }
      out[static_cast<std::size_t>(y) * width + x] = static_cast<std::uint8_t>((sum + 4) / 9);
    }
  }
  return out;
}

std::vector<std::uint8_t> block_paper(const std::vector<std::uint8_t>& smooth,
                                      std::uint32_t width, std::uint32_t height) {
  const std::uint32_t across = (width + kInkBlockSide - 1) / kInkBlockSide;
  const std::uint32_t down = (height + kInkBlockSide - 1) / kInkBlockSide;
  std::vector<std::uint8_t> brightest(static_cast<std::size_t>(across) * down, 0);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      std::uint8_t& block =
          brightest[static_cast<std::size_t>(y / kInkBlockSide) * across + x / kInkBlockSide];
      block = std::max(block, smooth[static_cast<std::size_t>(y) * width + x]);
    }
  }
  std::vector<std::uint8_t> paper(brightest.size(), 0);
  for (std::uint32_t by = 0; by < down; ++by) {
    for (std::uint32_t bx = 0; bx < across; ++bx) {
      std::uint8_t best = 0;
      for (std::int64_t ny = std::int64_t{by} - 1; ny <= std::int64_t{by} + 1; ++ny) {
        for (std::int64_t nx = std::int64_t{bx} - 1; nx <= std::int64_t{bx} + 1; ++nx) {
          if (ny < 0 || nx < 0 || ny >= down || nx >= across) continue;
          best = std::max(best, brightest[static_cast<std::size_t>(ny) * across + nx]);
        }
      }
      paper[static_cast<std::size_t>(by) * across + bx] = best;
    }
  }
  return paper;
}

// Marks every run of `kRuledRunLength` or more dark pixels along a line of `count` pixels whose
// i-th pixel is at first + i × step.
void mark_runs(const std::vector<std::uint8_t>& dark, std::vector<std::uint8_t>& ruled,
               std::size_t first, std::size_t step, std::uint32_t count) {
  std::uint32_t run = 0;
  for (std::uint32_t i = 0; i <= count; ++i) {
    if (i < count && dark[first + i * step] != 0) {
      ++run;
      continue;
    }
    if (run >= kRuledRunLength) {
      for (std::uint32_t k = i - run; k < i; ++k) ruled[first + k * step] = 1;
    }
    run = 0;
  }
}

}  // namespace

InkMarks find_ink_marks(const std::uint8_t* rgb, std::uint32_t width, std::uint32_t height) {
  InkMarks marks;
  marks.width = width;
  marks.height = height;
  if (width == 0 || height == 0) return marks;
  const std::size_t count = static_cast<std::size_t>(width) * height;
  marks.gray.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned value = 77u * rgb[3 * i] + 150u * rgb[3 * i + 1] + 29u * rgb[3 * i + 2];
    marks.gray[i] = static_cast<std::uint8_t>(value >> 8);
  }
  const std::vector<std::uint8_t> smooth = smoothed_gray(marks.gray, width, height);
  marks.background = block_paper(smooth, width, height);
  marks.dark.assign(count, 0);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * width + x;
      marks.dark[i] = marks.background_at(x, y) - int{smooth[i]} >= kDarkStep ? 1 : 0;
    }
  }
  marks.ruled.assign(count, 0);
  for (std::uint32_t y = 0; y < height; ++y) {
    mark_runs(marks.dark, marks.ruled, static_cast<std::size_t>(y) * width, 1, width);
  }
  for (std::uint32_t x = 0; x < width; ++x) mark_runs(marks.dark, marks.ruled, x, width, height);
  return marks;
}

std::vector<std::uint8_t> erase_ruled_pixels(const InkMarks& marks) {
  std::vector<std::uint8_t> copy = marks.gray;
  for (std::uint32_t y = 0; y < marks.height; ++y) {
    for (std::uint32_t x = 0; x < marks.width; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * marks.width + x;
      if (marks.ruled[i] != 0) copy[i] = marks.background_at(x, y);
    }
  }
  return copy;
}

}  // namespace mireudam::platform
