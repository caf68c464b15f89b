/*
 * Turns a picture into an OcrReading through the platform engine, either as it stands or in four
 * quarter turns side by side, and scores how Korean the text looks. One reading passes the
 * language lookup, the size check and the engine in that order, then is converted and checked for
 * finite positions before a caller sees it. The four-turn road runs the same sequence once per
 * turn, each thread filling its own slot, and looks at the slots only after the threads have
 * joined.
 */
#include "ocr/ocr_reading.h"

#include <array>
#include <cmath>
#include <exception>
#include <string_view>
#include <thread>
#include <utility>

#include "ocr/quarter_turns.h"
#include "text/char_classes.h"
#include "text/hangul.h"
#include "text/utf8.h"

namespace mireudam::ocr {
namespace {

constexpr std::string_view kNoKorean = "이 PC에서 한국어 글자 인식을 찾지 못했습니다";
constexpr std::string_view kNoPlace = "Tesseract 글자 인식이 글자 자리를 알려 주지 않았습니다";
constexpr std::string_view kStopped = "글자 인식이 중간에 멈췄습니다";

bool is_main(char32_t c) {
  return text::is_hangul_syllable(c) || (c >= U'0' && c <= U'9') || (c >= U'A' && c <= U'Z') ||
         (c >= U'a' && c <= U'z') || (c >= U'\uFF10' && c <= U'\uFF19') ||
         (c >= U'\uFF21' && c <= U'\uFF5A');
}

// One NaN or infinite number rejects the whole reading: comparisons with NaN are false, so later
// position arithmetic would go wrong without any error. A reading without lines passes.
bool is_finite_reading(const OcrReading& reading) {
  if (!std::isfinite(reading.angle)) return false;
  for (const OcrLine& line : reading.lines) {
    for (const OcrWord& word : line.words) {
      if (!std::isfinite(word.x) || !std::isfinite(word.y) || !std::isfinite(word.w) ||
          !std::isfinite(word.h)) {
        return false;
      }
    }
  }
  return true;
}

OcrReading from_engine(platform::OcrEngineReading read) {
  OcrReading reading;
  for (platform::OcrEngineLine& line : read.lines) {
    OcrLine out;
    for (platform::OcrEngineWord& word : line.words) {
      out.words.push_back(OcrWord{text::to_utf8_lossy(word.text), word.x, word.y, word.w, word.h,
                                  word.counted});
    }
    reading.lines.push_back(std::move(out));
  }
  // Without lines an angle describes nothing, and setting it to 0 keeps a non-finite one from
  // failing a blank page in is_finite_reading.
  reading.angle = reading.lines.empty() ? 0.0f : read.angle;
  return reading;
}

Result<OcrReading, std::string> read_turn(platform::OcrEngine& engine, const RgbPicture& picture,
                                          std::uint8_t turn) {
  // An exception leaving a thread's function would end the program through std::terminate, so
  // whatever is thrown here becomes an ordinary failure of this one turn.
  try {
    if (turn == 0) return ocr_recognize(engine, picture);
    const RgbPicture turned = rotate_quarter_turns(picture, turn);
    return ocr_recognize(engine, turned);
  } catch (...) {
    return fail(std::string(kStopped));
  }
}

}  // namespace

Result<std::optional<std::string>, std::string> find_korean_ocr_language(
    platform::OcrEngine& engine) {
  auto tags = engine.languages();
  if (!tags) return fail(std::move(tags).error());
  for (std::string& tag : *tags) {
    // The hyphen belongs to the prefix: "ko-KR" matches, while "kok", a different language, does
    // not.
    if (tag == "ko" || std::string_view(tag).starts_with("ko-")) {
      return std::optional<std::string>(std::move(tag));
    }
  }
  return std::optional<std::string>();
}

Result<bool, std::string> ocr_engine_available(platform::OcrEngine& engine) {
  auto language = find_korean_ocr_language(engine);
  if (!language) return fail(std::move(language).error());
  return language->has_value();
}

std::string picture_too_large(std::uint32_t width, std::uint32_t height, std::uint32_t max) {
  return "그림이 너무 큽니다(" + std::to_string(width) + "×" + std::to_string(height) +
         ", 글자 인식은 " + std::to_string(max) + "px까지)";
}

Result<OcrReading, std::string> ocr_recognize(platform::OcrEngine& engine,
                                              const RgbPicture& picture) {
  auto language = find_korean_ocr_language(engine);
  if (!language) return fail(std::move(language).error());
  // The lookup reports missing Korean data as a success without a value; only here does it become
  // a failure.
  if (!language->has_value()) return fail(std::string(kNoKorean));
  const std::uint32_t max = engine.max_image_dimension();
  if (picture.width > max || picture.height > max) {
    return fail(picture_too_large(picture.width, picture.height, max));
  }
  auto read = engine.read({picture.width, picture.height, picture.pixels.data()}, **language);
  if (!read) return fail(std::move(read).error());
  OcrReading reading = from_engine(std::move(*read));
  if (!is_finite_reading(reading)) return fail(std::string(kNoPlace));
  return reading;
}

FourTurns ocr_four_turns(platform::OcrEngine& engine, const RgbPicture& picture) {
  FourTurns result;
  // A quarter turn only swaps width and height, and both are held to the same limit, so one check
  // answers for all four turns before any rotated copy is made.
  const std::uint32_t max = engine.max_image_dimension();
  if (picture.width > max || picture.height > max) {
    result.first_error = picture_too_large(picture.width, picture.height, max);
    return result;
  }
  // Declared outside the thread block so that the slots outlive the threads writing to them. With
  // one slot per turn no lock is needed.
  std::array<std::optional<Result<OcrReading, std::string>>, 4> outcomes;
  {
    std::array<std::jthread, 4> threads;
    for (std::uint8_t turn = 0; turn < 4; ++turn) {
      // Starting a thread can throw when the system has none left. Only this turn is then lost,
      // and the calling thread may fill its slot because no other thread will.
      try {
        threads[turn] = std::jthread(
            [&engine, &picture, &outcomes, turn] { outcomes[turn] = read_turn(engine, picture, turn); });
      } catch (...) {
        outcomes[turn] = Result<OcrReading, std::string>(fail(std::string(kStopped)));
      }
    }
  }  // the threads are joined here, in turn order
  // Going by turn number instead of finishing time makes the result repeatable: if turn 3 fails
  // before turn 1 does, first_error still holds the text of turn 1.
  for (std::uint8_t turn = 0; turn < 4; ++turn) {
    auto& outcome = outcomes[turn];
    if (!outcome) {
      if (!result.first_error) result.first_error = std::string(kStopped);
    } else if (*outcome) {
      result.readings.push_back(TurnReading{turn, std::move(**outcome)});
    } else if (!result.first_error) {
      result.first_error = std::move(*outcome).error();
    }
  }
  return result;
}

HangulCount count_ocr_hangul(const std::vector<OcrLine>& lines) {
  HangulCount count;
  for (const OcrLine& line : lines) {
    for (const OcrWord& word : line.words) {
      if (!word.counted) continue;
      for (const char32_t c : text::to_code_points(word.text)) {
        // is_main has to be asked first, since its letters and digits are alphanumeric too and
        // would otherwise count against the reading.
        if (is_main(c)) {
          ++count.main;
        } else if (text::is_alphanumeric(c)) {
          ++count.other;
        }
      }
    }
  }
  return count;
}

std::int64_t reading_score(const OcrReading& reading) {
  const HangulCount count = count_ocr_hangul(reading.lines);
  // Both counts are made signed before subtracting: 3 main and 5 other give 3 - 10 = -7, which
  // would wrap to a huge score in unsigned arithmetic.
  return static_cast<std::int64_t>(count.main) - 2 * static_cast<std::int64_t>(count.other);
}

}  // namespace mireudam::ocr
