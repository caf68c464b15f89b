/*
 * Answers a read by looking up the exact pixels it is given among the answers a test registered
 * before. The lookup key is built the same way on both sides, so a picture differing in a single
 * byte finds no match. Tags are logged for each read, matched or not.
 */
#include "support/scripted_ocr_engine.h"

#include <stdexcept>
#include <thread>
#include <utility>

#include "ocr/quarter_turns.h"

namespace mireudam::test {
namespace {

// The size is part of the key because 2x6 and 3x4 pictures both have 36 bytes. `rgb` must hold
// width * height * 3 bytes.
std::string key_of(std::uint32_t width, std::uint32_t height, const std::uint8_t* rgb) {
  std::string key = std::to_string(width) + "x" + std::to_string(height) + ":";
  key.append(reinterpret_cast<const char*>(rgb), static_cast<std::size_t>(width) * height * 3);
  return key;
}

}  // namespace

platform::OcrEngineReading engine_reading(const std::vector<std::vector<ocr::OcrWord>>& lines) {
  platform::OcrEngineReading reading;
  for (const auto& words : lines) {
    platform::OcrEngineLine line;
    for (const ocr::OcrWord& word : words) {
      line.words.push_back({word.text, word.x, word.y, word.w, word.h, word.counted});
    }
    reading.lines.push_back(std::move(line));
  }
  return reading;
}

void ScriptedOcrEngine::answer(const ocr::RgbPicture& picture, ScriptedAnswer answer) {
  std::lock_guard lock(mu_);
  // Registering the same picture again replaces its earlier answer.
  answers_[key_of(picture.width, picture.height, picture.pixels.data())] = std::move(answer);
}

void ScriptedOcrEngine::answer_turn(const ocr::RgbPicture& upright, std::uint8_t turns,
                                    ScriptedAnswer answer) {
  // Stored under the turned pixels, so it matches when the engine is handed that turned picture.
  // `this->` is needed as the parameter hides the method.
  this->answer(ocr::rotate_quarter_turns(upright, turns), std::move(answer));
}

std::vector<std::string> ScriptedOcrEngine::read_tags() const {
  std::lock_guard lock(mu_);
  return read_tags_;
}

Result<std::vector<std::string>, std::string> ScriptedOcrEngine::languages() {
  if (languages_failure) return fail(*languages_failure);
  return tags;
}

Result<platform::OcrEngineReading, std::string> ScriptedOcrEngine::read(
    const platform::OcrEnginePicture& picture, std::string_view tag) {
  ++reads_;
  // Stays default-made when no picture matches.
  ScriptedAnswer answer;
  {
    std::lock_guard lock(mu_);
    read_tags_.emplace_back(tag);
    const auto found = answers_.find(key_of(picture.width, picture.height, picture.rgb));
    // Copied out so that the delay below runs without the lock and other reads can go on.
    if (found != answers_.end()) answer = found->second;
  }
  // The delay comes first whatever the outcome; a crash then outranks a failure, and a failure
  // outranks the reading.
  if (answer.delay.count() > 0) std::this_thread::sleep_for(answer.delay);
  if (answer.throws) throw std::runtime_error("scripted crash");
  if (answer.failure) return fail(*answer.failure);
  return answer.reading;
}

}  // namespace mireudam::test
