// A temporary handwriting model folder for tests, made from the committed tiny models in
// tests/fixtures/handocr/, with ONNX Runtime linked in (a symbolic link, never a copy, so that a
// test process holds one runtime). The folder is removed when the fixture goes. One test thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace mireudam::testing {

// The real ONNX Runtime library the build found ($MIREUDAM_TEST_ONNXRUNTIME overrides), or none.
std::optional<std::filesystem::path> test_onnxruntime_library();

// Whether a missing library must fail the test instead of skipping it
// ($MIREUDAM_REQUIRE_ONNXRUNTIME=1, as CI sets).
bool onnxruntime_required();

class HandocrFolder {
 public:
  // An empty folder under the system's temporary folder.
  HandocrFolder();
  ~HandocrFolder();
  HandocrFolder(const HandocrFolder&) = delete;
  HandocrFolder& operator=(const HandocrFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Copies the committed fixture `from` (e.g. "decoder_short.onnx") as `to` ("decoder.onnx").
  void add(const std::string& from, const std::string& to);
  // The fp32 pair, the int8 pair and vocab.json.
  void add_models();
  // A file of its own.
  void write(const std::string& name, const std::string& bytes);
  // `name` as a symbolic link to `target`.
  void link(const std::string& name, const std::filesystem::path& target);
  // The real library linked in as libonnxruntime.so.1; false when there is none.
  bool link_runtime();

 private:
  std::filesystem::path path_;
};

}  // namespace mireudam::testing
