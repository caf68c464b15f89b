// What the scan commands use besides the store and the sessions: the OCR engine (one pool shared
// with the other OCR users of the program), the Korean-OCR check, the handwriting model check and
// the reading of form pages. Members left empty take the program's own. Fixed after
// construction; whatever it points to must outlive the state. Thread rule: any thread.
#pragma once

#include <functional>
#include <string>

#include "platform/ocr_engine.h"
#include "scan/session/form_reading.h"
#include "util/result.h"

namespace mireudam::scan {

struct ScanServices {
  platform::OcrEngine* engine = nullptr;  // none: the platform's engine
  // Whether Korean can be read here; none: the engine's own answer.
  std::function<Result<bool, std::string>()> ocr_check;
  // Whether the handwriting recogniser's model is installed; none: the program's model folder.
  std::function<bool()> hand_present;
  FormReading form;
};

// The engine the services name, else the platform's.
platform::OcrEngine& scan_engine(const ScanServices& services);
// The services' Korean-OCR check, else the engine's; a failing check counts as false. May throw
// what the check throws.
bool scan_ocr_available(const ScanServices& services);
// The services' handwriting check, else the program's. May throw what the check throws.
bool scan_hand_present(const ScanServices& services);

}  // namespace mireudam::scan
