// The OCR engine as the program sees it. On Linux it is Tesseract (LSTM) with its Korean data,
// found where TESSDATA_PREFIX points when that is set, else in the system's data folder.
// Thread rule: thread-safe; each call builds its own engine on the calling thread.
#pragma once

#include <string>

#include "util/result.h"

namespace mireudam::platform {

// Whether the engine can read Korean here: true when it starts with the Korean data, false when
// it cannot; an error with the engine's own text when asking failed in another way.
Result<bool, std::string> ocr_engine_available();

}  // namespace mireudam::platform
