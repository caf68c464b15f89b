#include "text/find_bytes.h"

#include <string.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace mireudam::text {
namespace {

std::size_t memmem_from(std::string_view text, std::string_view needle, std::size_t from) {
  const void* hit = ::memmem(text.data() + from, text.size() - from, needle.data(), needle.size());
  if (hit == nullptr) return std::string_view::npos;
  return static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
}

}  // namespace

std::size_t find_bytes(std::string_view text, std::string_view needle, std::size_t from) {
  if (from > text.size()) return std::string_view::npos;
  if (needle.empty()) return from;
#if defined(__SSE2__)
  // A needle of three bytes or more: sixteen starts at a time are checked against its first three
  // bytes (a syllable, or a byte of it and what follows) and its fourth when it has one, and only
  // those compared further.
  if (needle.size() >= 3 && text.size() - from >= needle.size()) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t last = text.size() - needle.size();  // the last start
    const auto load = [&](std::size_t at) {
      return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
    };
    const __m128i first = _mm_set1_epi8(needle[0]);
    const __m128i second = _mm_set1_epi8(needle[1]);
    const __m128i third = _mm_set1_epi8(needle[2]);
    const bool has_fourth = needle.size() >= 4;
    const __m128i fourth = _mm_set1_epi8(has_fourth ? needle[3] : 0);
    const std::string_view rest = needle.substr(3);
    // The starts pos … pos + 15, all at most `last`: the loads read bytes up to pos + 17, and to
    // pos + 18 (within the text, as the needle is longer) for the fourth byte.
    for (; from + 15 <= last; from += 16) {
      __m128i hits = _mm_and_si128(_mm_cmpeq_epi8(load(from), first),
                                   _mm_and_si128(_mm_cmpeq_epi8(load(from + 1), second),
                                                 _mm_cmpeq_epi8(load(from + 2), third)));
      if (has_fourth) hits = _mm_and_si128(hits, _mm_cmpeq_epi8(load(from + 3), fourth));
      auto starts = static_cast<unsigned>(_mm_movemask_epi8(hits));
      for (; starts != 0; starts &= starts - 1) {
        const std::size_t at = from + static_cast<std::size_t>(__builtin_ctz(starts));
        if (text.substr(at + 3, rest.size()) == rest) return at;
      }
    }
  }
#endif
  return memmem_from(text, needle, from);
}

}  // namespace mireudam::text
