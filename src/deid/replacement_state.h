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
#include <cstdint>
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
  // Token index -> row: the tokens of given names masked with a label that also stands for their
  // person's full name (see given_name_echo.h). Such a token writes the same label.
  std::map<std::size_t, std::size_t> echo_rows;

  // Lookups kept in step with `rows` and `tokens` by the functions below, by hashes (equal hashes
  // compared in full): the rows by their kind, original and placeholder, the tokens by their
  // placeholder text, and the echo tokens by their row.
  std::unordered_multimap<std::uint64_t, std::size_t> row_lookup;
  std::unordered_multimap<std::uint64_t, std::size_t> token_lookup;
  std::unordered_map<std::size_t, std::size_t> echo_token_lookup;
};

ReplacementState new_replacement_state();

// The token of `placeholder`, appending it to `tokens` unless an equal entry exists. When the
// call already holds kProtectionTokenLimit texts it fails with the rule error "가릴 항목이
// 131072개를 넘어 보내지 않았습니다." and the whole call must be given up.
Result<std::string, MaskError> protection_token(ReplacementState& state,
                                                std::string_view placeholder);

// The token of a given name replaced by `placeholder` under the row `row` when that label also
// stands for the person's full name: one token per row, apart from the label's own token, so
// that its places in the masked texts are known (echo_rows). Fails as protection_token.
Result<std::string, MaskError> echo_token(ReplacementState& state, std::string_view placeholder,
                                          std::size_t row);

// Appends the row with count 0 unless an equal (kind, original, placeholder) row exists.
void register_replacement(ReplacementState& state, ReplacementKind kind, std::string_view original,
                          std::string_view placeholder);
// Adds 1 to the count of the equal row, or appends the row with count 1; gives the row's index.
std::size_t count_replacement(ReplacementState& state, ReplacementKind kind, std::string_view original,
                       std::string_view placeholder);

// The token index of the protection token that starts at byte `pos`, if one does.
std::optional<std::size_t> protection_token_at(std::string_view text, std::size_t pos);
inline constexpr std::size_t kProtectionTokenBytes = 10;  // 3 + 4 + 3 bytes of UTF-8

// `text` with every protection token replaced by its placeholder text from `tokens`, the particle
// after it chosen for the placeholder.
// When `spots` is given, each replaced token is noted there with the byte position right after
// its placeholder text in the result.
struct TokenSpot {
  std::size_t index = 0;  // the token's index
  std::size_t end = 0;    // in the result, right after the placeholder text
};
std::string restore_protection_tokens(std::string_view text,
                                      const std::vector<std::string>& tokens,
                                      std::vector<TokenSpot>* spots = nullptr);

}  // namespace mireudam::deid
