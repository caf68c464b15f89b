// Reading an export or backup archive for an import. The archive comes from anywhere, so it is
// refused whole at the first problem, no entry name is ever used as a path, and nothing in the
// data folder is touched: records and material texts are held in memory (within a total), and
// the material version files are streamed into a private staging folder beside the data folder,
// `<root>/uploads/import-<ULID>/`, which the returned contents remove when they are dropped.
// Layout read: "export-manifest.json" at the top; "data/<collection>/<id>.json" records of the
// six collections; "data/materials/<id>.txt" texts; "data/materials/<id>.v<n>.bin|txt" versions.
// Thread rule: any thread; the reading touches no shared state.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/zip_reader.h"
#include "storage/archive_manifest.h"
#include "storage/records/chat_record.h"
#include "storage/records/class_record.h"
#include "storage/records/draft_record.h"
#include "storage/records/note_record.h"
#include "storage/records/student_record.h"
#include "util/clock.h"
#include "util/random_source.h"
#include "util/result.h"

namespace mireudam::storage {

inline constexpr std::uint64_t kMebibyte = 1024 * 1024;

struct ImportLimits {
  std::uint64_t record_cap = 16 * kMebibyte;         // the manifest, a record, a material text
  std::uint64_t version_cap = 2048 * kMebibyte;      // one version file
  std::uint64_t memory_total = 1024 * kMebibyte;     // everything held in memory together
  std::uint64_t staged_total = UINT64_MAX;           // every staged version file together
  std::uint64_t free_space_reserve = 1024 * kMebibyte;  // kept free on the data root's volume
  // The free bytes of the volume holding a path; empty: the real probe. A failed probe counts
  // as no room at all.
  std::function<std::optional<std::uint64_t>(const std::filesystem::path&)> free_space;
};

// One version file, staged on disk.
struct StagedFile {
  std::filesystem::path path;  // inside the staging folder, named by the reader
  std::uint64_t size = 0;
};

// The staging folder: removed with everything in it when this is destroyed. Move-only.
class StagingFolder {
 public:
  StagingFolder() = default;
  explicit StagingFolder(std::filesystem::path path) : path_(std::move(path)) {}
  ~StagingFolder();
  StagingFolder(StagingFolder&& other) noexcept;
  StagingFolder& operator=(StagingFolder&& other) noexcept;
  StagingFolder(const StagingFolder&) = delete;
  StagingFolder& operator=(const StagingFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;  // empty: none
};

struct ArchiveContents {
  ExportManifest manifest;
  std::vector<Class> classes;
  std::vector<Student> students;
  std::vector<Note> notes;
  std::vector<Draft> drafts;
  std::vector<Conversation> conversations;
  std::vector<Material> materials;
  std::map<std::string, std::string, std::less<>> material_texts;      // id -> text
  std::map<std::string, StagedFile, std::less<>> version_files;        // file name -> staged
  StagingFolder staging;  // declared last: removed after everything else is dropped
};

struct ImportServices {
  const util::Clock& clock;  // the staging folder's ULID
  util::RandomSource& random;
};

// Reads the archive at `path`, staging version files under `<root>/uploads/`. The sentences:
// "가져올 파일을 열 수 없습니다: {}", "미르담에서 내보낸 파일이 아닙니다(export-manifest.json 없음).",
// "내보내기 정보(export-manifest.json)가 올바르지 않습니다.", "알 수 없는 자료 형식 번호입니다: {}",
// "더 새로운 버전의 미르담에서 내보낸 파일입니다. 프로그램을 최신 버전으로 바꾼 뒤 가져와 주세요.",
// and the entry sentences of read_import_entry and the record readers.
Result<ArchiveContents> read_import_archive(const std::filesystem::path& path,
                                            const std::filesystem::path& root,
                                            const ImportLimits& limits,
                                            const ImportServices& services);
// The same over an archive already open (the fuzzer's in-memory archives).
Result<ArchiveContents> read_import_archive(platform::ZipReader& zip,
                                            const std::filesystem::path& root,
                                            const ImportLimits& limits,
                                            const ImportServices& services);

// Reads a whole entry of at most `cap` bytes, pulling no more than cap + 1. Fails with "가져올 파일
// 안의 항목이 너무 큽니다: {entry}" or "가져올 파일을 읽을 수 없습니다({entry}): {ZIP text}".
Result<std::string> read_import_entry(platform::ZipEntryStream& stream, std::string_view entry,
                                      std::uint64_t cap);

// The record readers: "가져올 파일 안의 기록을 읽을 수 없습니다: {entry}" when the bytes are not
// a record, "가져올 파일 안의 기록 id가 올바르지 않습니다: {entry}" when its id is not valid.
Result<Class> read_import_class(std::string_view entry, std::string_view bytes);
Result<Student> read_import_student(std::string_view entry, std::string_view bytes);
Result<Note> read_import_note(std::string_view entry, std::string_view bytes);
Result<Draft> read_import_draft(std::string_view entry, std::string_view bytes);
Result<Conversation> read_import_chat(std::string_view entry, std::string_view bytes);
Result<Material> read_import_material(std::string_view entry, std::string_view bytes);

// Gives a note without `sectionKeys` the keys its `domain` and `classId` name.
void import_note_section(Note& note);

// The material id of a version file name "<id>.v<digits>.bin" or ".txt", or none.
std::optional<std::string> material_version_file_id(std::string_view file_name);

// "가져올 파일을 읽을 수 없습니다: {ZIP text}" for an entry that cannot be opened.
std::string import_read_error(std::string_view zip_text);

}  // namespace mireudam::storage
