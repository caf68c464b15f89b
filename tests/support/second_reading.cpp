#include "support/second_reading.h"

#include <cstdio>
#include <fstream>
#include <memory>

#include "ocr/quarter_turns.h"
#include "support/command_harness.h"

namespace mireudam::test {

std::vector<std::string> second_readings(const ocr::RgbPicture& picture) {
  testing::TempDir folder;
  std::vector<std::string> texts;
  for (std::uint8_t turn = 0; turn < 4; ++turn) {
    const auto jpeg = ocr::encode_jpeg(ocr::rotate_quarter_turns(picture, turn));
    if (!jpeg) continue;
    const auto path = folder.path() / ("turn" + std::to_string(turn) + ".jpg");
    std::ofstream(path, std::ios::binary) << *jpeg;
    for (const char* mode : {"3", "6", "11"}) {
      const std::string command = "OMP_THREAD_LIMIT=1 tesseract '" + path.string() +
                                  "' stdout -l kor --psm " + mode + " 2>/dev/null";
      std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
      std::string text;
      char buffer[4096];
      while (pipe && std::fgets(buffer, sizeof buffer, pipe.get()) != nullptr) text += buffer;
      texts.push_back(std::move(text));
    }
  }
  return texts;
}

}  // namespace mireudam::test
