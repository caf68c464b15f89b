// Reading Korean print on a page picture with the PC's OCR engine: finding the Korean data,
// telling whether OCR can be used here, reading one picture, reading it in its four quarter-turn
// orientations on four threads at once, and counting what a reading holds to judge how well it
// was read. Everything blocks the calling thread while the engine works: callers run it on the
// blocking pool. Thread rule: any thread; the engine is the seam (tests hand in a scripted one).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ocr/ocr_types.h"
#include "ocr/picture_codec.h"
#include "platform/ocr_engine.h"
#include "util/result.h"

namespace mireudam::ocr {

// The first installed language tagged exactly "ko" or "ko-" and more (byte for byte), none when
// there is no such tag; the engine's text when its languages cannot be listed.
Result<std::optional<std::string>, std::string> find_korean_ocr_language(
    platform::OcrEngine& engine);

// Whether Korean can be read here. Builds no engine.
Result<bool, std::string> ocr_engine_available(platform::OcrEngine& engine);

// One picture read as it stands. Fails with "이 PC에서 한국어 글자 인식을 찾지 못했습니다",
// "그림이 너무 큽니다({w}×{h}, 글자 인식은 {max}px까지)", the engine's failure sentence, or
// "Tesseract 글자 인식이 글자 자리를 알려 주지 않았습니다" for a box that is not finite.
Result<OcrReading, std::string> ocr_recognize(platform::OcrEngine& engine,
                                              const RgbPicture& picture);

// The picture read in turns 0 to 3 on four threads; a turn whose thread stopped abnormally (or
// could not be started) fails with "글자 인식이 중간에 멈췄습니다". Never fails as a whole.
FourTurns ocr_four_turns(platform::OcrEngine& engine, const RgbPicture& picture);

struct HangulCount {
  std::uint64_t main = 0;   // Hangul syllables, ASCII and full-width letters and digits
  std::uint64_t other = 0;  // any other letter or number (loose jamo, Hanja, accented letters)

  bool operator==(const HangulCount&) const = default;
};

// Over the counted words of `lines`.
HangulCount count_ocr_hangul(const std::vector<OcrLine>& lines);

// main − 2 × other: the higher, the more the reading looks like Korean read upright.
std::int64_t reading_score(const OcrReading& reading);

// The size failure text of a picture too large for `max`.
std::string picture_too_large(std::uint32_t width, std::uint32_t height, std::uint32_t max);

}  // namespace mireudam::ocr
