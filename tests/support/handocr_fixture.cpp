/*
 * Builds a throwaway model folder from fixture files and finds the ONNX Runtime library to link
 * into it. The constructor creates the folder, the add, write and link methods fill it, and the
 * destructor deletes it with its content. link_runtime() joins the two halves: it takes the
 * library lookup's result and turns it into a link.
 */
#include "support/handocr_fixture.h"

#include <cstdlib>
#include <fstream>
#include <random>

namespace mireudam::testing {

#ifndef MIREUDAM_TEST_ONNXRUNTIME_DEFAULT
#define MIREUDAM_TEST_ONNXRUNTIME_DEFAULT ""
#endif
#ifndef MIREUDAM_HANDOCR_FIXTURES
#define MIREUDAM_HANDOCR_FIXTURES ""
#endif

std::optional<std::filesystem::path> test_onnxruntime_library() {
  const char* variable = std::getenv("MIREUDAM_TEST_ONNXRUNTIME");
  // A variable that is set wins even when empty, which then means no library.
  const std::string path = variable != nullptr ? variable : MIREUDAM_TEST_ONNXRUNTIME_DEFAULT;
  if (path.empty() || !std::filesystem::is_regular_file(path)) return std::nullopt;
  return std::filesystem::path(path);
}

bool onnxruntime_required() {
  const char* variable = std::getenv("MIREUDAM_REQUIRE_ONNXRUNTIME");
  return variable != nullptr && std::string(variable) == "1";
}

HandocrFolder::HandocrFolder() {
  std::random_device random;
  path_ = std::filesystem::temp_directory_path() /
          ("mireudam-handocr-test-" + std::to_string(random()) + std::to_string(random()));
  std::filesystem::create_directories(path_);
}

HandocrFolder::~HandocrFolder() {
  // With an error code the removal doesn't throw, which would end the process from a destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void HandocrFolder::add(const std::string& from, const std::string& to) {
  // Overwriting lets a test call add_models() first and then swap one model for a broken one.
  std::filesystem::copy_file(std::filesystem::path(MIREUDAM_HANDOCR_FIXTURES) / from, path_ / to,
                             std::filesystem::copy_options::overwrite_existing);
}

void HandocrFolder::add_models() {
  for (const char* name : {"encoder.onnx", "decoder.onnx", "encoder.int8.onnx",
                           "decoder.int8.onnx", "vocab.json"}) {
    add(name, name);
  }
}

void HandocrFolder::write(const std::string& name, const std::string& bytes) {
  std::ofstream out(path_ / name, std::ios::binary | std::ios::trunc);
  out << bytes;
}

void HandocrFolder::link(const std::string& name, const std::filesystem::path& target) {
  // create_symlink fails on an existing name, so an earlier entry goes first; a missing one is no
  // error.
  std::error_code ignored;
  std::filesystem::remove(path_ / name, ignored);
  std::filesystem::create_symlink(target, path_ / name);
}

bool HandocrFolder::link_runtime() {
  const auto library = test_onnxruntime_library();
  if (!library) return false;
  // A relative target would be looked up from the link's own folder, not from the working
  // directory.
  link("libonnxruntime.so.1", std::filesystem::absolute(*library));
  return true;
}

}  // namespace mireudam::testing
