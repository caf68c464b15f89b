#include <tesseract/baseapi.h>

#include <exception>

#include "platform/ocr_engine.h"

namespace mireudam::platform {

Result<bool, std::string> ocr_engine_available() {
  try {
    tesseract::TessBaseAPI engine;
    // Init answers 0 when the Korean model was found and loaded.
    const bool ready = engine.Init(nullptr, "kor", tesseract::OEM_LSTM_ONLY) == 0;
    engine.End();
    return ready;
  } catch (const std::exception& error) {
    return fail(std::string(error.what()));
  }
}

}  // namespace mireudam::platform
