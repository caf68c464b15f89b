#include "text/plain_text.h"

#include <atomic>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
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

// Where the byte walk goes on after blocks checked from `from` up to `pos`: a syllable begun in
// the last block checked is walked again.
std::size_t walk_start(const unsigned char* bytes, std::size_t from, std::size_t pos) {
  if (pos > from && lead_byte(bytes[pos - 1])) return pos - 1;
  if (pos - from >= 2 && lead_byte(bytes[pos - 2])) return pos - 2;
  return pos;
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
  return walk_start(bytes, from, pos);
}

#if defined(__x86_64__) && defined(__GNUC__)
#define MIREUDAM_WIDE_BLOCKS 1

// The same checks 32 bytes at a time, for processors with AVX2 (chosen at run time). A byte's
// two before it come from the lane below through a cross-lane shift.
__attribute__((target("avx2"))) inline __m256i wide_bytes_of(int value) {
  return _mm256_set1_epi8(static_cast<char>(value));
}

__attribute__((target("avx2"))) inline __m256i wide_lead_bytes(__m256i v) {
  return _mm256_and_si256(_mm256_cmpgt_epi8(v, wide_bytes_of(0xE9)),
                          _mm256_cmpgt_epi8(wide_bytes_of(0xEE), v));
}

template <bool kGaps>
__attribute__((target("avx2"))) std::size_t wide_blocks_end(const unsigned char* bytes,
                                                             std::size_t size, std::size_t pos,
                                                             std::uint64_t* gaps) {
  const std::size_t from = pos;
  __m256i before = _mm256_setzero_si256();
  while (size - pos >= 64) {
    __m256i wrong = _mm256_setzero_si256();
    __m256i kind = _mm256_set1_epi8(-1);
    std::uint64_t gap = 0;
    __m256i last = before;
    for (int i = 0; i < 2; ++i) {
      const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + pos + 32 * i));
      // The upper half of the 32 bytes before, then the lower half of these.
      const __m256i carry = _mm256_permute2x128_si256(last, b, 0x21);
      const __m256i one = _mm256_alignr_epi8(b, carry, 15);
      const __m256i two = _mm256_alignr_epi8(b, carry, 14);
      const __m256i ascii = _mm256_cmpgt_epi8(b, wide_bytes_of(-1));
      const __m256i cont = _mm256_cmpgt_epi8(wide_bytes_of(0xC0), b);
      kind = _mm256_and_si256(kind, _mm256_or_si256(_mm256_or_si256(ascii, cont), wide_lead_bytes(b)));
      const __m256i expected = _mm256_or_si256(wide_lead_bytes(one), wide_lead_bytes(two));
      wrong = _mm256_or_si256(wrong, _mm256_xor_si256(cont, expected));
      wrong = _mm256_or_si256(wrong, _mm256_and_si256(_mm256_cmpeq_epi8(one, wide_bytes_of(0xEA)),
                                                      _mm256_cmpgt_epi8(wide_bytes_of(0xB0), b)));
      wrong = _mm256_or_si256(wrong, _mm256_and_si256(_mm256_cmpeq_epi8(one, wide_bytes_of(0xED)),
                                                      _mm256_cmpgt_epi8(b, wide_bytes_of(0x9E))));
      wrong = _mm256_or_si256(
          wrong, _mm256_and_si256(_mm256_and_si256(_mm256_cmpeq_epi8(two, wide_bytes_of(0xED)),
                                                   _mm256_cmpeq_epi8(one, wide_bytes_of(0x9E))),
                                  _mm256_cmpgt_epi8(b, wide_bytes_of(0xA3))));
      if constexpr (kGaps) {
        const __m256i digit = _mm256_and_si256(_mm256_cmpgt_epi8(b, wide_bytes_of('0' - 1)),
                                               _mm256_cmpgt_epi8(wide_bytes_of('9' + 1), b));
        const __m256i lower = _mm256_or_si256(b, wide_bytes_of(0x20));
        const __m256i letter = _mm256_and_si256(_mm256_cmpgt_epi8(lower, wide_bytes_of('a' - 1)),
                                                _mm256_cmpgt_epi8(wide_bytes_of('z' + 1), lower));
        const auto bits = static_cast<std::uint32_t>(
            _mm256_movemask_epi8(_mm256_andnot_si256(_mm256_or_si256(digit, letter), ascii)));
        gap |= static_cast<std::uint64_t>(bits) << (32 * i);
      }
      last = b;
    }
    if (_mm256_movemask_epi8(wrong) != 0 || _mm256_movemask_epi8(kind) != -1) break;
    if constexpr (kGaps) gaps[pos / 64] = gap;
    before = last;
    pos += 64;
  }
  return walk_start(bytes, from, pos);
}

#endif

#else

template <bool kGaps>
std::size_t blocks_end(const unsigned char*, std::size_t, std::size_t pos, std::uint64_t*) {
  return pos;
}

#endif

std::atomic<bool> g_wide_blocks{true};

// The block checks this processor runs: 32 bytes at a time where it has AVX2.
template <bool kGaps>
std::size_t checked_blocks_end(const unsigned char* bytes, std::size_t size, std::size_t pos,
                               std::uint64_t* gaps) {
#if defined(MIREUDAM_WIDE_BLOCKS)
  static const bool wide = __builtin_cpu_supports("avx2");
  if (wide && g_wide_blocks.load(std::memory_order_relaxed)) {
    return wide_blocks_end<kGaps>(bytes, size, pos, gaps);
  }
#endif
  return blocks_end<kGaps>(bytes, size, pos, gaps);
}

}  // namespace

namespace detail {
void set_wide_blocks_enabled(bool enabled) { g_wide_blocks.store(enabled); }
}  // namespace detail

std::size_t plain_run_end(std::string_view text, std::size_t pos) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  pos = checked_blocks_end<false>(bytes, size, pos, nullptr);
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
  std::size_t pos = checked_blocks_end<true>(bytes, size, 0, gaps.data());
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
