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

bool lead_byte(unsigned char b) { return b >= 0xEA && b <= 0xED; }

inline __m128i bytes_of(int value) { return _mm_set1_epi8(static_cast<char>(value)); }

// The bytes EA to ED, the lead bytes of the syllables. The comparisons are signed: the bytes from
// 0x80 on are the negative ones.
inline __m128i lead_bytes(__m128i v) {
  return _mm_and_si128(_mm_cmpgt_epi8(v, bytes_of(0xE9)), _mm_cmplt_epi8(v, bytes_of(0xEE)));
}

// Checks the 64-byte blocks from `pos` on, storing each one's gap bits with `kGaps` (then `pos`
// is a multiple of 64). Each byte is checked against the two before it (shifted in from the
// sixteen bytes before; before `pos`, zeros): a continuation byte stands exactly where one of them
// is a lead byte, every other byte is ASCII or a lead byte, and the second and third bytes keep to
// the syllables' range. Answers the character boundary from which the byte walk goes on: the
// start of the first block that holds anything else, or of the rest shorter than a block; a
// syllable begun in the last block checked is walked again.
template <bool kGaps>
std::size_t blocks_end(const unsigned char* bytes, std::size_t size, std::size_t pos,
                       std::uint64_t* gaps) {
  const std::size_t from = pos;
  __m128i before = _mm_setzero_si128();
  while (size - pos >= 64) {
    __m128i wrong = _mm_setzero_si128();
    __m128i kind = _mm_set1_epi8(-1);  // ASCII, lead or continuation byte
    std::uint64_t gap = 0;
    __m128i last = before;
    for (int i = 0; i < 4; ++i) {
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + pos + 16 * i));
      const __m128i one = _mm_or_si128(_mm_slli_si128(b, 1), _mm_srli_si128(last, 15));
      const __m128i two = _mm_or_si128(_mm_slli_si128(b, 2), _mm_srli_si128(last, 14));
      const __m128i ascii = _mm_cmpgt_epi8(b, bytes_of(-1));
      const __m128i cont = _mm_cmplt_epi8(b, bytes_of(0xC0));
      kind = _mm_and_si128(kind, _mm_or_si128(_mm_or_si128(ascii, cont), lead_bytes(b)));
      const __m128i expected = _mm_or_si128(lead_bytes(one), lead_bytes(two));
      wrong = _mm_or_si128(wrong, _mm_xor_si128(cont, expected));
      // EA B0 is the first syllable, ED 9E A3 the last.
      wrong = _mm_or_si128(wrong, _mm_and_si128(_mm_cmpeq_epi8(one, bytes_of(0xEA)),
                                                _mm_cmplt_epi8(b, bytes_of(0xB0))));
      wrong = _mm_or_si128(wrong, _mm_and_si128(_mm_cmpeq_epi8(one, bytes_of(0xED)),
                                                _mm_cmpgt_epi8(b, bytes_of(0x9E))));
      wrong = _mm_or_si128(wrong, _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(two, bytes_of(0xED)),
                                                              _mm_cmpeq_epi8(one, bytes_of(0x9E))),
                                                _mm_cmpgt_epi8(b, bytes_of(0xA3))));
      if constexpr (kGaps) {
        const __m128i digit = _mm_and_si128(_mm_cmpgt_epi8(b, bytes_of('0' - 1)),
                                            _mm_cmplt_epi8(b, bytes_of('9' + 1)));
        const __m128i lower = _mm_or_si128(b, bytes_of(0x20));
        const __m128i letter = _mm_and_si128(_mm_cmpgt_epi8(lower, bytes_of('a' - 1)),
                                             _mm_cmplt_epi8(lower, bytes_of('z' + 1)));
        const auto bits = static_cast<std::uint16_t>(
            _mm_movemask_epi8(_mm_andnot_si128(_mm_or_si128(digit, letter), ascii)));
        gap |= static_cast<std::uint64_t>(bits) << (16 * i);
      }
      last = b;
    }
    if (_mm_movemask_epi8(wrong) != 0 || _mm_movemask_epi8(kind) != 0xFFFF) break;
    if constexpr (kGaps) gaps[pos / 64] = gap;
    before = last;
    pos += 64;
  }
  if (pos > from && lead_byte(bytes[pos - 1])) return pos - 1;
  if (pos - from >= 2 && lead_byte(bytes[pos - 2])) return pos - 2;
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
