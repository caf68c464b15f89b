/*
 * Feeds bytes into an OpenSSL digest context and writes the result as hexadecimal. Each object
 * owns one context through a pointer, which a move leaves null; update and hex_digest treat null
 * as a run with no bytes yet. Finalising ends a context, so hex_digest finalises a copy and the
 * running one can take more bytes.
 */
#include "util/sha256.h"

#include <openssl/evp.h>

#include <array>
#include <cassert>
#include <utility>

namespace mireudam::util {

struct Sha256::Context {
  Context() : md(EVP_MD_CTX_new()) {
    [[maybe_unused]] const int ready = md != nullptr && EVP_DigestInit_ex(md, EVP_sha256(), nullptr);
    assert(ready);
  }
  Context(const Context& other) : md(EVP_MD_CTX_new()) {
    [[maybe_unused]] const int copied = md != nullptr && EVP_MD_CTX_copy_ex(md, other.md);
    assert(copied);
  }
  Context& operator=(const Context&) = delete;
  ~Context() { EVP_MD_CTX_free(md); }
  EVP_MD_CTX* md;
};

Sha256::Sha256() : context_(std::make_unique<Context>()) {}
// Defaulted here, not in the header, because unique_ptr can delete a Context only where that type
// is complete.
Sha256::~Sha256() = default;
Sha256::Sha256(const Sha256& other) : context_(std::make_unique<Context>(*other.context_)) {}
Sha256& Sha256::operator=(const Sha256& other) {
  if (this != &other) context_ = std::make_unique<Context>(*other.context_);
  return *this;
}
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(std::string_view bytes) {
  if (!context_) context_ = std::make_unique<Context>();
  EVP_DigestUpdate(context_->md, bytes.data(), bytes.size());
}

std::string Sha256::hex_digest() const {
  Context copy = context_ ? Context(*context_) : Context();
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  EVP_DigestFinal_ex(copy.md, digest.data(), &length);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    // High half first: byte 0xa7 gives kHex[10], 'a', then kHex[7], '7'.
    text.push_back(kHex[digest[i] >> 4]);
    text.push_back(kHex[digest[i] & 0x0f]);
  }
  return text;
}

std::string sha256_hex(std::string_view bytes) {
  Sha256 digest;
  digest.update(bytes);
  return digest.hex_digest();
}

}  // namespace mireudam::util
