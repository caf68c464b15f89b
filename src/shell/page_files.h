// The page's files, compiled into the program: a constant table from each file's key (its path
// from the page root, "/index.html", "/assets/index-1a2b.js") to its bytes as one Brotli stream,
// with the policy hash of every script file. The build generates the program's table from the
// built page (tools/embed_page_files.cpp); tests build tables of their own the same way.
// Immutable data: any thread may read it at any time without a lock.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "util/result.h"

namespace mireudam::shell {

struct PageFile {
  std::string_view key;
  const unsigned char* brotli = nullptr;  // the file's bytes, compressed
  std::size_t size = 0;
};

struct PageTable {
  std::span<const PageFile> files;  // ascending byte order of the keys
  // "'sha256-…'" for every .js and .mjs file of the table, in ascending order of the text.
  std::span<const std::string_view> script_hashes;
};

// The program's own page (the built page, or a small stand-in page when none was built).
const PageTable& embedded_page();

// The key of a request path: without query and fragment, without a trailing "/", with one
// leading "/"; an empty path gives "/index.html". Percent escapes are left as they are.
std::string page_key(std::string_view request_path);

// The file served for a request path: the key, then key + ".html", then key + "/index.html",
// then "/index.html"; null only for a table without "/index.html".
const PageFile* resolve_page_file(const PageTable& table, std::string_view request_path);

// The exact entry of `key`, or null.
const PageFile* find_page_file(const PageTable& table, std::string_view key);

// The file's bytes as they were before compression. Fails with the decoder's reason (only for a
// table that was not built by the tool).
Result<std::string> decompress_page_file(const PageFile& file);

// The MIME type by the key's extension: HTML, JavaScript for .js and .mjs (module workers are
// refused under any other type), CSS, fonts, pictures, JSON; anything else is
// "application/octet-stream".
std::string_view page_mime_type(std::string_view key);

inline bool is_html_key(std::string_view key) { return key.ends_with(".html"); }

}  // namespace mireudam::shell
