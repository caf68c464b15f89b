/*
 * Brings a format 1 data folder to format 2 by working out section keys for its notes. A backup is
 * tried first, then the class files are read once into small summaries, and the notes are walked
 * against those summaries. A note's domain, class and student decide its keys, and the note is
 * rewritten through the atomic writer. Unreadable class or note files are passed over, while a
 * failed write ends the run.
 */
#include "storage/format_upgrade.h"

#include <fmt/format.h>

#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/log.h"
#include "base/version.h"
#include "json/json_read.h"
#include "platform/directory_listing.h"
#include "platform/file_access.h"
#include "storage/backup.h"
#include "storage/section_keys.h"
#include "text/utf8.h"
#include "util/timestamp.h"

namespace mireudam::storage {
namespace {

constexpr std::string_view kTarget = "mireudam::storage::migrate";

struct ClassSummary {
  std::string id;
  std::string kind;
  std::vector<std::string> member_ids;
};

// Goes by the name alone: contents and entry kind are not looked at, and a file called just
// ".json" counts too. A folder that cannot be listed counts as 0, so a manifest can still be made.
std::uint32_t count_json_names(const std::filesystem::path& folder) {
  auto listing = platform::list_directory(folder);
  if (!listing) return 0;
  std::uint64_t count = 0;
  for (const platform::DirectoryEntry& entry : *listing) {
    const std::string_view name = entry.name;
    if (name.size() >= 5 && name.substr(name.size() - 5) == ".json") ++count;
  }
  // Clamps before narrowing, so a count past the 32-bit maximum stays at that maximum instead of
  // wrapping round.
  return static_cast<std::uint32_t>(
      std::min<std::uint64_t>(count, std::numeric_limits<std::uint32_t>::max()));
}

// A JSON object read from the file, or nothing when it cannot be read or is not one.
std::optional<nlohmann::json> read_object(const std::filesystem::path& path) {
  auto bytes = platform::read_file(path);
  if (!bytes) return std::nullopt;
  auto value = json::parse_text_unique_keys(text::strip_utf8_bom(*bytes));
  if (!value || !value->is_object()) return std::nullopt;
  return std::move(*value);
}

std::optional<std::string> text_member(const nlohmann::json& object, const char* key) {
  auto found = object.find(key);
  // A missing member and one of another type give the same answer, so callers need no type check
  // and get() cannot throw here.
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

std::vector<ClassSummary> class_summaries(const std::filesystem::path& folder) {
  std::vector<ClassSummary> summaries;
  auto listing = platform::list_directory(folder);
  if (!listing) return summaries;
  for (const platform::DirectoryEntry& entry : *listing) {
    // There is no check of name or kind here: an entry that does not read as a JSON object is
    // simply left out.
    auto object = read_object(entry.path);
    if (!object) continue;
    auto id = text_member(*object, "id");
    auto kind = text_member(*object, "kind");
    // Both id and kind are required, but the member list is not: without an array the summary has
    // no members, and non-string members are dropped.
    if (!id || !kind) continue;
    ClassSummary summary{std::move(*id), std::move(*kind), {}};
    auto members = object->find("memberIds");
    if (members != object->end() && members->is_array()) {
      for (const nlohmann::json& member : *members) {
        if (member.is_string()) summary.member_ids.push_back(member.get<std::string>());
      }
    }
    summaries.push_back(std::move(summary));
  }
  return summaries;
}

// With duplicate ids the first in listing order wins. The pointer refers into the vector, so the
// vector must outlive it and stay unchanged.
const ClassSummary* first_class_with_id(const std::vector<ClassSummary>& classes,
                                        std::string_view id) {
  for (const ClassSummary& summary : classes) {
    if (summary.id == id) return &summary;
  }
  return nullptr;
}

// Looks through all homeroom classes, not just the first. A note without a student id belongs to
// none.
bool is_homeroom_member(const std::vector<ClassSummary>& classes,
                        const std::optional<std::string>& student_id) {
  if (!student_id) return false;
  for (const ClassSummary& summary : classes) {
    if (summary.kind != "homeroom") continue;
    for (const std::string& member : summary.member_ids) {
      if (member == *student_id) return true;
    }
  }
  return false;
}

// The section keys of a format-1 note, from its domain and class.
std::vector<std::string> format_1_section_keys(const nlohmann::json& note,
                                               const std::vector<ClassSummary>& classes) {
  // Missing or non-text members become empty strings here. raw_class is kept apart because the
  // last return must still tell a missing class from a blank one.
  const std::string domain(text::trim_white_space(text_member(note, "domain").value_or("")));
  const std::optional<std::string> raw_class = text_member(note, "classId");
  const std::string class_id(text::trim_white_space(raw_class.value_or("")));
  if (domain == "subject" || domain == "교과") {
    if (!class_id.empty()) {
      const ClassSummary* summary = first_class_with_id(classes, class_id);
      // With classId "c1", a homeroom class gives "behavior"; a class of another kind, or one not
      // found, gives "subject:c1".
      if (summary != nullptr && summary->kind == "homeroom") return {"behavior"};
      return {"subject:" + class_id};
    }
    // Without a class, the student's homeroom membership decides. The empty list is still written
    // to the note, which therefore counts as converted next time.
    if (is_homeroom_member(classes, text_member(note, "studentId"))) return {"behavior"};
    return {};
  }
  // A blank classId is passed as an empty string and an absent one as nullopt.
  return section_key_from_word(domain, raw_class ? std::optional<std::string_view>(class_id)
                                                 : std::nullopt);
}

// The dot must not be the first character, so "a.json" passes and ".json" does not. This is
// stricter than count_json_names, which accepts both.
bool has_json_extension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  return dot != std::string_view::npos && dot != 0 && name.substr(dot) == ".json";
}

// Returns nothing, because the conversion goes ahead whether or not the backup was made. Failures
// end in the log.
void back_up_before_conversion(const DataPaths& paths, const UpgradeServices& services) {
  const ExportManifest manifest = format_1_manifest(paths.data_dir, services.clock);
  if (auto made = services.writer.file_system().create_directories(paths.backups_dir); !made) {
    log::warn(kTarget, "변환 전 백업 폴더를 만들지 못함: " + made.error().describe());
    return;
  }
  BackupServices backup{&services.clock, {&services.writer.file_system(), nullptr}};
  auto written = write_backup(paths, manifest, backup);
  if (!written) {
    log::warn(kTarget, "자료 형식 변환 전 백업 실패: " + written.error());
    return;
  }
  log::info(kTarget, "자료 형식 변환 전 백업", {{"file", written->file_name}});
}

}  // namespace

ExportManifest format_1_manifest(const std::filesystem::path& data_dir, const util::Clock& clock) {
  ExportManifest manifest;
  manifest.app_version = kVersion;
  manifest.schema_version = 1;
  manifest.exported_at = util::now_timestamp(clock);
  manifest.counts = RecordCounts{count_json_names(data_dir / "classes"),
                                 count_json_names(data_dir / "students"),
                                 count_json_names(data_dir / "notes"),
                                 count_json_names(data_dir / "drafts")};
  return manifest;
}

Result<std::uint32_t> upgrade_format_1_to_2(const DataPaths& paths,
                                            const UpgradeServices& services) {
  back_up_before_conversion(paths, services);
  auto listing = platform::list_directory(paths.data_dir / "notes");
  if (!listing) {
    // No notes folder means nothing to convert, which is success with 0. Other listing errors
    // fail, as notes might be left behind unseen.
    if (platform::is_not_found_error(listing.error())) return 0u;
    return fail("notes 폴더를 읽을 수 없습니다: " + listing.error().describe());
  }
  // Read once before the loop, since a note may need a search through all classes.
  const std::vector<ClassSummary> classes = class_summaries(paths.data_dir / "classes");
  std::uint32_t rewritten = 0;
  for (const platform::DirectoryEntry& entry : *listing) {
    // Files only, links followed.
    if (!has_json_extension(entry.name) || entry.kind != platform::EntryKind::kRegularFile) {
      continue;
    }
    auto note = read_object(entry.path);
    // Only the presence of the member counts, not its value: even a null or empty "sectionKeys"
    // marks the note as done.
    if (!note || note->contains("sectionKeys")) continue;
    (*note)["sectionKeys"] = format_1_section_keys(*note, classes);
    // With the replace handler, invalid UTF-8 in a string becomes the replacement character. The
    // default handler would throw.
    const std::string bytes =
        note->dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    // Stops at the first failed write. Notes rewritten before it stay converted, and their count
    // is not returned.
    if (auto written = services.writer.write(entry.path, bytes); !written) {
      return fail(fmt::format(
          "자료를 새 형식으로 바꾸지 못했습니다. 프로그램을 다시 켜 주세요. (저장하지 못했습니다({}): {})",
          text::to_utf8_lossy(entry.name), written.error().describe()));
    }
    ++rewritten;
  }
  return rewritten;
}

}  // namespace mireudam::storage
