#include "deid/replacement_state.h"

#include <fmt/format.h>

#include <charconv>
#include <cstdint>

#include "text/particle_choice.h"
#include "text/utf8.h"

namespace mireudam::deid {
namespace {

constexpr char32_t kTokenBase = 0xF0000;
constexpr std::string_view kTokenOpenBytes = "\xEE\x80\x80";   // U+E000
constexpr std::string_view kTokenCloseBytes = "\xEE\x80\x81";  // U+E001

// The key of a row in ReplacementState::row_lookup, written into `key` (a buffer kept by the
// caller, so that a row counted again costs no allocation).
void write_row_key(std::string& key, ReplacementKind kind, std::string_view original,
                   std::string_view placeholder) {
  key.clear();
  key.push_back(static_cast<char>('0' + static_cast<int>(kind)));
  char digits[24];
  const auto [end, ignored] = std::to_chars(digits, digits + sizeof digits, original.size());
  key.append(digits, end);
  key.push_back(':');
  key.append(original);
  key.append(placeholder);
}

// The row of (kind, original, placeholder), added with `count` when it is new; the row index.
std::size_t row_of(ReplacementState& state, ReplacementKind kind, std::string_view original,
                   std::string_view placeholder, std::uint32_t count, bool& added) {
  thread_local std::string key;
  write_row_key(key, kind, original, placeholder);
  if (const auto found = state.row_lookup.find(key); found != state.row_lookup.end()) {
    added = false;
    return found->second;
  }
  added = true;
  state.row_lookup.emplace(key, state.rows.size());
  state.rows.push_back({kind, std::string(original), std::string(placeholder), count});
  return state.rows.size() - 1;
}

}  // namespace

ReplacementState new_replacement_state() { return {}; }

namespace {

Result<std::string, MaskError> token_of(ReplacementState& state, std::string_view placeholder,
                                        const std::string& lookup_key,
                                        std::optional<std::size_t> echo_row) {
  std::size_t index = 0;
  if (auto found = state.token_lookup.find(lookup_key);
      found != state.token_lookup.end()) {
    index = found->second;
  } else {
    if (state.tokens.size() >= kProtectionTokenLimit) {
      return fail(MaskError::rule(
          fmt::format("가릴 항목이 {}개를 넘어 보내지 않았습니다.", kProtectionTokenLimit)));
    }
    index = state.tokens.size();
    state.tokens.emplace_back(placeholder);
    state.token_lookup.emplace(lookup_key, index);
    if (echo_row) state.echo_rows.emplace(index, *echo_row);
  }
  std::string token(kTokenOpenBytes);
  text::append_utf8(token, kTokenBase + static_cast<char32_t>(index));
  token.append(kTokenCloseBytes);
  return token;
}

}  // namespace

Result<std::string, MaskError> protection_token(ReplacementState& state,
                                                std::string_view placeholder) {
  return token_of(state, placeholder, std::string(placeholder), std::nullopt);
}

Result<std::string, MaskError> echo_token(ReplacementState& state, std::string_view placeholder,
                                          std::size_t row) {
  // Normalisation removes U+E000 from every input, so no placeholder text starts with it.
  const std::string key = std::string(kTokenOpenBytes) + std::to_string(row);
  return token_of(state, placeholder, key, row);
}

void register_replacement(ReplacementState& state, ReplacementKind kind, std::string_view original,
                          std::string_view placeholder) {
  bool added = false;
  (void)row_of(state, kind, original, placeholder, 0, added);
}

std::size_t count_replacement(ReplacementState& state, ReplacementKind kind,
                              std::string_view original, std::string_view placeholder) {
  bool added = false;
  const std::size_t row = row_of(state, kind, original, placeholder, 1, added);
  if (!added) ++state.rows[row].count;
  return row;
}

std::optional<std::size_t> protection_token_at(std::string_view text, std::size_t pos) {
  if (text.size() < pos + kProtectionTokenBytes) return std::nullopt;
  if (text.substr(pos, 3) != kTokenOpenBytes) return std::nullopt;
  if (text.substr(pos + 7, 3) != kTokenCloseBytes) return std::nullopt;
  const text::Utf8Char middle = text::decode_utf8_at(text, pos + 3);
  if (!middle.valid || middle.length != 4 || middle.value < kTokenBase) return std::nullopt;
  return static_cast<std::size_t>(middle.value - kTokenBase);
}

std::string restore_protection_tokens(std::string_view text,
                                      const std::vector<std::string>& tokens,
                                      std::vector<TokenSpot>* spots) {
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;
  for (std::size_t pos = text.find(kTokenOpenBytes); pos != std::string_view::npos;
       pos = text.find(kTokenOpenBytes, pos)) {
    const auto index = protection_token_at(text, pos);
    if (!index || *index >= tokens.size()) {
      pos += kTokenOpenBytes.size();
      continue;
    }
    out.append(text.substr(copied, pos - copied));
    out.append(tokens[*index]);
    if (spots) spots->push_back({*index, out.size()});
    pos += kProtectionTokenBytes;
    // The particle written for the name follows the label now ("김하늘과" → "학생B와").
    if (const auto particle = text::rechoose_particle(tokens[*index], text.substr(pos))) {
      out.append(particle->particle);
      pos += particle->replaced_length;
    }
    copied = pos;
  }
  out.append(text.substr(copied));
  return out;
}

}  // namespace mireudam::deid
