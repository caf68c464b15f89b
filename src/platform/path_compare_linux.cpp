/*
 * Decides whether paths contain one another by splitting them into components and testing whether
 * one list begins with the other. A path is compared as written or after normalize_path, which
 * cleans the dots by text and then has realpath resolve the longest beginning that exists. The
 * functions that combine both readings try the text first and reach realpath only when that has
 * not settled the answer. No state is kept between calls.
 */
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/path_compare.h"
#include "platform/path_resolution.h"
#include "text/char_classes.h"
#include "text/utf8.h"

namespace mireudam::platform {
namespace {

using Components = std::vector<std::string>;

// "/a//b/" gives "/", "a" and "b": the leading slash is a component of its own, and empty
// stretches are dropped.
Components components_of(std::string_view text) {
  Components parts;
  if (text.starts_with('/')) parts.emplace_back("/");
  std::size_t start = 0;
  while (start <= text.size()) {
    // Without a further slash the end is the text's size, so the last name is still taken and
    // start moves past the size, ending the loop.
    const std::size_t end = std::min(text.find('/', start), text.size());
    if (end > start) parts.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

Components lowered_components(const std::filesystem::path& path) {
  return components_of(text::full_lower(text::to_utf8_lossy(path.native())));
}

// An empty prefix begins every list, and equal lists begin each other.
bool begins_with(const Components& whole, const Components& prefix) {
  if (prefix.size() > whole.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (whole[i] != prefix[i]) return false;
  }
  return true;
}

std::string join(const Components& parts) {
  std::string text;
  for (const std::string& part : parts) {
    // The root already ends in a slash, so "/", "a", "b" becomes "/a/b" with no doubled separator.
    if (part == "/") {
      text = "/";
      continue;
    }
    if (!text.empty() && text.back() != '/') text += '/';
    text += part;
  }
  return text;
}

// The final path of `text`, every link resolved; nothing when it does not exist (or a link on
// the way dangles).
std::optional<std::string> canonical(const std::string& text) {
  // With a null buffer realpath allocates the result with malloc, hence the free as deleter.
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(text.c_str(), nullptr),
                                                       &std::free);
  if (!resolved) return std::nullopt;
  return std::string(resolved.get());
}

// The path as written, made absolute against the working folder and cleaned lexically.
std::filesystem::path written_absolute(const std::filesystem::path& path) {
  // An empty path stays empty and does not turn into the working folder.
  if (path.empty()) return path;
  return absolute_path(strip_verbatim_prefix(path)).lexically_normal();
}

}  // namespace

std::filesystem::path strip_verbatim_prefix(const std::filesystem::path& path) { return path; }

std::filesystem::path normalize_path(const std::filesystem::path& path) {
  std::filesystem::path stripped = strip_verbatim_prefix(path);
  if (!stripped.empty()) stripped = absolute_path(stripped);
  Components cleaned;
  for (std::string& part : components_of(stripped.native())) {
    if (part == ".") continue;
    if (part == "..") {
      // The root is not removed: "/a/../../b" becomes "/b".
      if (!cleaned.empty() && cleaned.back() != "/") cleaned.pop_back();
      continue;
    }
    cleaned.push_back(std::move(part));
  }
  Components remembered;  // the names that do not exist, last first
  Components existing = cleaned;
  // Drops names from the end until realpath succeeds. If only /data exists and links to /mnt/d,
  // then /data/new/x remembers "x" and "new" and gives /mnt/d/new/x.
  while (!existing.empty()) {
    if (auto final_path = canonical(join(existing))) {
      Components result = components_of(strip_verbatim_prefix(*final_path).native());
      // Reverse order, because the names were remembered from the last to the first.
      result.insert(result.end(), remembered.rbegin(), remembered.rend());
      return join(result);
    }
    if (existing.back() == "/") break;
    remembered.push_back(existing.back());
    existing.pop_back();
  }
  return join(cleaned);
}

bool path_is_within(const std::filesystem::path& child, const std::filesystem::path& parent) {
  return begins_with(lowered_components(normalize_path(child)),
                     lowered_components(normalize_path(parent)));
}

bool path_text_begins_with(const std::filesystem::path& path, const std::filesystem::path& prefix) {
  return begins_with(lowered_components(path), lowered_components(prefix));
}

// One reading is enough. With /link leading to /data, /link/x is found in /data only once
// normalised.
bool path_lies_in(const std::filesystem::path& path, const std::filesystem::path& folder) {
  return path_text_begins_with(path, folder) ||
         path_text_begins_with(written_absolute(path), written_absolute(folder)) ||
         path_is_within(path, folder);
}

// Both readings must agree: if /data/link leads to /other, /data/link/x lies in /data by its text
// but not once resolved, so the answer is false.
bool path_lies_wholly_in(const std::filesystem::path& path, const std::filesystem::path& folder) {
  return path_text_begins_with(path, folder) && path_is_within(path, folder);
}

bool paths_overlap(const std::filesystem::path& a, const std::filesystem::path& b) {
  if (path_text_begins_with(a, b) || path_text_begins_with(b, a)) return true;
  return path_is_within(a, b) || path_is_within(b, a);
}

}  // namespace mireudam::platform
