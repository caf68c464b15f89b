#include "text/plain_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "text/utf8.h"

namespace mireudam::text {
namespace {

// The answers worked out character by character.
std::size_t reference_run_end(std::string_view text, std::size_t pos) {
  while (pos < text.size()) {
    const Utf8Char c = decode_utf8_at(text, pos);
    const bool plain = c.valid && (c.value < 0x80 || (c.value >= 0xAC00 && c.value <= 0xD7A3));
    if (!plain) break;
    pos += c.length;
  }
  return pos;
}

bool reference_gap(unsigned char b) {
  return b < 0x80 && !((b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z'));
}

// Texts of every kind of piece the blocks must tell apart, at every offset against a block's
// edge: ASCII (gaps and not), syllables at both ends of their range and just outside it, other
// characters, and broken sequences.
std::string random_text(std::mt19937& random, bool plain_only) {
  static const std::vector<std::string> plain = {
      " ", "a", "Z", "0", ".", "[", "@", "`", "{", "/", ":", "\n", "가", "힣", "김", "민", "수",
      "값", "퇴", "힝", "홍", "\xEA\xB0\x80", "\xED\x9E\xA3", "\xED\x9D\xBF", "\xEA\xBF\xBF"};
  static const std::vector<std::string> other = {
      "\xEA\xAF\xBF",  // U+ABFF, just before the syllables
      "\xED\x9E\xA4",  // U+D7A4, just after them
      "\xED\x9F\x80", "é", "·", "…", "ᄀ", "😀", "\xEA\xB0", "\xB0", "\xFF", "\xEC\x80\x41"};
  std::string text;
  const std::size_t pieces = random() % 120;
  for (std::size_t i = 0; i < pieces; ++i) {
    if (!plain_only && random() % 40 == 0) {
      text += other[random() % other.size()];
    } else {
      text += plain[random() % plain.size()];
    }
  }
  return text;
}

void check_run_ends_and_gaps();

// Both widths of the block checks (the wider where the processor has it).
TEST(PlainTextTest, RunEndsAndGapsAsTheCharacterWalk) {
  check_run_ends_and_gaps();
  detail::set_wide_blocks_enabled(false);
  check_run_ends_and_gaps();
  detail::set_wide_blocks_enabled(true);
}

void check_run_ends_and_gaps() {
  std::mt19937 random(7);
  for (int round = 0; round < 4000; ++round) {
    const std::string text = random_text(random, round % 2 == 0);
    const std::size_t whole = reference_run_end(text, 0);
    ASSERT_EQ(plain_run_end(text, 0), whole) << round;
    // From other boundaries too: the blocks then start off the text's own alignment.
    for (std::size_t pos = 0; pos < whole; pos += 1 + random() % 9) {
      while (pos < whole && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80) ++pos;
      if (pos == whole) break;
      ASSERT_EQ(plain_run_end(text, pos), whole) << round << " from " << pos;
    }
    std::vector<std::uint64_t> gaps;
    ASSERT_EQ(plain_gaps(text, gaps), whole == text.size()) << round;
    if (whole != text.size()) continue;
    ASSERT_EQ(gaps.size(), (text.size() + 63) / 64);
    for (std::size_t i = 0; i < gaps.size() * 64; ++i) {
      const bool bit = (gaps[i / 64] >> (i % 64)) & 1;
      const bool expected = i < text.size() && reference_gap(static_cast<unsigned char>(text[i]));
      ASSERT_EQ(bit, expected) << round << " byte " << i;
    }
  }
}

}  // namespace
}  // namespace mireudam::text
