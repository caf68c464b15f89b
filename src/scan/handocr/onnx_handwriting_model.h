// The handwriting recogniser on an encoder and a decoder session: the crop is encoded once, then
// the decoder scores the candidates in batches of 320 by teacher forcing, adding up the
// log-probabilities of each candidate's tokens. Immutable after construction; recognitions on
// different threads share it, each session used by one of them at a time under its own lock (the
// encoder's lock is released before any decoder run). A large chunk's copies of the encoder output
// and its scoring are shared with up to three helper threads that end with the chunk.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/onnx_runtime.h"
#include "scan/handocr/handwriting_model.h"
#include "scan/handocr/model_folder.h"
#include "scan/handocr/vocab.h"
#include "util/poisonable_mutex.h"

namespace mireudam::scan::handocr {

inline constexpr std::size_t kScoringChunk = 320;

// The tokens of a candidate text: bos, each character of its NFD form that `vocab` knows, eos.
std::vector<std::uint32_t> candidate_tokens(const HandocrVocab& vocab, std::string_view text);

class OnnxHandwritingModel final : public HandwritingModel {
 public:
  OnnxHandwritingModel(HandocrVocab vocab, std::unique_ptr<platform::InferenceSession> encoder,
                       std::unique_ptr<platform::InferenceSession> decoder, HandocrVariant variant);

  // Fails with "손글씨 인식이 멈췄습니다" (a session's lock left behind by a recognition that
  // broke off), "손글씨 인식 모델의 출력이 예상과 다릅니다" (an output shape that does not fit, or
  // a token the decoder's output has no column for) or ONNX Runtime's own text.
  Result<std::vector<double>> recognize(const ocr::GrayPicture& crop,
                                        const std::vector<std::string>& candidates) const override;

  const HandocrVocab& vocab() const { return vocab_; }
  HandocrVariant variant() const { return variant_; }
  // For checks of the lock order.
  const util::PoisonableMutex& encoder_lock() const { return encoder_mu_; }
  const util::PoisonableMutex& decoder_lock() const { return decoder_mu_; }

 private:
  struct Hidden {
    std::vector<float> data;
    std::int64_t steps = 0;  // T
    std::int64_t width = 0;  // D
  };
  Result<Hidden> encode(const ocr::GrayPicture& crop) const;
  Result<std::vector<double>> score_chunk(const Hidden& hidden,
                                          const std::vector<std::string>& candidates,
                                          std::size_t first, std::size_t count) const;

  // Fixed after construction
  const HandocrVocab vocab_;
  const HandocrVariant variant_;
  mutable util::PoisonableMutex encoder_mu_;
  std::unique_ptr<platform::InferenceSession> encoder_;  // used under encoder_mu_
  mutable util::PoisonableMutex decoder_mu_;
  std::unique_ptr<platform::InferenceSession> decoder_;  // used under decoder_mu_
};

}  // namespace mireudam::scan::handocr
