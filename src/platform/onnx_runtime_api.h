// The part of ONNX Runtime's C interface that the program calls, declared here from the
// runtime's published interface description: the entry point, the function table's entries by
// their documented position (entries the program does not call stand as plain pointers, so the
// used ones sit at their places), and the few enumeration values passed. The runtime answers the
// table for an interface version; version kOrtApiVersion is the lowest whose table holds every
// entry below, so any later library serves. Used only by the runtime binding and its tests.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mireudam::platform::ort {

// Passed to GetApi by start_onnx_runtime, which gives up when the library answers null for it. A
// higher number would turn away older libraries without adding an entry that the program calls.
inline constexpr std::uint32_t kOrtApiVersion = 1;

// These types stay incomplete, so the program can hold pointers to them but cannot create, copy or
// read one itself. Their objects come from the runtime's calls and go back through the table's
// matching Release entry; the default allocator is the runtime's own and has none here.
struct OrtStatus;
struct OrtEnv;
struct OrtSession;
struct OrtSessionOptions;
struct OrtRunOptions;
struct OrtValue;
struct OrtMemoryInfo;
struct OrtTensorTypeAndShapeInfo;
struct OrtAllocator;

using OrtErrorCode = int;
inline constexpr OrtErrorCode kOrtFail = 1;
// Serves as the probe value in self_check: it goes in through CreateStatus and must come back
// unchanged from GetErrorCode.
inline constexpr OrtErrorCode kOrtInvalidArgument = 2;

using OrtLoggingLevel = int;
// Given to CreateEnv as the lowest severity logged, so warnings and informational messages stay
// out of the log.
inline constexpr OrtLoggingLevel kOrtLoggingLevelError = 3;

using OrtElementType = int;
// The element code must agree with the buffer's element size, 4 bytes for float and 8 for int64,
// because the tensor call takes a length in bytes beside a shape in elements.
inline constexpr OrtElementType kOrtElementFloat = 1;
inline constexpr OrtElementType kOrtElementInt64 = 7;

using OrtAllocatorType = int;
inline constexpr OrtAllocatorType kOrtArenaAllocator = 1;
using OrtMemType = int;
inline constexpr OrtMemType kOrtMemTypeDefault = 0;

using Slot = void (*)();

// The library fills this table and calls go through it by offset, so order and slot counts are a
// binary contract. To use another entry, put it in place of its Slot: entry 5 would split
// unused_4_to_6 into one Slot, the entry and one Slot. Entries that return OrtStatus* give null
// for success; otherwise the caller owns the status and must release it.
struct OrtApi {
  OrtStatus* (*CreateStatus)(OrtErrorCode code, const char* message);                 // 0
  OrtErrorCode (*GetErrorCode)(const OrtStatus* status);                               // 1
  const char* (*GetErrorMessage)(const OrtStatus* status);                             // 2
  OrtStatus* (*CreateEnv)(OrtLoggingLevel level, const char* log_id, OrtEnv** out);    // 3
  // A gap's length is last minus first plus one, here 6 - 4 + 1 = 3, which puts the next entry at
  // 7.
  Slot unused_4_to_6[3];
  OrtStatus* (*CreateSession)(const OrtEnv* env, const char* model_path,
                              const OrtSessionOptions* options, OrtSession** out);     // 7
  Slot unused_8;
  // Names and values are parallel arrays. A null element in outputs asks the runtime to allocate
  // that output, which the caller then releases with ReleaseValue.
  OrtStatus* (*Run)(OrtSession* session, const OrtRunOptions* run_options,
                    const char* const* input_names, const OrtValue* const* inputs,
                    std::size_t input_count, const char* const* output_names,
                    std::size_t output_count, OrtValue** outputs);                     // 9
  OrtStatus* (*CreateSessionOptions)(OrtSessionOptions** out);                         // 10
  Slot unused_11_to_23[13];
  OrtStatus* (*SetIntraOpNumThreads)(OrtSessionOptions* options, int threads);         // 24
  Slot unused_25_to_36[12];
  // The name is allocated from the given allocator and must go back to that same one through
  // AllocatorFree.
  OrtStatus* (*SessionGetOutputName)(const OrtSession* session, std::size_t index,
                                     OrtAllocator* allocator, char** out);             // 37
  Slot unused_38_to_48[11];
  // Wraps the caller's buffer without copying it, so the buffer must outlive the value.
  OrtStatus* (*CreateTensorWithDataAsOrtValue)(const OrtMemoryInfo* info, void* data,
                                               std::size_t data_bytes, const std::int64_t* shape,
                                               std::size_t shape_length, OrtElementType type,
                                               OrtValue** out);                        // 49
  Slot unused_50;
  // The pointer leads into the value's own storage and is good only until the value is released.
  OrtStatus* (*GetTensorMutableData)(OrtValue* value, void** out);                     // 51
  Slot unused_52_to_59[8];
  OrtStatus* (*GetTensorElementType)(const OrtTensorTypeAndShapeInfo* info,
                                     OrtElementType* out);                             // 60
  OrtStatus* (*GetDimensionsCount)(const OrtTensorTypeAndShapeInfo* info,
                                   std::size_t* out);                                  // 61
  OrtStatus* (*GetDimensions)(const OrtTensorTypeAndShapeInfo* info, std::int64_t* values,
                              std::size_t values_length);                              // 62
  Slot unused_63;
  OrtStatus* (*GetTensorShapeElementCount)(const OrtTensorTypeAndShapeInfo* info,
                                           std::size_t* out);                          // 64
  // Each successful call makes a new info object, which the caller hands to
  // ReleaseTensorTypeAndShapeInfo.
  OrtStatus* (*GetTensorTypeAndShape)(const OrtValue* value,
                                      OrtTensorTypeAndShapeInfo** out);                // 65
  Slot unused_66_to_68[3];
  OrtStatus* (*CreateCpuMemoryInfo)(OrtAllocatorType type, OrtMemType mem_type,
                                    OrtMemoryInfo** out);                              // 69
  Slot unused_70_to_75[6];
  OrtStatus* (*AllocatorFree)(OrtAllocator* allocator, void* pointer);                 // 76
  Slot unused_77;
  OrtStatus* (*GetAllocatorWithDefaultOptions)(OrtAllocator** out);                    // 78
  Slot unused_79_to_91[13];
  void (*ReleaseEnv)(OrtEnv* env);                                                     // 92
  void (*ReleaseStatus)(OrtStatus* status);                                            // 93
  void (*ReleaseMemoryInfo)(OrtMemoryInfo* info);                                      // 94
  void (*ReleaseSession)(OrtSession* session);                                         // 95
  void (*ReleaseValue)(OrtValue* value);                                               // 96
  Slot unused_97_to_98[2];
  void (*ReleaseTensorTypeAndShapeInfo)(OrtTensorTypeAndShapeInfo* info);              // 99
  void (*ReleaseSessionOptions)(OrtSessionOptions* options);                           // 100
};

// Reached before any table exists, so the version text is available even when GetApi refuses the
// requested version.
struct OrtApiBase {
  const OrtApi* (*GetApi)(std::uint32_t version);
  const char* (*GetVersionString)();
};

// The library's entry point, by name.
inline constexpr const char* kOrtGetApiBaseSymbol = "OrtGetApiBase";
using OrtGetApiBaseFunction = const OrtApiBase* (*)();

// These pin entries that follow gaps: a miscounted Slot array stops the build here, where
// otherwise a call would land on a neighbouring function with another signature.
static_assert(offsetof(OrtApi, CreateSession) == 7 * sizeof(void*));
static_assert(offsetof(OrtApi, Run) == 9 * sizeof(void*));
static_assert(offsetof(OrtApi, SetIntraOpNumThreads) == 24 * sizeof(void*));
static_assert(offsetof(OrtApi, SessionGetOutputName) == 37 * sizeof(void*));
static_assert(offsetof(OrtApi, CreateTensorWithDataAsOrtValue) == 49 * sizeof(void*));
static_assert(offsetof(OrtApi, GetTensorElementType) == 60 * sizeof(void*));
static_assert(offsetof(OrtApi, GetTensorTypeAndShape) == 65 * sizeof(void*));
static_assert(offsetof(OrtApi, CreateCpuMemoryInfo) == 69 * sizeof(void*));
static_assert(offsetof(OrtApi, AllocatorFree) == 76 * sizeof(void*));
static_assert(offsetof(OrtApi, GetAllocatorWithDefaultOptions) == 78 * sizeof(void*));
static_assert(offsetof(OrtApi, ReleaseEnv) == 92 * sizeof(void*));
static_assert(offsetof(OrtApi, ReleaseSessionOptions) == 100 * sizeof(void*));

}  // namespace mireudam::platform::ort
