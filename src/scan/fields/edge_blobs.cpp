/*
 * Searches three page edges with one top-band search: for each quarter turn the picture is turned,
 * its ruling lines and ink blobs are found, and the blob boxes that are small enough are mapped
 * back. The unturned top edge is not searched.
 */
#include "scan/fields/edge_blobs.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "scan/fields/page_ink.h"
#include "scan/fields/ruling_lines.h"

namespace mireudam::scan {
namespace {

constexpr float kMargin = 10;

// Undoes the turn and adds the margin. With turn 1 and a page 1000 high, the blob {100, 20, 50,
// 30} becomes {10, 840, 50, 70}; odd turns swap width and height.
ocr::Box turned_back(const ocr::Box& b, std::uint8_t turn, float width, float height) {
  switch (turn) {
    case 1:
      return {b.y - kMargin, height - (b.x + b.w + kMargin), b.h + 2 * kMargin, b.w + 2 * kMargin};
    case 2:
      return {width - (b.x + b.w + kMargin), height - (b.y + b.h + kMargin), b.w + 2 * kMargin,
              b.h + 2 * kMargin};
    default:
      return {width - (b.y + b.h + kMargin), b.x - kMargin, b.h + 2 * kMargin, b.w + 2 * kMargin};
  }
}

}  // namespace

std::vector<ocr::Box> find_edge_blobs(const ocr::RgbPicture& picture) {
  std::vector<ocr::Box> boxes;
  const auto width = static_cast<float>(picture.width);
  const auto height = static_cast<float>(picture.height);
  for (std::uint8_t turn = 1; turn <= 3; ++turn) {
    const bool across = turn % 2 == 1;
    const auto turned_width = static_cast<float>(across ? picture.height : picture.width);
    const auto turned_height = static_cast<float>(across ? picture.width : picture.height);
    const ocr::GrayPicture gray = half_gray_turned(picture, turn);
    const RulingLines lines = find_ruling_lines(gray);
    float first_rule = std::numeric_limits<float>::infinity();
    for (const RulingLine& line : lines.horizontal) {
      if (line.to - line.from > 0.3f * turned_width) {
        first_rule = std::min(first_rule, std::min(line.at_from, line.at_to));
      }
    }
    // The band ends at the highest long rule or at 15% of the turned height, whichever comes
    // first. Without a long rule, the infinite start value leaves the 15% in force.
    const float limit = std::min(first_rule, 0.15f * turned_height);
    for (const InkBlob& blob : find_ink_blobs(gray, lines, limit)) {
      if (blob.box.w < 0.4f * turned_width && blob.box.h < 0.12f * turned_height) {
        boxes.push_back(turned_back(blob.box, turn, width, height));
      }
    }
  }
  return boxes;
}

}  // namespace mireudam::scan
