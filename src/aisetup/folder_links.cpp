/*
 * Creates and re-points links, swaps folders and extends the login PATH, asking what is already in
 * place before changing it. ensure_junction looks at what sits at the link path and either writes
 * a link, hands an existing one to repoint_link, or refuses. replace_folder parks the old folder
 * under an ".old." name, one of the two prefixes that sweep_install_leftovers later removes.
 * add_to_user_path uses merge_user_path as its membership test and then appends to the profile.
 * Link paths and PATH entries are compared as normalised text. Nothing here locks, so callers must
 * not run these on the same folders at once.
 */
#include "aisetup/internal/folder_links.h"

#include <fmt/format.h>

#include <string>
#include <system_error>

#include "platform/directory_listing.h"
#include "platform/file_access.h"
#include "platform/folder_links.h"
#include "platform/path_removal.h"
#include "platform/system_info.h"
#include "text/utf8.h"

namespace mireudam::ai::setup {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kOccupied = "폴더나 파일이 이미 있어 바꾸지 않습니다";
constexpr std::string_view kForeignLink = "다른 프로그램이 만든 연결이라 바꾸지 않습니다";
// Only written, never searched for: a repeated call recognises its earlier work by the export line
// alone.
constexpr std::string_view kProfileComment = "# 미르담: Codex";

std::string link_error(const fs::path& link, std::string_view reason) {
  return fmt::format("{}: {}", link.string(), reason);
}

// Falls back to the path as given when the absolute form cannot be computed, so callers get a path
// either way.
fs::path absolute_of(const fs::path& path) {
  std::error_code ignored;
  fs::path absolute = fs::absolute(path, ignored);
  return ignored ? path : absolute;
}

// Points `link`, which does not exist or is an empty folder that has been removed, at `target`.
Result<void, std::string> write_link(const fs::path& link, const fs::path& target) {
  if (auto written = platform::set_junction(link, target); !written) {
    return fail(link_error(link, written.error().describe()));
  }
  return {};
}

Result<void, std::string> repoint_link(const fs::path& link, const fs::path& target,
                                       const fs::path& managed_root) {
  const auto current = platform::read_link_target(link);
  if (!current) return fail(link_error(link, kOccupied));
  // A relative link leads from the folder it sits in.
  const fs::path resolved = current->is_absolute() ? *current : link.parent_path() / *current;
  const std::string here = normalize_link_target(resolved);
  const std::string root = normalize_link_target(absolute_of(managed_root));
  // The added "/" keeps siblings out: with root /a/pkg, a link to /a/pkg/current passes but one to
  // /a/pkg2 does not. A link to the root itself is refused too.
  if (!here.starts_with(root + "/") || here.size() == root.size() + 1) {
    return fail(link_error(link, kForeignLink));
  }
  // A link that already leads to the target is left untouched, so repeated calls write nothing.
  if (here == normalize_link_target(absolute_of(target))) return {};
  return write_link(link, target);
}

std::string single_quoted(std::string_view text) {
  std::string out = "'";
  for (const char c : text) {
    if (c == '\'') {
      // Nothing can be escaped inside single quotes, so the quote is closed, an escaped apostrophe
      // added and the quote reopened: it's becomes 'it'\''s'.
      out += "'\\''";
    } else {
      out += c;
    }
  }
  out += '\'';
  return out;
}

bool holds_line(std::string_view text, std::string_view line) {
  std::size_t at = 0;
  // The bound includes text.size() so the piece after the last line feed is examined as well, even
  // when empty; the step to end + 1 then ends the loop.
  while (at <= text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view piece = text.substr(at, end - at);
    if (piece.ends_with('\r')) piece.remove_suffix(1);
    if (piece == line) return true;
    at = end + 1;
  }
  return false;
}

// Both the text appended to the profile and the text searched for there. If its format changes,
// lines written earlier no longer match and a second one is appended.
std::string path_export_line(const fs::path& folder) {
  return fmt::format("export PATH={}:\"$PATH\"", single_quoted(folder.string()));
}

}  // namespace

std::string normalize_link_target(const fs::path& target) {
  // Purely textual: /a/./b/../c/ becomes /a/c without touching the disk, so links along the way
  // are not resolved and the target need not exist.
  std::string text = target.lexically_normal().string();
  while (text.size() > 1 && text.ends_with('/')) text.pop_back();
  return text;
}

std::string normalize_path_entry(std::string_view entry) {
  std::string_view text = text::trim_white_space(entry);
  while (text.starts_with('"')) text.remove_prefix(1);
  while (text.ends_with('"')) text.remove_suffix(1);
  text = text::trim_white_space(text);
  while (text.size() > 1 && text.ends_with('/')) text.remove_suffix(1);
  return std::string(text);
}

Result<void, std::string> ensure_junction(const fs::path& link, const fs::path& target,
                                          const fs::path& managed_root) {
  const auto type = platform::entry_type(link);
  if (!type) {
    // Only a definite "not found" permits creating the link; after any other error, something may
    // be there that could not be examined.
    if (!platform::is_not_found_error(type.error())) {
      return fail(link_error(link, type.error().describe()));
    }
    return write_link(link, target);
  }
  switch (*type) {
    case platform::EntryType::kLink:
      return repoint_link(link, target, managed_root);
    case platform::EntryType::kFolder: {
      // Only an empty folder gives way; rmdir refuses any other.
      if (!platform::remove_empty_folder(link)) return fail(link_error(link, kOccupied));
      auto written = write_link(link, target);
      if (!written) {
        std::error_code ignored;
        fs::create_directory(link, ignored);  // the empty folder back as it was
      }
      return written;
    }
    case platform::EntryType::kOther:
      break;
  }
  return fail(link_error(link, kOccupied));
}

Result<void, std::string> replace_folder(const fs::path& staged, const fs::path& destination) {
  if (!platform::entry_type(destination)) {
    if (auto moved = platform::rename_no_replace(staged, destination); !moved) {
      return fail(link_error(destination, moved.error().describe()));
    }
    return {};
  }
  // A sibling of the destination, so both renames stay within one parent folder. For /r/1.2 and
  // process 77 it is /r/.old.1.2.77.
  const fs::path backup = destination.parent_path() /
                          fmt::format(".old.{}.{}", destination.filename().string(), platform::process_id());
  if (auto aside = platform::rename_no_replace(destination, backup); !aside) {
    return fail(fmt::format("{}: 쓰는 중이라 바꾸지 못했습니다 ({})", destination.string(),
                            aside.error().describe()));
  }
  // Between the two renames nothing exists at the destination. If this one fails the old folder is
  // moved back, and the error reported is this one, not that of the move back.
  if (auto moved = platform::rename_no_replace(staged, destination); !moved) {
    (void)platform::rename_no_replace(backup, destination);
    return fail(link_error(destination, moved.error().describe()));
  }
  (void)platform::remove_tree(backup);  // what stays is swept by the next install
  return {};
}

void sweep_install_leftovers(const fs::path& folder) {
  auto entries = platform::list_directory(folder);
  if (!entries) return;
  for (const platform::DirectoryEntry& entry : *entries) {
    // Matches by name alone, so a staging folder still in use would go as well; run this only
    // while no other install works in the folder.
    if (entry.name.starts_with(".staging.") || entry.name.starts_with(".old.")) {
      (void)platform::remove_tree(entry.path);
    }
  }
}

std::optional<std::string> merge_user_path(std::string_view current, std::string_view folder) {
  const std::string wanted = normalize_path_entry(folder);
  std::size_t at = 0;
  while (at <= current.size()) {
    std::size_t end = current.find(':', at);
    if (end == std::string_view::npos) end = current.size();
    // Both sides are normalised, so with "/usr/bin:/opt/x/" the folder /opt/x counts as present,
    // while /opt/y gives "/opt/y:/usr/bin:/opt/x/".
    if (normalize_path_entry(current.substr(at, end - at)) == wanted) return std::nullopt;
    at = end + 1;
  }
  // Joining to a blank PATH would leave a trailing colon, an empty entry that shells read as the
  // current directory.
  if (text::trim_white_space(current).empty()) return std::string(folder);
  return fmt::format("{}:{}", folder, current);
}

std::string profile_path_lines(const fs::path& folder) {
  return fmt::format("{}\n{}\n", kProfileComment, path_export_line(folder));
}

Result<void, std::string> add_to_user_path(const EnvironmentSource& environment,
                                           const fs::path& folder) {
  // Only whether a merge is needed matters; the merged text is dropped. This process's PATH is not
  // changed here, so a later call can get past this test and relies on the profile check below.
  if (!merge_user_path(environment.get("PATH").value_or(""), folder.string())) return {};
  const auto home = environment.get("HOME");
  // An empty HOME would otherwise make the profile a relative path in the working directory.
  if (!home || home->empty()) return fail(std::string("홈 폴더를 알 수 없습니다"));
  const fs::path profile = fs::path(*home) / ".profile";
  std::string existing;
  if (auto text = platform::read_file(profile)) {
    existing = std::move(*text);
    // A missing profile leaves `existing` empty and goes on to the append; any other read error
    // stops, since an earlier line could not be ruled out.
    if (holds_line(existing, path_export_line(folder))) return {};
  } else if (!platform::is_not_found_error(text.error())) {
    return fail(link_error(profile, text.error().describe()));
  }
  // A profile whose last line has no line feed would run our comment into it.
  std::string lines = profile_path_lines(folder);
  if (!existing.empty() && !existing.ends_with('\n')) lines.insert(0, "\n");
  auto file = platform::open_for_append(profile);
  if (!file) return fail(link_error(profile, file.error().describe()));
  if (auto written = file->write_all(lines); !written) {
    return fail(link_error(profile, written.error().describe()));
  }
  return {};
}

}  // namespace mireudam::ai::setup
