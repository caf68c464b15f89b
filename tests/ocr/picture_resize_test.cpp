/*
 * Compares resize_linear byte for byte with a plain two-pass scaling. For one axis, reference_taps
 * works out which input pixels feed each output pixel and with what weight; reference_resize
 * applies these across into floats, then down, and rounds once at the end. Because the comparison
 * is exact, the float types, the order of the additions and the place of the rounding are all part
 * of what is checked.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "ocr/picture_codec.h"

namespace mireudam::ocr {
namespace {

// The scaling as it was first written: the whole picture through the horizontal pass into floats,
// then the vertical pass. The streaming form must give exactly its bytes.
struct ReferenceTaps {
  // weights[x][0] belongs to input pixel first[x], and the weights after it to the pixels that
  // follow.
  std::vector<std::uint32_t> first;
  std::vector<std::vector<float>> weights;
};

ReferenceTaps reference_taps(std::uint32_t in, std::uint32_t out) {
  ReferenceTaps taps;
  const double ratio = static_cast<double>(in) / out;
  // When shrinking, the weight triangle widens with the ratio so that no input pixel is skipped;
  // when enlarging it stays one pixel wide to each side, which is ordinary linear interpolation.
  const double reach = std::max(1.0, ratio);
  for (std::uint32_t x = 0; x < out; ++x) {
    const double center = (x + 0.5) * ratio;
    const std::int64_t lo = std::max<std::int64_t>(0, static_cast<std::int64_t>(std::floor(center - reach)));
    const std::int64_t hi = std::min<std::int64_t>(in, static_cast<std::int64_t>(std::ceil(center + reach)));
    std::vector<float> weights;
    double sum = 0;
    for (std::int64_t i = lo; i < hi; ++i) {
      // From 640 to 160 the ratio is 4, so output 0 has center 2 and reach 4 and takes inputs 0 to
      // 5 with 0.625, 0.875, 0.875, 0.625, 0.375 and 0.125, in sum 3.5.
      const double w = std::max(0.0, 1.0 - std::abs((i + 0.5 - center) / reach));
      weights.push_back(static_cast<float>(w));
      sum += w;
    }
    if (sum <= 0) {
      weights.assign(1, 1.0f);
      taps.first.push_back(static_cast<std::uint32_t>(
          std::clamp<std::int64_t>(static_cast<std::int64_t>(center), 0, in - 1)));
    } else {
      // At the borders part of the triangle falls outside the picture. Dividing by the sum makes
      // the weights add up to about 1 there too, so edges do not darken.
      for (float& w : weights) w = static_cast<float>(w / sum);
      taps.first.push_back(static_cast<std::uint32_t>(lo));
    }
    taps.weights.push_back(std::move(weights));
  }
  return taps;
}

RgbPicture reference_resize(const RgbPicture& picture, std::uint32_t width, std::uint32_t height) {
  const ReferenceTaps across = reference_taps(picture.width, width);
  const ReferenceTaps down = reference_taps(picture.height, height);
  std::vector<float> wide(static_cast<std::size_t>(width) * picture.height * 3);
  for (std::uint32_t y = 0; y < picture.height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      float sum[3] = {0, 0, 0};
      for (std::size_t k = 0; k < across.weights[x].size(); ++k) {
        const std::size_t at = (std::size_t{y} * picture.width + across.first[x] + k) * 3;
        for (int c = 0; c < 3; ++c) sum[c] += across.weights[x][k] * picture.pixels[at + c];
      }
      // Kept unrounded; rounding between the passes would change the final bytes.
      for (int c = 0; c < 3; ++c) wide[(std::size_t{y} * width + x) * 3 + c] = sum[c];
    }
  }
  RgbPicture scaled{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 3)};
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::size_t i = 0; i < std::size_t{width} * 3; ++i) {
      float sum = 0;
      for (std::size_t k = 0; k < down.weights[y].size(); ++k) {
        sum += down.weights[y][k] * wide[(down.first[y] + k) * width * 3 + i];
      }
      // The clamp comes before the narrowing, since a value just outside 0 to 255 would otherwise
      // wrap round.
      scaled.pixels[std::size_t{y} * width * 3 + i] =
          static_cast<std::uint8_t>(std::clamp(std::lround(sum), 0L, 255L));
    }
  }
  return scaled;
}

TEST(PictureResizeTest, GivesTheBytesOfTheWholePictureTwoPassScaling) {
  struct Case {
    std::uint32_t width, height, to_width, to_height;
  };
  const Case kCases[] = {
      {640, 480, 160, 120},  // down by four
      {401, 263, 97, 61},    // down by odd ratios
      {50, 30, 173, 91},     // up
      {300, 20, 40, 77},     // down across, up down
      {1, 1, 5, 3},          // one pixel
      {123, 457, 123, 457},  // the same size
      {900, 700, 1, 1},      // to one pixel
  };
  std::mt19937 random(7);
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " -> " +
                 std::to_string(c.to_width) + "x" + std::to_string(c.to_height));
    RgbPicture picture{c.width, c.height, std::vector<std::uint8_t>(std::size_t{c.width} * c.height * 3)};
    for (auto& byte : picture.pixels) byte = static_cast<std::uint8_t>(random());
    const RgbPicture scaled = resize_linear(picture, c.to_width, c.to_height);
    EXPECT_EQ(scaled.width, c.to_width);
    EXPECT_EQ(scaled.height, c.to_height);
    // Compared as a plain truth value, so a mismatch prints no byte contents.
    EXPECT_TRUE(scaled.pixels == reference_resize(picture, c.to_width, c.to_height).pixels);
  }
}

}  // namespace
}  // namespace mireudam::ocr
