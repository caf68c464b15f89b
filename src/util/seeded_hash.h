// SeededHash: the hash of the store's lookup indexes, SipHash-1-3 keyed with 128 bits drawn once
// per process, so that the layout of a hash map cannot be steered from outside by choosing keys.
// Thread rule: any thread; the key is fixed after its first use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace mireudam::util {

// SipHash-1-3 of `bytes` under the key (k0, k1).
std::uint64_t siphash13(std::uint64_t k0, std::uint64_t k1, std::string_view bytes);

// The process's hash of `bytes`.
std::uint64_t seeded_hash(std::string_view bytes);

struct SeededStringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const {
    return static_cast<std::size_t>(seeded_hash(text));
  }
};

}  // namespace mireudam::util
