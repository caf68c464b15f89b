#include "text/plain_text.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace mireudam::text {
namespace {

bool ascii_alphanumeric(unsigned char b) {
  const unsigned char lower = b | 0x20;
  return (b >= '0' && b <= '9') || (lower >= 'a' && lower <= 'z');
}

#if defined(__SSE2__)

// What each of 64 bytes is, one bit a byte. The comparisons are signed: the bytes from 0x80 on
// are the negative ones.
struct Block {
  std::uint64_t ascii = 0;
  std::uint64_t lead = 0;  // EA to ED, the lead bytes of the syllables
  std::uint64_t cont = 0;  // 80 to BF
  std::uint64_t ea = 0;
  std::uint64_t ed = 0;
  std::uint64_t eq_9e = 0;
  std::uint64_t below_b0 = 0;
  std::uint64_t above_9e = 0;
  std::uint64_t above_a3 = 0;
  std::uint64_t gap = 0;  // ASCII but no letter or digit
};

inline __m128i bytes_of(int value) { return _mm_set1_epi8(static_cast<char>(value)); }

Block classify(const unsigned char* p) {
  Block k;
  for (int i = 0; i < 4; ++i) {
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
    const int shift = 16 * i;
    const auto bits = [shift](__m128i v) {
      return static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(v))) << shift;
    };
    const __m128i ascii = _mm_cmpgt_epi8(b, bytes_of(-1));
    const __m128i digit = _mm_and_si128(_mm_cmpgt_epi8(b, bytes_of('0' - 1)),
                                        _mm_cmplt_epi8(b, bytes_of('9' + 1)));
    const __m128i lower = _mm_or_si128(b, bytes_of(0x20));
    const __m128i letter = _mm_and_si128(_mm_cmpgt_epi8(lower, bytes_of('a' - 1)),
                                         _mm_cmplt_epi8(lower, bytes_of('z' + 1)));
    k.ascii |= bits(ascii);
    k.lead |= bits(_mm_and_si128(_mm_cmpgt_epi8(b, bytes_of(0xE9)), _mm_cmplt_epi8(b, bytes_of(0xEE))));
    k.cont |= bits(_mm_cmplt_epi8(b, bytes_of(0xC0)));
    k.ea |= bits(_mm_cmpeq_epi8(b, bytes_of(0xEA)));
    k.ed |= bits(_mm_cmpeq_epi8(b, bytes_of(0xED)));
    k.eq_9e |= bits(_mm_cmpeq_epi8(b, bytes_of(0x9E)));
    k.below_b0 |= bits(_mm_cmplt_epi8(b, bytes_of(0xB0)));
    k.above_9e |= bits(_mm_cmpgt_epi8(b, bytes_of(0x9E)));
    k.above_a3 |= bits(_mm_cmpgt_epi8(b, bytes_of(0xA3)));
    k.gap |= bits(_mm_andnot_si128(_mm_or_si128(digit, letter), ascii));
  }
  return k;
}

// Checks the 64-byte blocks from `pos` on, storing each one's gap bits with `kGaps` (then `pos`
// is a multiple of 64). Answers the character boundary from which the byte walk goes on: the
// start of the first block that holds anything else (or whose first bytes do not end the
// syllable the block before left open), or of the rest shorter than a block; a syllable begun in
// the last block checked is walked again.
template <bool kGaps>
std::size_t blocks_end(const unsigned char* bytes, std::size_t size, std::size_t pos,
                       std::uint64_t* gaps) {
  std::uint64_t lead_before = 0;  // the last block's bits, for the syllables it left open
  std::uint64_t ea_before = 0;
  std::uint64_t ed_before = 0;
  std::uint64_t eq_9e_before = 0;
  while (size - pos >= 64) {
    const Block k = classify(bytes + pos);
    const std::uint64_t second = (k.lead << 1) | (lead_before >> 63);
    const std::uint64_t third = (k.lead << 2) | (lead_before >> 62);
    const std::uint64_t after_ea = (k.ea << 1) | (ea_before >> 63);
    const std::uint64_t after_ed = (k.ed << 1) | (ed_before >> 63);
    const std::uint64_t third_of_ed = (k.ed << 2) | (ed_before >> 62);
    const std::uint64_t after_9e = (k.eq_9e << 1) | (eq_9e_before >> 63);
    const std::uint64_t bad = ~(k.ascii | k.lead | k.cont) | (k.cont ^ (second | third)) |
                              (after_ea & k.below_b0) | (after_ed & k.above_9e) |
                              (third_of_ed & after_9e & k.above_a3);
    if (bad != 0) break;
    if constexpr (kGaps) gaps[pos / 64] = k.gap;
    lead_before = k.lead;
    ea_before = k.ea;
    ed_before = k.ed;
    eq_9e_before = k.eq_9e;
    pos += 64;
  }
  if ((lead_before >> 63) != 0) return pos - 1;
  if (((lead_before >> 62) & 1) != 0) return pos - 2;
  return pos;
}

#else

template <bool kGaps>
std::size_t blocks_end(const unsigned char*, std::size_t, std::size_t pos, std::uint64_t*) {
  return pos;
}

#endif

}  // namespace

std::size_t plain_run_end(std::string_view text, std::size_t pos) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  pos = blocks_end<false>(bytes, size, pos, nullptr);
  while (pos < size) {
    if (bytes[pos] < 0x80) {
      ++pos;
    } else if (size - pos >= 3 && hangul_syllable_bytes(bytes + pos)) {
      pos += 3;
    } else {
      break;
    }
  }
  return pos;
}

bool plain_gaps(std::string_view text, std::vector<std::uint64_t>& gaps) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  gaps.assign((size + 63) / 64, 0);
  std::size_t pos = blocks_end<true>(bytes, size, 0, gaps.data());
  while (pos < size) {
    const unsigned char b = bytes[pos];
    if (b < 0x80) {
      if (!ascii_alphanumeric(b)) gaps[pos / 64] |= std::uint64_t{1} << (pos % 64);
      ++pos;
    } else if (size - pos >= 3 && hangul_syllable_bytes(bytes + pos)) {
      pos += 3;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace mireudam::text
