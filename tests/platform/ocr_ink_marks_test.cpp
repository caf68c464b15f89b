// The ink marks of a page: a black bar on white paper is dark (one pixel beyond each end, where
// the 3 × 3 smoothing reaches it), and ruled exactly when that dark run is 48 pixels or longer,
// along a row or down a column, in the middle of the picture or running into its far edge; the
// gray copy handed to the engine has the ruled pixels painted in the paper's shade.
#include "platform/ocr_ink_marks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace mireudam::platform {
namespace {

constexpr std::uint32_t kLong = 120;   // the picture along the bar
constexpr std::uint32_t kAcross = 40;  // and across it
constexpr std::uint32_t kBarTop = 15;  // the bar's first row (or column) across
constexpr std::uint32_t kThickness = 5;

struct Bar {
  bool down;             // along a column instead of a row
  std::uint32_t length;  // in pixels
  bool to_edge;          // ends at the picture's far edge instead of at 20
  bool ruled;            // expected of the bar's middle line
};

// White paper with one black bar; `at(i, j)` is the pixel at i along the bar, j across it.
struct Page {
  std::uint32_t width;
  std::uint32_t height;
  std::vector<std::uint8_t> rgb;
  bool down;

  std::size_t at(std::uint32_t along, std::uint32_t across) const {
    return down ? static_cast<std::size_t>(along) * width + across
                : static_cast<std::size_t>(across) * width + along;
  }
};

Page page_with(const Bar& bar) {
  Page page{bar.down ? kAcross : kLong, bar.down ? kLong : kAcross, {}, bar.down};
  page.rgb.assign(static_cast<std::size_t>(page.width) * page.height * 3, 255);
  const std::uint32_t first = bar.to_edge ? kLong - bar.length : 20;
  for (std::uint32_t i = first; i < first + bar.length; ++i) {
    for (std::uint32_t j = kBarTop; j < kBarTop + kThickness; ++j) {
      for (int c = 0; c < 3; ++c) page.rgb[page.at(i, j) * 3 + c] = 0;
    }
  }
  return page;
}

TEST(OcrInkMarksTest, ARunOf48DarkPixelsIsRuledAlongRowsAndColumns) {
  // Dark runs are the length plus one pixel at each end inside the picture.
  const Bar bars[] = {
      {false, 45, false, false}, {false, 46, false, true}, {false, 46, true, false},
      {false, 47, true, true},   {true, 45, false, false}, {true, 46, false, true},
      {true, 46, true, false},   {true, 47, true, true},   {true, 100, true, true},
  };
  for (const Bar& bar : bars) {
    SCOPED_TRACE(testing::Message() << (bar.down ? "column " : "row ") << bar.length
                                    << (bar.to_edge ? " to the edge" : ""));
    const Page page = page_with(bar);
    const InkMarks marks = find_ink_marks(page.rgb.data(), page.width, page.height);
    ASSERT_EQ(marks.dark.size(), page.rgb.size() / 3);
    const std::uint32_t first = bar.to_edge ? kLong - bar.length : 20;
    const std::uint32_t middle = kBarTop + kThickness / 2;
    const std::uint32_t run_first = first - 1;
    const std::uint32_t run_end = bar.to_edge ? kLong : first + bar.length + 1;
    for (std::uint32_t i = 0; i < kLong; ++i) {
      const bool on_run = i >= run_first && i < run_end;
      EXPECT_EQ(marks.dark[page.at(i, middle)], on_run ? 1 : 0) << "at " << i;
      EXPECT_EQ(marks.ruled[page.at(i, middle)], on_run && bar.ruled ? 1 : 0) << "at " << i;
    }
    // Nothing is dark far from the bar, and the paper shade takes the ruled pixels' place.
    EXPECT_EQ(marks.dark[page.at(5, kAcross - 2)], 0);
    const std::vector<std::uint8_t> erased = erase_ruled_pixels(marks);
    EXPECT_EQ(erased[page.at(first + bar.length / 2, middle)], bar.ruled ? 255 : 0);
  }
}

TEST(OcrInkMarksTest, GrayWeightsAndPicturesOneLineWide) {
  const std::vector<std::uint8_t> rgb = {200, 100, 50, 0, 0, 0, 255, 255, 255};
  for (const auto& [width, height] : {std::pair{3u, 1u}, std::pair{1u, 3u}}) {
    const InkMarks marks = find_ink_marks(rgb.data(), width, height);
    EXPECT_EQ(marks.gray,
              (std::vector<std::uint8_t>{(77 * 200 + 150 * 100 + 29 * 50) >> 8, 0, 255}));
    EXPECT_EQ(marks.background, (std::vector<std::uint8_t>{170}));  // the brightest smoothed value
    EXPECT_EQ(marks.ruled, (std::vector<std::uint8_t>{0, 0, 0}));
  }
  EXPECT_TRUE(find_ink_marks(rgb.data(), 0, 3).dark.empty());
}

}  // namespace
}  // namespace mireudam::platform
