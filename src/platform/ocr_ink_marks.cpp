/*
 * Finds the dark pixels of a picture and, among them, the long straight runs that form ruled
 * lines, then can paint those runs over. find_ink_marks turns RGB into gray, smooths it, estimates
 * the paper's shade block by block, and marks as dark what lies far enough below that shade. Runs
 * are then searched along rows and columns of the dark mask. erase_ruled_pixels uses the resulting
 * marks to replace ruled pixels in the unsmoothed gray with the paper's shade.
 */
#include "platform/ocr_ink_marks.h"

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace mireudam::platform {
namespace {

// The 3 × 3 mean as a sum of three rows of three-pixel sums, each pixel read once per pass.
std::vector<std::uint8_t> smoothed_gray(const std::vector<std::uint8_t>& gray, std::uint32_t width,
                                        std::uint32_t height) {
  std::vector<std::uint16_t> across(gray.size());
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* row = gray.data() + static_cast<std::size_t>(y) * width;
    std::uint16_t* sums = across.data() + static_cast<std::size_t>(y) * width;
    for (std::uint32_t x = 0; x < width; ++x) {
      // At the edges the border pixel stands in for its missing neighbour, so each sum still has
      // three terms and the later division by 9 holds. The largest sum, 765, needs the 16-bit
      // type.
      const std::uint32_t left = x == 0 ? 0 : x - 1;
      const std::uint32_t right = x + 1 == width ? x : x + 1;
      sums[x] = static_cast<std::uint16_t>(row[left] + row[x] + row[right]);
    }
  }
  std::vector<std::uint8_t> out(gray.size());
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint16_t* above =
        across.data() + static_cast<std::size_t>(y == 0 ? 0 : y - 1) * width;
    const std::uint16_t* here = across.data() + static_cast<std::size_t>(y) * width;
    const std::uint16_t* below =
        across.data() + static_cast<std::size_t>(y + 1 == height ? y : y + 1) * width;
    std::uint8_t* row = out.data() + static_cast<std::size_t>(y) * width;
    for (std::uint32_t x = 0; x < width; ++x) {
      // Adding 4 rounds to the nearest value. One black pixel on white gives (8 × 255 + 4) / 9 =
      // 227, so a lone speck is mostly smoothed away, while a one-pixel black line gives (6 × 255
      // + 4) / 9 = 170 on its own row and on both rows beside it.
      row[x] = static_cast<std::uint8_t>((unsigned{above[x]} + here[x] + below[x] + 4) / 9);
    }
  }
  return out;
}

// Estimates the paper as the brightest smoothed pixel in a block and its neighbours, so a block
// filled with ink still gets its shade from paper close by.
std::vector<std::uint8_t> block_paper(const std::vector<std::uint8_t>& smooth, std::uint32_t width,
                                      std::uint32_t height) {
  // Rounded up, so a partial block at the right or bottom edge gets an entry of its own.
  const std::uint32_t across = (width + kInkBlockSide - 1) / kInkBlockSide;
  const std::uint32_t down = (height + kInkBlockSide - 1) / kInkBlockSide;
  std::vector<std::uint8_t> brightest(static_cast<std::size_t>(across) * down, 0);
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* row = smooth.data() + static_cast<std::size_t>(y) * width;
    std::uint8_t* blocks = brightest.data() + static_cast<std::size_t>(y / kInkBlockSide) * across;
    for (std::uint32_t bx = 0; bx < across; ++bx) {
      const std::uint32_t first = bx * kInkBlockSide;
      const std::uint32_t end = std::min(first + kInkBlockSide, width);
      std::uint8_t best = blocks[bx];
      for (std::uint32_t x = first; x < end; ++x) best = std::max(best, row[x]);
      blocks[bx] = best;
    }
  }
  std::vector<std::uint8_t> paper(brightest.size(), 0);
  for (std::uint32_t by = 0; by < down; ++by) {
    for (std::uint32_t bx = 0; bx < across; ++bx) {
      std::uint8_t best = 0;
      // Signed 64-bit indexes let the block before the first be -1 and be skipped; unsigned ones
      // would wrap round.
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

// Marks every run of `kRuledRunLength` or more dark pixels along one row.
void mark_row_runs(const std::uint8_t* dark, std::uint8_t* ruled, std::uint32_t width) {
  std::uint32_t run = 0;
  // The loop goes one step past the last pixel to close a run that reaches the edge. With width 10
  // and pixels 4 to 9 dark, i = 10 finds a run of 6 and, if that is long enough, marks 4 up to but
  // not including 10. The bound is tested first, so dark[width] is never read.
  for (std::uint32_t i = 0; i <= width; ++i) {
    if (i < width && dark[i] != 0) {
      ++run;
      continue;
    }
    if (run >= kRuledRunLength) std::fill(ruled + (i - run), ruled + i, std::uint8_t{1});
    run = 0;
  }
}

// Marks every run of `kRuledRunLength` or more dark pixels down a column, all columns at once
// row by row (a column walked on its own touches a new cache line at every pixel).
void mark_column_runs(const std::vector<std::uint8_t>& dark, std::vector<std::uint8_t>& ruled,
                      std::uint32_t width, std::uint32_t height) {
  // For each column, the length of the dark run that ends just above the current row.
  std::vector<std::uint32_t> runs(width, 0);
  // `end` is the row after the run's last pixel, so the run covers rows end - run to end - 1.
  const auto close = [&](std::uint32_t x, std::uint32_t end) {
    const std::uint32_t run = runs[x];
    if (run >= kRuledRunLength) {
      for (std::uint32_t y = end - run; y < end; ++y) {
        ruled[static_cast<std::size_t>(y) * width + x] = 1;
      }
    }
    runs[x] = 0;
  };
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* row = dark.data() + static_cast<std::size_t>(y) * width;
    for (std::uint32_t x = 0; x < width; ++x) {
      if (row[x] != 0) {
        ++runs[x];
      } else if (runs[x] != 0) {
        close(x, y);
      }
    }
  }
  // Runs that reach the bottom row met no light pixel to close them.
  for (std::uint32_t x = 0; x < width; ++x) close(x, height);
}

}  // namespace

InkMarks find_ink_marks(const std::uint8_t* rgb, std::uint32_t width, std::uint32_t height) {
  InkMarks marks;
  marks.width = width;
  marks.height = height;
  // An empty picture returns with its pixel vectors empty, and rgb is not read.
  if (width == 0 || height == 0) return marks;
  const std::size_t count = static_cast<std::size_t>(width) * height;
  marks.gray.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    // The weights add up to 256, so the shift by 8 keeps white at 255; pure red becomes 19635 >> 8
    // = 76.
    const unsigned value = 77u * rgb[3 * i] + 150u * rgb[3 * i + 1] + 29u * rgb[3 * i + 2];
    marks.gray[i] = static_cast<std::uint8_t>(value >> 8);
  }
  const std::vector<std::uint8_t> smooth = smoothed_gray(marks.gray, width, height);
  marks.background = block_paper(smooth, width, height);
  marks.dark.assign(count, 0);
  const std::uint32_t blocks = marks.blocks_across();
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::size_t start = static_cast<std::size_t>(y) * width;
    const std::uint8_t* paper =
        marks.background.data() + static_cast<std::size_t>(y / kInkBlockSide) * blocks;
    for (std::uint32_t x = 0; x < width; ++x) {
      // Never negative, as a block's paper is at least as bright as each smoothed pixel inside it.
      marks.dark[start + x] =
          paper[x / kInkBlockSide] - int{smooth[start + x]} >= kDarkStep ? 1 : 0;
    }
  }
  marks.ruled.assign(count, 0);
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::size_t start = static_cast<std::size_t>(y) * width;
    mark_row_runs(marks.dark.data() + start, marks.ruled.data() + start, width);
  }
  // Reads the dark mask, not the row result, and only adds marks, so a pixel where two lines cross
  // counts towards both runs.
  mark_column_runs(marks.dark, marks.ruled, width, height);
  return marks;
}

std::vector<std::uint8_t> erase_ruled_pixels(const InkMarks& marks) {
  InkMarks copy = marks;
  // The std::move picks the overload that consumes its argument; without it this function would
  // call itself without end.
  return erase_ruled_pixels(std::move(copy));
}

std::vector<std::uint8_t> erase_ruled_pixels(InkMarks&& marks) {
  // Takes the gray buffer over instead of copying it, so the caller's marks must not be used for
  // their gray afterwards.
  std::vector<std::uint8_t> gray = std::move(marks.gray);
  const std::uint32_t blocks = marks.blocks_across();
  for (std::uint32_t y = 0; y < marks.height; ++y) {
    const std::size_t start = static_cast<std::size_t>(y) * marks.width;
    const std::uint8_t* paper =
        marks.background.data() + static_cast<std::size_t>(y / kInkBlockSide) * blocks;
    for (std::uint32_t x = 0; x < marks.width; ++x) {
      // Each pixel takes the shade of its own block, so unevenly lit paper is not painted in one
      // flat colour.
      if (marks.ruled[start + x] != 0) gray[start + x] = paper[x / kInkBlockSide];
    }
  }
  return gray;
}

}  // namespace mireudam::platform
