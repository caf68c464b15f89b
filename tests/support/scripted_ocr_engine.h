// An OCR engine that answers what a test scripted for the exact pixels it is handed: a reading, a
// failure sentence, a throw or a delay first. Pictures nobody registered read as nothing. Counts
// its calls, and the most readings it saw at once. Thread-safe.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ocr/ocr_types.h"
#include "ocr/picture_codec.h"
#include "platform/ocr_engine.h"

namespace mireudam::test {

struct ScriptedAnswer {
  platform::OcrEngineReading reading;
  std::optional<std::string> failure;  // answered instead of the reading
  bool throws = false;
  std::chrono::milliseconds delay{0};
};

// An engine reading of plain words: one line per inner list.
platform::OcrEngineReading engine_reading(const std::vector<std::vector<ocr::OcrWord>>& lines);

class ScriptedOcrEngine final : public platform::OcrEngine {
 public:
  std::vector<std::string> tags = {"ko"};
  std::optional<std::string> languages_failure;
  std::uint32_t max_side = 10000;

  // The answer for exactly this picture (as the engine is handed it: the caller's or a turned copy).
  void answer(const ocr::RgbPicture& picture, ScriptedAnswer answer);
  // The picture turned by `turns` gets `answer`.
  void answer_turn(const ocr::RgbPicture& upright, std::uint8_t turns, ScriptedAnswer answer);

  int reads() const { return reads_; }
  std::vector<std::string> read_tags() const;

  Result<std::vector<std::string>, std::string> languages() override;
  std::uint32_t max_image_dimension() const override { return max_side; }
  Result<platform::OcrEngineReading, std::string> read(const platform::OcrEnginePicture& picture,
                                                       std::string_view tag) override;

 private:
  mutable std::mutex mu_;
  std::map<std::string, ScriptedAnswer> answers_;
  std::vector<std::string> read_tags_;
  std::atomic<int> reads_{0};
};

}  // namespace mireudam::test
