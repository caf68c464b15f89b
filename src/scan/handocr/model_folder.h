// The handwriting model folder: which files it holds and where it and ONNX Runtime are found.
//
//   encoder.onnx, decoder.onnx            the fp32 pair      (one pair required)
//   encoder.int8.onnx, decoder.int8.onnx  the int8 pair
//   use.txt                               "fp32" or "int8": the pair to use (optional)
//   vocab.json                            the token list (required)
//   libonnxruntime.so.1                   ONNX Runtime (optional: else beside the program)
//
// The folder is $MIREUDAM_HANDOCR when set and not empty, else `handocr` beside the program; it is
// made absolute once, so the library is never looked for by a bare name. "Exists as a file" is a
// regular file, links followed. Reads the folder afresh at every call; any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace mireudam::scan::handocr {

enum class HandocrVariant { fp32, int8 };

// Where the model folder and the program's folder are (either may be unknown).
struct HandocrPlaces {
  std::optional<std::filesystem::path> model_folder;
  std::optional<std::filesystem::path> program_folder;
};

// The places from the environment and the running program's path.
HandocrPlaces handocr_places();

// The model folder, or none when neither the variable nor the program's folder is known.
std::optional<std::filesystem::path> handocr_model_folder();

// "encoder.onnx" and so on: the model's file name in the variant.
std::string handocr_file_name(std::string_view model, HandocrVariant variant);

// Whether both files of the variant exist as files in `folder`.
bool handocr_files_present(const std::filesystem::path& folder, HandocrVariant variant);

// The variant named by use.txt when present, else fp32 when present, else int8 when present.
std::optional<HandocrVariant> handocr_variant(const std::filesystem::path& folder);

// libonnxruntime.so.1 in the model folder, else beside the program, when it exists as a file.
std::optional<std::filesystem::path> find_onnxruntime_dll(
    const std::filesystem::path& folder, const std::optional<std::filesystem::path>& program_folder);

// Whether a model could be loaded from `places`: a folder, a present variant, vocab.json and the
// library. Nothing is loaded or parsed.
bool handocr_model_present(const HandocrPlaces& places);
bool handocr_model_present();

}  // namespace mireudam::scan::handocr
