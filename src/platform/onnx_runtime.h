// ONNX Runtime, loaded at run time from a library file, and the model sessions it runs. The
// library is loaded by an absolute path, checked by a few calls of its own interface before
// anything else, and never unloaded; its environment, once started, and every session opened in
// it stay for the rest of the process (releasing them at exit would race the library's own
// shutdown). Thread rule: `start_onnx_runtime` and `open_session` are thread-safe; one session
// runs one call at a time (its owner holds a lock around `run`).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "util/result.h"

namespace mireudam::platform {

enum class TensorElement { f32, i64 };

// A named input tensor over the caller's buffer, which must outlive the run.
struct TensorInput {
  std::string name;
  TensorElement element = TensorElement::f32;
  const void* data = nullptr;
  std::size_t count = 0;  // elements
  std::vector<std::int64_t> shape;
};

inline TensorInput float_input(std::string name, const std::vector<float>& data,
                               std::vector<std::int64_t> shape) {
  return {std::move(name), TensorElement::f32, data.data(), data.size(), std::move(shape)};
}
inline TensorInput int64_input(std::string name, const std::vector<std::int64_t>& data,
                               std::vector<std::int64_t> shape) {
  return {std::move(name), TensorElement::i64, data.data(), data.size(), std::move(shape)};
}

// A model's first output, copied out of the runtime.
struct FloatTensor {
  std::vector<std::int64_t> shape;
  std::vector<float> data;
};

class InferenceSession {
 public:
  virtual ~InferenceSession() = default;
  // Runs the model and gives its first output. Fails with ONNX Runtime's own text, or with
  // "손글씨 인식 모델의 출력이 예상과 다릅니다" when that output is not 32-bit floats.
  virtual Result<FloatTensor> run(const std::vector<TensorInput>& inputs) = 0;
};

class OnnxRuntime {
 public:
  virtual ~OnnxRuntime() = default;
  // A session of the model file at `model` with `intra_op_threads` threads inside a run, every
  // other option the runtime's default. Fails with ONNX Runtime's own text.
  virtual Result<std::unique_ptr<InferenceSession>> open_session(
      const std::filesystem::path& model, int intra_op_threads) = 0;
};

// Loads the library at `library` (made absolute first), checks it and starts its environment.
// Fails with "ONNX Runtime을 열지 못했습니다: {e}" ({e} the loader's text, "OrtGetApiBase가
// 없습니다", "API {n}판을 지원하지 않습니다(라이브러리 {version})" or "자체 점검에 실패했습니다")
// or "ONNX Runtime을 시작하지 못했습니다: {e}". Each call loads on its own; callers keep the
// outcome once per process.
Result<std::shared_ptr<OnnxRuntime>> start_onnx_runtime(const std::filesystem::path& library);

}  // namespace mireudam::platform
