/*
 * Builds the handwriting model from its folder and keeps the outcome for later callers.
 * load_handocr_model owns the process-wide loader, whose load_model runs load_handocr once; that
 * in turn picks the variant, finds the library, starts the runtime, reads the vocabulary and opens
 * both sessions. The model and the runtime have a cell and a mutex each, and model_mu_ is taken
 * before runtime_mu_, an order that new code must keep.
 */
#include "scan/handocr/model_loading.h"

#include <utility>

#include "platform/file_access.h"
#include "scan/handocr/vocab.h"
#include "text/utf8.h"

namespace mireudam::scan::handocr {
namespace {

constexpr int kIntraOpThreads = 4;
constexpr std::uint64_t kVocabLimit = 16 * 1024 * 1024;

Result<std::string> read_vocab_text(const std::filesystem::path& file) {
  auto size = platform::file_size(file);
  // Asking for the size first lets a missing file report the system's own error; something that
  // has a size but is not a regular file gets the next message.
  if (!size) return fail("vocab.json을 읽지 못했습니다: " + size.error().describe());
  if (!platform::is_regular_file(file)) {
    return fail(std::string("vocab.json을 읽지 못했습니다: 파일이 아닙니다"));
  }
  if (*size > kVocabLimit) return fail("vocab.json을 읽지 못했습니다: 파일이 너무 큽니다");
  auto bytes = platform::read_file(file);
  if (!bytes) return fail("vocab.json을 읽지 못했습니다: " + bytes.error().describe());
  if (bytes->size() > kVocabLimit) return fail("vocab.json을 읽지 못했습니다: 파일이 너무 큽니다");
  if (!text::is_valid_utf8(*bytes)) return fail("vocab.json을 읽지 못했습니다: UTF-8이 아닙니다");
  return std::move(*bytes);
}

}  // namespace

Result<std::unique_ptr<platform::InferenceSession>> open_handocr_model(
    platform::OnnxRuntime& runtime, const std::filesystem::path& folder, HandocrVariant variant,
    const std::string& name) {
  auto session = runtime.open_session(folder / handocr_file_name(name, variant), kIntraOpThreads);
  if (!session) {
    return fail("손글씨 인식 모델을 열지 못했습니다(" + name + "): " + session.error());
  }
  return std::move(*session);
}

HandocrLoader::HandocrLoader(HandocrPlaces places, RuntimeStarter start)
    : places_(std::move(places)), start_(std::move(start)) {}

Result<std::shared_ptr<platform::OnnxRuntime>> HandocrLoader::runtime(
    const std::filesystem::path& library) {
  std::lock_guard lock(runtime_mu_);
  // A failed start is stored like a success, so the library path matters only on the first call; a
  // later call with another path gets the first outcome.
  if (!runtime_) runtime_.emplace(start_(library));
  return *runtime_;
}

Result<SharedOnnxModel> HandocrLoader::load_handocr(const std::filesystem::path& folder,
                                                    std::optional<HandocrVariant> variant) {
  // A variant given by the caller is not checked for presence here; if its files are missing,
  // opening the session reports it.
  if (!variant) variant = handocr_variant(folder);
  if (!variant) return fail("손글씨 인식 모델 파일이 없습니다");
  const auto library = find_onnxruntime_dll(folder, places_.program_folder);
  if (!library) return fail("ONNX Runtime(libonnxruntime.so.1)이 없습니다");
  auto runtime = this->runtime(*library);
  if (!runtime) return fail(std::move(runtime).error());
  auto text = read_vocab_text(folder / "vocab.json");
  if (!text) return fail(std::move(text).error());
  // The vocabulary is parsed before the sessions are opened, so a bad vocab.json fails without
  // loading either network.
  auto vocab = read_handocr_vocab(*text);
  if (!vocab) return fail(std::move(vocab).error());
  auto encoder = open_handocr_model(**runtime, folder, *variant, "encoder");
  if (!encoder) return fail(std::move(encoder).error());
  auto decoder = open_handocr_model(**runtime, folder, *variant, "decoder");
  if (!decoder) return fail(std::move(decoder).error());
  return SharedOnnxModel(std::make_shared<const OnnxHandwritingModel>(
      std::move(*vocab), std::move(*encoder), std::move(*decoder), *variant));
}

Result<SharedOnnxModel> HandocrLoader::load_model() {
  // Held throughout the load, which makes later callers wait for its outcome instead of loading a
  // second copy. Calling load_handocr directly bypasses this cell and builds a new model each
  // time.
  std::lock_guard lock(model_mu_);
  if (!model_) {
    if (!places_.model_folder) {
      model_.emplace(fail("손글씨 인식 모델 폴더를 찾지 못했습니다"));
    } else {
      model_.emplace(load_handocr(*places_.model_folder, std::nullopt));
    }
  }
  return *model_;
}

Result<SharedHandwritingModel> load_handocr_model() {
  // Never destroyed: the sessions must not be released after the runtime's own statics at exit.
  static HandocrLoader* const loader = new HandocrLoader(handocr_places());
  // The places were read when the loader was created, so changing the environment variable
  // afterwards has no effect.
  auto model = loader->load_model();
  if (!model) return fail(std::move(model).error());
  return SharedHandwritingModel(*model);
}

}  // namespace mireudam::scan::handocr
