// The data folder at start: the quarantine of damaged files, left-over copies of built-in files
// and the check of meta.json, over real temporary folders.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/atomic_writer.h"
#include "base/log_capture.h"
#include "platform/sleeper.h"
#include "storage/builtin_copies.h"
#include "storage/data_meta.h"
#include "storage/data_paths.h"
#include "storage/quarantine.h"
#include "support/command_harness.h"
#include "support/env_guard.h"
#include "support/fault_injecting_file_system.h"
#include "support/folder_snapshot.h"
#include "util/clock.h"
#include "util/random_source.h"
#include "util/sha256.h"

namespace mireudam::storage {
namespace {

namespace fs = std::filesystem;
using testing::read_bytes;
using testing::write_bytes;
using Operation = platform::FaultInjectingFileSystem::Operation;

// The entry keeps a bare pointer into bytes, so the caller's text must outlive it; the string
// literals used below do.
BuiltinEntry file_entry(std::string_view path, std::string_view bytes) {
  return BuiltinEntry{BuiltinKind::kFile, path,
                      reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()};
}

// A small built-in tree: the provider manifest, a section catalog and the two templates whose
// earlier copies are known.
struct TestTree {
  // Must be declared before root, whose folder entry takes this vector's address and size while
  // the members are initialised in order. A copied TestTree would still point at the original's
  // templates.
  std::vector<BuiltinEntry> templates{
      file_entry("templates-2026/draft_from_notes.json", "{\"id\":\"draft_from_notes\"}"),
      file_entry("templates-2026/polish_basic.json", "{\"id\":\"polish_basic\"}")};
  std::vector<BuiltinEntry> root{
      file_entry("providers.json", "{\"providers\":[]}"),
      file_entry("sections-2026.json", "{\"sections\":[]}"),
      BuiltinEntry{BuiltinKind::kFolder, "templates-2026", nullptr, 0, templates.data(),
                   templates.size()}};
};

// Runs the start-up steps on a temporary folder with a fake clock, fake random source and a file
// system that can be told to fail. Member order matters: paths_ is built from dir_, and writer_ is
// constructed with files_ and sleeper_, so these come first.
class DataFolderStartTest : public ::testing::Test {
 protected:
  // Also called by hand in the meta.json table to rebuild the folders after the data folder is
  // wiped.
  void SetUp() override {
    for (std::string_view name : kDataFolderNames) fs::create_directories(data() / name);
  }
  fs::path data() const { return paths_.data_dir; }
  fs::path quarantine() const { return data() / "_quarantine"; }
  // Goes through files_, so a test can make a rename or removal fail.
  void move_copies() { move_edited_builtin_copies(data(), tree_.root, files_); }
  Result<DataMeta> prepare() {
    return prepare_data_folder(paths_, DataFolderServices{writer_, clock_, random_, tree_.root});
  }

  testing::TempDir dir_;
  DataPaths paths_ = build_data_paths(dir_.path(), dir_.path(), false, false);
  platform::FaultInjectingFileSystem files_;
  platform::RecordingSleeper sleeper_;
  base::AtomicWriter writer_{files_, sleeper_};
  util::FakeClock clock_;
  util::FakeRandom random_;
  TestTree tree_;
};

// Quarantines the same file name three times. The first lands as settings.json; a folder then
// occupies settings.json.1, so the second becomes settings.json.2 and the third settings.json.3.
// Nothing already in quarantine is overwritten.
TEST_F(DataFolderStartTest, QuarantineNamesCountOnAfterTakenNames) {
  const fs::path kind = quarantine() / "settings";
  std::vector<std::string> landed;
  for (int i = 0; i < 3; ++i) {
    write_bytes(data() / "settings.json", "damaged " + std::to_string(i));
    auto moved = quarantine_file(data() / "settings.json", quarantine(), "settings", files_);
    ASSERT_TRUE(moved) << moved.error().describe();
    landed.push_back(moved->filename().string());
    if (i == 0) fs::create_directories(kind / "settings.json.1");  // a folder takes the name
  }
  EXPECT_EQ(landed, (std::vector<std::string>{"settings.json", "settings.json.2",
                                               "settings.json.3"}));
  // The loop counter is in the contents, so this proves that the third file, and not an earlier
  // one, got the last name.
  EXPECT_EQ(read_bytes(kind / "settings.json.3"), "damaged 2");
  EXPECT_FALSE(fs::exists(data() / "settings.json"));
}

TEST_F(DataFolderStartTest, QuarantineSkipsADanglingLinkAndKeepsInvalidNamesAsText) {
  const fs::path kind = quarantine() / "notes";
  fs::create_directories(kind);
  // A link to a missing target looks absent to a check that follows links, yet its name is taken.
  // The file must go to a.json.1 and the link stay as it was.
  fs::create_symlink("nowhere", kind / "a.json");
  write_bytes(data() / "a.json", "x");
  auto moved = quarantine_file(data() / "a.json", quarantine(), "notes", files_);
  ASSERT_TRUE(moved);
  EXPECT_EQ(*moved, kind / "a.json.1");
  EXPECT_EQ(fs::read_symlink(kind / "a.json"), "nowhere");

  // The byte 0xFF can't occur in valid UTF-8. The quarantined name gets the replacement character
  // U+FFFD (EF BF BD) in its place, while the contents stay unchanged.
  const std::string raw = std::string("b") + static_cast<char>(0xFF) + ".json";
  write_bytes(data() / raw, "y");
  auto odd = quarantine_file(data() / raw, quarantine(), "notes", files_);
  ASSERT_TRUE(odd);
  EXPECT_EQ(odd->filename().string(), "b\xEF\xBF\xBD.json");
  EXPECT_EQ(read_bytes(*odd), "y");
}

TEST_F(DataFolderStartTest, FailedQuarantineLeavesTheSource) {
  write_bytes(data() / "settings.json", "damaged");
  // Fails the rename itself, so the error code must reach the caller and the source must keep its
  // bytes.
  files_.inject_failure(Operation::kRenameNoReplace, EACCES);
  auto moved = quarantine_file(data() / "settings.json", quarantine(), "settings", files_);
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error().code, EACCES);
  EXPECT_EQ(read_bytes(data() / "settings.json"), "damaged");
}

// Each file stands for one outcome: a copy with the built-in bytes is deleted, one that differs
// moves to overrides under the same relative path, and entries that aren't plain .json files stay
// put.
TEST_F(DataFolderStartTest, UnchangedCopiesAreDeletedAndEditedOnesMoved) {
  write_bytes(data() / "providers.json", "{\"providers\":[]}");
  // The copy's name has no year, while the tree's entry is sections-2026.json; the same holds for
  // templates and templates-2026.
  write_bytes(data() / "sections.json", "{\"sections\":[\"edited\"]}");
  write_bytes(data() / "templates" / "polish_basic.json", "{\"id\":\"polish_basic\"}");
  // No built-in template has this name, so it counts as the user's own and is moved rather than
  // deleted.
  write_bytes(data() / "templates" / "other.json", "{\"id\":\"other\"}");
  // The extension is matched by case, so .JSON is no candidate, and neither is the folder named
  // y.json below.
  write_bytes(data() / "templates" / "X.JSON", "capitals");
  fs::create_directories(data() / "templates" / "y.json");
  log::ScopedCapture capture;
  move_copies();

  EXPECT_FALSE(fs::exists(data() / "providers.json"));
  EXPECT_TRUE(capture.contains(
      "INFO mireudam::storage::migrate: 이전 버전이 복사한 기본 설정 파일을 지움 "
      "file=\"providers.json\""));
  EXPECT_EQ(read_bytes(data() / "overrides" / "sections.json"), "{\"sections\":[\"edited\"]}");
  EXPECT_TRUE(capture.contains(
      "WARN mireudam::storage::migrate: 수정된 설정 파일을 data/overrides로 옮김(사용자 수정 설정으로 "
      "계속 쓰임) file=\"sections.json\" to=\"" +
      (data() / "overrides" / "sections.json").string() + "\""));
  EXPECT_FALSE(fs::exists(data() / "templates" / "polish_basic.json"));
  EXPECT_EQ(read_bytes(data() / "overrides" / "templates" / "other.json"), "{\"id\":\"other\"}");
  EXPECT_EQ(read_bytes(data() / "templates" / "X.JSON"), "capitals");
  EXPECT_TRUE(fs::is_directory(data() / "templates" / "y.json"));

  // With the two leftovers gone templates is empty, and the next pass removes the folder itself.
  fs::remove(data() / "templates" / "X.JSON");
  fs::remove(data() / "templates" / "y.json");
  move_copies();
  EXPECT_FALSE(fs::exists(data() / "templates"));
}

// An override already in place wins: it keeps its contents, and the edited copy goes to the assets
// quarantine instead of replacing it.
TEST_F(DataFolderStartTest, EditedCopyWithAnOverrideGoesToTheQuarantine) {
  write_bytes(data() / "templates" / "polish_basic.json", "edited");
  write_bytes(data() / "overrides" / "templates" / "polish_basic.json", "the teacher's");
  write_bytes(data() / "templates" / "notes.txt", "kept");
  log::ScopedCapture capture;
  move_copies();
  EXPECT_EQ(read_bytes(quarantine() / "assets" / "polish_basic.json"), "edited");
  EXPECT_EQ(read_bytes(data() / "overrides" / "templates" / "polish_basic.json"), "the teacher's");
  EXPECT_TRUE(capture.contains(
      "수정된 설정 파일이 있으나 overrides에 이미 같은 파일이 있어 격리함 "
      "file=\"templates/polish_basic.json\""));
  // The folder survives because a file that is no candidate is still in it.
  EXPECT_TRUE(fs::exists(data() / "templates" / "notes.txt"));
}

TEST_F(DataFolderStartTest, NoCandidatesMeansNoChangeAndNoLog) {
  // Taken after SetUp, so the empty standard folders are part of the state that must not change,
  // and no overrides or quarantine folder may appear.
  const auto before = testing::snapshot_tree(data());
  log::ScopedCapture capture;
  move_copies();
  EXPECT_TRUE(capture.lines().empty());
  EXPECT_EQ(testing::snapshot_tree(data()), before);
}

TEST_F(DataFolderStartTest, FailedMovesStayForTheNextStart) {
  write_bytes(data() / "sections.json", "edited");
  write_bytes(data() / "providers.json", "{\"providers\":[]}");
  // One failure for each route: the edited sections.json needs a rename, the unchanged
  // providers.json a removal. Both are used up by the first pass, so the second succeeds without
  // resetting files_.
  files_.inject_failure(Operation::kRenameNoReplace, EBUSY);
  files_.inject_failure(Operation::kRemove, EBUSY);
  log::ScopedCapture capture;
  move_copies();
  // A failure is logged and the pass goes on to the next file; otherwise only one of these two
  // messages would appear.
  EXPECT_TRUE(capture.contains("수정된 설정 파일을 옮기지 못함: "));
  EXPECT_TRUE(capture.contains("기본 설정 파일을 지우지 못함: "));
  EXPECT_EQ(read_bytes(data() / "sections.json"), "edited");
  EXPECT_TRUE(fs::exists(data() / "providers.json"));
  move_copies();
  EXPECT_FALSE(fs::exists(data() / "sections.json"));
  EXPECT_FALSE(fs::exists(data() / "providers.json"));
  EXPECT_EQ(read_bytes(data() / "overrides" / "sections.json"), "edited");
}

TEST_F(DataFolderStartTest, TheProgramsOwnTreeKnowsItsCopies) {
  // The real provider manifest, when the program has one, is recognised by its own bytes.
  const BuiltinEntry* providers = embedded_file("providers.json");
  if (providers == nullptr) GTEST_SKIP() << "no built-in provider manifest yet";
  write_bytes(data() / "providers.json", std::string(providers->contents()));
  // Uses the program's real tree instead of tree_, so the bytes compared are those that ship with
  // it.
  move_edited_builtin_copies(data(), embedded_root(), files_);
  EXPECT_FALSE(fs::exists(data() / "providers.json"));
}

// Each row: what meta.json holds (none: no file; a folder: "<folder>"), then what the start says.
struct MetaCase {
  const char* name;
  // No value means the file isn't created at all, which differs from an empty string.
  std::optional<std::string> meta;
  std::string expected_error;  // empty: accepted
};

// Every row starts with built-in copies waiting to be tidied. A refused meta.json must stop the
// start before any of them is deleted or moved; an accepted one lets the tidying go ahead.
TEST_F(DataFolderStartTest, MetaTableRefusesWithoutTouchingAnything) {
  const std::string path = (data() / "meta.json").string();
  // Column 35 is the closing brace of that 35-character text, where the reader learns that
  // deviceId is missing. Formats 0 and 3 lie on either side of the accepted 2 and get different
  // messages: unknown, and made by a newer program.
  const std::vector<MetaCase> cases = {
      {"new folder", std::nullopt, ""},
      {"byte-order mark",
       "\xEF\xBB\xBF{\"schemaVersion\":2,\"deviceId\":\"D\",\"createdAt\":\"2024-01-01T00:00:00.000Z\"}",
       ""},
      {"no deviceId", "{\"schemaVersion\":2,\"createdAt\":\"x\"}",
       "자료 폴더의 meta.json이(가) 손상되었습니다(missing field `deviceId` at line 1 column 35). "
       "파일: " + path},
      {"format 0", "{\"schemaVersion\":0,\"deviceId\":\"D\",\"createdAt\":\"x\"}",
       "알 수 없는 자료 형식 번호입니다: 0"},
      {"format 3", "{\"schemaVersion\":3,\"deviceId\":\"D\",\"createdAt\":\"x\"}",
       "이 자료 폴더는 더 새로운 버전의 미르담(자료 형식 3)에서 만들어졌습니다. 프로그램을 최신 버전으로 "
       "바꿔 주세요."},
      {"a folder", "<folder>", "meta.json을(를) 읽을 수 없습니다: Is a directory (os error 21)"},
  };
  for (const MetaCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Rows share one fixture, so what the previous row moved or wrote has to go first.
    fs::remove_all(data());
    SetUp();
    write_bytes(data() / "providers.json", "{\"providers\":[]}");
    write_bytes(data() / "sections.json", "edited");
    write_bytes(data() / "templates" / "a.json", "a");
    write_bytes(data() / "templates" / "b.json", "b");
    // A user's note is not a built-in copy and must come through an accepted start byte for byte.
    write_bytes(data() / "notes" / "N1.json", "{\"id\":\"N1\",\"domain\":\"행동\"}");
    // An empty optional never equals a string, so the new-folder row skips both branches and
    // writes nothing.
    if (c.meta == "<folder>") {
      fs::create_directories(data() / "meta.json");
    } else if (c.meta) {
      write_bytes(data() / "meta.json", *c.meta);
    }
    // Covers the whole temporary folder, not just data, so a refused start can't leave files
    // beside it unnoticed.
    const auto before = testing::snapshot_tree(dir_.path());
    log::ScopedCapture capture;
    auto meta = prepare();
    if (!c.expected_error.empty()) {
      ASSERT_FALSE(meta);
      EXPECT_EQ(meta.error(), c.expected_error);
      EXPECT_EQ(testing::snapshot_tree(dir_.path()), before);
      continue;
    }
    ASSERT_TRUE(meta) << meta.error();
    // Same bytes as the tree's entry, so deleted; the edited section file and the unknown
    // templates move to overrides, which empties templates and removes it.
    EXPECT_FALSE(fs::exists(data() / "providers.json"));
    EXPECT_TRUE(fs::exists(data() / "overrides" / "sections.json"));
    EXPECT_TRUE(fs::exists(data() / "overrides" / "templates" / "b.json"));
    EXPECT_FALSE(fs::exists(data() / "templates"));
    EXPECT_EQ(read_bytes(data() / "notes" / "N1.json"), "{\"id\":\"N1\",\"domain\":\"행동\"}");
    // Without a meta.json the start makes one. The time is fixed because it comes from the fake
    // clock, and the file on disk must hold exactly the text form of the returned value.
    if (!c.meta) {
      EXPECT_EQ(meta->schema_version, 2u);
      EXPECT_EQ(meta->device_id.size(), 26u);
      EXPECT_EQ(meta->created_at, "2025-03-01T00:00:00.000Z");
      EXPECT_EQ(read_bytes(data() / "meta.json"), data_meta_text(*meta));
      EXPECT_TRUE(capture.contains("INFO mireudam::storage::migrate: 새 자료 폴더 준비 device_id=\"" +
                                   meta->device_id + "\""));
    } else {
      // An existing identity is kept, not replaced by a new one.
      EXPECT_EQ(meta->device_id, "D");
    }
  }
}

}  // namespace
}  // namespace mireudam::storage
