// A model session for tests of the handwriting scoring: it keeps a copy of every run's inputs and
// answers each run from a script (an output, a failure text, or an exception), repeating the last
// answer when the script runs out. A hook runs at every run (to look at the locks held then).
// Thread-safe.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "platform/onnx_runtime.h"

namespace mireudam::testing {

struct RecordedInput {
  std::string name;
  platform::TensorElement element = platform::TensorElement::f32;
  std::vector<std::int64_t> shape;
  std::vector<float> floats;
  std::vector<std::int64_t> integers;
};

struct ThrowOnRun {};
using ScriptedAnswer = std::variant<platform::FloatTensor, std::string, ThrowOnRun>;

class FakeInferenceSession final : public platform::InferenceSession {
 public:
  // `answer`, when set, makes each run's output from its inputs (before the script is read).
  using Answer = std::function<ScriptedAnswer(const std::vector<RecordedInput>&)>;

  explicit FakeInferenceSession(std::vector<ScriptedAnswer> script = {}, Answer answer = {});

  Result<platform::FloatTensor> run(const std::vector<platform::TensorInput>& inputs) override;

  void set_hook(std::function<void()> hook);
  std::vector<std::vector<RecordedInput>> runs() const;

 private:
  mutable std::mutex mu_;
  std::vector<ScriptedAnswer> script_;          // guarded by mu_
  Answer answer_;                               // guarded by mu_
  std::function<void()> hook_;                  // guarded by mu_
  std::vector<std::vector<RecordedInput>> runs_;  // guarded by mu_
};

}  // namespace mireudam::testing
