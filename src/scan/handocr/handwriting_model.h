// The handwriting recogniser as the scan analysis sees it: given a box's crop and the texts that
// can stand there, how likely each text is. Loaded once and shared read-only; recognitions may
// run on any number of threads at once.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ocr/gray_picture.h"
#include "util/result.h"

namespace mireudam::scan::handocr {

class HandwritingModel {
 public:
  virtual ~HandwritingModel() = default;
  // One score per candidate, in order: a sum of natural logarithms of probabilities (0 or below,
  // larger is likelier). Fails with one Korean sentence; then no score is given.
  virtual Result<std::vector<double>> recognize(const ocr::GrayPicture& crop,
                                                const std::vector<std::string>& candidates) const = 0;
};

using SharedHandwritingModel = std::shared_ptr<const HandwritingModel>;

inline Result<std::vector<double>> recognize_handwriting(
    const HandwritingModel& model, const ocr::GrayPicture& crop,
    const std::vector<std::string>& candidates) {
  return model.recognize(crop, candidates);
}

}  // namespace mireudam::scan::handocr
