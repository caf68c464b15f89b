// The OCR engine as the program sees it. On Linux it is Tesseract (LSTM) with its Korean data,
// found where TESSDATA_PREFIX points when that is set and not empty, else in Debian's data folder;
// the library is loaded by name when the engine is first asked for. The engine lists the
// languages of its data folder without building anything, and reads one picture into lines of
// words with their boxes. Thread rule: thread-safe; readings run at the same time, each on an
// engine of the object's pool of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace mireudam::platform {

// One word as the engine read it: the box in pixels of the picture handed in (x right, y down),
// `counted` when the engine was sure enough of it to judge a reading by it.
struct OcrEngineWord {
  std::string text;
  float x = 0;
  float y = 0;
  float w = 0;
  float h = 0;
  bool counted = true;
};

struct OcrEngineLine {
  std::vector<OcrEngineWord> words;
};

struct OcrEngineReading {
  std::vector<OcrEngineLine> lines;
  float angle = 0;  // the engine's boxes are upright boxes in the picture's frame
};

// A picture to read: three bytes per pixel (red, green, blue), rows from the top.
struct OcrEnginePicture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  const std::uint8_t* rgb = nullptr;
};

struct OcrEngineCounts {
  std::size_t built = 0;      // engines built over the object's life
  std::size_t peak_busy = 0;  // the most engines in use at one time
};

class OcrEngine {
 public:
  virtual ~OcrEngine() = default;

  // The language tags of the installed recogniser data, in byte order of their file names
  // ("kor" is "ko", "eng" is "en"). Fails with the loader's text when the engine's library does
  // not load, or with the folder's text when the data cannot be listed. Builds no engine.
  virtual Result<std::vector<std::string>, std::string> languages() = 0;
  // The longest side in pixels that the engine reads.
  virtual std::uint32_t max_image_dimension() const = 0;
  // Reads `picture` in the language `tag` (one of languages()). Fails with the engine's failure
  // sentence ("Tesseract 글자 인식이 실패했습니다 ({code} {message})").
  virtual Result<OcrEngineReading, std::string> read(const OcrEnginePicture& picture,
                                                     std::string_view tag) = 0;
  // How many engines were built, for the checks of the pool.
  virtual OcrEngineCounts counts() const { return {}; }
};

// The program's engine: Tesseract over the data folder the environment names now (one engine
// object per folder, made on first use). Lives for the whole process; its engines are ended when
// the program ends.
OcrEngine& system_ocr_engine();

// The page layout mode the program reads with: 6, one uniform block of text. Chosen on the
// rendered calibration pages (tools/ocr_calibration): with the erased copy, modes 4, 6 and 11 all
// left no name readable after painting, refused the scribbles and no printed page, and kept the
// upright turn more than 20 ahead. Mode 4 sent those pages faster, but on a scanned form followed
// by a scribbles page it lost the form's header line ("이름 … 번호 …"), so the scan asked the
// teacher to draw the cells; mode 6 finds it.
inline constexpr int kPageLayoutMode = 6;

// How Tesseract reads a picture; the defaults are the program's, the calibration tool tries
// others.
struct TesseractSettings {
  int layout_mode = kPageLayoutMode;
  bool erase_ruled_lines = true;    // read a copy with ruled runs painted in the paper's shade
  float counted_confidence = 80;    // a word judges a reading from this confidence on
  std::size_t counted_letters = 2;  // ... and with this many letters or digits
};

// An engine over the data in `folder`, with a pool of its own.
std::unique_ptr<OcrEngine> tesseract_ocr_engine(std::filesystem::path folder,
                                                TesseractSettings settings = {});

// The data folder the program's engine uses: TESSDATA_PREFIX when set and not empty, else
// Debian's folder.
std::filesystem::path default_ocr_data_folder();

// Keeps the engine's library to one thread per reading (OMP_THREAD_LIMIT=1 unless set): four
// readings of a page already fill the cores. Call in main before any thread exists.
void limit_ocr_library_threads();

// "Tesseract 글자 인식이 실패했습니다 (0x{code, 8 upper-case hex digits} {message})".
std::string ocr_engine_failure(std::uint32_t code, std::string_view message);

}  // namespace mireudam::platform
