// The built-in file tree: the catalog files of each school year, the AI provider manifest and the
// trial pictures, compiled into the program from `assets/` at build time. The tree is constant
// data for the life of the process: any thread may read it at any time without a lock, and every
// view it hands out (paths, bytes, entry lists) stays valid until the program ends.
//
// Every folder's entries, the root's included, are held in ascending byte order of their names.
// A lookup compares paths component by component and allocates nothing.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace mireudam::storage {

enum class BuiltinKind { kFile, kFolder };

// One entry of the tree. Plain constant data: the generated table fills it in, and tests may
// build trees of their own the same way.
struct BuiltinEntry {
  BuiltinKind kind = BuiltinKind::kFile;
  std::string_view path;                 // from the root, "/" between components
  const unsigned char* bytes = nullptr;  // a file's contents, exactly as stored
  std::size_t size = 0;
  const BuiltinEntry* children = nullptr;  // a folder's entries, in stored order
  std::size_t child_count = 0;

  bool is_file() const { return kind == BuiltinKind::kFile; }
  bool is_folder() const { return kind == BuiltinKind::kFolder; }
  // The last component of the path.
  std::string_view name() const;
  // A file's bytes as text (not checked for UTF-8); empty for a folder.
  std::string_view contents() const;
  // A folder's entries; empty for a file.
  std::span<const BuiltinEntry> entries() const { return {children, child_count}; }
};

// The root folder of the program's tree: its top-level entries in stored order.
std::span<const BuiltinEntry> embedded_root();

// The entry of the program's tree whose path equals `path`, or nullptr.
const BuiltinEntry* embedded_file(std::string_view path);

// The same lookup over any tree: depth first through `root` in stored order, the first entry
// whose path equals `path` (a folder is compared before its own entries).
const BuiltinEntry* find_builtin_entry(std::span<const BuiltinEntry> root, std::string_view path);

// Path equality of the lookup. "/" and "\" both separate; empty components are ignored; "." is
// ignored except as the very first component, where it stands for itself; ".." is an ordinary
// component; names compare byte for byte. A path that begins with a separator or a drive prefix
// ("C:") is rooted and equals no relative path.
bool builtin_path_equals(std::string_view stored, std::string_view requested);

}  // namespace mireudam::storage
