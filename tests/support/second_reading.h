// A second, independent reading of a picture for the masking checks: Debian's tesseract program
// run as a child process on the picture in each quarter turn, in its automatic layout and as one
// block and as sparse text. The texts come back as read. One thread per call; writes only into a
// temporary folder of its own. Needs nothing of the test framework (the OCR calibration tool
// uses it too).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ocr/picture_codec.h"

namespace mireudam::test {

// One text of the second reading: the quarter turn the picture was read in and the page layout
// mode (3 automatic, 6 one block, 11 sparse text).
struct SecondText {
  std::uint8_t turn = 0;
  int mode = 3;
  std::string text;
};

// Every turn in modes 3, 6 and 11, in that order.
std::vector<SecondText> second_reading_texts(const ocr::RgbPicture& picture);

// The same texts without their turn and mode.
std::vector<std::string> second_readings(const ocr::RgbPicture& picture);

}  // namespace mireudam::test
