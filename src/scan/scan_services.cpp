/*
 * Sends each request to the function or engine set in the services, or else to the program's own.
 * Nothing is cached here, and results and errors pass through unchanged, except that the OCR check
 * is reduced to a plain yes or no.
 */
#include "scan/scan_services.h"

#include "ocr/ocr_reading.h"
#include "scan/handocr/model_folder.h"
#include "scan/handocr/model_loading.h"
#include "scan/session/page_analysis.h"
#include "scan/session/page_render.h"

namespace mireudam::scan {

platform::OcrEngine& scan_engine(const ScanServices& services) {
  return services.engine != nullptr ? *services.engine : platform::system_ocr_engine();
}

bool scan_ocr_available(const ScanServices& services) {
  // With a check set, the engine is not asked for at all.
  auto available = services.ocr_check ? services.ocr_check()
                                      : ocr::ocr_engine_available(scan_engine(services));
  // The first test must come first: a failed check holds no value to dereference.
  return available && *available;
}

bool scan_hand_present(const ScanServices& services) {
  return services.hand_present ? services.hand_present() : handocr::handocr_model_present();
}

Result<handocr::SharedHandwritingModel> scan_hand_model(const ScanServices& services) {
  return services.hand_model ? services.hand_model() : handocr::load_handocr_model();
}

Result<ScanReport> scan_analyse(const ScanServices& services, ScanSession& session,
                                const AnalysisInput& input) {
  return services.analyse ? services.analyse(session, input) : analyse_pages(session, input);
}

Result<ocr::RgbPicture> scan_render(const ScanServices& services, const ScanPageEntry& entry) {
  return services.render ? services.render(entry) : render_scan_page(entry);
}

}  // namespace mireudam::scan
