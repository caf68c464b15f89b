// The token list of a handwriting model folder (vocab.json): an object whose `tokens` array gives
// each token its index. A one-character string maps that character (its first index kept);
// "<pad>", "<s>" and "</s>" name the padding, start and end tokens (their last index kept); every
// other entry is passed over but still takes its index. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <string_view>
#include <unordered_map>

#include "util/result.h"

namespace mireudam::scan::handocr {

struct HandocrVocab {
  std::unordered_map<char32_t, std::uint32_t> vocab;
  std::uint32_t pad = 0;
  std::uint32_t bos = 0;
  std::uint32_t eos = 0;
};

// Fails with "vocab.json: {the JSON reader's text}", "vocab.json: tokens가 없습니다" or
// "vocab.json: <pad>가 없습니다" (then <s>, then </s>).
Result<HandocrVocab> read_handocr_vocab(std::string_view text);

}  // namespace mireudam::scan::handocr
