/*
 * Hashes the bytes in one OpenSSL call, then writes each digest byte as two digits, high half
 * first, so 0x0a becomes "0a".
 */
#include "util/hashing.h"

#include <openssl/sha.h>

#include <array>

namespace mireudam::util {

std::string sha256_hex(std::string_view bytes) {
  std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest.data());
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(digest.size() * 2);
  for (const unsigned char byte : digest) {
    hex.push_back(kDigits[byte >> 4]);
    hex.push_back(kDigits[byte & 0x0f]);
  }
  return hex;
}

}  // namespace mireudam::util
