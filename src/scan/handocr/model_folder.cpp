/*
 * Finds the handwriting model on disk and decides which of its two file pairs to use, by probing
 * the file system alone. handocr_places turns the environment and the program's path into folders;
 * the presence check then looks there for a usable variant, vocab.json and the runtime library.
 * Nothing is cached, so an answer holds only for the moment of the call, and a file found here can
 * still fail to open.
 */
#include "scan/handocr/model_folder.h"

#include <string>
#include <system_error>

#include "platform/environment.h"
#include "platform/file_access.h"
#include "text/utf8.h"

namespace mireudam::scan::handocr {
namespace {

constexpr const char* kLibraryName = "libonnxruntime.so.1";
constexpr std::uint64_t kUseFileLimit = 4096;

std::filesystem::path made_absolute(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(path, error);
  // On an error the path comes back as it was given, so it may still be relative.
  return error ? path : absolute;
}

// The variant use.txt names, when it names one.
std::optional<HandocrVariant> named_variant(const std::filesystem::path& folder) {
  const std::filesystem::path file = folder / "use.txt";
  if (!platform::is_regular_file(file)) return std::nullopt;
  auto size = platform::file_size(file);
  // The size is tested before reading, so a huge file is never loaded, and again on the bytes
  // read, since the file may have grown in between.
  if (!size || *size > kUseFileLimit) return std::nullopt;
  auto bytes = platform::read_file(file);
  if (!bytes || bytes->size() > kUseFileLimit || !text::is_valid_utf8(*bytes)) return std::nullopt;
  // A final newline does no harm, but the comparison is exact: "FP32" names no variant.
  const std::string_view name = text::trim_white_space(*bytes);
  if (name == "fp32") return HandocrVariant::fp32;
  if (name == "int8") return HandocrVariant::int8;
  return std::nullopt;
}

}  // namespace

HandocrPlaces handocr_places() {
  HandocrPlaces places;
  if (auto program = platform::executable_path()) {
    // With no parent path the folder stays unset; an empty one would turn "handocr" into a path
    // relative to the working folder.
    if (!program->parent_path().empty()) places.program_folder = program->parent_path();
  }
  // An empty variable counts as unset: it would name the working folder.
  if (auto variable = platform::environment_variable("MIREUDAM_HANDOCR");
      variable && !variable->empty()) {
    places.model_folder = made_absolute(*variable);
  } else if (places.program_folder) {
    places.model_folder = *places.program_folder / "handocr";
  }
  return places;
}

std::optional<std::filesystem::path> handocr_model_folder() {
  return handocr_places().model_folder;
}

std::string handocr_file_name(std::string_view model, HandocrVariant variant) {
  return std::string(model) + (variant == HandocrVariant::fp32 ? ".onnx" : ".int8.onnx");
}

bool handocr_files_present(const std::filesystem::path& folder, HandocrVariant variant) {
  return platform::is_regular_file(folder / handocr_file_name("encoder", variant)) &&
         platform::is_regular_file(folder / handocr_file_name("decoder", variant));
}

std::optional<HandocrVariant> handocr_variant(const std::filesystem::path& folder) {
  // The named pair wins only when both its files exist. With use.txt saying int8 but
  // decoder.int8.onnx absent, the search goes on to fp32.
  if (auto named = named_variant(folder); named && handocr_files_present(folder, *named)) {
    return named;
  }
  if (handocr_files_present(folder, HandocrVariant::fp32)) return HandocrVariant::fp32;
  if (handocr_files_present(folder, HandocrVariant::int8)) return HandocrVariant::int8;
  return std::nullopt;
}

std::optional<std::filesystem::path> find_onnxruntime_dll(
    const std::filesystem::path& folder, const std::optional<std::filesystem::path>& program_folder) {
  // An empty folder would leave just the bare library name, which the dynamic loader looks up on
  // its search path; the absolute form avoids that.
  if (platform::is_regular_file(folder / kLibraryName)) return made_absolute(folder / kLibraryName);
  if (program_folder && platform::is_regular_file(*program_folder / kLibraryName)) {
    return made_absolute(*program_folder / kLibraryName);
  }
  return std::nullopt;
}

bool handocr_model_present(const HandocrPlaces& places) {
  if (!places.model_folder) return false;
  const std::filesystem::path& folder = *places.model_folder;
  return handocr_variant(folder) && platform::is_regular_file(folder / "vocab.json") &&
         find_onnxruntime_dll(folder, places.program_folder);
}

bool handocr_model_present() { return handocr_model_present(handocr_places()); }

}  // namespace mireudam::scan::handocr
