// A second, independent reading of a picture for the masking checks: Debian's tesseract program
// run as a child process on the picture in each quarter turn, in its automatic layout and as one
// block and as sparse text. The texts come back as read. One thread per call; writes only into a
// temporary folder of its own.
#pragma once

#include <string>
#include <vector>

#include "ocr/picture_codec.h"

namespace mireudam::test {

std::vector<std::string> second_readings(const ocr::RgbPicture& picture);

}  // namespace mireudam::test
