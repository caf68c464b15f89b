// ReplacementState: the part of a mask table that changes while the texts of one masking call are
// masked: the replacement rows with their counts, the placeholder texts that protection tokens
// stand for, the alias labels given to persons and the labels already written in the texts.
// Owned by one masking call on one thread.
//
// A protection token is three characters, U+E000, U+F0000 + n and U+E001, where n is the position
// of its placeholder text in `tokens`; normalisation removes U+E000 and U+E001 from every input,
// so a token in a text being masked always comes from masking.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "deid/mask_error.h"
#include "deid/replacement.h"
#include "util/result.h"

namespace mireudam::deid {

// Distinct placeholder texts one call may hold: U+F0000 + n must stay within U+10FFFF.
inline constexpr std::size_t kProtectionTokenLimit = 131072;

struct ReplacementState {
  std::vector<Replacement> rows;               // in order of first registration
  std::vector<std::string> tokens;             // placeholder text of token n
  std::map<std::size_t, std::string> aliases;  // person index -> alias label
  std::size_t next_label_index = 0;
  std::set<std::string> reserved_labels;

  // Lookups kept in step with `rows` and `tokens` by the functions below.
  std::unordered_map<std::string, std::size_t> row_lookup;
  std::unordered_map<std::string, std::size_t> token_lookup;
};

ReplacementState new_replacement_state();

// The token of `placeholder`, appending it to `tokens` unless an equal entry exists. When the
// call already holds kProtectionTokenLimit texts it fails with the rule error "가릴 항목이
// 131072개를 넘어 보내지 않았습니다." and the whole call must be given up.
Result<std::string, MaskError> protection_token(ReplacementState& state,
                                                std::string_view placeholder);

// Appends the row with count 0 unless an equal (kind, original, placeholder) row exists.
void register_replacement(ReplacementState& state, ReplacementKind kind, std::string_view original,
                          std::string_view placeholder);
// Adds 1 to the count of the equal row, or appends the row with count 1.
void count_replacement(ReplacementState& state, ReplacementKind kind, std::string_view original,
                       std::string_view placeholder);

// The token index of the protection token that starts at byte `pos`, if one does.
std::optional<std::size_t> protection_token_at(std::string_view text, std::size_t pos);
inline constexpr std::size_t kProtectionTokenBytes = 10;  // 3 + 4 + 3 bytes of UTF-8

// `text` with every protection token replaced by its placeholder text from `tokens`, the particle
// after it chosen for the placeholder.
std::string restore_protection_tokens(std::string_view text,
                                      const std::vector<std::string>& tokens);

}  // namespace mireudam::deid
