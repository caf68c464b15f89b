/*
 * Checks how a built-in page table is looked up and unpacked, and how the content security policy
 * sent with the page is put together. The table tests use test_page() and compare it with the
 * fixture folder on disk, so table and folder must come from the same state of the fixtures.
 * Request paths are normalised to a key, matched to a file and decompressed back to the original
 * bytes. The policy tests work on plain strings, with made-up hashes and nonces, and need no
 * table.
 */
#include "shell/page_files.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "shell/internal/content_policy.h"

namespace mireudam::shell {
// Declared outside the unnamed namespace below, so that the linker can join it to a definition in
// another source file.
const PageTable& test_page();  // generated from tests/fixtures/page
}

namespace mireudam::shell {
namespace {

namespace fs = std::filesystem;

const fs::path kPageFolder = fs::path(MIREUDAM_FIXTURES) / "page";

// Binary mode keeps fonts and line endings untouched. A file that cannot be opened reads as an
// empty string, not as an error.
std::string read_fixture(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Builds a script hash in the quoted form a policy expects. The 32 digest bytes become 44 base64
// characters plus a terminating NUL, which fits the 64-byte buffer; the returned length leaves the
// NUL out.
std::string policy_hash(const std::string& bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  unsigned char base64[64] = {};
  const int length = EVP_EncodeBlock(base64, digest, SHA256_DIGEST_LENGTH);
  return "'sha256-" + std::string(reinterpret_cast<char*>(base64), length) + "'";
}

TEST(PageFilesTest, KeysAndFallbacks) {
  struct Case {
    const char* path;
    const char* key;
    const char* served;
  };
  // The key is the cleaned path, while served is the file found for it. "/about" gains ".html",
  // "/docs/" finds its index.html, and an unknown path such as "/settings" falls back to the root
  // page. In the last row only one leading slash is dropped and the inner double slash stays, so
  // no file matches and the root page is served.
  const Case kCases[] = {
      {"", "/index.html", "/index.html"},
      {"/", "/index.html", "/index.html"},
      {"/index.html?window=memo", "/index.html", "/index.html"},
      {"/settings", "/settings", "/index.html"},
      {"/settings/", "/settings", "/index.html"},
      {"/about", "/about", "/about.html"},
      {"/docs/", "/docs", "/docs/index.html"},
      {"/assets/app.mjs#x", "/assets/app.mjs", "/assets/app.mjs"},
      {"//assets//app.mjs", "/assets//app.mjs", "/index.html"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(page_key(c.path), c.key);
    const PageFile* file = resolve_page_file(test_page(), c.path);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->key, c.served);
  }
}

TEST(PageFilesTest, EveryFileComesBackAsBuiltWithTheHashOfEachScript) {
  std::vector<std::string> keys;
  std::vector<std::string> hashes;
  for (const auto& entry : fs::recursive_directory_iterator(kPageFolder)) {
    if (!entry.is_regular_file()) continue;
    // generic_string() gives forward slashes, the form the table's keys have.
    const std::string key = "/" + fs::relative(entry.path(), kPageFolder).generic_string();
    SCOPED_TRACE(key);
    keys.push_back(key);
    const std::string bytes = read_fixture(entry.path());
    const PageFile* file = find_page_file(test_page(), key);
    ASSERT_NE(file, nullptr);
    auto served = decompress_page_file(*file);
    ASSERT_TRUE(served) << served.error();
    EXPECT_EQ(*served, bytes);  // the font too, byte for byte
    if (key.ends_with(".js") || key.ends_with(".mjs")) hashes.push_back(policy_hash(bytes));
  }
  // The loop proves that each fixture is in the table; equal counts prove that the table holds
  // nothing more.
  EXPECT_EQ(test_page().files.size(), keys.size());
  // Directory iteration has no fixed order, so the expected hashes are sorted. The table's own
  // list is compared as it stands and must therefore already be sorted.
  std::sort(hashes.begin(), hashes.end());
  EXPECT_EQ(
      std::vector<std::string>(test_page().script_hashes.begin(), test_page().script_hashes.end()),
      hashes);
}

TEST(PageFilesTest, DamagedStreamFailsInsteadOfServingPart) {
  const PageFile* file = find_page_file(test_page(), "/assets/font.woff2");
  ASSERT_NE(file, nullptr);
  // Key and brotli data stay as they are and only the size is halved, so the mismatch alone must
  // make decompression fail.
  const PageFile cut{file->key, file->brotli, file->size / 2};
  EXPECT_FALSE(decompress_page_file(cut));
}

// The last extension decides, so "pdf.worker.min-1.mjs" is a script. A name without an extension
// gets the generic binary type.
TEST(PageFilesTest, MimeTypes) {
  EXPECT_EQ(page_mime_type("/index.html"), "text/html; charset=utf-8");
  EXPECT_EQ(page_mime_type("/assets/pdf.worker.min-1.mjs"), "text/javascript; charset=utf-8");
  EXPECT_EQ(page_mime_type("/boot.js"), "text/javascript; charset=utf-8");
  EXPECT_EQ(page_mime_type("/assets/a.woff2"), "font/woff2");
  EXPECT_EQ(page_mime_type("/assets/a.css"), "text/css; charset=utf-8");
  EXPECT_EQ(page_mime_type("/pdfjs/wasm/openjpeg.wasm"), "application/wasm");
  EXPECT_EQ(page_mime_type("/LICENSE"), "application/octet-stream");
}

TEST(ContentPolicyTest, ServedPolicy) {
  const std::vector<std::string_view> hashes = {"'sha256-A'", "'sha256-B'"};
  struct Case {
    const char* name;
    std::string_view policy;
    const char* served;
  };
  // Existing directives keep their place and sources, and missing ones are appended. In the second
  // row script-src keeps blob: and gains the hashes and the wasm source, style-src gains the
  // nonce, and connect-src is added at the end. Separators come out as "; " even where the input
  // had a bare semicolon.
  const Case kCases[] = {
      {"configured", kConfiguredPolicy,
       "default-src 'self'; style-src 'self' 'unsafe-inline' 'nonce-n1'; img-src 'self' data: "
       "blob:; worker-src 'self' blob:; connect-src 'self'; script-src 'self' 'sha256-A' "
       "'sha256-B' 'wasm-unsafe-eval'"},
      {"script-src kept", "script-src 'self' blob:;style-src 'self'",
       "script-src 'self' blob: 'sha256-A' 'sha256-B' 'wasm-unsafe-eval'; style-src 'self' 'nonce-n1'; connect-src "
       "'self'"},
      {"nothing given", "",
       "connect-src 'self'; style-src 'self' 'nonce-n1'; script-src 'self' "
       "'sha256-A' 'sha256-B' 'wasm-unsafe-eval'"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(served_policy(c.policy, "n1", hashes), c.served);
  }
  // Pins the length of the constant itself, so a change to the configured text that alters its
  // length must update this number too.
  EXPECT_EQ(kConfiguredPolicy.size(), 151u);
}

// The placeholder is replaced wherever it stands, inside an attribute or in plain text, and text
// without it comes back unchanged.
TEST(ContentPolicyTest, EveryPlaceholderTakesTheNonce) {
  EXPECT_EQ(
      with_style_nonce("<style nonce=\"__MRD_STYLE_NONCE__\"></style>__MRD_STYLE_NONCE__", "ab12"),
      "<style nonce=\"ab12\"></style>ab12");
  EXPECT_EQ(with_style_nonce("plain", "ab12"), "plain");
}

}  // namespace
}  // namespace mireudam::shell
