// Tesseract is loaded when the engine is first asked for, not with the program: with its image
// libraries it would be a good part of every start's loading, and most runs never read a page.
// Its C interface is called, as that is what a library loaded by name offers.
#include <tesseract/capi.h>
#include <tesseract/version.h>

#include <exception>
#include <memory>
#include <string>

#include "platform/loaded_module.h"
#include "platform/ocr_engine.h"

namespace mireudam::platform {
namespace {

#define MIREUDAM_STRINGIFY_VALUE(value) #value
#define MIREUDAM_STRINGIFY(value) MIREUDAM_STRINGIFY_VALUE(value)
constexpr const char* kTesseractLibrary =
    "libtesseract.so." MIREUDAM_STRINGIFY(TESSERACT_MAJOR_VERSION);

struct TesseractCalls {
  decltype(&TessBaseAPICreate) create = nullptr;
  decltype(&TessBaseAPIInit2) init = nullptr;
  decltype(&TessBaseAPIEnd) end = nullptr;
  decltype(&TessBaseAPIDelete) destroy = nullptr;
};

template <class Function>
Result<void> bind(Function& function, const char* name) {
  auto address = load_module_symbol(kTesseractLibrary, name);
  if (!address) return fail(std::move(address).error());
  function = reinterpret_cast<Function>(*address);
  return {};
}

Result<TesseractCalls> load_tesseract() {
  TesseractCalls calls;
  for (const Result<void>& bound :
       {bind(calls.create, "TessBaseAPICreate"), bind(calls.init, "TessBaseAPIInit2"),
        bind(calls.end, "TessBaseAPIEnd"), bind(calls.destroy, "TessBaseAPIDelete")}) {
    if (!bound) return fail(bound.error());
  }
  return calls;
}

}  // namespace

Result<bool, std::string> ocr_engine_available() {
  static const Result<TesseractCalls> calls = load_tesseract();
  if (!calls) return fail(calls.error());
  try {
    std::unique_ptr<TessBaseAPI, decltype(calls->destroy)> engine(calls->create(), calls->destroy);
    // Init answers 0 when the Korean model was found and loaded.
    const bool ready = calls->init(engine.get(), nullptr, "kor", tesseract::OEM_LSTM_ONLY) == 0;
    calls->end(engine.get());
    return ready;
  } catch (const std::exception& error) {
    return fail(std::string(error.what()));
  }
}

}  // namespace mireudam::platform
