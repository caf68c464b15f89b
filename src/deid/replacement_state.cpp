/*
 * Keeps the rows, tokens and lookups of one masking call in step, and turns tokens back into
 * labels at its end. Masking registers or counts rows and asks for a token per label; a token
 * encodes only an index into the token list. restore_protection_tokens later scans a text, decodes
 * each token through protection_token_at and writes the label with a fitting particle. Rows and
 * tokens are only appended here, so an index handed out stays valid for the whole call.
 */
#include "deid/replacement_state.h"

#include <fmt/format.h>

#include <cstdint>

#include "text/particle_choice.h"
#include "text/utf8.h"

namespace mireudam::deid {
namespace {

constexpr char32_t kTokenBase = 0xF0000;
constexpr std::string_view kTokenOpenBytes = "\xEE\x80\x80";   // U+E000
constexpr std::string_view kTokenCloseBytes = "\xEE\x80\x81";  // U+E001

// FNV-1a, for the lookups of a few characters long texts.
class TextHash {
 public:
  // XOR first, then multiply; the unsigned product wraps modulo 2^64, which the hash relies on.
  void add(unsigned char byte) { hash_ = (hash_ ^ byte) * 0x100000001b3ULL; }
  void add(std::string_view text) {
    for (const char c : text) add(static_cast<unsigned char>(c));
  }
  std::uint64_t value() const { return hash_; }

 private:
  std::uint64_t hash_ = 0xcbf29ce484222325ULL;
};

// The hash of a row in ReplacementState::row_lookup: its kind, the original's length, the
// original and the placeholder.
std::uint64_t row_hash(ReplacementKind kind, std::string_view original, std::string_view placeholder) {
  TextHash hash;
  hash.add(static_cast<unsigned char>(kind));
  // Feeds the length low byte first, so 300 gives 0x2C and then 0x01. Without it "ab" + "c" and
  // "a" + "bc" would feed the same bytes. An empty original adds no length byte.
  for (std::size_t size = original.size(); size > 0; size >>= 8) hash.add(static_cast<unsigned char>(size));
  hash.add(original);
  hash.add(placeholder);
  return hash.value();
}

// The row of (kind, original, placeholder), added with `count` when it is new; the row index.
std::size_t row_of(ReplacementState& state, ReplacementKind kind, std::string_view original,
                   std::string_view placeholder, std::uint32_t count, bool& added) {
  const std::uint64_t hash = row_hash(kind, original, placeholder);
  // Different rows may share a hash, so each hit is compared in full before it counts as the same
  // row. A row found keeps its count; `count` is used for a new row only.
  for (auto [it, end] = state.row_lookup.equal_range(hash); it != end; ++it) {
    const Replacement& row = state.rows[it->second];
    if (row.kind == kind && row.original == original && row.placeholder == placeholder) {
      added = false;
      return it->second;
    }
  }
  added = true;
  // The index is taken before the push, when size() is still the position the new row will get.
  state.row_lookup.emplace(hash, state.rows.size());
  state.rows.push_back({kind, std::string(original), std::string(placeholder), count});
  return state.rows.size() - 1;
}

}  // namespace

ReplacementState new_replacement_state() { return {}; }

namespace {

// U+E000, U+F0000 + index in four bytes of UTF-8 (index below kProtectionTokenLimit keeps it
// within U+10FFFF), U+E001.
std::string token_text(std::size_t index) {
  // Standard four-byte UTF-8. Index 0 is U+F0000 and gives F3 B0 80 80; index 65536 is U+100000
  // and gives F4 80 80 80; the last index, 131071, is U+10FFFF and gives F4 8F BF BF.
  const auto c = static_cast<std::uint32_t>(kTokenBase + index);
  const char bytes[kProtectionTokenBytes] = {
      kTokenOpenBytes[0],
      kTokenOpenBytes[1],
      kTokenOpenBytes[2],
      static_cast<char>(0xF0 | (c >> 18)),
      static_cast<char>(0x80 | ((c >> 12) & 0x3F)),
      static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
      static_cast<char>(0x80 | (c & 0x3F)),
      kTokenCloseBytes[0],
      kTokenCloseBytes[1],
      kTokenCloseBytes[2],
  };
  // The array has no terminating zero, so the length must be passed.
  return std::string(bytes, sizeof bytes);
}

// A new token of `placeholder`; fails when the call holds kProtectionTokenLimit texts already.
Result<std::size_t, MaskError> new_token(ReplacementState& state, std::string_view placeholder) {
  // Checked before appending, so a failure leaves the state unchanged and no index can exceed
  // 131071.
  if (state.tokens.size() >= kProtectionTokenLimit) {
    return fail(MaskError::rule(
        fmt::format("가릴 항목이 {}개를 넘어 보내지 않았습니다.", kProtectionTokenLimit)));
  }
  state.tokens.emplace_back(placeholder);
  return state.tokens.size() - 1;
}

}  // namespace

Result<std::string, MaskError> protection_token(ReplacementState& state,
                                                std::string_view placeholder) {
  TextHash text_hash;
  text_hash.add(placeholder);
  const std::uint64_t hash = text_hash.value();
  // Only tokens made by this function are in token_lookup. An echo token with the same text is
  // therefore not returned here, which keeps the two apart.
  for (auto [it, end] = state.token_lookup.equal_range(hash); it != end; ++it) {
    if (state.tokens[it->second] == placeholder) return token_text(it->second);
  }
  auto index = new_token(state, placeholder);
  if (!index) return fail(std::move(index).error());
  state.token_lookup.emplace(hash, *index);
  return token_text(*index);
}

Result<std::string, MaskError> echo_token(ReplacementState& state, std::string_view placeholder,
                                          std::size_t row) {
  // Looked up by row, not by text: two rows with the same label get two tokens. For a row that has
  // its token already, `placeholder` is not looked at.
  if (const auto found = state.echo_token_lookup.find(row); found != state.echo_token_lookup.end()) {
    return token_text(found->second);
  }
  auto index = new_token(state, placeholder);
  if (!index) return fail(std::move(index).error());
  state.echo_token_lookup.emplace(row, *index);
  // The way back from token to row, so that a TokenSpot index found after restoring can be traced
  // to its given name.
  state.echo_rows.emplace(*index, row);
  return token_text(*index);
}

void register_replacement(ReplacementState& state, ReplacementKind kind, std::string_view original,
                          std::string_view placeholder) {
  // Whether the row was new does not matter here; an existing row keeps the count it has reached.
  bool added = false;
  (void)row_of(state, kind, original, placeholder, 0, added);
}

std::size_t count_replacement(ReplacementState& state, ReplacementKind kind,
                              std::string_view original, std::string_view placeholder) {
  bool added = false;
  const std::size_t row = row_of(state, kind, original, placeholder, 1, added);
  // A new row already starts at 1, so only an existing one is raised: three calls with equal
  // arguments give 1, 2, 3.
  if (!added) ++state.rows[row].count;
  return row;
}

std::optional<std::size_t> protection_token_at(std::string_view text, std::size_t pos) {
  // A text that ends before a whole token would fit is refused before any byte is read.
  if (text.size() < pos + kProtectionTokenBytes) return std::nullopt;
  const auto* b = reinterpret_cast<const unsigned char*>(text.data() + pos);
  // U+E000, then U+F0000 to U+10FFFF in four bytes (F3 B0 80 80 to F4 8F BF BF), then U+E001.
  if (b[0] != 0xEE || b[1] != 0x80 || b[2] != 0x80) return std::nullopt;
  if (b[7] != 0xEE || b[8] != 0x80 || b[9] != 0x81) return std::nullopt;
  if ((b[4] & 0xC0) != 0x80 || (b[5] & 0xC0) != 0x80 || (b[6] & 0xC0) != 0x80) return std::nullopt;
  // F3 with a second byte below B0 would be planes 12 to 14, and F4 above 8F would pass U+10FFFF.
  // Refusing both keeps the value at or above kTokenBase, so the subtraction below cannot wrap.
  const bool plane_15 = b[3] == 0xF3 && b[4] >= 0xB0;
  const bool plane_16 = b[3] == 0xF4 && b[4] <= 0x8F;
  if (!plane_15 && !plane_16) return std::nullopt;
  const std::uint32_t value = (static_cast<std::uint32_t>(b[3] & 0x07) << 18) |
                              (static_cast<std::uint32_t>(b[4] & 0x3F) << 12) |
                              (static_cast<std::uint32_t>(b[5] & 0x3F) << 6) | (b[6] & 0x3F);
  return static_cast<std::size_t>(value - kTokenBase);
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
    // Something shaped like a token whose index has no entry stays in the text as it is; the
    // search goes on behind its opening character.
    if (!index || *index >= tokens.size()) {
      pos += kTokenOpenBytes.size();
      continue;
    }
    out.append(text.substr(copied, pos - copied));
    out.append(tokens[*index]);
    // Noted before the particle is appended, so `end` lies directly behind the label.
    if (spots) spots->push_back({*index, out.size()});
    pos += kProtectionTokenBytes;
    // The particle written for the name follows the label now ("김하늘과" → "학생B와").
    if (const auto particle = text::rechoose_particle(tokens[*index], text.substr(pos))) {
      out.append(particle->particle);
      pos += particle->replaced_length;
    }
    // Moves past the token and any replaced particle; otherwise the old particle would be copied
    // as well.
    copied = pos;
  }
  out.append(text.substr(copied));
  return out;
}

}  // namespace mireudam::deid
