/*
 * Reads an export archive into an ArchiveContents, or gives one error sentence. The manifest is
 * checked first; then the entries are walked in archive order and sorted by name into records,
 * material texts and version files. Records and texts draw on a shared memory budget, version
 * files on a disk budget, and both are enforced while the bytes are being pulled. Results gather
 * in the walk's own contents, so a failure drops them together with the staging folder.
 */
#include "storage/import_archive.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <utility>

#include "platform/os_error.h"
#include "platform/path_removal.h"
#include "platform/private_folder.h"
#include "platform/stream_files.h"
#include "storage/record_id.h"
#include "storage/record_kinds.h"
#include "storage/section_keys.h"
#include "text/utf8.h"
#include "util/ulid.h"

namespace mireudam::storage {
namespace {

constexpr std::string_view kManifestName = "export-manifest.json";
constexpr std::string_view kNotAnExport =
    "미르담에서 내보낸 파일이 아닙니다(export-manifest.json 없음).";
// The most bytes asked of an entry stream in one read, so a large version file passes through a
// fixed buffer and is not held whole.
constexpr std::size_t kPiece = 64 * 1024;

std::string too_large(std::string_view entry) {
  return fmt::format("가져올 파일 안의 항목이 너무 큽니다: {}", entry);
}

std::string stream_failure(std::string_view entry, std::string_view text) {
  return fmt::format("가져올 파일을 읽을 수 없습니다({}): {}", entry, text);
}

bool ends_with(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// Stops at zero where a plain unsigned subtraction would wrap to a huge allowance: 10 less 12
// gives 0.
std::uint64_t remaining(std::uint64_t total, std::uint64_t used) {
  return used >= total ? 0 : total - used;
}

template <class Record>
Result<Record> read_import_record(std::string_view entry, std::string_view bytes) {
  // A byte order mark is dropped before parsing. The parser's own error is not passed on; the
  // sentence names just the entry.
  auto record = RecordKind<Record>::read(text::strip_utf8_bom(bytes));
  if (!record) return fail(fmt::format("가져올 파일 안의 기록을 읽을 수 없습니다: {}", entry));
  if (!is_valid_record_id(record->meta.id)) {
    return fail(fmt::format("가져올 파일 안의 기록 id가 올바르지 않습니다: {}", entry));
  }
  return std::move(*record);
}

// The reading of one archive: what it holds so far and how much room is left.
class ArchiveWalk {
 public:
  // The reader, limits and services are kept as references and must outlive the walk; the root
  // path is held by value.
  ArchiveWalk(platform::ZipReader& zip, std::filesystem::path root, const ImportLimits& limits,
              const ImportServices& services)
      : zip_(zip), root_(std::move(root)), limits_(limits), services_(services) {}

  Result<ArchiveContents> run();

 private:
  Result<void> read_manifest();
  Result<void> read_entry(std::uint64_t index);
  Result<void> read_record(std::string_view collection, const std::string& entry,
                           platform::ZipEntryStream& stream);
  Result<std::string> read_held(platform::ZipEntryStream& stream, std::string_view entry);
  Result<void> stage_version(const std::string& file_name, const std::string& entry,
                             platform::ZipEntryStream& stream);
  Result<void> make_staging_folder(std::string_view entry);

  platform::ZipReader& zip_;
  const std::filesystem::path root_;
  const ImportLimits& limits_;
  const ImportServices& services_;
  ArchiveContents contents_;
  std::uint64_t held_ = 0;    // bytes of the manifest, records and texts kept in memory
  std::uint64_t staged_ = 0;  // bytes of the staged version files
  std::uint64_t room_ = 0;    // free space of the volume less the reserve, at the start
};

Result<ArchiveContents> ArchiveWalk::run() {
  // The caller's probe is used when one is set, otherwise the platform's. Either way a failure
  // arrives as nullopt.
  const auto free = limits_.free_space ? limits_.free_space(root_) : [&] {
    auto measured = platform::free_space(root_);
    return measured ? std::optional<std::uint64_t>(*measured) : std::nullopt;
  }();
  // With 3 GiB free and a reserve of 1 GiB, 2 GiB remain for staging. This is measured once;
  // stage_version takes staged_ off it. With no room, an archive without version files can still
  // be read.
  room_ = remaining(free.value_or(0), limits_.free_space_reserve);
  // Must come before the loop, so that an archive with a missing, malformed or too new manifest is
  // refused before anything is staged.
  if (auto done = read_manifest(); !done) return fail(std::move(done).error());
  const std::uint64_t count = zip_.entry_count();
  // The manifest entry comes up again here, but its name has no slash, so read_entry passes over
  // it.
  for (std::uint64_t i = 0; i < count; ++i) {
    if (auto done = read_entry(i); !done) return fail(std::move(done).error());
  }
  return std::move(contents_);
}

Result<void> ArchiveWalk::read_manifest() {
  const auto index = zip_.find(kManifestName);
  // A manifest that is absent and one that cannot be opened get the same sentence. Damage found
  // later, while reading it, is reported as a read failure.
  if (!index) return fail(std::string(kNotAnExport));
  auto entry = zip_.open_entry(*index);
  if (!entry) return fail(std::string(kNotAnExport));
  auto bytes = read_held(*entry->stream, kManifestName);
  if (!bytes) return fail(std::move(bytes).error());
  auto manifest = read_manifest_text(text::strip_utf8_bom(*bytes));
  if (!manifest) return fail("내보내기 정보(export-manifest.json)가 올바르지 않습니다.");
  // Only format numbers 1 and 2 get past these two checks.
  if (manifest->schema_version == 0) return fail("알 수 없는 자료 형식 번호입니다: 0");
  if (manifest->schema_version > 2) {
    return fail(
        "더 새로운 버전의 미르담에서 내보낸 파일입니다. 프로그램을 최신 버전으로 바꾼 뒤 가져와 "
        "주세요.");
  }
  contents_.manifest = std::move(*manifest);
  return {};
}

// Reads an entry that stays in memory, within both its cap and the memory total.
Result<std::string> ArchiveWalk::read_held(platform::ZipEntryStream& stream,
                                           std::string_view entry) {
  // With a record cap of 16 MiB, a total of 1024 MiB and 1020 MiB already held, this entry may
  // have 4 MiB.
  const std::uint64_t cap =
      std::min(limits_.record_cap, remaining(limits_.memory_total, held_));
  auto bytes = read_import_entry(stream, entry, cap);
  // Counted only on success, which is enough because a failed read ends the whole import.
  if (bytes) held_ += bytes->size();
  return bytes;
}

Result<void> ArchiveWalk::read_entry(std::uint64_t index) {
  auto opened = zip_.open_entry(index);
  if (!opened) return fail(import_read_error(opened.error()));
  if (opened->is_folder) return {};
  const std::string& name = opened->name;
  // For "data/notes/a.json" the slashes are at 4 and 10, so the collection is the 5 characters
  // from 5, "notes", and the file name is "a.json".
  const std::size_t first = name.find('/');
  const std::size_t second = first == std::string::npos ? first : name.find('/', first + 1);
  // Exactly two slashes and a first part of "data" are required. "data/a.json" and
  // "data/x/y/a.json" are ignored without an error.
  if (second == std::string::npos || name.find('/', second + 1) != std::string::npos ||
      name.compare(0, first, "data") != 0 || first != 4) {
    return {};
  }
  const std::string_view collection = std::string_view(name).substr(first + 1, second - first - 1);
  const std::string file_name = name.substr(second + 1);
  platform::ZipEntryStream& stream = *opened->stream;
  // Tested before the plain text case, because "<id>.v3.txt" also ends in ".txt" and would be
  // taken there with "<id>.v3" as its id.
  if (collection == "materials" && material_version_file_id(file_name)) {
    return stage_version(file_name, name, stream);
  }
  if (collection == "materials" && ends_with(file_name, ".txt")) {
    const std::string id = file_name.substr(0, file_name.size() - 4);
    // A text with an invalid id is skipped, whereas a record with an invalid id fails the import.
    if (!is_valid_record_id(id)) return {};
    auto bytes = read_held(stream, name);
    if (!bytes) return fail(std::move(bytes).error());
    // Invalid UTF-8 does not refuse the archive; the text goes through a lossy conversion. A
    // repeated entry for the same id replaces the earlier text.
    contents_.material_texts.insert_or_assign(id, text::to_utf8_lossy(text::strip_utf8_bom(*bytes)));
    return {};
  }
  if (ends_with(file_name, ".json")) return read_record(collection, name, stream);
  return {};
}

Result<void> ArchiveWalk::read_record(std::string_view collection, const std::string& entry,
                                      platform::ZipEntryStream& stream) {
  // These collections are kept, and so count towards the memory total. Files of other collections
  // have only the per-record cap, since their bytes are freed on return.
  constexpr std::array<std::string_view, 6> kCollections{"classes", "students", "notes",
                                                         "drafts",  "chats",    "materials"};
  const bool known =
      std::find(kCollections.begin(), kCollections.end(), collection) != kCollections.end();
  // Another collection's file is read all the same (its failures count), then dropped.
  auto bytes = known ? read_held(stream, entry) : read_import_entry(stream, entry, limits_.record_cap);
  if (!bytes) return fail(std::move(bytes).error());
  // Passes on the reader's failure or appends the record. Duplicate ids are not looked for:
  // repeated records all stay, in archive order.
  auto add = [&](auto& list, auto record) -> Result<void> {
    if (!record) return fail(std::move(record).error());
    list.push_back(std::move(*record));
    return {};
  };
  if (collection == "classes") return add(contents_.classes, read_import_class(entry, *bytes));
  if (collection == "students") return add(contents_.students, read_import_student(entry, *bytes));
  if (collection == "drafts") return add(contents_.drafts, read_import_draft(entry, *bytes));
  if (collection == "chats") return add(contents_.conversations, read_import_chat(entry, *bytes));
  if (collection == "materials") {
    return add(contents_.materials, read_import_material(entry, *bytes));
  }
  if (collection == "notes") {
    auto note = read_import_note(entry, *bytes);
    // Done before the note is moved into the list, and only when it was read, as a failed result
    // holds no note.
    if (note) import_note_section(*note);
    return add(contents_.notes, std::move(note));
  }
  return {};
}

Result<void> ArchiveWalk::make_staging_folder(std::string_view entry) {
  const std::filesystem::path uploads = root_ / "uploads";
  // The uploads folder may be there already, so EEXIST is accepted. The import folder below gets
  // no such allowance: it must be newly made, so that removing it later takes nothing that was
  // there before.
  if (auto made = platform::create_private_folder(uploads);
      !made && made.error().code != EEXIST) {
    return fail(stream_failure(entry, made.error().describe()));
  }
  // The uploads folder must be a real folder: a link there could send the files anywhere.
  if (!platform::is_real_folder(uploads)) {
    return fail(stream_failure(entry, platform::os_error_from_errno(ENOTDIR).describe()));
  }
  const std::filesystem::path folder =
      uploads / ("import-" + util::new_ulid(services_.clock, services_.random));
  if (auto made = platform::create_private_folder(folder); !made) {
    return fail(stream_failure(entry, made.error().describe()));
  }
  // From here the contents own the folder, and any later failure of the walk removes it with the
  // files staged so far.
  contents_.staging = StagingFolder(folder);
  return {};
}

Result<void> ArchiveWalk::stage_version(const std::string& file_name, const std::string& entry,
                                        platform::ZipEntryStream& stream) {
  // Made at the first version file, so an archive without any leaves the disk untouched.
  if (contents_.staging.path().empty()) {
    if (auto made = make_staging_folder(entry); !made) return made;
  }
  // A name met again replaces the earlier file.
  std::uint64_t replaced = 0;
  // The old file goes first, because the new one is created at the same path.
  if (auto earlier = contents_.version_files.find(file_name);
      earlier != contents_.version_files.end()) {
    replaced = earlier->second.size;
    (void)platform::remove_tree(earlier->second.path);
    contents_.version_files.erase(earlier);
  }
  // Gives back the replaced file's bytes so that the name is charged once: 100 staged with 30
  // replaced leaves 70.
  staged_ -= replaced;
  // The tightest of three limits wins. With 500 MiB of room and 200 MiB staged, the file may have
  // 300 MiB, even if version_cap allows 2048.
  const std::uint64_t cap = std::min({limits_.version_cap, remaining(limits_.staged_total, staged_),
                                      remaining(room_, staged_)});
  // The name was validated: an id of safe characters, ".v", digits and the ending.
  const std::filesystem::path target = contents_.staging.path() / file_name;
  auto output = platform::create_new_output(target);
  if (!output) return fail(stream_failure(entry, output.error().describe()));
  std::array<char, kPiece> piece{};
  std::uint64_t size = 0;
  for (;;) {
    // Asks for up to one byte beyond the cap, which tells a file of exactly cap bytes from a
    // longer one. With a cap of 10 and 10 bytes read, one more is asked for: none means the end,
    // one means too large. The request is never zero while size is within the cap.
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), cap + 1 - size));
    auto got = stream.read(piece.data(), want);
    if (!got) return fail(stream_failure(entry, got.error()));
    if (*got == 0) break;
    size += *got;
    // Checked before the write, so bytes beyond the cap do not reach the disk.
    if (size > cap) return fail(too_large(entry));
    if (auto written = (*output)->write_all(std::string_view(piece.data(), *got)); !written) {
      return fail(stream_failure(entry, written.error().describe()));
    }
  }
  // Sync and close can both report write errors that came late, so the file is counted and listed
  // only after both succeed. A partial file left by a failure goes with the staging folder.
  if (auto synced = (*output)->sync(); !synced) {
    return fail(stream_failure(entry, synced.error().describe()));
  }
  if (auto closed = (*output)->close(); !closed) {
    return fail(stream_failure(entry, closed.error().describe()));
  }
  staged_ += size;
  contents_.version_files.insert_or_assign(file_name, StagedFile{target, size});
  return {};
}

}  // namespace

// The empty path means no folder is owned and must not reach remove_tree. A failed removal is
// ignored, as a destructor has no way to report it.
StagingFolder::~StagingFolder() {
  if (!path_.empty()) (void)platform::remove_tree(path_);
}

// The exchange empties the source explicitly, since a moved-from path has no specified value.
// Otherwise both objects might remove the same folder.
StagingFolder::StagingFolder(StagingFolder&& other) noexcept
    : path_(std::exchange(other.path_, {})) {}

// The folder owned so far is removed before the other is taken over. Without the self check, a
// self-move would delete the folder it should keep.
StagingFolder& StagingFolder::operator=(StagingFolder&& other) noexcept {
  if (this != &other) {
    if (!path_.empty()) (void)platform::remove_tree(path_);
    path_ = std::exchange(other.path_, {});
  }
  return *this;
}

Result<ArchiveContents> read_import_archive(platform::ZipReader& zip,
                                            const std::filesystem::path& root,
                                            const ImportLimits& limits,
                                            const ImportServices& services) {
  // The walk is a temporary: on success its contents have been moved out, and on failure they are
  // destroyed with it, staging folder included.
  return ArchiveWalk(zip, root, limits, services).run();
}

Result<ArchiveContents> read_import_archive(const std::filesystem::path& path,
                                            const std::filesystem::path& root,
                                            const ImportLimits& limits,
                                            const ImportServices& services) {
  auto zip = platform::open_zip_file(path);
  if (!zip) {
    // Only a failure at the file step is reported as a file that cannot be opened, with its text.
    // Failures at other steps are reported as not being an export.
    if (zip.error().step == platform::ZipOpenError::Step::kFile) {
      return fail("가져올 파일을 열 수 없습니다: " + zip.error().text);
    }
    return fail(std::string(kNotAnExport));
  }
  return read_import_archive(**zip, root, limits, services);
}

// Grows the string by what was really read and trusts no size stated in the archive. The cap must
// be below UINT64_MAX, because cap + 1 would otherwise wrap to zero and the first request would be
// for nothing.
Result<std::string> read_import_entry(platform::ZipEntryStream& stream, std::string_view entry,
                                      std::uint64_t cap) {
  std::string bytes;
  std::array<char, kPiece> piece{};
  for (;;) {
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), cap + 1 - bytes.size()));
    auto got = stream.read(piece.data(), want);
    if (!got) return fail(stream_failure(entry, got.error()));
    if (*got == 0) return bytes;
    bytes.append(piece.data(), *got);
    if (bytes.size() > cap) return fail(too_large(entry));
  }
}

Result<Class> read_import_class(std::string_view entry, std::string_view bytes) {
  return read_import_record<Class>(entry, bytes);
}
Result<Student> read_import_student(std::string_view entry, std::string_view bytes) {
  return read_import_record<Student>(entry, bytes);
}
Result<Note> read_import_note(std::string_view entry, std::string_view bytes) {
  return read_import_record<Note>(entry, bytes);
}
Result<Draft> read_import_draft(std::string_view entry, std::string_view bytes) {
  return read_import_record<Draft>(entry, bytes);
}
Result<Conversation> read_import_chat(std::string_view entry, std::string_view bytes) {
  return read_import_record<Conversation>(entry, bytes);
}
Result<Material> read_import_material(std::string_view entry, std::string_view bytes) {
  return read_import_record<Material>(entry, bytes);
}

// Keys already present are kept, even an empty list. The domain and class id are passed on as they
// stand, without the trimming and class lookup that the folder upgrade does.
void import_note_section(Note& note) {
  if (note.fields.section_keys) return;
  note.fields.section_keys = section_key_from_word(
      note.domain, note.class_id ? std::optional<std::string_view>(*note.class_id) : std::nullopt);
}

// For "abc.v12.bin" the stem is "abc.v12" with the mark at 3, which gives the id "abc" and the
// digits "12". The digits are only checked, not converted, so leading zeros pass and a long number
// cannot overflow.
std::optional<std::string> material_version_file_id(std::string_view file_name) {
  if (!ends_with(file_name, ".bin") && !ends_with(file_name, ".txt")) return std::nullopt;
  const std::string_view stem = file_name.substr(0, file_name.size() - 4);
  const std::size_t mark = stem.find(".v");
  // Exactly one ".v" is allowed, so "a.v1.v2.bin" is refused and the split between id and number
  // is never ambiguous.
  if (mark == std::string_view::npos || stem.find(".v", mark + 1) != std::string_view::npos) {
    return std::nullopt;
  }
  const std::string_view id = stem.substr(0, mark);
  const std::string_view digits = stem.substr(mark + 2);
  if (!is_valid_record_id(id) || digits.empty() ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  return std::string(id);
}

std::string import_read_error(std::string_view zip_text) {
  return fmt::format("가져올 파일을 읽을 수 없습니다: {}", zip_text);
}

}  // namespace mireudam::storage
