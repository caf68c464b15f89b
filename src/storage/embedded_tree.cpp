/*
 * Looks up entries of a constant file tree by path. The search walks the tree depth first and
 * calls the path comparison for an entry, which runs two component readers in step until they
 * differ or end. Nothing is copied: results are pointers into the tree or views of its data.
 */
#include "storage/embedded_tree.h"

#include <optional>

namespace mireudam::storage {
namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// A leading separator (a root) or a drive prefix such as "C:".
bool is_rooted(std::string_view path) {
  if (!path.empty() && is_separator(path.front())) return true;
  return path.size() >= 2 && is_ascii_letter(path[0]) && path[1] == ':';
}

// The components of a relative path, one at a time, without empty ones and without "." except
// at the very start.
class Components {
 public:
  explicit Components(std::string_view path) : path_(path) {}

  // Holds its place in pos_ between calls. "a//./b" gives "a", then "b"; "./a" gives "." and then
  // "a", because only a "." at offset 0 is kept.
  std::optional<std::string_view> next() {
    while (pos_ < path_.size()) {
      const std::size_t start = pos_;
      std::size_t end = start;
      while (end < path_.size() && !is_separator(path_[end])) ++end;
      pos_ = end < path_.size() ? end + 1 : end;
      const std::string_view part = path_.substr(start, end - start);
      if (part.empty() || (part == "." && start != 0)) continue;
      return part;
    }
    return std::nullopt;
  }

 private:
  std::string_view path_;
  std::size_t pos_ = 0;
};

}  // namespace

std::string_view BuiltinEntry::name() const {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view BuiltinEntry::contents() const {
  if (!is_file() || bytes == nullptr) return {};
  return {reinterpret_cast<const char*>(bytes), size};
}

bool builtin_path_equals(std::string_view stored, std::string_view requested) {
  if (is_rooted(stored) || is_rooted(requested)) return false;
  Components left(stored);
  Components right(requested);
  for (;;) {
    const auto a = left.next();
    const auto b = right.next();
    // When just one side has ended, it is a proper prefix of the other, so "a" does not equal
    // "a/b".
    if (!a || !b) return !a && !b;
    if (*a != *b) return false;
  }
}

const BuiltinEntry* find_builtin_entry(std::span<const BuiltinEntry> root, std::string_view path) {
  for (const BuiltinEntry& entry : root) {
    if (builtin_path_equals(entry.path, path)) return &entry;
    // Stored paths run from the root, so the same full path is passed down unchanged. The entries'
    // sort order is not used.
    if (entry.is_folder()) {
      if (const BuiltinEntry* found = find_builtin_entry(entry.entries(), path)) return found;
    }
  }
  return nullptr;
}

const BuiltinEntry* embedded_file(std::string_view path) {
  return find_builtin_entry(embedded_root(), path);
}

}  // namespace mireudam::storage
