/*
 * Clears copies of built-in settings out of the data folder by comparing SHA-256 digests. The
 * entry point collects candidate names, reads each file and either deletes it as unchanged or
 * passes it on as edited. An edited file goes to the overrides folder, or to quarantine when its
 * place there is taken. Names stay relative and "/"-separated throughout, because the same string
 * looks up the built-in file, builds both disk paths and appears in the log.
 */
#include "storage/builtin_copies.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/log.h"
#include "platform/directory_listing.h"
#include "platform/file_access.h"
#include "platform/path_removal.h"
#include "storage/quarantine.h"
#include "text/utf8.h"
#include "util/sha256.h"

namespace mireudam::storage {
namespace {

constexpr std::string_view kTarget = "mireudam::storage::migrate";

// The copies earlier versions wrote were the built-in files of these paths, unedited.
struct StoredCopy {
  // Path relative to the data folder, in the form candidates() produces.
  std::string_view name;
  // Path inside the built-in tree whose bytes the copy is compared with.
  std::string_view builtin_path;
};
constexpr std::array<StoredCopy, 4> kStoredCopies{{
    {"sections.json", "sections-2026.json"},
    {"providers.json", "providers.json"},
    {"templates/polish_basic.json", "templates-2026/polish_basic.json"},
    {"templates/draft_from_notes.json", "templates-2026/draft_from_notes.json"},
}};

// Gives nothing when the path is missing from the tree or is a folder.
std::optional<std::string> digest_of_builtin(std::span<const BuiltinEntry> builtins,
                                             std::string_view path) {
  const BuiltinEntry* entry = find_builtin_entry(builtins, path);
  if (entry == nullptr || !entry->is_file()) return std::nullopt;
  return util::sha256_hex(entry->contents());
}

bool is_unchanged_copy(std::span<const BuiltinEntry> builtins, std::string_view name,
                       const std::string& digest) {
  // An empty optional never equals a digest, so a file with no built-in counterpart counts as
  // edited and is kept. "templates/polish_basic.json" is compared first with the built-in file of
  // that same path, then through the table with "templates-2026/polish_basic.json".
  if (digest_of_builtin(builtins, name) == digest) return true;
  for (const StoredCopy& stored : kStoredCopies) {
    if (stored.name == name) return digest_of_builtin(builtins, stored.builtin_path) == digest;
  }
  return false;
}

bool ends_with(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

std::vector<std::string> candidates(const std::filesystem::path& data_dir) {
  // These two are listed without checking that they exist; the caller's read drops the missing
  // ones.
  std::vector<std::string> names{"providers.json", "sections.json"};
  auto listing = platform::list_directory(data_dir / "templates");
  if (!listing) return names;
  for (const platform::DirectoryEntry& entry : *listing) {
    const std::string name = text::to_utf8_lossy(entry.name);
    // Files only, links followed; sub-folders are not entered.
    if (!ends_with(name, ".json") || entry.kind != platform::EntryKind::kRegularFile) continue;
    names.push_back("templates/" + name);
  }
  return names;
}

// `base` joined with each "/"-separated part of `relative`.
std::filesystem::path join_relative(std::filesystem::path base, std::string_view relative) {
  // For "templates/a.json" the first pass finds the slash at 9 and appends "templates"; the second
  // starts at 10, finds no slash, appends "a.json" and ends.
  std::size_t start = 0;
  while (start <= relative.size()) {
    const std::size_t slash = relative.find('/', start);
    const std::size_t end = slash == std::string_view::npos ? relative.size() : slash;
    base /= std::string(relative.substr(start, end - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return base;
}

void delete_copy(const std::filesystem::path& path, const std::string& name,
                 platform::FileSystem& files) {
  if (auto removed = files.remove_file(path); !removed) {
    log::warn(kTarget, "기본 설정 파일을 지우지 못함: " + removed.error().describe(),
              {{"file", name}});
    return;
  }
  log::info(kTarget, "이전 버전이 복사한 기본 설정 파일을 지움", {{"file", name}});
}

void move_edited_copy(const std::filesystem::path& data_dir, const std::filesystem::path& path,
                      const std::string& name, platform::FileSystem& files) {
  const std::filesystem::path destination = join_relative(data_dir / "overrides", name);
  // Checked before any move, so that an override already in use keeps its place and the old copy
  // goes to quarantine.
  if (platform::path_resolves(destination)) {
    auto moved = quarantine_file(path, data_dir / "_quarantine", "assets", files);
    if (!moved) {
      log::warn(kTarget, "수정된 설정 파일을 격리하지 못함: " + moved.error().describe(),
                {{"file", name}});
      return;
    }
    log::warn(kTarget, "수정된 설정 파일이 있으나 overrides에 이미 같은 파일이 있어 격리함",
              {{"file", name}});
    return;
  }
  // Creates the parent first, since a template needs "overrides/templates" to exist before the
  // rename.
  auto made = files.create_directories(destination.parent_path());
  // When the folder cannot be made, its error is carried into `moved`, so one branch reports both
  // failures. The rename refuses an existing destination, which also covers a file that appeared
  // after the check above.
  auto moved = made ? files.rename_no_replace(path, destination) : made;
  if (!moved) {
    log::warn(kTarget, "수정된 설정 파일을 옮기지 못함: " + moved.error().describe(),
              {{"file", name}});
    return;
  }
  log::warn(kTarget, "수정된 설정 파일을 data/overrides로 옮김(사용자 수정 설정으로 계속 쓰임)",
            {{"file", name}, {"to", destination.string()}});
}

}  // namespace

void move_edited_builtin_copies(const std::filesystem::path& data_dir,
                                std::span<const BuiltinEntry> builtins,
                                platform::FileSystem& files) {
  // The list is complete before the first file is touched, so deleting and moving cannot disturb
  // the directory listing.
  for (const std::string& name : candidates(data_dir)) {
    const std::filesystem::path path = join_relative(data_dir, name);
    auto bytes = platform::read_file(path);
    // A missing file is the usual case here, so a failed read is passed over without a log line.
    if (!bytes) continue;
    if (is_unchanged_copy(builtins, name, util::sha256_hex(*bytes))) {
      delete_copy(path, name, files);
    } else {
      move_edited_copy(data_dir, path, name, files);
    }
  }
  (void)platform::remove_empty_folder(data_dir / "templates");
}

}  // namespace mireudam::storage
