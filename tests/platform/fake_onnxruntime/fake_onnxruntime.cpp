// Stand-ins for the ONNX Runtime library, built as shared modules for the loading tests. One
// source, one kind per build (FAKE_ONNXRUNTIME_KIND):
//   1  no entry point at all
//   2  an entry point whose GetApi answers no table
//   3  a table whose status does not read back what was put in
//   4  a table that passes the self-check and fails to create the environment
// Each counts the calls of its entry point (fake_onnxruntime_entry_calls), so a test can see how
// often the library was asked.
#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/onnx_runtime_api.h"

using namespace mireudam::platform::ort;  // NOLINT: a stand-in of that very interface

namespace {

// Only OrtGetApiBase raises this, so it stays at 0 in kind 1, which has no such function.
std::atomic<int> entry_calls{0};

// What an OrtStatus pointer really points to here: create_status allocates one and the caller must
// hand it to release_status. A null status means success in the calls below.
struct FakeStatus {
  OrtErrorCode code;
  std::string message;
};
// The data pointer is borrowed from the caller: release_value frees this struct but not the
// buffer, which must outlive it. The shape is a copy.
struct FakeValue {
  void* data;
  std::vector<std::int64_t> shape;
  OrtElementType element;
};
// A copy of the value's shape and element, so it stays readable after the value is released and
// needs a release of its own.
struct FakeInfo {
  std::vector<std::int64_t> shape;
  OrtElementType element;
};

OrtStatus* as_status(FakeStatus* s) { return reinterpret_cast<OrtStatus*>(s); }
const FakeStatus* of(const OrtStatus* s) { return reinterpret_cast<const FakeStatus*>(s); }

OrtStatus* create_status(OrtErrorCode code, const char* message) {
  return as_status(new FakeStatus{code, message});
}
// Kind 3 answers one more than what was stored, so a status made with code 1 reads back as 2. The
// message is left intact, so only a comparison of the code can notice.
OrtErrorCode get_error_code(const OrtStatus* status) {
  return FAKE_ONNXRUNTIME_KIND == 3 ? of(status)->code + 1 : of(status)->code;
}
const char* get_error_message(const OrtStatus* status) { return of(status)->message.c_str(); }
void release_status(OrtStatus* status) { delete reinterpret_cast<FakeStatus*>(status); }

// The out pointer is left unwritten, so the caller must look at the status before using the
// environment. The loading test expects this message at the end of its error sentence.
OrtStatus* create_env(OrtLoggingLevel, const char*, OrtEnv**) {
  return create_status(kOrtFail, "no environment here");
}

// Only the address matters: it gives callers a handle that is not null without an allocation,
// which is why release_memory_info has nothing to free.
char memory_info_token;
OrtStatus* create_cpu_memory_info(OrtAllocatorType, OrtMemType, OrtMemoryInfo** out) {
  *out = reinterpret_cast<OrtMemoryInfo*>(&memory_info_token);
  return nullptr;
}
void release_memory_info(OrtMemoryInfo*) {}

// The byte length is ignored and not compared with the shape.
OrtStatus* create_tensor(const OrtMemoryInfo*, void* data, std::size_t, const std::int64_t* shape,
                         std::size_t shape_length, OrtElementType element, OrtValue** out) {
  *out = reinterpret_cast<OrtValue*>(
      new FakeValue{data, std::vector<std::int64_t>(shape, shape + shape_length), element});
  return nullptr;
}
void release_value(OrtValue* value) { delete reinterpret_cast<FakeValue*>(value); }
OrtStatus* get_tensor_mutable_data(OrtValue* value, void** out) {
  *out = reinterpret_cast<FakeValue*>(value)->data;
  return nullptr;
}
OrtStatus* get_type_and_shape(const OrtValue* value, OrtTensorTypeAndShapeInfo** out) {
  const auto* v = reinterpret_cast<const FakeValue*>(value);
  *out = reinterpret_cast<OrtTensorTypeAndShapeInfo*>(new FakeInfo{v->shape, v->element});
  return nullptr;
}
const FakeInfo* info_of(const OrtTensorTypeAndShapeInfo* info) {
  return reinterpret_cast<const FakeInfo*>(info);
}
void release_info(OrtTensorTypeAndShapeInfo* info) { delete reinterpret_cast<FakeInfo*>(info); }
OrtStatus* get_element_type(const OrtTensorTypeAndShapeInfo* info, OrtElementType* out) {
  *out = info_of(info)->element;
  return nullptr;
}
OrtStatus* get_dimensions_count(const OrtTensorTypeAndShapeInfo* info, std::size_t* out) {
  *out = info_of(info)->shape.size();
  return nullptr;
}
// Stops at the shorter of the caller's room and the shape: with room for 2 and a shape of 3, two
// values are written. With more room than dimensions, the surplus entries keep their old content.
OrtStatus* get_dimensions(const OrtTensorTypeAndShapeInfo* info, std::int64_t* values,
                          std::size_t length) {
  const auto& shape = info_of(info)->shape;
  for (std::size_t i = 0; i < length && i < shape.size(); ++i) values[i] = shape[i];
  return nullptr;
}
// The product starts at 1, so a shape of {2, 3} gives 6, an empty shape (a scalar) gives 1, and a
// dimension of 0 gives 0.
OrtStatus* get_element_count(const OrtTensorTypeAndShapeInfo* info, std::size_t* out) {
  std::size_t count = 1;
  for (std::int64_t d : info_of(info)->shape) count *= static_cast<std::size_t>(d);
  *out = count;
  return nullptr;
}

// The table is zeroed first, so an entry that is not assigned here stays null and must not be
// called.
OrtApi make_table() {
  OrtApi api{};
  api.CreateStatus = create_status;
  api.GetErrorCode = get_error_code;
  api.GetErrorMessage = get_error_message;
  api.ReleaseStatus = release_status;
  api.CreateEnv = create_env;
  api.CreateCpuMemoryInfo = create_cpu_memory_info;
  api.ReleaseMemoryInfo = release_memory_info;
  api.CreateTensorWithDataAsOrtValue = create_tensor;
  api.ReleaseValue = release_value;
  api.GetTensorMutableData = get_tensor_mutable_data;
  api.GetTensorTypeAndShape = get_type_and_shape;
  api.ReleaseTensorTypeAndShapeInfo = release_info;
  api.GetTensorElementType = get_element_type;
  api.GetDimensionsCount = get_dimensions_count;
  api.GetDimensions = get_dimensions;
  api.GetTensorShapeElementCount = get_element_count;
  return api;
}

// Filled when the module is loaded. get_api hands out its address, so callers may keep the pointer
// only while the module stays loaded.
const OrtApi table = make_table();

// The requested version is ignored. Kind 2 answers null for any version, while get_version still
// works and lets the caller name the library in its error.
const OrtApi* get_api(std::uint32_t) { return FAKE_ONNXRUNTIME_KIND == 2 ? nullptr : &table; }
const char* get_version() { return "0.0.0-fake"; }
const OrtApiBase base{get_api, get_version};

}  // namespace

extern "C" {

// C linkage and default visibility let a test look this up by its plain name in the loaded module.
__attribute__((visibility("default"))) int fake_onnxruntime_entry_calls() {
  return entry_calls.load();
}

#if FAKE_ONNXRUNTIME_KIND != 1
__attribute__((visibility("default"))) const OrtApiBase* OrtGetApiBase() {
  ++entry_calls;
  return &base;
}
#endif
}
