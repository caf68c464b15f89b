// The Tesseract engine as it is installed here: the languages of a data folder listed without
// building an engine, Korean data that does not load reported without harm to the process, a
// blank page read as nothing, and the pool building at most one engine per hardware thread.
#include "platform/ocr_engine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "ocr/ocr_reading.h"
#include "ocr/picture_codec.h"
#include "support/command_harness.h"
#include "support/env_guard.h"

namespace mireudam::platform {
namespace {

namespace fs = std::filesystem;

// Where Debian's packages put the Tesseract 5 data. The tests that read with it need
// kor.traineddata installed there.
const fs::path kDebianData = "/usr/share/tesseract-ocr/5/tessdata";

// Three bytes of 255 per pixel, so 40 by 40 takes 4800 bytes. The width is widened before
// multiplying, so that the product is not computed in 32 bits.
ocr::RgbPicture white(std::uint32_t width, std::uint32_t height) {
  return ocr::RgbPicture{width, height,
                         std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3, 255)};
}

TEST(OcrEngineTest, LanguagesAreTheDataFilesOfTheFolderAsTags) {
  testing::TempDir folder;
  // Each file holds a single byte, so the listing can only go by names. The osd and equ data are
  // not languages to read and must be left out, as must the text file.
  for (const char* name : {"kor.traineddata", "eng.traineddata", "osd.traineddata",
                           "equ.traineddata", "chi_sim.traineddata", "notes.txt"}) {
    std::ofstream(folder.path() / name) << "x";
  }
  fs::create_directory(folder.path() / "jpn.traineddata");  // a folder, not data
  auto engine = tesseract_ocr_engine(folder.path());
  auto tags = engine->languages();
  ASSERT_TRUE(tags) << tags.error();
  // The file names become short tags where one exists: kor gives ko and eng gives en, while
  // chi_sim stays as it is. The expected order is alphabetical, not the order of creation.
  EXPECT_EQ(*tags, (std::vector<std::string>{"chi_sim", "en", "ko"}));
  auto missing = tesseract_ocr_engine(folder.path() / "missing")->languages();
  EXPECT_FALSE(missing);
  EXPECT_EQ(engine->max_image_dimension(), 10000u);
}

TEST(OcrEngineTest, WithoutKoreanDataNothingCanBeRead) {
  testing::TempDir empty;
  auto engine = tesseract_ocr_engine(empty.path());
  // An existing but empty folder is a valid answer of "no", not an error; a folder that is
  // missing, as in the test above, makes the listing itself fail.
  auto available = ocr::ocr_engine_available(*engine);
  ASSERT_TRUE(available) << available.error();
  EXPECT_FALSE(*available);
  auto read = ocr::ocr_recognize(*engine, white(40, 40));
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), "이 PC에서 한국어 글자 인식을 찾지 못했습니다");
}

TEST(OcrEngineTest, KoreanDataThatDoesNotLoadIsAFailureOfTheEngine) {
  testing::TempDir folder;
  {
    std::ifstream in(kDebianData / "kor.traineddata", std::ios::binary);
    // Only the first 100 bytes of the real data are copied: the name is right, so the language is
    // listed, but the content is cut off.
    std::string head(100, '\0');
    in.read(head.data(), 100);
    std::ofstream(folder.path() / "kor.traineddata", std::ios::binary) << head;
  }
  auto engine = tesseract_ocr_engine(folder.path());
  auto available = ocr::ocr_engine_available(*engine);
  ASSERT_TRUE(available);
  EXPECT_TRUE(*available);  // the data is there; only reading finds that it does not load
  // The second attempt must give the same sentence, which shows that a failed load neither ends
  // the process nor blocks a later reading.
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto read = ocr::ocr_recognize(*engine, white(40, 40));
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(),
              "Tesseract 글자 인식이 실패했습니다 (0x00000000 한국어 글자 자료를 불러오지 "
              "못했습니다(kor))");
  }
}

TEST(OcrEngineTest, ABlankPageReadsAsNoLines) {
  auto engine = tesseract_ocr_engine(kDebianData);
  auto read = ocr::ocr_recognize(*engine, white(600, 400));
  ASSERT_TRUE(read) << read.error();
  EXPECT_TRUE(read->lines.empty());
  EXPECT_EQ(read->angle, 0.0f);
}

TEST(OcrEngineTest, TheAvailabilityCheckBuildsNoEngineAndReadingsShareThePool) {
  auto engine = tesseract_ocr_engine(kDebianData);
  for (int i = 0; i < 100; ++i) {
    auto available = ocr::ocr_engine_available(*engine);
    ASSERT_TRUE(available && *available);
  }
  // A hundred checks have built nothing, because availability is answered from the folder listing
  // alone.
  EXPECT_EQ(engine->counts().built, 0u);
  const ocr::RgbPicture page = white(200, 120);
  // hardware_concurrency may return 0 when the number is unknown, so the cap is at least 1.
  const unsigned cap = std::max(1u, std::thread::hardware_concurrency());
  std::atomic<int> failures{0};
  {
    // The threads join at the end of this block, so the counts below are read after the last
    // reading has finished.
    std::vector<std::jthread> readers;
    // Four more readers than engines allowed: with 8 hardware threads, 12 readers compete for at
    // most 8 engines.
    for (unsigned i = 0; i < cap + 4; ++i) {
      readers.emplace_back([&] {
        if (!ocr::ocr_four_turns(*engine, page).readings.size()) ++failures;
      });
    }
  }
  EXPECT_EQ(failures, 0);
  EXPECT_LE(engine->counts().built, cap);
  EXPECT_LE(engine->counts().peak_busy, cap);
  // At least one engine was built, so the upper limits above were not met by doing nothing.
  EXPECT_GE(engine->counts().built, 1u);
}

TEST(OcrEngineTest, TheDataFolderFollowsTheEnvironment) {
  {
    testing::ScopedEnv prefix("TESSDATA_PREFIX", "/somewhere/tessdata");
    EXPECT_EQ(default_ocr_data_folder(), fs::path("/somewhere/tessdata"));
  }
  {
    // A variable that is set but empty does not name a folder, so the installed default is used.
    testing::ScopedEnv prefix("TESSDATA_PREFIX", "");
    EXPECT_EQ(default_ocr_data_folder(), kDebianData);
  }
  // The code is written with eight hexadecimal digits, and the space and line break at the end of
  // the text are trimmed before the closing bracket.
  EXPECT_EQ(ocr_engine_failure(0x80004005, "글자를 읽지 못했습니다 \n"),
            "Tesseract 글자 인식이 실패했습니다 (0x80004005 글자를 읽지 못했습니다)");
}

}  // namespace
}  // namespace mireudam::platform
