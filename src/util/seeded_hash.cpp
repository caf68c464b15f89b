/*
 * Computes a keyed 64-bit hash by mixing the input, eight bytes at a time, into four words of
 * state that start from the key. The process-wide form draws its key once and reuses it, so equal
 * bytes hash alike within a process but generally not in another; its results must not be stored
 * or sent.
 */
#include "util/seeded_hash.h"

#include <array>
#include <cstring>
#include <random>


namespace mireudam::util {
namespace {

// `b` must be 1 to 63; at 0 the right shift would be by 64, which is undefined.
constexpr std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct SipState {
  std::uint64_t v0, v1, v2, v3;

  void round() {
    v0 += v1;
    v1 = rotl(v1, 13);
    v1 ^= v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl(v1, 17);
    v1 ^= v2;
    v2 = rotl(v2, 32);
  }
  // One round per word is the "1" of SipHash-1-3; the three closing rounds are the "3".
  void absorb(std::uint64_t m) {
    v3 ^= m;
    round();
    v0 ^= m;
  }
};

// Puts the first byte lowest whatever the machine's byte order: 0x01 0x02 gives 0x0201. `n` is at
// most 8, and 0 gives 0.
std::uint64_t load_le(const unsigned char* p, std::size_t n) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < n; ++i) value |= static_cast<std::uint64_t>(p[i]) << (8 * i);
  return value;
}

struct ProcessKey {
  std::uint64_t k0 = 0;
  std::uint64_t k1 = 0;
};

const ProcessKey& process_key() {
  static const ProcessKey key = [] {
    // The standard library's nondeterministic source (the kernel's generator here): the key
    // only has to be unknown outside the process, and util/ stays free of the platform layer.
    std::random_device device;
    std::array<std::uint32_t, 4> words{};
    for (std::uint32_t& word : words) word = device();
    ProcessKey k;
    std::memcpy(&k.k0, words.data(), 8);
    std::memcpy(&k.k1, words.data() + 2, 8);
    return k;
  }();
  return key;
}

}  // namespace

std::uint64_t siphash13(std::uint64_t k0, std::uint64_t k1, std::string_view bytes) {
  SipState s{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
             k1 ^ 0x7465646279746573ULL};
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) s.absorb(load_le(p + i, 8));
  // The last word holds the 0 to 7 bytes left over and the length modulo 256 in its top byte: 11
  // bytes leave 3 here, below 11 << 56.
  s.absorb(load_le(p + i, n - i) | (static_cast<std::uint64_t>(n & 0xff) << 56));
  s.v2 ^= 0xff;
  s.round();
  s.round();
  s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

std::uint64_t seeded_hash(std::string_view bytes) {
  const ProcessKey& key = process_key();
  return siphash13(key.k0, key.k1, bytes);
}

}  // namespace mireudam::util
