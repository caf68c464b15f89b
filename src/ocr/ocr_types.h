// What reading a page picture gives: words with their boxes, lines, one reading per orientation.
// Boxes are x, y, w, h in pixels of the picture that was read (x right, y down, origin top-left).
// Plain value types.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mireudam::ocr {

struct Box {
  float x = 0;
  float y = 0;
  float w = 0;
  float h = 0;

  bool operator==(const Box&) const = default;
};

struct OcrWord {
  std::string text;  // UTF-8
  float x = 0;
  float y = 0;
  float w = 0;
  float h = 0;
  // Whether the word judges how well a page was read (the engine was sure of it and it has
  // enough letters); every word is still searched for names.
  bool counted = true;
};

struct OcrLine {
  std::vector<OcrWord> words;  // may be empty
};

struct OcrReading {
  std::vector<OcrLine> lines;
  float angle = 0;  // degrees; 0 when there are no lines
};

struct TurnReading {
  std::uint8_t turn = 0;  // quarter turns clockwise applied before reading, 0 to 3
  OcrReading reading;     // positions on the turned picture
};

struct FourTurns {
  std::vector<TurnReading> readings;       // the turns read without failure, in turn order
  std::optional<std::string> first_error;  // the first failing turn's text
};

}  // namespace mireudam::ocr
