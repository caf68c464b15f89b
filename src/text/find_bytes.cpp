#include "text/find_bytes.h"

#include <string.h>

#include <atomic>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace mireudam::text {
namespace {

std::size_t memmem_from(std::string_view text, std::string_view needle, std::size_t from) {
  const void* hit = ::memmem(text.data() + from, text.size() - from, needle.data(), needle.size());
  if (hit == nullptr) return std::string_view::npos;
  return static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
}

// The first of the starts `from` + i, for each bit i set in `starts`, that the needle's bytes after
// its first three (`rest`) follow; npos when none does.
inline std::size_t checked_start(std::string_view text, std::string_view rest, std::size_t from,
                                 std::uint32_t starts) {
  for (; starts != 0; starts &= starts - 1) {
    const std::size_t at = from + static_cast<std::size_t>(__builtin_ctz(starts));
    if (text.substr(at + 3, rest.size()) == rest) return at;
  }
  return std::string_view::npos;
}

#if defined(__x86_64__) && defined(__GNUC__)
#define MIREUDAM_WIDE_SEARCH 1

// The search below, 32 starts at a time, for processors with AVX2 (chosen at run time): the
// first start at or after `from` and at most `last` − 31, moving `from` past the blocks checked;
// npos when those blocks hold none.
__attribute__((target("avx2"))) std::size_t wide_search(std::string_view text,
                                                          std::string_view needle,
                                                          std::size_t last, std::size_t& from) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const auto load = [bytes](std::size_t at) __attribute__((target("avx2"))) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + at));
  };
  const __m256i first = _mm256_set1_epi8(needle[0]);
  const __m256i second = _mm256_set1_epi8(needle[1]);
  const __m256i third = _mm256_set1_epi8(needle[2]);
  const bool has_fourth = needle.size() >= 4;
  const __m256i fourth = _mm256_set1_epi8(has_fourth ? needle[3] : 0);
  const std::string_view rest = needle.substr(3);
  // The loads read bytes up to pos + 33, and to pos + 34 for the fourth byte.
  for (; from + 31 <= last; from += 32) {
    __m256i hits = _mm256_and_si256(_mm256_cmpeq_epi8(load(from), first),
                                    _mm256_and_si256(_mm256_cmpeq_epi8(load(from + 1), second),
                                                     _mm256_cmpeq_epi8(load(from + 2), third)));
    if (has_fourth) hits = _mm256_and_si256(hits, _mm256_cmpeq_epi8(load(from + 3), fourth));
    const auto starts = static_cast<std::uint32_t>(_mm256_movemask_epi8(hits));
    if (const std::size_t at = checked_start(text, rest, from, starts); at != std::string_view::npos) {
      return at;
    }
  }
  return std::string_view::npos;
}
#endif

std::atomic<bool> g_wide_search{true};

}  // namespace

namespace detail {
void set_wide_search_enabled(bool enabled) { g_wide_search.store(enabled); }
}  // namespace detail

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
#if defined(MIREUDAM_WIDE_SEARCH)
    static const bool wide = __builtin_cpu_supports("avx2");
    if (wide && g_wide_search.load(std::memory_order_relaxed)) {
      if (const std::size_t at = wide_search(text, needle, last, from); at != std::string_view::npos) {
        return at;
      }
    }
#endif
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
      const auto starts = static_cast<std::uint32_t>(_mm_movemask_epi8(hits));
      if (const std::size_t at = checked_start(text, rest, from, starts); at != std::string_view::npos) {
        return at;
      }
    }
  }
#endif
  return memmem_from(text, needle, from);
}

}  // namespace mireudam::text
