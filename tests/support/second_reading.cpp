/*
 * Renders the picture as one JPEG per quarter turn, runs tesseract on each through a shell pipe,
 * and gathers what the child printed. The folder object outlives the loops, so each image is still
 * there while a command reads it and is removed on return. Failures are not reported: they leave
 * the list shorter or a text empty.
 */
#include "support/second_reading.h"

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

#include "ocr/quarter_turns.h"

namespace mireudam::test {

namespace {

// A folder of its own under the temporary folder, removed with everything in it at the end.
class ReadingFolder {
 public:
  ReadingFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "mireudam-reading-XXXXXX").string();
    // mkdtemp fills in the X's in place; on failure path_ stays empty, which the destructor and
    // the reader test for.
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~ReadingFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  ReadingFolder(const ReadingFolder&) = delete;
  ReadingFolder& operator=(const ReadingFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace

std::vector<SecondText> second_reading_texts(const ocr::RgbPicture& picture) {
  ReadingFolder folder;
  std::vector<SecondText> texts;
  if (folder.path().empty()) return texts;
  for (std::uint8_t turn = 0; turn < 4; ++turn) {
    const auto jpeg = ocr::encode_jpeg(ocr::rotate_quarter_turns(picture, turn));
    if (!jpeg) continue;
    const auto path = folder.path() / ("turn" + std::to_string(turn) + ".jpg");
    // The unnamed stream dies at the end of this statement, so the file is flushed and closed
    // before the child opens it.
    std::ofstream(path, std::ios::binary) << *jpeg;
    for (const char* mode : {"3", "6", "11"}) {
      const std::string command = "OMP_THREAD_LIMIT=1 tesseract '" + path.string() +
                                  "' stdout -l kor --psm " + mode + " 2>/dev/null";
      // pclose as the deleter waits for the child; a failed popen still adds an entry, with empty
      // text.
      std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
      std::string text;
      char buffer[4096];
      while (pipe && std::fgets(buffer, sizeof buffer, pipe.get()) != nullptr) text += buffer;
      texts.push_back({turn, std::atoi(mode), std::move(text)});
    }
  }
  return texts;
}

std::vector<std::string> second_readings(const ocr::RgbPicture& picture) {
  std::vector<std::string> texts;
  for (SecondText& read : second_reading_texts(picture)) texts.push_back(std::move(read.text));
  return texts;
}

}  // namespace mireudam::test
