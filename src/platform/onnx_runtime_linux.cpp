// ONNX Runtime bound at run time with dlopen, through our own declarations of its C interface.
#include <dlfcn.h>

#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/onnx_runtime.h"
#include "platform/onnx_runtime_api.h"

namespace mireudam::platform {
namespace {

using namespace ort;  // NOLINT: the runtime's own names, all in this one file

constexpr const char* kUnexpectedOutput = "손글씨 인식 모델의 출력이 예상과 다릅니다";

// What a started runtime holds: never released (see the header).
struct Started {
  // Filled in stages by start_onnx_runtime: first the table, then cpu during self_check, and env
  // last, once the checks have passed.
  const OrtApi* api = nullptr;
  OrtEnv* env = nullptr;
  OrtMemoryInfo* cpu = nullptr;
};

// Every started runtime stays reachable for the life of the process.
void keep(Started* started) {
  static std::mutex mu;
  // Allocated with new and not deleted, so no static destructor takes the list apart while the
  // process exits.
  static auto* kept = new std::vector<Started*>();
  std::lock_guard lock(mu);
  kept->push_back(started);
}

// The status's message (none for success), releasing it.
std::optional<std::string> failure(const OrtApi* api, OrtStatus* status) {
  // The interface reports success as a null status, so there is nothing to read or release.
  if (status == nullptr) return std::nullopt;
  const char* message = api->GetErrorMessage(status);
  // The message belongs to the status, so it is copied before the release. A null message becomes
  // an empty text, which still counts as a failure because the optional holds a value.
  std::string text = message != nullptr ? message : "";
  api->ReleaseStatus(status);
  return text;
}

// Sole owner of one OrtValue. A move leaves null behind, so the value is released once, by
// whichever object holds it last.
class Value {
 public:
  Value(const OrtApi* api, OrtValue* value) : api_(api), value_(value) {}
  Value(Value&& other) noexcept : api_(other.api_), value_(std::exchange(other.value_, nullptr)) {}
  Value(const Value&) = delete;
  Value& operator=(const Value&) = delete;
  Value& operator=(Value&&) = delete;
  ~Value() {
    if (value_ != nullptr) api_->ReleaseValue(value_);
  }
  OrtValue* get() const { return value_; }

 private:
  const OrtApi* api_;
  OrtValue* value_;
};

// What the runtime reports about a tensor. The data pointer is borrowed from the value and must
// not be used after that value is released.
struct TensorFacts {
  OrtElementType element = 0;
  std::vector<std::int64_t> shape;
  std::size_t count = 0;
  void* data = nullptr;
};

// Once the info object exists, no step returns early: each later call is skipped after an error,
// so the single release below serves success and failure alike.
Result<TensorFacts> tensor_facts(const OrtApi* api, OrtValue* value) {
  TensorFacts facts;
  OrtTensorTypeAndShapeInfo* info = nullptr;
  if (auto e = failure(api, api->GetTensorTypeAndShape(value, &info))) return fail(*e);
  std::optional<std::string> error = failure(api, api->GetTensorElementType(info, &facts.element));
  std::size_t dimensions = 0;
  if (!error) error = failure(api, api->GetDimensionsCount(info, &dimensions));
  if (!error) {
    // GetDimensions writes into the caller's array, so the vector needs its full length first. A
    // scalar has no dimensions and keeps an empty shape.
    facts.shape.resize(dimensions);
    error = failure(api, api->GetDimensions(info, facts.shape.data(), dimensions));
  }
  if (!error) error = failure(api, api->GetTensorShapeElementCount(info, &facts.count));
  api->ReleaseTensorTypeAndShapeInfo(info);
  // Asks the value itself, not the info object, so it can follow the release.
  if (!error) error = failure(api, api->GetTensorMutableData(value, &facts.data));
  if (error) return fail(*error);
  return facts;
}

// Needs runtime.cpu, which self_check sets. The tensor refers to the caller's data, so that buffer
// has to live as long as the returned Value.
Result<Value> make_tensor(const Started& runtime, void* data, std::size_t bytes,
                          const std::vector<std::int64_t>& shape, OrtElementType element) {
  OrtValue* value = nullptr;
  if (auto e = failure(runtime.api, runtime.api->CreateTensorWithDataAsOrtValue(
                                        runtime.cpu, data, bytes, shape.data(), shape.size(),
                                        element, &value))) {
    return fail(*e);
  }
  return Value(runtime.api, value);
}

// The checks a library must pass before anything else is asked of it: a text of its version, a
// status that reads back what was put in, and a tensor over our buffer that reports its facts.
bool self_check(Started& runtime, const OrtApiBase* base) {
  // Besides checking, this leaves runtime.cpu filled for every later input tensor; that is why the
  // runtime is taken as non-const.
  const OrtApi* api = runtime.api;
  const char* version = base->GetVersionString();
  if (version == nullptr || *version == '\0') return false;
  OrtStatus* probe = api->CreateStatus(kOrtInvalidArgument, "probe");
  if (probe == nullptr) return false;
  // The result is stored first so that the probe is released whether or not it matched. The null
  // test must stand before strcmp.
  const bool status_ok = api->GetErrorCode(probe) == kOrtInvalidArgument &&
                         api->GetErrorMessage(probe) != nullptr &&
                         std::strcmp(api->GetErrorMessage(probe), "probe") == 0;
  api->ReleaseStatus(probe);
  if (!status_ok) return false;
  if (failure(api, api->CreateCpuMemoryInfo(kOrtArenaAllocator, kOrtMemTypeDefault,
                                            &runtime.cpu))) {
    return false;
  }
  // Six floats are 24 bytes with shape 2 × 3, so the count must come back as 6. The pointer
  // comparison at the end confirms that the tensor uses this very buffer and not a copy. The
  // buffer is declared before the tensor and so outlives it.
  float buffer[6] = {};
  auto tensor = make_tensor(runtime, buffer, sizeof buffer, {2, 3}, kOrtElementFloat);
  if (!tensor) return false;
  auto facts = tensor_facts(api, tensor->get());
  return facts && facts->element == kOrtElementFloat &&
         facts->shape == std::vector<std::int64_t>{2, 3} && facts->count == 6 &&
         facts->data == static_cast<void*>(buffer);
}

// Owns one runtime session and the name of the output it asks for. The raw Started pointer stays
// good because start_onnx_runtime hands it to keep before any session can exist.
class OnnxSession final : public InferenceSession {
 public:
  OnnxSession(std::shared_ptr<OnnxRuntime> owner, const Started* runtime, OrtSession* session,
              std::string output_name)
      : owner_(std::move(owner)),
        runtime_(runtime),
        session_(session),
        output_name_(std::move(output_name)) {}
  OnnxSession(const OnnxSession&) = delete;
  OnnxSession& operator=(const OnnxSession&) = delete;
  // Runs before the members are destroyed, so owner_ still holds the runtime during the release.
  ~OnnxSession() override { runtime_->api->ReleaseSession(session_); }

  Result<FloatTensor> run(const std::vector<TensorInput>& inputs) override {
    const OrtApi* api = runtime_->api;
    // Holds the input tensors until run returns, by any path. The handles are the runtime's own
    // pointers, so they stay right when a Value is moved or this vector grows.
    std::vector<Value> values;
    std::vector<const OrtValue*> handles;
    std::vector<const char*> names;
    for (const TensorInput& input : inputs) {
      const bool f32 = input.element == TensorElement::f32;
      // The interface wants bytes: 6 elements make 24 bytes as f32 and 48 as i64.
      const std::size_t bytes = input.count * (f32 ? sizeof(float) : sizeof(std::int64_t));
      // The runtime only reads an input tensor; its interface takes the buffer as writable.
      auto value = make_tensor(*runtime_, const_cast<void*>(input.data), bytes, input.shape,
                               f32 ? kOrtElementFloat : kOrtElementInt64);
      if (!value) return fail(std::move(value).error());
      handles.push_back(value->get());
      // Borrows the text inside the caller's inputs, which the reference keeps alive through the
      // call.
      names.push_back(input.name.c_str());
      values.push_back(std::move(*value));
    }
    const char* output_name = output_name_.c_str();
    // Null asks the runtime to allocate the output itself, as its shape is not known here
    // beforehand.
    OrtValue* output = nullptr;
    if (auto e = failure(api, api->Run(session_, nullptr, names.data(), handles.data(),
                                       handles.size(), &output_name, 1, &output))) {
      return fail(*e);
    }
    // Takes ownership straight after the successful run, so each return below releases the output.
    const Value kept(api, output);
    auto facts = tensor_facts(api, output);
    if (!facts) return fail(std::move(facts).error());
    // Must come before the cast: the bytes of another element type would be read as meaningless
    // floats.
    if (facts->element != kOrtElementFloat) return fail(kUnexpectedOutput);
    const auto* data = static_cast<const float*>(facts->data);
    FloatTensor tensor{std::move(facts->shape), {}};
    // Copies the elements out while kept still owns them. An output with a zero dimension gives
    // its shape and empty data.
    if (facts->count > 0) tensor.data.assign(data, data + facts->count);
    return tensor;
  }

 private:
  const std::shared_ptr<OnnxRuntime> owner_;  // keeps the runtime while the session lives
  const Started* runtime_;
  OrtSession* session_;
  const std::string output_name_;
};

// Must be held by a shared_ptr, as start_onnx_runtime does, because open_session calls
// shared_from_this to give each session a share in the runtime.
class LoadedRuntime final : public OnnxRuntime,
                            public std::enable_shared_from_this<LoadedRuntime> {
 public:
  explicit LoadedRuntime(const Started* runtime) : runtime_(runtime) {}

  Result<std::unique_ptr<InferenceSession>> open_session(const std::filesystem::path& model,
                                                         int intra_op_threads) override {
    const OrtApi* api = runtime_->api;
    OrtSessionOptions* options = nullptr;
    if (auto e = failure(api, api->CreateSessionOptions(&options))) return fail(*e);
    OrtSession* session = nullptr;
    std::optional<std::string> error =
        failure(api, api->SetIntraOpNumThreads(options, intra_op_threads));
    if (!error) {
      error = failure(api, api->CreateSession(runtime_->env, model.c_str(), options, &session));
    }
    // The options are needed only while the session is created, so they are released here before
    // the error is looked at.
    api->ReleaseSessionOptions(options);
    if (error) return fail(*error);
    OrtAllocator* allocator = nullptr;
    char* name = nullptr;
    // From here until OnnxSession takes over, the session has no owning object, so each failure
    // path releases it by hand.
    error = failure(api, api->GetAllocatorWithDefaultOptions(&allocator));
    // Index 0 is the first output, the only one that run requests.
    if (!error) error = failure(api, api->SessionGetOutputName(session, 0, allocator, &name));
    if (error) {
      api->ReleaseSession(session);
      return fail(*error);
    }
    // Copied because the runtime's text is freed on the next line.
    std::string output_name = name;
    if (auto e = failure(api, api->AllocatorFree(allocator, name))) {
      api->ReleaseSession(session);
      return fail(*e);
    }
    return std::unique_ptr<InferenceSession>(
        std::make_unique<OnnxSession>(shared_from_this(), runtime_, session, output_name));
  }

 private:
  const Started* runtime_;
};

}  // namespace

// Goes from loading to the entry point, the function table, the self check and the environment,
// stopping at the first failure. The library stays loaded even when a later stage fails.
Result<std::shared_ptr<OnnxRuntime>> start_onnx_runtime(const std::filesystem::path& library) {
  const std::string kOpenFailed = "ONNX Runtime을 열지 못했습니다: ";
  std::error_code ignored;
  const std::filesystem::path absolute = std::filesystem::absolute(library, ignored);
  // Never closed: what the library made stays in use until the process ends.
  void* handle = ::dlopen(absolute.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    // dlerror clears its state when read, so one call is kept and tested instead of calling it
    // twice.
    const char* text = ::dlerror();
    return fail(kOpenFailed + (text != nullptr ? text : ""));
  }
  void* entry = ::dlsym(handle, kOrtGetApiBaseSymbol);
  if (entry == nullptr) return fail(kOpenFailed + "OrtGetApiBase가 없습니다");
  const OrtApiBase* base = reinterpret_cast<OrtGetApiBaseFunction>(entry)();
  if (base == nullptr || base->GetApi == nullptr || base->GetVersionString == nullptr) {
    return fail(kOpenFailed + "자체 점검에 실패했습니다");
  }
  auto* started = new Started();
  // Registered before it is filled, so the record stays reachable however the start ends.
  keep(started);
  started->api = base->GetApi(kOrtApiVersion);
  if (started->api == nullptr) {
    const char* version = base->GetVersionString();
    return fail(kOpenFailed + "API " + std::to_string(kOrtApiVersion) + "판을 지원하지 않습니다(라이브러리 " +
                (version != nullptr ? version : "") + ")");
  }
  // Has to precede any session, since it also creates the memory description used by make_tensor.
  if (!self_check(*started, base)) return fail(kOpenFailed + "자체 점검에 실패했습니다");
  if (auto e = failure(started->api, started->api->CreateEnv(kOrtLoggingLevelError,
                                                             "mireudam-handocr", &started->env))) {
    return fail("ONNX Runtime을 시작하지 못했습니다: " + *e);
  }
  return std::shared_ptr<OnnxRuntime>(std::make_shared<LoadedRuntime>(started));
}

}  // namespace mireudam::platform
