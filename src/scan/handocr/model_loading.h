// Loading the handwriting model from its folder through ONNX Runtime, once per process. The
// runtime's start and the model's load are each done once for given places; their outcome, a
// failure included, is kept until the program restarts, and callers that arrive while the first
// load works wait for it and get the same outcome. The loaded model is never released. Thread
// rule: thread-safe.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/onnx_runtime.h"
#include "scan/handocr/handwriting_model.h"
#include "scan/handocr/model_folder.h"
#include "scan/handocr/onnx_handwriting_model.h"

namespace mireudam::scan::handocr {

using SharedOnnxModel = std::shared_ptr<const OnnxHandwritingModel>;

// A session of `name` ("encoder" or "decoder") of the variant in `folder`. Fails with
// "손글씨 인식 모델을 열지 못했습니다({name}): {ONNX Runtime's text}".
Result<std::unique_ptr<platform::InferenceSession>> open_handocr_model(
    platform::OnnxRuntime& runtime, const std::filesystem::path& folder, HandocrVariant variant,
    const std::string& name);

using RuntimeStarter =
    std::function<Result<std::shared_ptr<platform::OnnxRuntime>>(const std::filesystem::path&)>;

// The two once-cells of the load for one set of places. The program has one for its life; a new
// one stands for a restart.
class HandocrLoader {
 public:
  explicit HandocrLoader(HandocrPlaces places, RuntimeStarter start = platform::start_onnx_runtime);

  // The model of the places' folder, in the variant use.txt chooses; loaded by the first call.
  // Fails with "손글씨 인식 모델 폴더를 찾지 못했습니다" or any failure of `load_handocr`.
  Result<SharedOnnxModel> load_model();

  // The model of `folder` in `variant` (none: chosen by use.txt). Fails, stopping at the first,
  // with "손글씨 인식 모델 파일이 없습니다", "ONNX Runtime(libonnxruntime.so.1)이 없습니다", the
  // runtime's start failure, "vocab.json을 읽지 못했습니다: {e}", the vocabulary's failures or
  // `open_handocr_model`'s.
  Result<SharedOnnxModel> load_handocr(const std::filesystem::path& folder,
                                       std::optional<HandocrVariant> variant);

 private:
  Result<std::shared_ptr<platform::OnnxRuntime>> runtime(const std::filesystem::path& library);

  // Fixed after construction
  const HandocrPlaces places_;
  const RuntimeStarter start_;

  std::mutex runtime_mu_;
  std::optional<Result<std::shared_ptr<platform::OnnxRuntime>>> runtime_;  // guarded by runtime_mu_
  std::mutex model_mu_;
  std::optional<Result<SharedOnnxModel>> model_;  // guarded by model_mu_
};

// The program's model, from the places of its environment, loaded once for the process.
Result<SharedHandwritingModel> load_handocr_model();

}  // namespace mireudam::scan::handocr
