// What the scan commands use besides the store and the sessions: the OCR engine (one pool shared
// with the other OCR users of the program), the Korean-OCR check, the handwriting model check, the
// handwriting model itself, the reading of form pages, the page analysis and the page renderer.
// Members left empty take the program's own. Fixed after construction; whatever it points to must
// outlive the state. Thread rule: any thread.
#pragma once

#include <functional>
#include <string>

#include "ocr/picture_codec.h"
#include "platform/ocr_engine.h"
#include "scan/handocr/handwriting_model.h"
#include "scan/session/form_reading.h"
#include "util/result.h"

namespace mireudam::scan {

struct AnalysisInput;
struct ScanPageEntry;
struct ScanReport;
struct ScanSession;

using PageAnalysis = std::function<Result<ScanReport>(ScanSession&, const AnalysisInput&)>;
using PageRenderer = std::function<Result<ocr::RgbPicture>(const ScanPageEntry&)>;

struct ScanServices {
  platform::OcrEngine* engine = nullptr;  // none: the platform's engine
  // Whether Korean can be read here; none: the engine's own answer.
  std::function<Result<bool, std::string>()> ocr_check;
  // Whether the handwriting recogniser's model is installed; none: the program's model folder.
  std::function<bool()> hand_present;
  FormReading form;
  // The handwriting model, or its load failure; none: the program's, loaded once per process.
  std::function<Result<handocr::SharedHandwritingModel>()> hand_model;
  // The analysis of a finished scan's pages; none: analyse_pages.
  PageAnalysis analyse;
  // The finished form of a page; none: render_scan_page.
  PageRenderer render;
};

// The engine the services name, else the platform's.
platform::OcrEngine& scan_engine(const ScanServices& services);
// The services' Korean-OCR check, else the engine's; a failing check counts as false. May throw
// what the check throws.
bool scan_ocr_available(const ScanServices& services);
// The services' handwriting check, else the program's. May throw what the check throws.
bool scan_hand_present(const ScanServices& services);
// The services' handwriting model, else the program's. May throw what the source throws.
Result<handocr::SharedHandwritingModel> scan_hand_model(const ScanServices& services);
// The services' analysis, else analyse_pages.
Result<ScanReport> scan_analyse(const ScanServices& services, ScanSession& session,
                                const AnalysisInput& input);
// The services' renderer, else render_scan_page.
Result<ocr::RgbPicture> scan_render(const ScanServices& services, const ScanPageEntry& entry);

}  // namespace mireudam::scan
