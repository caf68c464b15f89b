/*
 * Writes small data folders to zip archives and reads them back to check names, contents, order
 * and clean-up. Each test fills data_dir_ through write(), calls archive() and inspects
 * destination_ on disk. ArchiveServices lets a test swap in a file system and streams that fail at
 * a chosen step. Across the tests one rule holds: the finished archive appears under its final
 * name only on success, and no ".tmp" file stays behind either way.
 */
#include "storage/archive_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "storage/archive_manifest.h"
#include "storage/failing_streams.h"
#include "support/command_harness.h"
#include "support/fault_injecting_file_system.h"
#include "support/zip_contents.h"

namespace mireudam::storage {
namespace {

namespace fs = std::filesystem;

// These values appear again in kSampleManifestText, so the two must be changed together.
ExportManifest sample_manifest() {
  return ExportManifest{"0.8.8", 2, "김하늘", "2025-03-01T00:00:00.000Z", RecordCounts{1, 2, 3, 4}};
}

// A missing file reads as an empty string, so comparing with known text also proves that the file
// is still there.
std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Compared as a whole, so key order, two-space indentation, unescaped Korean text and the lack of
// a final newline are all part of the expected format.
constexpr std::string_view kSampleManifestText = R"({
  "appVersion": "0.8.8",
  "schemaVersion": 2,
  "teacher": "김하늘",
  "exportedAt": "2025-03-01T00:00:00.000Z",
  "counts": {
    "classes": 1,
    "students": 2,
    "notes": 3,
    "drafts": 4
  }
})";

class ArchiveWriterTest : public ::testing::Test {
 protected:
  // Creates only the data folder. The "out" folder is left missing, so a test that does not create
  // it also proves that the writer makes the destination's parent.
  ArchiveWriterTest() { fs::create_directories(data_dir_); }

  // Creates missing parent folders and truncates, so a second call with the same name replaces the
  // content.
  void write(const std::string& relative, std::string_view bytes) const {
    const fs::path path = data_dir_ / relative;
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

  Result<std::uint64_t> archive(ArchiveKind kind, const ArchiveServices& services = {}) const {
    return write_data_archive(data_dir_, destination_, sample_manifest(), kind, services);
  }

  // Must stay the first member: the two paths below are built from it, and members are initialised
  // in the order of their declaration.
  testing::TempDir temp_;
  const fs::path data_dir_ = temp_.path() / "root" / "data";
  const fs::path destination_ = temp_.path() / "out" / "export.zip";
};

TEST_F(ArchiveWriterTest, EmptyDataFolderHoldsOnlyThePrettyManifest) {
  auto size = archive(ArchiveKind::kExport);
  ASSERT_TRUE(size) << size.error();
  // The returned number is the size of the finished zip on disk, not the sum of the data written
  // into it.
  EXPECT_EQ(*size, fs::file_size(destination_));
  auto entries = testing::read_zip(destination_);
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 1u);
  EXPECT_EQ((*entries)[0].name, "export-manifest.json");
  EXPECT_EQ((*entries)[0].content, kSampleManifestText);
  EXPECT_FALSE(fs::exists(destination_.string() + ".tmp"));
}

TEST_F(ArchiveWriterTest, EachKindLeavesOutItsOwnFilesAndKeepsByteOrder) {
  struct Case {
    const char* relative;
    bool in_export;
    bool in_backup;
  };
  // Rows come in near-miss pairs. A versioned file is left out of the backup only directly under
  // materials/ and only with digits between ".v" and ".bin", so "m1.v.bin", "m1.v2a.bin" and
  // "old/m1.v3.bin" stay. Likewise ".scan" folders count only under materials/ and "ai-pending"
  // only at the top. The ".tmp" rule drops files, while a folder named "drafts.tmp" is kept.
  const Case kCases[] = {
      {"meta.json", true, true},
      {"classes/c1.json", true, true},
      {"materials/m1.json", true, true},
      {"materials/m1.txt", true, true},
      {"materials/m1.v3.bin", true, false},
      {"materials/m1.v12.bin", true, false},
      {"materials/m1.v3.txt", true, true},
      {"materials/m1.v.bin", true, true},
      {"materials/m1.v2a.bin", true, true},
      {"materials/old/m1.v3.bin", true, true},
      {"materials/m1.pages", true, false},
      {"materials/m1.scan/page-1.png", true, false},
      {"notes/m1.scan/page-1.png", true, true},
      {"ai-pending/run.json", false, true},
      {"_quarantine/notes/bad.json", false, true},
      {"notes/ai-pending/n.json", true, true},
      {"notes/n1.json.tmp", false, false},
      {"drafts.tmp/d1.json", true, true},
  };
  for (const Case& c : kCases) write(c.relative, std::string("bytes of ") + c.relative);
  // A file over several write buffers, to cover the buffered writing and the header rewrites.
  std::string large;
  // Gives repeatable text that does not shrink to almost nothing when deflated: it starts
  // "0,7919,5831," because 2 * 7919 % 10007 is 5831.
  for (int i = 0; large.size() < 100'000; ++i) large += std::to_string(i * 7919 % 10007) + ",";
  write("classes/big.json", large);
  fs::create_directories(temp_.path() / "elsewhere");
  { std::ofstream(temp_.path() / "elsewhere" / "secret.json") << "outside"; }
  // One link to a file and one to a folder, both leading out of the data folder. Neither is in the
  // expected names, so the comparison below fails if the writer follows or stores a link.
  fs::create_symlink(temp_.path() / "elsewhere" / "secret.json", data_dir_ / "linked.json");
  fs::create_directory_symlink(temp_.path() / "elsewhere", data_dir_ / "linked-folder");

  for (ArchiveKind kind : {ArchiveKind::kExport, ArchiveKind::kBackup}) {
    SCOPED_TRACE(kind == ArchiveKind::kExport ? "export" : "backup");
    auto size = archive(kind);
    ASSERT_TRUE(size) << size.error();
    auto entries = testing::read_zip(destination_);
    ASSERT_TRUE(entries);
    std::vector<std::string> expected{"data/classes/big.json"};
    for (const Case& c : kCases) {
      if (kind == ArchiveKind::kExport ? c.in_export : c.in_backup) {
        expected.push_back(std::string("data/") + c.relative);
      }
    }
    // std::string compares by byte value, so "data/_quarantine" comes before "data/ai-pending".
    // The manifest is inserted after sorting, since "export-manifest.json" would otherwise end up
    // behind each "data/" name.
    std::sort(expected.begin(), expected.end());
    expected.insert(expected.begin(), "export-manifest.json");
    std::vector<std::string> names;
    for (const testing::ZipEntry& entry : *entries) {
      names.push_back(entry.name);
      EXPECT_EQ(entry.method, 8) << entry.name;       // deflate
      // The date packs the years since 1980, the month and the day as 0 << 9 | 1 << 5 | 1, which
      // is 0x21. A fixed date keeps the time of the run out of the entries.
      EXPECT_EQ(entry.dos_date, 0x21) << entry.name;  // 1980-01-01
      EXPECT_EQ(entry.dos_time, 0) << entry.name;     // 00:00:00
      if (entry.name == "data/classes/big.json") {
        EXPECT_EQ(entry.content, large);
      } else if (entry.name.starts_with("data/")) {
        // Dropping the five characters of "data/" gives back the relative path the content was
        // made from.
        EXPECT_EQ(entry.content, "bytes of " + entry.name.substr(5));
      }
    }
    EXPECT_EQ(names, expected);
  }
}

TEST_F(ArchiveWriterTest, FailureKeepsTheEarlierArchiveAndRemovesTheTemporaryFile) {
  write("notes/n1.json", "{}");
  write("classes/c1.json", "{}");
  struct Case {
    const char* name;
    const char* failing_input;
    test::OutputStep failing_output;
    bool failing_rename;
    const char* sentence;
  };
  // Each row breaks one step, from reading a data file to the final rename. The sentence is a
  // fixed Korean prefix followed by the system's error text and number, 13 for a refused
  // permission and 28 for a full disk.
  const Case kCases[] = {
      {"unreadable data file", "notes/n1.json", test::OutputStep::kNone, false,
       "압축 파일을 만들지 못했습니다: Permission denied (os error 13)"},
      {"archive cannot be created", "", test::OutputStep::kCreate, false,
       "압축 파일을 만들지 못했습니다: Permission denied (os error 13)"},
      {"disk full while writing", "", test::OutputStep::kWrite, false,
       "압축 파일을 만들지 못했습니다: No space left on device (os error 28)"},
      {"flush to disk fails", "", test::OutputStep::kSync, false,
       "압축 파일을 만들지 못했습니다: No space left on device (os error 28)"},
      {"close fails", "", test::OutputStep::kClose, false,
       "압축 파일을 만들지 못했습니다: No space left on device (os error 28)"},
      {"final move fails", "", test::OutputStep::kNone, true,
       "압축 파일을 만들지 못했습니다: Permission denied (os error 13)"},
  };
  fs::create_directories(destination_.parent_path());
  const std::string earlier = "an earlier archive";
  // The earlier archive is written anew for each row, and the failing services are new objects
  // too, so no row depends on what the one before it left.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    { std::ofstream(destination_, std::ios::binary) << earlier; }
    test::FailingStreams streams;
    streams.failing_input = c.failing_input;
    streams.failing_output = c.failing_output;
    platform::FaultInjectingFileSystem files;
    if (c.failing_rename)
      files.inject_failure(platform::FaultInjectingFileSystem::Operation::kRename, EACCES);
    auto size = archive(ArchiveKind::kExport, ArchiveServices{&files, &streams});
    ASSERT_FALSE(size);
    EXPECT_EQ(size.error(), c.sentence);
    EXPECT_EQ(read_all(destination_), earlier);
    EXPECT_FALSE(fs::exists(destination_.string() + ".tmp"));
  }
}

// Refusing is the only way not to lose a file silently, as both would need the same entry name.
// The test checks just the fixed start of the message, and that neither the archive nor its
// temporary file exists afterwards.
TEST_F(ArchiveWriterTest, NamesThatReadAlikeAfterRepairAreRefused) {
  // Two different invalid names both read as "n\uFFFD.json": the archive cannot hold both.
  write("notes/n\xff.json", "one");
  write("notes/n\xfe.json", "two");
  auto size = archive(ArchiveKind::kBackup);
  ASSERT_FALSE(size);
  EXPECT_TRUE(size.error().starts_with("압축 파일을 만들지 못했습니다: ")) << size.error();
  EXPECT_FALSE(fs::exists(destination_));
  EXPECT_FALSE(fs::exists(destination_.string() + ".tmp"));
}

// The entry name carries the replacement character, but the file must be opened by its original
// bytes. Matching contents prove that the repaired name was not used for reading.
TEST_F(ArchiveWriterTest, NamesThatAreNotUtf8AreNamedAsTextAndReadFromTheirOwnBytes) {
  write("notes/n\xff.json", "a file of a bad name");
  write("n\xfe/c1.json", "a file in a folder of a bad name");
  auto size = archive(ArchiveKind::kBackup);
  ASSERT_TRUE(size) << size.error();
  auto entries = testing::read_zip(destination_);
  ASSERT_TRUE(entries);
  std::vector<std::pair<std::string, std::string>> data;
  for (const testing::ZipEntry& entry : *entries) {
    if (entry.name.starts_with("data/")) data.emplace_back(entry.name, entry.content);
  }
  // The order is part of the check: "data/notes" precedes the repaired folder because 'o' is 0x6F
  // and the next byte there is 0xEF, compared as unsigned.
  const std::vector<std::pair<std::string, std::string>> expected{
      {"data/notes/n\xEF\xBF\xBD.json", "a file of a bad name"},
      {"data/n\xEF\xBF\xBD/c1.json", "a file in a folder of a bad name"}};
  EXPECT_EQ(data, expected);
}

// Covers two leftovers at once: the first run must cope with a stale ".tmp" file, and the second
// must replace a finished archive.
TEST_F(ArchiveWriterTest, ReplacesAnEarlierArchiveAndALeftOverTemporaryFile) {
  fs::create_directories(destination_.parent_path());
  { std::ofstream(destination_.string() + ".tmp") << "left over from an interrupted run"; }
  write("notes/n1.json", "first");
  ASSERT_TRUE(archive(ArchiveKind::kExport));
  write("notes/n1.json", "second");
  ASSERT_TRUE(archive(ArchiveKind::kExport));
  auto entries = testing::read_zip(destination_);
  ASSERT_TRUE(entries);
  // One manifest and one note. The manifest is always first, so index 1 below is the note.
  ASSERT_EQ(entries->size(), 2u);
  EXPECT_EQ((*entries)[1].content, "second");
  EXPECT_FALSE(fs::exists(destination_.string() + ".tmp"));
}

}  // namespace
}  // namespace mireudam::storage
