// Verification of minisign signatures (Ed25519), on libcrypto: the legacy form over the bytes
// and the prehashed form over their BLAKE2b-512 digest, then the global signature over the
// signature and its trusted comment. The program's own rule on top: the trusted comment's
// "file:" name must contain "_<version>_", so a signature made for one version cannot pass for
// another. Values; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "util/result.h"

namespace mireudam::util::minisign {

struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

// `configured` is base64 text of a whole minisign public key file (its comment line and key
// line). Fails with a description.
Result<PublicKey> parse_public_key(std::string_view configured);

enum class SignatureProblem {
  kNotBase64,     // the signature text is not base64
  kUndecodable,   // not the four lines of a minisign signature, or a line of the wrong form
  kOtherKey,      // made with another key
  kInvalid,       // the signature or the global signature does not verify
  kNoVersion,     // the trusted comment names no file
  kOtherVersion,  // the named file is of another version
};

struct SignatureError {
  SignatureProblem problem = SignatureProblem::kInvalid;
  std::string text;
};

// Checks that `signature` (base64 text of a whole minisign signature file) signs `data` with
// `key` and names `version`.
Result<void, SignatureError> verify(std::string_view data, std::string_view signature,
                                    const PublicKey& key, std::string_view version);

}  // namespace mireudam::util::minisign
