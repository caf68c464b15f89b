/*
 * Builds, checks and orders backup file names, and answers every question about a folder from
 * those names alone. list_backup_names lists the folder anew, keeps the valid names and sorts
 * them; the entry list, pruning and the day check all start from its result. The modification time
 * is only reported in an entry and never decides order or age. Nothing is cached between calls.
 */
#include "storage/backup_files.h"

#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "platform/directory_listing.h"
#include "platform/stream_files.h"
#include "text/utf8.h"
#include "util/timestamp.h"

namespace mireudam::storage {
namespace {

constexpr std::string_view kPrefix = "data-";
constexpr std::string_view kExtension = ".zip";
// 5 + 8 + 1 + 4 bytes. The fixed width lets the code below cut names by position and compare them
// as text.
constexpr std::size_t kStemBytes = 18;  // "data-YYYYMMDD-HHMM"
// Six digits allow at most 999999, so std::stoul in sequence_of cannot overflow even a 32-bit
// unsigned long.
constexpr std::size_t kSequenceDigitsMax = 6;

// True for empty text, so callers must check the length themselves.
bool all_digits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The size is tested first; the fixed offsets after it rely on all 18 bytes being there.
bool is_backup_stem(std::string_view stem) {
  return stem.size() == kStemBytes && stem.substr(0, 5) == kPrefix &&
         all_digits(stem.substr(5, 8)) && stem[13] == '-' && all_digits(stem.substr(14, 4));
}

// The sequence number of a valid backup name: 1 for the unsuffixed one.
unsigned long sequence_of(std::string_view name) {
  // Takes only names that passed is_backup_file_name: the offsets are not checked here, and
  // std::stoul throws on text without digits. "data-20250301-0930-12.zip" has 25 bytes, so 25 - 18
  // - 1 - 4 = 2 digits are cut from offset 19, giving 12.
  if (name.size() == kStemBytes + kExtension.size()) return 1;
  const std::string_view digits =
      name.substr(kStemBytes + 1, name.size() - kStemBytes - 1 - kExtension.size());
  return std::stoul(std::string(digits));
}

}  // namespace

nlohmann::ordered_json backup_entry_json(const BackupEntry& entry) {
  nlohmann::ordered_json value;
  value["fileName"] = entry.file_name;
  value["path"] = entry.path;
  value["createdAt"] = entry.created_at;
  value["sizeBytes"] = entry.size_bytes;
  return value;
}

std::string backup_file_name(const platform::LocalDateTime& time, unsigned sequence) {
  std::string name = fmt::format("data-{:04}{:02}{:02}-{:02}{:02}", time.date.year, time.date.month,
                                 time.date.day, time.hour, time.minute);
  // Sequences 0 and 1 both give the unsuffixed name.
  if (sequence > 1) name += fmt::format("-{}", sequence);
  return name + std::string(kExtension);
}

bool is_backup_file_name(std::string_view name) {
  // Must come first: the subtractions below are unsigned and would wrap on a shorter name.
  if (name.size() < kStemBytes + kExtension.size()) return false;
  if (name.substr(name.size() - kExtension.size()) != kExtension) return false;
  if (!is_backup_stem(name.substr(0, kStemBytes))) return false;
  const std::string_view rest =
      name.substr(kStemBytes, name.size() - kStemBytes - kExtension.size());
  if (rest.empty()) return true;
  const std::string_view digits = rest.substr(1);
  if (rest[0] != '-' || digits.empty() || digits.size() > kSequenceDigitsMax) return false;
  if (!all_digits(digits) || digits[0] == '0') return false;
  // The unsuffixed name already counts as sequence 1, so "-1" is refused and no two valid names
  // share a minute and a sequence.
  return digits != "1";
}

bool is_newer_backup_name(std::string_view a, std::string_view b) {
  const std::string_view stem_a = a.substr(0, kStemBytes);
  const std::string_view stem_b = b.substr(0, kStemBytes);
  // Zero-padded digits make text order the same as time order.
  if (stem_a != stem_b) return stem_a > stem_b;
  // Compared as numbers, because as text "-10" would sort before "-9".
  return sequence_of(a) > sequence_of(b);
}

std::vector<std::string> list_backup_names(const std::filesystem::path& folder) {
  auto entries = platform::list_directory(folder);
  if (!entries) return {};
  std::vector<std::string> names;
  for (const platform::DirectoryEntry& entry : *entries) {
    std::string name = text::to_utf8_lossy(entry.name);
    if (is_backup_file_name(name)) names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return is_newer_backup_name(a, b); });
  return names;
}

std::vector<BackupEntry> list_backups(const std::filesystem::path& folder) {
  std::vector<BackupEntry> entries;
  for (const std::string& name : list_backup_names(folder)) {
    // A file may vanish between the listing and this look at it; it is then skipped and the others
    // still appear.
    if (auto entry = backup_entry_for(folder / name)) entries.push_back(std::move(entry).value());
  }
  return entries;
}

Result<BackupEntry> backup_entry_for(const std::filesystem::path& path) {
  auto status = platform::path_status(path);
  if (!status) {
    return fail(fmt::format("백업 파일을 읽을 수 없습니다: {}", status.error().describe()));
  }
  BackupEntry entry;
  entry.file_name = text::to_utf8_lossy(path.filename().native());
  entry.path = text::to_utf8_lossy(path.native());
  entry.created_at = util::format_timestamp(status->modified);
  entry.size_bytes = status->size;
  return entry;
}

std::size_t prune_backups(const std::filesystem::path& folder, std::size_t keep,
                          platform::FileSystem& files) {
  const std::vector<std::string> names = list_backup_names(folder);
  std::size_t deleted = 0;
  // Names come newest first, so with keep 14 and 16 backups the indexes 14 and 15, the two oldest,
  // go. With 14 or fewer the loop does not run.
  for (std::size_t i = keep; i < names.size(); ++i) {
    if (files.remove_file(folder / names[i])) ++deleted;
  }
  return deleted;
}

bool has_backup_today(const std::filesystem::path& folder, const util::Clock& clock) {
  const platform::CalendarDate today = platform::local_date(clock.now());
  const std::string prefix =
      fmt::format("data-{:04}{:02}{:02}-", today.year, today.month, today.day);
  const std::vector<std::string> names = list_backup_names(folder);
  return std::any_of(names.begin(), names.end(),
                     [&](const std::string& name) { return name.starts_with(prefix); });
}

}  // namespace mireudam::storage
