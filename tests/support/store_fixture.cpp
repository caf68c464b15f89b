/*
 * Runs the real store loader over a temporary folder, with the fixture's clock, random source,
 * sleeper and file system in place of the usual services. File calls go through the
 * fault-injecting layer, then UnflushedFileSystem, then the local file system; only the two sync
 * calls stop short and answer success. The builders give records fixed values, so a test sets just
 * the fields it cares about and can turn a record into file text with file_of.
 */
#include "support/store_fixture.h"

#include <fstream>
#include <sstream>

#include "json/json_write.h"

namespace mireudam::storage::test {
namespace {

// Wraps a real open file and owns it. Writes and the close go through, so the content is there to
// read back afterwards; only sync is answered here.
class UnflushedFile final : public platform::WritableFile {
 public:
  explicit UnflushedFile(std::unique_ptr<platform::WritableFile> file) : file_(std::move(file)) {}
  Result<void, platform::OsError> write_all(std::string_view bytes) override {
    return file_->write_all(bytes);
  }
  Result<void, platform::OsError> sync() override { return {}; }
  Result<void, platform::OsError> close() override { return file_->close(); }

 private:
  std::unique_ptr<platform::WritableFile> file_;
};

}  // namespace

Result<std::unique_ptr<platform::WritableFile>, platform::OsError>
UnflushedFileSystem::create_for_writing(const std::filesystem::path& path) {
  auto file = platform::local_file_system().create_for_writing(path);
  // An open failure is passed on unchanged, so callers see the same OsError as from the local file
  // system.
  if (!file) return fail(std::move(file).error());
  return std::unique_ptr<platform::WritableFile>(std::make_unique<UnflushedFile>(std::move(*file)));
}

Result<void, platform::OsError> UnflushedFileSystem::rename_replace(
    const std::filesystem::path& from, const std::filesystem::path& to) {
  return platform::local_file_system().rename_replace(from, to);
}

Result<void, platform::OsError> UnflushedFileSystem::rename_no_replace(
    const std::filesystem::path& from, const std::filesystem::path& to) {
  return platform::local_file_system().rename_no_replace(from, to);
}

Result<void, platform::OsError> UnflushedFileSystem::remove_file(
    const std::filesystem::path& path) {
  return platform::local_file_system().remove_file(path);
}

Result<void, platform::OsError> UnflushedFileSystem::create_directories(
    const std::filesystem::path& path) {
  return platform::local_file_system().create_directories(path);
}

// Succeeds without looking at the path, so even a folder that doesn't exist gets success here.
Result<void, platform::OsError> UnflushedFileSystem::sync_folder(const std::filesystem::path&) {
  return {};
}

// root_ is declared before paths_ in the class, so the temporary folder exists by the time the
// paths are built from it. Only the data folder is created here.
StoreFixture::StoreFixture()
    : paths_(storage::build_data_paths(root_.path() / "root", root_.path() / "program", false,
                                       false)) {
  std::filesystem::create_directories(paths_.data_dir);
}

void StoreFixture::write_file(const std::string& relative, std::string_view bytes) const {
  const auto path = data_dir() / relative;
  std::filesystem::create_directories(path.parent_path());
  // Binary mode keeps the bytes as given, and an existing file is replaced, not appended to.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A missing file reads as an empty string, the same as an empty one; use exists to tell them
// apart.
std::string StoreFixture::read_file(const std::string& relative) const {
  std::ifstream in(data_dir() / relative, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool StoreFixture::exists(const std::string& relative) const {
  std::error_code ignored;
  // symlink_status looks at the link itself, so a dangling link counts as existing. With the error
  // code passed in, a path that can't be examined gives false instead of a throw.
  return std::filesystem::exists(std::filesystem::symlink_status(data_dir() / relative, ignored));
}

Result<std::unique_ptr<RecordStore>> StoreFixture::try_load(unsigned reader_threads) {
  StoreServices services;
  // The services point at the fixture's own members, so these pointers are good only while the
  // fixture lives. Faults that a test sets on files_ therefore apply to the load too.
  services.files = &files_;
  services.sleeper = &sleeper_;
  services.clock = &clock_;
  services.random = &random_;
  services.reader_threads = reader_threads;
  return load_record_store(paths_, services);
}

std::unique_ptr<RecordStore> StoreFixture::load(unsigned reader_threads) {
  auto store = try_load(reader_threads);
  // ASSERT_TRUE needs a function returning void, so this one uses EXPECT_TRUE: the test is marked
  // failed but runs on, and the caller gets a null pointer.
  EXPECT_TRUE(store) << store.error();
  return store ? std::move(*store) : nullptr;
}

// The times are fixed text and don't follow clock_, so the file text of a record is the same on
// every run.
RecordMeta meta_of(std::string id, std::uint64_t rev) {
  return RecordMeta{
      std::move(id), "2025-03-02T01:02:03.456Z", "2025-03-02T01:02:03.456Z", rev, "device-0",
      std::nullopt};
}

Class make_class(std::string id, std::vector<std::string> members) {
  Class record;
  record.meta = meta_of(std::move(id));
  record.name = "1반";
  record.school_year = 2026;
  record.grade = 1;
  record.member_ids = std::move(members);
  return record;
}

// The school year matches make_class, so students and classes built here belong to the same year,
// 2026.
Student make_student(std::string id, std::string key, std::uint32_t grade, std::uint32_t ban,
                     std::uint32_t no) {
  Student record;
  record.meta = meta_of(std::move(id));
  record.key = std::move(key);
  record.name = "학생";
  record.school_year = 2026;
  record.grade = grade;
  record.ban = ban;
  record.no = no;
  return record;
}

void put_roster(RecordStoreState& state, std::uint32_t grade, std::uint32_t ban,
                std::initializer_list<RosterSeed> seeds) {
  for (const RosterSeed& seed : seeds) {
    Student student = make_student(seed.id, "", grade, ban, seed.no);
    student.name = seed.name;
    student.former_names = seed.former_names;
    if (seed.deleted) student.meta.deleted_at = "2026-01-01T00:00:00.000Z";
    // A failure leaves only this function: if the second of three seeds can't be saved, the third
    // is never stored, and the calling test goes on unless it checks for the failure.
    ASSERT_TRUE(persist_student_record(state, student)) << seed.id;
  }
}

Note make_note(std::string id, std::string student_id) {
  Note record;
  record.meta = meta_of(std::move(id));
  record.student_id = std::move(student_id);
  record.date = "2026-03-02";
  record.domain = "행동";
  record.activity = "청소";
  record.evidence = "먼저 나섬";
  return record;
}

Draft make_draft(std::string id, std::string student_id, std::string section_key,
                 std::optional<std::string> class_id) {
  Draft record;
  record.meta = meta_of(std::move(id));
  record.student_id = std::move(student_id);
  record.section_key = std::move(section_key);
  record.class_id = std::move(class_id);
  return record;
}

// One overload per record type picks the matching JSON form, so a test can pass file_of(record) to
// write_file for any of the four.
std::string file_of(const Class& record) { return json::to_file_text(class_json(record)); }
std::string file_of(const Student& record) { return json::to_file_text(student_json(record)); }
std::string file_of(const Note& record) { return json::to_file_text(note_json(record)); }
std::string file_of(const Draft& record) { return json::to_file_text(draft_json(record)); }

}  // namespace mireudam::storage::test
