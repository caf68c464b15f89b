/*
 * Decodes JPEG bytes into tightly packed RGB pixels, cuts and resizes such pictures, and encodes
 * them again through TurboJPEG. Decoding and encoding check sizes and report failures as text,
 * each with its own opening sentence. cut_rows and resize_linear check nothing and depend on
 * callers for valid ranges and non-empty pictures. Resizing works one axis at a time:
 * triangle_taps plans which source positions each output position reads, and resize_linear applies
 * the plan across and then down.
 */
#include "ocr/picture_codec.h"

#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace mireudam::ocr {

namespace {

constexpr std::uint64_t kMaxDecodedBytes = 512ull * 1024 * 1024;
constexpr std::uint32_t kMaxSide = 65535;

struct HandleCloser {
  void operator()(void* handle) const { tjDestroy(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

std::string codec_text(void* handle) {
  // A null handle asks TurboJPEG for its global error, the only one there is when creating a
  // handle failed. The text is copied because the library owns it.
  const char* text = tjGetErrorStr2(handle);
  return text != nullptr ? std::string(text) : std::string("알 수 없는 오류");
}

std::uint64_t bytes_per_pixel(int colorspace) {
  switch (colorspace) {
    case TJCS_GRAY:
      return 1;
    case TJCS_CMYK:
    case TJCS_YCCK:
      return 4;
    default:
      return 3;
  }
}

// One axis of a triangle resampling: for every output position, the first source index and the
// normalised weights of the source positions it reads.
struct Taps {
  std::vector<std::uint32_t> first;
  std::vector<std::vector<float>> weights;
};

// Shrinking widens the triangle by the ratio so that every source position contributes; enlarging
// keeps a reach of 1, which is plain linear interpolation. For 4 into 2, output 0 has its centre
// at 1.0 and a reach of 2, and reads positions 0 to 2 with weights 0.75, 0.75 and 0.25.
Taps triangle_taps(std::uint32_t in, std::uint32_t out) {
  Taps taps;
  const double ratio = static_cast<double>(in) / out;
  const double reach = std::max(1.0, ratio);
  for (std::uint32_t x = 0; x < out; ++x) {
    const double center = (x + 0.5) * ratio;
    const auto from = static_cast<std::int64_t>(std::floor(center - reach));
    const auto to = static_cast<std::int64_t>(std::ceil(center + reach));
    const std::int64_t lo = std::max<std::int64_t>(0, from);
    const std::int64_t hi = std::min<std::int64_t>(in, to);
    std::vector<float> weights;
    double sum = 0;
    for (std::int64_t i = lo; i < hi; ++i) {
      const double w = std::max(0.0, 1.0 - std::abs((i + 0.5 - center) / reach));
      weights.push_back(static_cast<float>(w));
      sum += w;
    }
    if (sum <= 0) {  // a position between samples: take the nearest one
      weights.assign(1, 1.0f);
      taps.first.push_back(static_cast<std::uint32_t>(
          std::clamp<std::int64_t>(static_cast<std::int64_t>(center), 0, in - 1)));
    } else {
      // At the borders part of the triangle falls outside the picture. Dividing by the sum, 1.75
      // in the example of 4 into 2, keeps edges from turning darker.
      for (float& w : weights) w = static_cast<float>(w / sum);
      taps.first.push_back(static_cast<std::uint32_t>(lo));
    }
    taps.weights.push_back(std::move(weights));
  }
  return taps;
}

std::uint8_t to_byte(float value) {
  // Clamping comes before narrowing: weights rounded to float can carry a white pixel slightly
  // past 255, and 256 cast to a byte would be 0, black.
  return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

}  // namespace

Result<RgbPicture> decode_picture(std::string_view bytes) {
  const std::string prefix = "그림을 열지 못했습니다: ";
  Handle handle(tjInitDecompress());
  if (!handle) return fail(prefix + codec_text(nullptr));
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  int width = 0;
  int height = 0;
  int subsampling = 0;
  int colorspace = 0;
  // Only the header is parsed here, so the size is known and judged before memory for the pixels
  // is taken.
  if (tjDecompressHeader3(handle.get(), data, static_cast<unsigned long>(bytes.size()), &width,
                          &height, &subsampling, &colorspace) != 0) {
    return fail(prefix + codec_text(handle.get()));
  }
  if (width <= 0 || height <= 0) return fail(prefix + "그림의 크기가 없습니다");
  // Both the codec's own form and the RGB result are bounded: a gray picture takes three times
  // its gray size once decoded.
  const std::uint64_t pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
  // For gray the second test decides, at 178,956,970 pixels; for four-byte colour the first does,
  // at 134,217,728. The product is formed in 64 bits, so large sides cannot overflow it.
  if (pixels * bytes_per_pixel(colorspace) > kMaxDecodedBytes || pixels * 3 > kMaxDecodedBytes) {
    return fail(prefix + "그림이 너무 큽니다");
  }
  RgbPicture picture;
  picture.width = static_cast<std::uint32_t>(width);
  picture.height = static_cast<std::uint32_t>(height);
  picture.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
  if (tjDecompress2(handle.get(), data, static_cast<unsigned long>(bytes.size()),
                    picture.pixels.data(), width, 0, height, TJPF_RGB, 0) != 0) {
    return fail(prefix + codec_text(handle.get()));
  }
  return picture;
}

Result<std::string> encode_jpeg(const RgbPicture& picture) {
  const std::string prefix = "보낼 그림을 만들지 못했습니다: ";
  if (picture.width == 0 || picture.height == 0 || picture.width > kMaxSide ||
      picture.height > kMaxSide) {
    return fail(prefix + "그림의 가로나 세로가 0이거나 65,535픽셀보다 큽니다");
  }
  // The codec is told only width and height and reads that many pixels, so a shorter buffer would
  // be read past its end.
  if (picture.pixels.size() != static_cast<std::size_t>(picture.width) * picture.height * 3) {
    return fail(prefix + "그림의 픽셀 수가 크기와 맞지 않습니다");
  }
  Handle handle(tjInitCompress());
  if (!handle) return fail(prefix + codec_text(nullptr));
  unsigned char* out = nullptr;
  unsigned long size = 0;
  const int status = tjCompress2(handle.get(), picture.pixels.data(),
                                 static_cast<int>(picture.width), 0,
                                 static_cast<int>(picture.height), TJPF_RGB, &out, &size,
                                 TJSAMP_444, 88, 0);
  // TurboJPEG allocates `out` itself, so it must be released with tjFree. Taking ownership before
  // the status is looked at frees it on the failure path too.
  std::unique_ptr<unsigned char, void (*)(unsigned char*)> owned(out, tjFree);
  if (status != 0) return fail(prefix + codec_text(handle.get()));
  std::string bytes(reinterpret_cast<const char*>(out), size);
  // The codec writes JFIF 1.01; the header names version 1.02 (byte 12: the minor version).
  if (bytes.size() > 12 && bytes.compare(6, 5, std::string("JFIF\0", 5)) == 0) bytes[12] = 2;
  return bytes;
}

// Needs top <= bottom <= height. At width 100 a row is 300 bytes, so rows 10 to 30 are bytes 3000
// to 9000.
RgbPicture cut_rows(const RgbPicture& picture, std::uint32_t top, std::uint32_t bottom) {
  RgbPicture cut;
  cut.width = picture.width;
  cut.height = bottom - top;
  const std::size_t row = static_cast<std::size_t>(picture.width) * 3;
  cut.pixels.assign(picture.pixels.begin() + static_cast<std::ptrdiff_t>(row * top),
                    picture.pixels.begin() + static_cast<std::ptrdiff_t>(row * bottom));
  return cut;
}

RgbPicture resize_linear(const RgbPicture& picture, std::uint32_t width, std::uint32_t height) {
  // A horizontal pass into floats, then the vertical pass into bytes. Only the rows the vertical
  // taps of one output row need are kept, in a ring as deep as the widest tap set: a page is never
  // held twice over in floats.
  const Taps across = triangle_taps(picture.width, width);
  const Taps down = triangle_taps(picture.height, height);
  // The depth must equal the largest number of source rows one output row reads. Neighbouring rows
  // then fall into different slots by y % depth, and no pointer gathered in `rows` is overwritten
  // while it is in use.
  std::size_t depth = 1;
  for (const auto& weights : down.weights) depth = std::max(depth, weights.size());
  const std::size_t row_floats = static_cast<std::size_t>(width) * 3;
  std::vector<float> ring(depth * row_floats);
  std::vector<std::int64_t> held(depth, -1);
  auto wide_row = [&](std::uint32_t y) -> const float* {
    float* out = ring.data() + (y % depth) * row_floats;
    // Neighbouring output rows share source rows, so a row still in its slot is not computed
    // again. Shrinking 4 rows to 2 uses rows 0 to 2 and then 1 to 3: only row 3 is new, and it
    // replaces row 0.
    if (held[y % depth] == y) return out;
    held[y % depth] = y;
    const std::uint8_t* in = picture.pixels.data() + static_cast<std::size_t>(y) * picture.width * 3;
    for (std::uint32_t x = 0; x < width; ++x) {
      float sum[3] = {0, 0, 0};
      const auto& weights = across.weights[x];
      for (std::size_t k = 0; k < weights.size(); ++k) {
        // No bounds test is needed because triangle_taps has already limited the positions to the
        // source width.
        const std::uint8_t* pixel = in + (static_cast<std::size_t>(across.first[x]) + k) * 3;
        for (int c = 0; c < 3; ++c) sum[c] += weights[k] * pixel[c];
      }
      for (int c = 0; c < 3; ++c) out[x * 3 + c] = sum[c];
    }
    return out;
  };
  RgbPicture scaled;
  scaled.width = width;
  scaled.height = height;
  scaled.pixels.resize(static_cast<std::size_t>(width) * height * 3);
  std::vector<const float*> rows;
  for (std::uint32_t y = 0; y < height; ++y) {
    const auto& weights = down.weights[y];
    rows.clear();
    for (std::size_t k = 0; k < weights.size(); ++k) {
      rows.push_back(wide_row(down.first[y] + static_cast<std::uint32_t>(k)));
    }
    std::uint8_t* out = scaled.pixels.data() + static_cast<std::size_t>(y) * row_floats;
    for (std::size_t i = 0; i < row_floats; ++i) {
      float sum = 0;
      for (std::size_t k = 0; k < weights.size(); ++k) sum += weights[k] * rows[k][i];
      out[i] = to_byte(sum);
    }
  }
  return scaled;
}

}  // namespace mireudam::ocr
