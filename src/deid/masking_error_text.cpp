/*
 * Builds the sentence for a MaskError: a rule failure's own message, or the left-over pieces
 * quoted once each.
 */
#include "deid/masking_error_text.h"

#include <set>
#include <string_view>

namespace mireudam::deid {

std::string masking_error_text(const MaskError& error) {
  if (error.kind == MaskError::Kind::kRule) return "이름 가리기 규칙 오류: " + error.message;
  std::string pieces;
  // Views into error.pieces, which is not changed here, so testing for repeats copies no name.
  std::set<std::string_view> listed;
  for (const std::string& piece : error.pieces) {
    if (!listed.insert(piece).second) continue;
    if (!pieces.empty()) pieces.append(", ");
    pieces.append("'").append(piece).append("'");
  }
  return "실명이 " + std::to_string(error.count) + "건 남아 있어 보내지 않았습니다: " + pieces +
         ". 이름을 붙여 쓰거나 고친 뒤 다시 시도하세요.";
}

}  // namespace mireudam::deid
