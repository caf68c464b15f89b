/*
 * Finds the table entry for a request path, unpacks its bytes and names its MIME type.
 * resolve_page_file normalises the path with page_key and tries a few candidates through
 * find_page_file, whose binary search relies on the table being sorted by key. The tables are only
 * read and each decompression has a decoder of its own, so calls share no changing state.
 */
#include "shell/page_files.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

namespace mireudam::shell {
namespace {

constexpr std::string_view kIndexKey = "/index.html";

struct MimeByExtension {
  std::string_view extension;
  std::string_view type;
};

// The size must equal the number of rows, since the empty extension of a spare row would match
// every key not matched before it.
constexpr std::array<MimeByExtension, 18> kMimeTypes{{
    {".html", "text/html; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".mjs", "text/javascript; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".json", "application/json"},
    {".map", "application/json"},
    {".svg", "image/svg+xml"},
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".gif", "image/gif"},
    {".webp", "image/webp"},
    {".ico", "image/x-icon"},
    {".woff2", "font/woff2"},
    {".woff", "font/woff"},
    {".ttf", "font/ttf"},
    {".txt", "text/plain; charset=utf-8"},
    {".wasm", "application/wasm"},
}};

}  // namespace

std::string page_key(std::string_view request_path) {
  const std::size_t end = request_path.find_first_of("?#");
  std::string_view path = request_path.substr(0, end);
  while (path.ends_with('/')) path.remove_suffix(1);
  while (path.starts_with('/')) path.remove_prefix(1);
  // "/", "//" and "?x=1" all end up empty here, while "/assets/a.js?v=2" goes on as "assets/a.js"
  // and gets its single leading "/" back below.
  if (path.empty()) return std::string(kIndexKey);
  std::string key = "/";
  key += path;
  return key;
}

const PageFile* find_page_file(const PageTable& table, std::string_view key) {
  // lower_bound gives the first key that is not less than `key`, which may be a different one,
  // hence the equality test after it.
  auto found =
      std::lower_bound(table.files.begin(), table.files.end(), key,
                       [](const PageFile& file, std::string_view k) { return file.key < k; });
  if (found == table.files.end() || found->key != key) return nullptr;
  return &*found;
}

const PageFile* resolve_page_file(const PageTable& table, std::string_view request_path) {
  const std::string key = page_key(request_path);
  // The exact key comes first: "/help" tries "/help", "/help.html" and "/help/index.html" in turn.
  for (const std::string& candidate : {key, key + ".html", key + "/index.html"}) {
    if (const PageFile* file = find_page_file(table, candidate)) return file;
  }
  // An unknown path gets the index page, so even a missing script is answered with HTML and not
  // with null.
  return find_page_file(table, kIndexKey);
}

Result<std::string> decompress_page_file(const PageFile& file) {
  BrotliDecoderState* decoder = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (decoder == nullptr) return fail(std::string("Brotli decoder unavailable"));
  std::string out;
  std::size_t available_in = file.size;
  const std::uint8_t* next_in = file.brotli;
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  std::array<std::uint8_t, 64 * 1024> buffer{};
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    std::size_t available_out = buffer.size();
    std::uint8_t* next_out = buffer.data();
    // The decoder moves next_in and available_in forward itself, so they must keep their values
    // between rounds, while the output pair is reset each time. All input is offered at once; a
    // request for more therefore means the stream ended early, and it ends the loop.
    result = BrotliDecoderDecompressStream(decoder, &available_in, &next_in, &available_out,
                                           &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - available_out);
  }
  // The error code is read before the decoder that holds it is destroyed.
  const BrotliDecoderErrorCode code = BrotliDecoderGetErrorCode(decoder);
  BrotliDecoderDestroyInstance(decoder);
  if (result != BROTLI_DECODER_RESULT_SUCCESS || available_in != 0) {
    return fail(std::string(result == BROTLI_DECODER_RESULT_ERROR ? BrotliDecoderErrorString(code)
                                                                  : "truncated Brotli stream"));
  }
  return out;
}

std::string_view page_mime_type(std::string_view key) {
  // The extensions include their dot, so ".js" matches neither "a.mjs" nor "a.json" and the order
  // of the rows does not matter. Letter case does: "a.PNG" falls through to the default.
  for (const MimeByExtension& entry : kMimeTypes) {
    if (key.ends_with(entry.extension)) return entry.type;
  }
  return "application/octet-stream";
}

}  // namespace mireudam::shell
