/*
 * Copies each run's inputs out of the caller's buffers, then chooses the answer under the lock:
 * from the answer function when one is set, else from the script. The run is recorded whatever it
 * then returns or throws. The hook is copied under the lock and called after it is released, so a
 * hook may call runs() or set_hook() itself.
 */
#include "support/fake_inference_session.h"

#include <stdexcept>

namespace mireudam::testing {

FakeInferenceSession::FakeInferenceSession(std::vector<ScriptedAnswer> script, Answer answer)
    : script_(std::move(script)), answer_(std::move(answer)) {}

void FakeInferenceSession::set_hook(std::function<void()> hook) {
  std::lock_guard lock(mu_);
  hook_ = std::move(hook);
}

std::vector<std::vector<RecordedInput>> FakeInferenceSession::runs() const {
  std::lock_guard lock(mu_);
  return runs_;
}

Result<platform::FloatTensor> FakeInferenceSession::run(
    const std::vector<platform::TensorInput>& inputs) {
  std::vector<RecordedInput> recorded;
  for (const platform::TensorInput& input : inputs) {
    RecordedInput copy{input.name, input.element, input.shape, {}, {}};
    if (input.element == platform::TensorElement::f32) {
      const auto* data = static_cast<const float*>(input.data);
      copy.floats.assign(data, data + input.count);
    } else {
      const auto* data = static_cast<const std::int64_t*>(input.data);
      copy.integers.assign(data, data + input.count);
    }
    recorded.push_back(std::move(copy));
  }
  ScriptedAnswer answer = std::string("no answer scripted");
  std::function<void()> hook;
  {
    std::lock_guard lock(mu_);
    // Taken before this run is appended, so the first run reads entry 0. With two scripted answers
    // the third run has index 2, and min(2, 1) repeats entry 1.
    const std::size_t index = runs_.size();
    runs_.push_back(recorded);
    hook = hook_;
    if (answer_) {
      answer = answer_(recorded);
    } else if (!script_.empty()) {
      answer = script_[std::min(index, script_.size() - 1)];
    }
  }
  if (hook) hook();
  if (std::holds_alternative<ThrowOnRun>(answer)) throw std::runtime_error("session broke off");
  if (auto* text = std::get_if<std::string>(&answer)) return fail(*text);
  return std::get<platform::FloatTensor>(answer);
}

}  // namespace mireudam::testing
