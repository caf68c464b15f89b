#include "scan/scan_services.h"

#include "ocr/ocr_reading.h"
#include "scan/handocr/model_folder.h"

namespace mireudam::scan {

platform::OcrEngine& scan_engine(const ScanServices& services) {
  return services.engine != nullptr ? *services.engine : platform::system_ocr_engine();
}

bool scan_ocr_available(const ScanServices& services) {
  auto available = services.ocr_check ? services.ocr_check()
                                      : ocr::ocr_engine_available(scan_engine(services));
  return available && *available;
}

bool scan_hand_present(const ScanServices& services) {
  return services.hand_present ? services.hand_present() : handocr::handocr_model_present();
}

}  // namespace mireudam::scan
