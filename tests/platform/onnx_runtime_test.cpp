/*
 * Starts ONNX Runtime from library paths and checks how each stage of the start can fail, then
 * runs a small model. The failures use a text file, a missing path and the fake libraries, so they
 * need no installation. The model test needs a real library: it starts the runtime, opens a
 * session on a model file and runs that session on named inputs.
 */
#include "platform/onnx_runtime.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/handocr_fixture.h"

namespace mireudam::platform {
namespace {

// Has to be a macro used directly in a test body: it declares the library variable there, and FAIL
// and GTEST_SKIP return from the enclosing function. In a helper they would leave only the helper,
// and the test would go on without a library.
#define NEEDS_REAL_ONNXRUNTIME(library)                                                   \
  const auto library = testing::test_onnxruntime_library();                              \
  if (!library) {                                                                         \
    if (testing::onnxruntime_required()) FAIL() << "MIREUDAM_TEST_ONNXRUNTIME is not set"; \
    GTEST_SKIP() << "no ONNX Runtime library (MIREUDAM_TEST_ONNXRUNTIME)";                \
  }

TEST(OnnxRuntimeTest, LibrariesThatCannotServe) {
  testing::HandocrFolder folder;
  folder.write("libonnxruntime.so.1", "this is text\n");
  struct Case {
    const char* name;
    std::filesystem::path library;
    std::string expected;  // the whole sentence, or its start when it ends with ": "
  };
  const Case kCases[] = {
      {"a text file", folder.path() / "libonnxruntime.so.1", "ONNX Runtime을 열지 못했습니다: "},
      {"no such file", folder.path() / "missing.so", "ONNX Runtime을 열지 못했습니다: "},
      {"no entry point", MIREUDAM_FAKE_ONNXRUNTIME_NO_ENTRY,
       "ONNX Runtime을 열지 못했습니다: OrtGetApiBase가 없습니다"},
      {"no table for our version", MIREUDAM_FAKE_ONNXRUNTIME_NULL_API,
       "ONNX Runtime을 열지 못했습니다: API 1판을 지원하지 않습니다(라이브러리 0.0.0-fake)"},
      {"a status that does not read back", MIREUDAM_FAKE_ONNXRUNTIME_BAD_STATUS,
       "ONNX Runtime을 열지 못했습니다: 자체 점검에 실패했습니다"},
      {"no environment", MIREUDAM_FAKE_ONNXRUNTIME_ENV_FAILS,
       "ONNX Runtime을 시작하지 못했습니다: no environment here"},
  };
  // The cases follow the order of the start: opening the file, finding the entry point, getting
  // the table, the self-check, creating the environment. Each fake passes the stages before its
  // own, so its sentence shows where the start stopped.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto runtime = start_onnx_runtime(c.library);
    ASSERT_FALSE(runtime);
    const std::string& error = runtime.error();
    // The rest of these sentences comes from the system's loader and may differ between systems,
    // so only the start is compared.
    if (c.expected.ends_with(": ")) {
      EXPECT_EQ(error.rfind(c.expected, 0), 0u) << error;
      // The loader's own text follows, naming the file.
      EXPECT_NE(error.find(c.library.filename().string()), std::string::npos) << error;
    } else {
      EXPECT_EQ(error, c.expected);
    }
  }
}

TEST(OnnxRuntimeTest, RunsAModel) {
  NEEDS_REAL_ONNXRUNTIME(library);
  auto runtime = start_onnx_runtime(*library);
  ASSERT_TRUE(runtime) << runtime.error();
  const std::string fixtures = std::string(MIREUDAM_FIXTURES) + "/handocr/";
  auto encoder = (*runtime)->open_session(fixtures + "encoder.onnx", 4);
  ASSERT_TRUE(encoder) << encoder.error();
  // Every pixel value 2: every window's mean is 2.
  const std::vector<float> pixels(122880, 2.0f);
  // The shape must account for all the values: 1 × 3 × 64 × 640 = 122880. The output of 1 × 16 × 3
  // likewise holds 48.
  auto hidden = (*encoder)->run({float_input("pixel_values", pixels, {1, 3, 64, 640})});
  ASSERT_TRUE(hidden) << hidden.error();
  EXPECT_EQ(hidden->shape, (std::vector<std::int64_t>{1, 16, 3}));
  EXPECT_EQ(hidden->data, std::vector<float>(48, 2.0f));

  // The runtime's own texts: a wrong input, a damaged file.
  auto wrong = (*encoder)->run({float_input("pixels", pixels, {1, 3, 64, 640})});
  // The input name "pixels" is not the model's "pixel_values". The wording belongs to the library,
  // so it is only required not to be empty.
  ASSERT_FALSE(wrong);
  EXPECT_FALSE(wrong.error().empty());
  testing::HandocrFolder folder;
  folder.write("damaged.onnx", "not a model");
  // The same runtime is used again after each failure, so a session that fails to open must leave
  // it usable.
  auto damaged = (*runtime)->open_session(folder.path() / "damaged.onnx", 4);
  ASSERT_FALSE(damaged);
  EXPECT_FALSE(damaged.error().empty());
  auto missing = (*runtime)->open_session(folder.path() / "missing.onnx", 4);
  ASSERT_FALSE(missing);
  EXPECT_FALSE(missing.error().empty());
}

}  // namespace
}  // namespace mireudam::platform
