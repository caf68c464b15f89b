// A running SHA-256 digest (libcrypto): bytes are added piece by piece and the digest of what was
// added so far can be taken at any time without ending the run.
// Thread rule: one thread at a time per object; copies are independent.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace mireudam::util {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256& other);
  Sha256& operator=(const Sha256& other);
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;

  void update(std::string_view bytes);
  // The digest of every byte added so far, as 64 lower-case hexadecimal digits.
  std::string hex_digest() const;

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

// The digest of `bytes` as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

}  // namespace mireudam::util
