/*
 * Reads minisign public keys and checks signature files, going from form to meaning: base64, line
 * layout, decoded lengths, algorithm, key id, the signature over the data, the signature over the
 * trusted comment, and last the version. The first step that fails returns its problem and a
 * sentence, and later steps rely on what earlier ones established. In particular, the file name is
 * read from the comment only after the comment's own signature has verified.
 */
#include "util/minisign.h"

#include <fmt/format.h>
#include <openssl/evp.h>

#include <memory>
#include <optional>
#include <vector>

#include "util/base64.h"

namespace mireudam::util::minisign {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment:";
// The trailing space is part of the prefix: verify cuts off exactly this length, and the rest must
// be the signed comment byte for byte.
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

// The lines are views into `text`, whose buffer must outlive them. One '\r' is dropped at each
// line end and empty lines at the end are removed, so "a\r\nb\n\n" gives "a" and "b"; empty lines
// in between stay and count.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

struct KeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct ContextDeleter {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

bool ed25519_verifies(const PublicKey& key, std::string_view message,
                      const std::uint8_t (&signature)[64]) {
  std::unique_ptr<EVP_PKEY, KeyDeleter> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.key.data(), key.key.size()));
  std::unique_ptr<EVP_MD_CTX, ContextDeleter> context(EVP_MD_CTX_new());
  if (!pkey || !context) return false;
  // The digest type is null because Ed25519 does its own hashing; OpenSSL then takes the message
  // in one call, not in pieces.
  if (EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) {
    return false;
  }
  // Only 1 means verified; OpenSSL reports a mismatch as 0 and may report other errors as negative
  // numbers, which must not pass as true.
  return EVP_DigestVerify(context.get(), signature, sizeof signature,
                          reinterpret_cast<const unsigned char*>(message.data()),
                          message.size()) == 1;
}

// Gives the 64 raw bytes, not hexadecimal text, because they are themselves the message that a
// prehashed signature signs.
std::optional<std::string> blake2b512(std::string_view data) {
  std::string digest(64, '\0');
  unsigned int length = 0;
  if (EVP_Digest(data.data(), data.size(), reinterpret_cast<unsigned char*>(digest.data()),
                 &length, EVP_blake2b512(), nullptr) != 1 ||
      length != 64) {
    return std::nullopt;
  }
  return digest;
}

SignatureError error(SignatureProblem problem, std::string text) {
  return SignatureError{problem, std::move(text)};
}

// The "file:" field of a trusted comment ("timestamp:N<TAB>file:NAME<TAB>hashed").
std::optional<std::string_view> named_file(std::string_view comment) {
  // The first matching field wins. An empty name after "file:" is still a name, so verify reports
  // it as another version, not as a missing one.
  while (true) {
    const std::size_t tab = comment.find('\t');
    const std::string_view field = comment.substr(0, tab);
    if (field.starts_with("file:")) return field.substr(5);
    if (tab == std::string_view::npos) return std::nullopt;
    comment.remove_prefix(tab + 1);
  }
}

}  // namespace

Result<PublicKey> parse_public_key(std::string_view configured) {
  const auto file = base64_decode(configured);
  if (!file) return fail("공개 키가 base64 글이 아닙니다");
  const std::vector<std::string_view> lines = split_lines(*file);
  if (lines.size() != 2 || !lines[0].starts_with(kUntrustedPrefix)) {
    return fail("공개 키 파일의 형식이 아닙니다");
  }
  const auto bytes = base64_decode(lines[1]);
  // The 42 bytes are 2 of algorithm, 8 of key id and 32 of key; the fixed offsets of the copies
  // below depend on this check.
  if (!bytes || bytes->size() != 42 || bytes->substr(0, 2) != "Ed") {
    return fail("공개 키가 Ed25519 minisign 키가 아닙니다");
  }
  PublicKey key;
  std::copy_n(bytes->begin() + 2, 8, key.key_id.begin());
  std::copy_n(bytes->begin() + 10, 32, key.key.begin());
  return key;
}

Result<void, SignatureError> verify(std::string_view data, std::string_view signature,
                                    const PublicKey& key, std::string_view version) {
  const auto file = base64_decode(signature);
  if (!file) return fail(error(SignatureProblem::kNotBase64, "서명이 base64 글이 아닙니다"));
  const std::vector<std::string_view> lines = split_lines(*file);
  if (lines.size() != 4 || !lines[0].starts_with(kUntrustedPrefix) ||
      !lines[2].starts_with(kTrustedPrefix)) {
    return fail(error(SignatureProblem::kUndecodable, "minisign 서명 파일의 형식이 아닙니다"));
  }
  const auto body = base64_decode(lines[1]);
  const auto global = base64_decode(lines[3]);
  // The first body is 2 bytes of algorithm, 8 of key id and 64 of signature, 74 in all; the global
  // signature is a bare 64.
  if (!body || body->size() != 74 || !global || global->size() != 64) {
    return fail(error(SignatureProblem::kUndecodable, "서명 줄을 읽을 수 없습니다"));
  }
  const std::string_view algorithm = std::string_view(*body).substr(0, 2);
  // The two marks differ only in case: "Ed" signs the data itself, "ED" its digest.
  if (algorithm != "Ed" && algorithm != "ED") {
    return fail(error(SignatureProblem::kUndecodable,
                      fmt::format("알 수 없는 서명 방식입니다: {}", algorithm)));
  }
  // The id is compared before any cryptography so that a wrong key gets its own problem instead of
  // kInvalid. The cast matters where char is signed: a byte of 0x80 or above would otherwise never
  // compare equal.
  if (!std::equal(key.key_id.begin(), key.key_id.end(), body->begin() + 2,
                  [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); })) {
    return fail(error(SignatureProblem::kOtherKey, "다른 키로 만든 서명입니다"));
  }
  std::uint8_t signature_bytes[64];
  std::copy_n(body->begin() + 10, 64, signature_bytes);
  std::optional<std::string> digest;
  if (algorithm == "ED") {
    digest = blake2b512(data);
    if (!digest) return fail(error(SignatureProblem::kInvalid, "BLAKE2b 요약을 만들지 못했습니다"));
  }
  if (!ed25519_verifies(key, digest ? std::string_view(*digest) : data, signature_bytes)) {
    return fail(error(SignatureProblem::kInvalid, "서명이 파일과 맞지 않습니다"));
  }
  const std::string_view comment = lines[2].substr(kTrustedPrefix.size());
  // The global signature covers the 64 signature bytes followed by the comment without its prefix,
  // which binds the comment to this one signature.
  std::string signed_comment(signature_bytes, signature_bytes + 64);
  signed_comment.append(comment);
  std::uint8_t global_bytes[64];
  std::copy_n(global->begin(), 64, global_bytes);
  if (!ed25519_verifies(key, signed_comment, global_bytes)) {
    return fail(error(SignatureProblem::kInvalid, "신뢰 설명의 서명이 맞지 않습니다"));
  }
  const auto file_name = named_file(comment);
  if (!file_name) {
    return fail(error(SignatureProblem::kNoVersion, "서명에 버전이 적혀 있지 않습니다"));
  }
  // The underscores on both sides force a whole match: "1.2.3" is found in "app_1.2.3_x64" but not
  // in "app_11.2.3_x64" or "app_1.2.30_x64".
  if (file_name->find(fmt::format("_{}_", version)) == std::string_view::npos) {
    return fail(error(SignatureProblem::kOtherVersion,
                      fmt::format("다른 버전의 서명입니다: {}", *file_name)));
  }
  return {};
}

}  // namespace mireudam::util::minisign
