/*
 * Draws one random token per window label at construction and then translates both ways, token to
 * label for incoming requests and label to token for handing out. Both lookups scan entries_,
 * which no method changes later, so they need no lock, and the label views and token references
 * they give stay valid while the object lives unchanged.
 */
#include "shell/internal/window_tokens.h"

#include <openssl/crypto.h>

#include <array>
#include <cstdint>
#include <span>

#include "platform/random.h"

namespace mireudam::shell {
namespace {

constexpr std::size_t kTokenBytes = 32;

std::string hex_of(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (std::uint8_t byte : bytes) {
    // High half first, so the byte 0x3f becomes "3f" and 32 bytes give 64 digits.
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0x0f];
  }
  return text;
}

}  // namespace

WindowTokens::WindowTokens(util::RandomSource& random,
                           const std::vector<std::string_view>& labels) {
  for (std::string_view label : labels) {
    std::array<std::uint8_t, kTokenBytes> bytes{};
    random.fill(bytes);
    entries_.push_back(Entry{std::string(label), hex_of(bytes)});
  }
}

std::optional<std::string_view> WindowTokens::window_of(std::string_view token) const {
  std::optional<std::string_view> found;
  // The lengths are compared first because CRYPTO_memcmp reads the same number of bytes from both
  // sides.
  for (const Entry& entry : entries_) {
    // Every entry is compared whole, so the time taken tells nothing about the token.
    if (token.size() == entry.token.size() &&
        CRYPTO_memcmp(token.data(), entry.token.data(), token.size()) == 0) {
      found = entry.label;
    }
  }
  return found;
}

const std::string& WindowTokens::token_of(std::string_view label) const {
  // Static, so that a reference can be returned for an unknown label too.
  static const std::string kNone;
  for (const Entry& entry : entries_) {
    if (entry.label == label) return entry.token;
  }
  return kNone;
}

}  // namespace mireudam::shell
