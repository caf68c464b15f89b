// Tesseract is loaded when the engine is first asked for, not with the program: with its image
// libraries it would be a good part of every start's loading, and most runs never read a page.
// Its C interface is called, as that is what a library loaded by name offers.
//
// A reading hands Tesseract a gray copy of the picture with its ruled lines painted in the paper's
// shade (the automatic layout dropped whole lines and the cells of bordered rows), reads it as one
// block, and puts back together the pieces its word iterator splits Hangul words into.
#include <tesseract/capi.h>
#include <tesseract/version.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/environment.h"
#include "platform/loaded_module.h"
#include "platform/ocr_engine.h"
#include "platform/ocr_engine_pool.h"
#include "platform/ocr_ink_marks.h"
#include "text/char_classes.h"
#include "text/utf8.h"

namespace mireudam::platform {
namespace {

#define MIREUDAM_STRINGIFY_VALUE(value) #value
#define MIREUDAM_STRINGIFY(value) MIREUDAM_STRINGIFY_VALUE(value)
constexpr const char* kTesseractLibrary =
    "libtesseract.so." MIREUDAM_STRINGIFY(TESSERACT_MAJOR_VERSION);

constexpr const char* kDebianDataFolder = "/usr/share/tesseract-ocr/5/tessdata";
constexpr std::uint32_t kMaxImageDimension = 10000;
constexpr int kSourceResolution = 300;
constexpr std::uint32_t kUnspecifiedFailure = 0x80004005;

struct TesseractCalls {
  decltype(&TessBaseAPICreate) create = nullptr;
  decltype(&TessBaseAPIInit4) init = nullptr;
  decltype(&TessBaseAPIEnd) end = nullptr;
  decltype(&TessBaseAPIDelete) destroy = nullptr;
  decltype(&TessBaseAPIClear) clear = nullptr;
  decltype(&TessBaseAPISetPageSegMode) set_layout = nullptr;
  decltype(&TessBaseAPISetImage) set_image = nullptr;
  decltype(&TessBaseAPISetSourceResolution) set_resolution = nullptr;
  decltype(&TessBaseAPIRecognize) recognize = nullptr;
  decltype(&TessBaseAPIGetIterator) iterator = nullptr;
  decltype(&TessResultIteratorDelete) delete_iterator = nullptr;
  decltype(&TessResultIteratorGetPageIterator) page_iterator = nullptr;
  decltype(&TessResultIteratorNext) next = nullptr;
  decltype(&TessResultIteratorGetUTF8Text) text = nullptr;
  decltype(&TessResultIteratorConfidence) confidence = nullptr;
  decltype(&TessPageIteratorBoundingBox) box = nullptr;
  decltype(&TessPageIteratorIsAtBeginningOf) at_beginning = nullptr;
  decltype(&TessDeleteText) delete_text = nullptr;
};

template <class Function>
Result<void> bind(Function& function, const char* name) {
  auto address = load_module_symbol(kTesseractLibrary, name);
  if (!address) return fail(std::move(address).error());
  function = reinterpret_cast<Function>(*address);
  return {};
}

Result<TesseractCalls> load_tesseract() {
  TesseractCalls c;
  for (const Result<void>& bound :
       {bind(c.create, "TessBaseAPICreate"), bind(c.init, "TessBaseAPIInit4"),
        bind(c.end, "TessBaseAPIEnd"), bind(c.destroy, "TessBaseAPIDelete"),
        bind(c.clear, "TessBaseAPIClear"), bind(c.set_layout, "TessBaseAPISetPageSegMode"),
        bind(c.set_image, "TessBaseAPISetImage"),
        bind(c.set_resolution, "TessBaseAPISetSourceResolution"),
        bind(c.recognize, "TessBaseAPIRecognize"), bind(c.iterator, "TessBaseAPIGetIterator"),
        bind(c.delete_iterator, "TessResultIteratorDelete"),
        bind(c.page_iterator, "TessResultIteratorGetPageIterator"),
        bind(c.next, "TessResultIteratorNext"), bind(c.text, "TessResultIteratorGetUTF8Text"),
        bind(c.confidence, "TessResultIteratorConfidence"),
        bind(c.box, "TessPageIteratorBoundingBox"),
        bind(c.at_beginning, "TessPageIteratorIsAtBeginningOf"),
        bind(c.delete_text, "TessDeleteText")}) {
    if (!bound) return fail(bound.error());
  }
  return c;
}

// Loaded and bound once per process, and kept: never destroyed, since engines held by other
// static objects are ended through it at exit.
const Result<TesseractCalls>& tesseract_calls() {
  static const auto* calls = new Result<TesseractCalls>(load_tesseract());
  return *calls;
}

// Every live engine object's pool, so that their engines are ended at exit before Tesseract's
// own caches (made with the first engine) are destroyed; never destroyed itself.
struct PoolRegistry {
  std::mutex mu;
  std::set<OcrEnginePool*> pools;
};

PoolRegistry& pool_registry() {
  static auto* registry = new PoolRegistry;
  return *registry;
}

void end_every_pool() {
  PoolRegistry& registry = pool_registry();
  std::lock_guard lock(registry.mu);
  for (OcrEnginePool* pool : registry.pools) pool->end_idle();
}

// Registered once an engine exists: handlers registered after a static object was made run
// before it is destroyed.
void end_engines_at_exit() {
  static std::once_flag once;
  std::call_once(once, [] { std::atexit(end_every_pool); });
}

std::string trimmed(std::string_view text) { return std::string(text::trim_white_space_end(text)); }

std::string tag_of_stem(const std::string& stem) {
  if (stem == "kor") return "ko";
  if (stem == "eng") return "en";
  return stem;
}

std::string stem_of_tag(std::string_view tag) {
  if (tag == "ko" || tag.starts_with("ko-")) return "kor";
  if (tag == "en" || tag.starts_with("en-")) return "eng";
  return std::string(tag);
}

std::size_t letters_or_digits(std::string_view word) {
  std::size_t count = 0;
  for (const char32_t c : text::to_code_points(word)) count += text::is_alphanumeric(c) ? 1 : 0;
  return count;
}

// The engine's text, freed with its own call; invalid UTF-8 replaced.
std::string take_text(const TesseractCalls& calls, char* text) {
  if (text == nullptr) return {};
  std::string copy = text::to_utf8_lossy(text);
  calls.delete_text(text);
  return copy;
}

struct Piece {
  std::string text;
  int left = 0, top = 0, right = 0, bottom = 0;
  float confidence = 0;
};

// The pieces of one line as words: a piece that the line's own text shows right after the one
// before it, without a space, is part of the same word.
OcrEngineLine words_of_line(const std::vector<Piece>& pieces, std::string_view line_text,
                            const TesseractSettings& settings) {
  OcrEngineLine line;
  std::vector<Piece> words;
  std::size_t cursor = 0;
  std::size_t previous_end = std::string_view::npos;
  for (const Piece& piece : pieces) {
    const std::size_t at = piece.text.empty() ? std::string_view::npos
                                              : line_text.find(piece.text, cursor);
    const bool glued = !words.empty() && at != std::string_view::npos && at == previous_end;
    if (at != std::string_view::npos) {
      cursor = at + piece.text.size();
      previous_end = cursor;
    } else {
      previous_end = std::string_view::npos;
    }
    if (glued) {
      Piece& word = words.back();
      word.text += piece.text;
      word.left = std::min(word.left, piece.left);
      word.top = std::min(word.top, piece.top);
      word.right = std::max(word.right, piece.right);
      word.bottom = std::max(word.bottom, piece.bottom);
      word.confidence = std::min(word.confidence, piece.confidence);
    } else {
      words.push_back(piece);
    }
  }
  for (const Piece& word : words) {
    OcrEngineWord out;
    out.text = word.text;
    out.x = static_cast<float>(word.left);
    out.y = static_cast<float>(word.top);
    out.w = static_cast<float>(word.right - word.left);
    out.h = static_cast<float>(word.bottom - word.top);
    out.counted = word.confidence >= settings.counted_confidence &&
                  letters_or_digits(word.text) >= settings.counted_letters;
    line.words.push_back(std::move(out));
  }
  return line;
}

OcrEngineReading collect_reading(const TesseractCalls& calls, TessBaseAPI* api,
                                 const TesseractSettings& settings) {
  OcrEngineReading reading;
  TessResultIterator* it = calls.iterator(api);
  if (it == nullptr) return reading;
  std::unique_ptr<TessResultIterator, decltype(calls.delete_iterator)> owned(
      it, calls.delete_iterator);
  TessPageIterator* page = calls.page_iterator(it);
  bool in_line = false;
  std::string line_text;
  std::vector<Piece> pieces;
  const auto flush = [&] {
    if (in_line) reading.lines.push_back(words_of_line(pieces, line_text, settings));
    pieces.clear();
  };
  do {
    if (calls.at_beginning(page, tesseract::RIL_TEXTLINE) != 0) {
      flush();
      in_line = true;
      line_text = take_text(calls, calls.text(it, tesseract::RIL_TEXTLINE));
    }
    Piece piece;
    piece.text = take_text(calls, calls.text(it, tesseract::RIL_WORD));
    if (piece.text.empty()) continue;
    if (calls.box(page, tesseract::RIL_WORD, &piece.left, &piece.top, &piece.right, &piece.bottom) == 0) {
      continue;
    }
    piece.confidence = calls.confidence(it, tesseract::RIL_WORD);
    pieces.push_back(std::move(piece));
  } while (calls.next(it, tesseract::RIL_WORD) != 0);
  flush();
  return reading;
}

class TesseractEngine final : public OcrEngine {
 public:
  TesseractEngine(std::filesystem::path folder, TesseractSettings settings)
      : folder_(std::move(folder)),
        settings_(settings),
        pool_(engine_kind(folder_), std::max(1u, std::thread::hardware_concurrency())) {
    std::lock_guard lock(pool_registry().mu);
    pool_registry().pools.insert(&pool_);
  }
  ~TesseractEngine() override {
    std::lock_guard lock(pool_registry().mu);
    pool_registry().pools.erase(&pool_);
  }

  Result<std::vector<std::string>, std::string> languages() override {
    const auto& calls = tesseract_calls();
    if (!calls) return fail(calls.error());
    std::error_code error;
    std::vector<std::string> stems;
    std::filesystem::directory_iterator entries(folder_, error);
    if (error) return fail("Tesseract 글자 자료 폴더를 읽지 못했습니다: " + error.message());
    for (const auto& entry : entries) {
      std::error_code kind_error;
      if (!entry.is_regular_file(kind_error)) continue;
      const std::string name = entry.path().filename().string();
      constexpr std::string_view kSuffix = ".traineddata";
      if (name.size() <= kSuffix.size() || !name.ends_with(kSuffix)) continue;
      stems.push_back(name.substr(0, name.size() - kSuffix.size()));
    }
    std::sort(stems.begin(), stems.end());
    std::vector<std::string> tags;
    for (const std::string& stem : stems) {
      if (stem == "osd" || stem == "equ") continue;
      tags.push_back(tag_of_stem(stem));
    }
    return tags;
  }

  std::uint32_t max_image_dimension() const override { return kMaxImageDimension; }

  Result<OcrEngineReading, std::string> read(const OcrEnginePicture& picture,
                                             std::string_view tag) override {
    const auto& calls = tesseract_calls();
    if (!calls) return fail(ocr_engine_failure(kUnspecifiedFailure, calls.error()));
    if (picture.width == 0 || picture.height == 0) return OcrEngineReading{};
    // The engine first: a reading that waits for one holds no gray copy meanwhile.
    auto engine = pool_.take(stem_of_tag(tag));
    if (!engine) return fail(std::move(engine).error());
    auto* api = static_cast<TessBaseAPI*>(*engine);
    std::vector<std::uint8_t> erased;
    try {
      erased = gray_to_read(picture);
    } catch (...) {
      pool_.give_back(api);
      throw;
    }
    calls->set_layout(api, static_cast<TessPageSegMode>(settings_.layout_mode));
    calls->set_image(api, erased.data(), static_cast<int>(picture.width),
                     static_cast<int>(picture.height), 1, static_cast<int>(picture.width));
    std::vector<std::uint8_t>().swap(erased);  // the engine took its own copy
    calls->set_resolution(api, kSourceResolution);
    if (calls->recognize(api, nullptr) != 0) {
      pool_.drop(api);
      return fail(ocr_engine_failure(kUnspecifiedFailure, "글자를 읽지 못했습니다"));
    }
    OcrEngineReading reading = collect_reading(*calls, api, settings_);
    pool_.give_back(api);
    return reading;
  }

  OcrEngineCounts counts() const override { return pool_.counts(); }

 private:
  // The copy read: gray, ruled runs painted in their paper's shade; never the caller's pixels.
  // Only this one byte per pixel is kept while the engine reads.
  std::vector<std::uint8_t> gray_to_read(const OcrEnginePicture& picture) const {
    InkMarks marks = find_ink_marks(picture.rgb, picture.width, picture.height);
    if (!settings_.erase_ruled_lines) return std::move(marks.gray);
    return erase_ruled_pixels(std::move(marks));
  }

  static OcrEngineKind engine_kind(const std::filesystem::path& folder) {
    OcrEngineKind kind;
    const std::string data = folder.string();
    kind.build = [data](const std::string& stem) -> Result<void*, std::string> {
      const auto& calls = tesseract_calls();
      if (!calls) return fail(ocr_engine_failure(0, calls.error()));
      TessBaseAPI* api = calls->create();
      if (api == nullptr) {
        return fail(ocr_engine_failure(0, "한국어 글자 자료를 불러오지 못했습니다(" + stem + ")"));
      }
      // Set at initialisation, so that even the loading of the data prints nothing.
      const char* names[] = {"debug_file", "textord_tabfind_vertical_text",
                             "preserve_interword_spaces"};
      const char* values[] = {"/dev/null", "0", "1"};
      char* name_list[] = {const_cast<char*>(names[0]), const_cast<char*>(names[1]),
                           const_cast<char*>(names[2])};
      char* value_list[] = {const_cast<char*>(values[0]), const_cast<char*>(values[1]),
                            const_cast<char*>(values[2])};
      if (calls->init(api, data.c_str(), stem.c_str(), tesseract::OEM_LSTM_ONLY, nullptr, 0, name_list,
                      value_list, 3, 0) != 0) {
        // An engine whose initialisation failed is never used: recognising on it crashes.
        calls->end(api);
        calls->destroy(api);
        return fail(ocr_engine_failure(0, "한국어 글자 자료를 불러오지 못했습니다(" + stem + ")"));
      }
      end_engines_at_exit();
      return static_cast<void*>(api);
    };
    kind.clear = [](void* api) { tesseract_calls()->clear(static_cast<TessBaseAPI*>(api)); };
    kind.end = [](void* api) {
      const auto& calls = *tesseract_calls();
      calls.end(static_cast<TessBaseAPI*>(api));
      calls.destroy(static_cast<TessBaseAPI*>(api));
    };
    return kind;
  }

  const std::filesystem::path folder_;
  const TesseractSettings settings_;
  OcrEnginePool pool_;
};

}  // namespace

std::string ocr_engine_failure(std::uint32_t code, std::string_view message) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(code));
  return "Tesseract 글자 인식이 실패했습니다 (" + std::string(hex) + " " + trimmed(message) + ")";
}

void limit_ocr_library_threads() { ::setenv("OMP_THREAD_LIMIT", "1", 0); }

std::filesystem::path default_ocr_data_folder() {
  const std::optional<std::string> prefix = environment_variable("TESSDATA_PREFIX");
  if (prefix && !prefix->empty()) return *prefix;
  return kDebianDataFolder;
}

std::unique_ptr<OcrEngine> tesseract_ocr_engine(std::filesystem::path folder,
                                                TesseractSettings settings) {
  return std::make_unique<TesseractEngine>(std::move(folder), settings);
}

OcrEngine& system_ocr_engine() {
  // One engine per data folder the environment has named, kept for the whole process (their
  // engines are ended at exit): the availability check and the reading that follows it ask the
  // same folder, and a changed TESSDATA_PREFIX takes effect at the next call.
  static auto* mu = new std::mutex;
  static auto* engines = new std::map<std::filesystem::path, std::unique_ptr<OcrEngine>>;
  const std::filesystem::path folder = default_ocr_data_folder();
  std::lock_guard lock(*mu);
  std::unique_ptr<OcrEngine>& engine = (*engines)[folder];
  if (!engine) engine = tesseract_ocr_engine(folder);
  return *engine;
}

}  // namespace mireudam::platform
