// Reading an import archive: the round trip from the export and backup writers, the manifest
// gate, hostile names and entries, the totals, and the staging folder's life.
#include "storage/import_archive.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "storage/archive_writer.h"
#include "support/env_guard.h"
#include "support/folder_snapshot.h"
#include "support/raw_zip.h"
#include "support/store_fixture.h"

namespace mireudam::storage::test {
namespace {

namespace fs = std::filesystem;
using testing::RawZipEntry;

// A manifest the reader accepts. Tests derive bad ones by replacing parts of this text, so its
// exact spelling matters to them. Its counts are all zero even where a test adds notes, because
// the reader does not hold entries against them.
const std::string kManifest =
    "{\"appVersion\":\"0.8.8\",\"schemaVersion\":2,\"teacher\":\"김선생\",\"exportedAt\":\"x\","
    "\"counts\":{\"classes\":0,\"students\":0,\"notes\":0,\"drafts\":0}}";

RawZipEntry manifest_entry(std::string text = kManifest) {
  return {"export-manifest.json", std::move(text), true};
}

// Entry name and record id are separate arguments, so a test can make them disagree.
RawZipEntry note_entry(const std::string& name, const std::string& id) {
  return {name, file_of(make_note(id, "S1")), true};
}

class ImportArchiveTest : public StoreFixture {
 protected:
  fs::path archive() const { return root_.path() / "in.zip"; }
  fs::path uploads() const { return paths_.root / "uploads"; }
  // Reads whatever in.zip holds at the moment. Staged files go under uploads/ and last as long as
  // the returned contents, so a test must drop the result before it expects an empty folder.
  Result<ArchiveContents> read(const ImportLimits& limits = {}) {
    return read_import_archive(archive(), paths_.root, limits, {clock_, random_});
  }
  Result<ArchiveContents> read_raw(const std::vector<RawZipEntry>& entries,
                                   const ImportLimits& limits = {}) {
    testing::write_raw_zip(archive(), entries);
    return read(limits);
  }
  // Nothing is left under uploads/ (the staging folder is gone).
  bool nothing_staged() const { return testing::snapshot_tree(uploads()).size() <= 0; }
  // Reports 2^40 bytes free, so tests that stage files do not depend on the disk of the machine
  // they run on.
  static ImportLimits roomy() {
    ImportLimits limits;
    limits.free_space = [](const fs::path&) { return std::optional<std::uint64_t>(1ull << 40); };
    return limits;
  }
};

// Fills a store with two records of each kind, writes it out as an export and as a backup, and
// reads each archive back. The store's own records are the expected values, so a field lost on
// either side of the trip shows up as a difference.
TEST_F(ImportArchiveTest, ExportAndBackupReadBackWhatTheStoreHolds) {
  for (const auto& id : {"C1", "C2"}) write_file(std::string("classes/") + id + ".json", file_of(make_class(id, {"S1"})));
  write_file("students/S1.json", file_of(make_student("S1", "2026-1-1-1")));
  write_file("students/S2.json", file_of(make_student("S2", "2026-1-1-2", 1, 1, 2)));
  write_file("notes/N1.json", file_of(make_note("N1", "S1")));
  write_file("notes/N2.json", file_of(make_note("N2", "S2")));
  write_file("drafts/D1.json", file_of(make_draft("D1", "S1", "behavior")));
  write_file("drafts/D2.json", file_of(make_draft("D2", "S2", "behavior")));
  const std::string meta =
      "\"id\":\"%\",\"createdAt\":\"2026-03-02T00:00:00.000Z\",\"updatedAt\":"
      "\"2026-03-02T00:00:00.000Z\",\"rev\":1,\"updatedBy\":\"dev\"";
  // Puts the id in place of the % mark in a fresh copy of the shared fields; chats and materials
  // are written as raw JSON text here.
  auto with_id = [&](const std::string& id) {
    std::string text = meta;
    text.replace(text.find('%'), 1, id);
    return text;
  };
  for (const std::string id : {"H1", "H2"}) write_file("chats/" + id + ".json", "{" + with_id(id) + ",\"messages\":[],\"profile\":{},\"idk\":0,\"title\":\"대화\"}");
  for (const std::string id : {"M1", "M2"}) {
    write_file("materials/" + id + ".json", "{" + with_id(id) + ",\"name\":\"a.pdf\"}");
    write_file("materials/" + id + ".txt", "본문 " + id);
    write_file("materials/" + id + ".v1.bin", "original " + id);
    write_file("materials/" + id + ".v1.txt", "version text " + id);
  }
  // Page data and scans belong to the material on disk, but neither is expected among the texts or
  // staged files read back.
  write_file("materials/M1.pages", "pages");
  write_file("materials/M1.scan/page1.png", "png");
  auto store = load();
  const ReadLocked locked = store->read();

  for (const ArchiveKind kind : {ArchiveKind::kExport, ArchiveKind::kBackup}) {
    SCOPED_TRACE(kind == ArchiveKind::kExport ? "export" : "backup");
    ExportManifest manifest{"0.8.8", 2, "김선생", "2026-03-02T00:00:00.000Z", {2, 2, 2, 2}};
    ASSERT_TRUE(write_data_archive(data_dir(), archive(), manifest, kind));
    auto contents = read(roomy());
    ASSERT_TRUE(contents) << contents.error();
    EXPECT_EQ(contents->manifest, manifest);
    // The store keeps maps and the archive gives lists. This drops the map keys, and the next
    // helper sorts a list by record id, so the two can be compared as vectors whatever the order
    // of entries in the archive.
    auto values = [](const auto& map) {
      std::vector<std::decay_t<decltype(map.begin()->second)>> out;
      for (const auto& [id, record] : map) out.push_back(record);
      return out;
    };
    auto sorted = [](auto list) {
      std::sort(list.begin(), list.end(),
                [](const auto& a, const auto& b) { return a.meta.id < b.meta.id; });
      return list;
    };
    EXPECT_EQ(sorted(contents->classes), values(locked->classes));
    EXPECT_EQ(sorted(contents->students), values(locked->students));
    auto notes = values(locked->notes);
    // Reading an archive gives a note its section keys when it has none. The store's copies go
    // through the same function, or the comparison would differ in that field.
    for (Note& note : notes) import_note_section(note);
    EXPECT_EQ(sorted(contents->notes), notes);
    EXPECT_EQ(sorted(contents->drafts), values(locked->drafts));
    EXPECT_EQ(sorted(contents->conversations), values(locked->conversations));
    EXPECT_EQ(sorted(contents->materials), values(locked->materials));
    // Material texts come back in memory under the bare id, apart from the version files, which
    // are staged on disk.
    EXPECT_EQ(contents->material_texts,
              (std::map<std::string, std::string, std::less<>>{{"M1", "본문 M1"}, {"M2", "본문 M2"}}));
    std::vector<std::string> staged;
    for (const auto& [name, file] : contents->version_files) {
      staged.push_back(name);
      EXPECT_EQ(testing::read_bytes(file.path).size(), file.size);
      // Two levels up from a staged file is uploads/ itself, so each file sits directly in a
      // staging folder of its archive.
      EXPECT_EQ(file.path.parent_path().parent_path(), uploads());
    }
    // An export carries both the original .bin and the text of a version; a backup leaves the .bin
    // files out.
    const std::vector<std::string> expected =
        kind == ArchiveKind::kExport
            ? std::vector<std::string>{"M1.v1.bin", "M1.v1.txt", "M2.v1.bin", "M2.v1.txt"}
            : std::vector<std::string>{"M1.v1.txt", "M2.v1.txt"};
    EXPECT_EQ(staged, expected);
    // The first name in order is M1.v1.bin for the export but M1.v1.txt for the backup, so the
    // expected bytes differ.
    EXPECT_EQ(testing::read_bytes(contents->version_files.begin()->second.path),
              kind == ArchiveKind::kExport ? "original M1" : "version text M1");
    // Overwriting the result destroys the contents it held, and with them the staging folder.
    contents = fail(std::string("dropped"));
    EXPECT_TRUE(nothing_staged());
  }
}

// Goes through what can be wrong before any record is read. A file that is no zip, or has no
// manifest at exactly the expected name, gets one sentence; a manifest that can't be taken at its
// word gets another; a readable but unsupported format number gets its own.
TEST_F(ImportArchiveTest, OpeningAndManifestTable) {
  const std::string not_export = "미르담에서 내보낸 파일이 아닙니다(export-manifest.json 없음).";
  const std::string invalid = "내보내기 정보(export-manifest.json)가 올바르지 않습니다.";
  // Replaces the first match only. The text to replace must occur in kManifest, otherwise
  // replace() throws on the position that find() returns.
  auto with = [](const std::string& from, const std::string& to) {
    std::string text = kManifest;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  // Source of the cut-short case. The end record of a zip without a comment takes 22 bytes, so
  // losing 30 removes it and part of the directory, and the reader answers as it does for a file
  // that is no archive.
  const std::string good = testing::raw_zip({manifest_entry(), note_entry("data/notes/N1.json", "N1")});
  struct Case {
    const char* name;
    std::string bytes;
    std::string expected;  // empty: read
  };
  // For schemaVersion, -1, the text "2" and 4294967296, which is 2^32, make the manifest invalid,
  // while 0 and 3 are well-formed numbers outside the supported range and are named as such.
  // Format 1 is still read, and its single note does not clash with counts of zero.
  const Case cases[] = {
      {"empty file", "", not_export},
      {"text file", "hello", not_export},
      {"no entries", testing::raw_zip({}), not_export},
      {"manifest in a folder", testing::raw_zip({{"data/export-manifest.json", kManifest}}), not_export},
      {"other capitals", testing::raw_zip({{"Export-Manifest.json", kManifest}}), not_export},
      {"cut short", good.substr(0, good.size() - 30), not_export},
      {"byte-order mark and extra key", testing::raw_zip({manifest_entry("\xEF\xBB\xBF" + with("\"teacher\"", "\"extra\":1,\"teacher\""))}), ""},
      {"teacher null", testing::raw_zip({manifest_entry(with("\"김선생\"", "null"))}), invalid},
      {"counts without drafts", testing::raw_zip({manifest_entry(with(",\"drafts\":0", ""))}), invalid},
      {"schemaVersion -1", testing::raw_zip({manifest_entry(with(":2,", ":-1,"))}), invalid},
      {"schemaVersion too big", testing::raw_zip({manifest_entry(with(":2,", ":4294967296,"))}), invalid},
      {"schemaVersion text", testing::raw_zip({manifest_entry(with(":2,", ":\"2\","))}), invalid},
      {"key twice", testing::raw_zip({manifest_entry(with("\"teacher\"", "\"teacher\":\"a\",\"teacher\""))}), invalid},
      {"format 0", testing::raw_zip({manifest_entry(with(":2,", ":0,"))}), "알 수 없는 자료 형식 번호입니다: 0"},
      {"format 3", testing::raw_zip({manifest_entry(with(":2,", ":3,"))}),
       "더 새로운 버전의 미르담에서 내보낸 파일입니다. 프로그램을 최신 버전으로 바꾼 뒤 가져와 주세요."},
      {"format 1, counts that disagree", testing::raw_zip({manifest_entry(with(":2,", ":1,")), note_entry("data/notes/N1.json", "N1")}), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::write_bytes(archive(), c.bytes);
    auto contents = read();
    if (c.expected.empty()) {
      EXPECT_TRUE(contents) << contents.error();
    } else {
      // ASSERT leaves the test here, because error() below may be asked for only when the read has
      // failed.
      ASSERT_FALSE(contents);
      EXPECT_EQ(contents.error(), c.expected);
    }
  }
  // A missing file is told apart from a bad one: the system's own error is passed on.
  fs::remove(archive());
  EXPECT_EQ(read().error(), "가져올 파일을 열 수 없습니다: No such file or directory (os error 2)");
}

TEST_F(ImportArchiveTest, HostileNamesGiveNothingAndTouchNothing) {
  // This note and the canary lie where a name that climbs out of its folder could land, so an
  // overwrite would change the snapshot taken next.
  write_file("notes/kept.json", file_of(make_note("kept", "S1")));
  testing::write_bytes(root_.path() / "canary" / "c.txt", "canary");
  const auto before = testing::snapshot_tree(root_.path());
  // One good note stands among names that climb up, are absolute, carry a drive letter, use
  // backslashes or contain a space. Such entries are skipped without failing the import. Only
  // L.v1.bin among the materials has a proper name; its mode 0120777 marks it as a symbolic link.
  const std::vector<RawZipEntry> entries = {
      manifest_entry(),
      note_entry("data/notes/good.json", "good"),
      note_entry("data/notes/../../../x.json", "x1"),
      note_entry("/data/notes/x.json", "x2"),
      note_entry("C:/data/notes/x.json", "x3"),
      note_entry("data\\notes\\x.json", "x4"),
      note_entry("./data/notes/x.json", "x5"),
      note_entry("data/../x.json", "x6"),
      {"data/materials/..\\A.v1.bin", "a"},
      {"data/materials/A/../B.v1.bin", "b"},
      {"data/materials/a b.v1.bin", "c"},
      RawZipEntry("data/materials/L.v1.bin", "/etc/passwd").with_mode(0120777),
      {"data/notes/", ""},
      {"data/notes/x.json/", ""},
  };
  auto contents = read_raw(entries, roomy());
  ASSERT_TRUE(contents) << contents.error();
  ASSERT_EQ(contents->notes.size(), 1u);
  EXPECT_EQ(contents->notes[0].meta.id, "good");
  ASSERT_EQ(contents->version_files.size(), 1u);
  const StagedFile& link_entry = contents->version_files.at("L.v1.bin");
  // symlink_status does not follow links, so this would tell a real link from a file. The entry's
  // mode is ignored: the link's target becomes plain content, and the file is readable and
  // writable by its owner alone.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(link_entry.path)));
  EXPECT_EQ(testing::read_bytes(link_entry.path), "/etc/passwd");
  EXPECT_EQ(fs::status(link_entry.path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  // Checks the whole tree, not just the staging folder, for links made along the way.
  for (const auto& [path, kind] : testing::snapshot_tree(root_.path())) {
    EXPECT_NE(kind.rfind("link:", 0), 0u) << path;
  }
  contents = fail(std::string("dropped"));
  auto after = testing::snapshot_tree(root_.path());
  after.erase("root/uploads");  // left empty: the sweep at start removes it
  // The archive was written after the first snapshot, so it has to be taken out before comparing.
  after.erase("in.zip");
  EXPECT_EQ(after, before);

  // A file name with folder attributes is still read as a file, and fails as a record.
  auto folder_attributes = read_raw(
      {manifest_entry(), RawZipEntry("data/notes/x.json", "").with_mode(040755)});
  EXPECT_EQ(folder_attributes.error(), "가져올 파일 안의 기록을 읽을 수 없습니다: data/notes/x.json");
}

TEST_F(ImportArchiveTest, EntriesAreCappedCheckedAndNamed) {
  std::string exact = file_of(make_note("big", "S1"));
  // JSON allows spaces after the value, so padding brings the record to exactly 16 MiB and keeps
  // it readable. This is the largest entry accepted; the first case below adds one more space and
  // is refused.
  exact.append(16 * kMebibyte - exact.size(), ' ');
  auto read_exact = read_raw({manifest_entry(), {"data/notes/big.json", exact, true}});
  ASSERT_TRUE(read_exact) << read_exact.error();
  EXPECT_EQ(read_exact->notes.size(), 1u);
  // Drops the contents so that nothing from this read is left when the cases check for an empty
  // uploads folder.
  read_exact = fail(std::string("dropped"));

  struct Case {
    const char* name;
    std::vector<RawZipEntry> entries;
    std::string expected;  // the sentence, or its start when it ends with "…"
  };
  const std::string flipped = file_of(make_note("N1", "S1"));
  // Each message names the entry at fault, except for the encrypted one, and with two bad records
  // the first is named. An entry under data/overrides must keep to the size limit as well, though
  // the import has no list for it.
  std::vector<Case> cases = {
      {"one byte over", {manifest_entry(), {"data/notes/big.json", exact + " ", true}},
       "가져올 파일 안의 항목이 너무 큽니다: data/notes/big.json"},
      {"flipped byte",
       {manifest_entry(), RawZipEntry("data/notes/N1.json", flipped).with_flipped_byte()},
       "가져올 파일을 읽을 수 없습니다(data/notes/N1.json): …"},
      {"encrypted", {manifest_entry(), RawZipEntry("data/notes/N1.json", flipped).flagged_encrypted()},
       "가져올 파일을 읽을 수 없습니다: …"},
      {"long id", {manifest_entry(), note_entry("data/notes/L.json", std::string(65, 'a'))},
       "가져올 파일 안의 기록 id가 올바르지 않습니다: data/notes/L.json"},
      {"dotted id", {manifest_entry(), note_entry("data/notes/D.json", "a.b")},
       "가져올 파일 안의 기록 id가 올바르지 않습니다: data/notes/D.json"},
      {"invalid JSON", {manifest_entry(), {"data/notes/J.json", "{"}},
       "가져올 파일 안의 기록을 읽을 수 없습니다: data/notes/J.json"},
      {"key twice", {manifest_entry(), {"data/notes/K.json", "{\"id\":\"K\",\"id\":\"K\"}"}},
       "가져올 파일 안의 기록을 읽을 수 없습니다: data/notes/K.json"},
      {"first bad one named", {manifest_entry(), {"data/notes/B1.json", "{"}, {"data/notes/B2.json", "["}},
       "가져올 파일 안의 기록을 읽을 수 없습니다: data/notes/B1.json"},
      {"other collection still read", {manifest_entry(), {"data/overrides/x.json", exact + " ", true}},
       "가져올 파일 안의 항목이 너무 큽니다: data/overrides/x.json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto contents = read_raw(c.entries);
    ASSERT_FALSE(contents);
    if (c.expected.ends_with("…")) {
      // The mark takes three bytes in UTF-8, so its length is taken from the string instead of
      // assuming one.
      const std::string start = c.expected.substr(0, c.expected.size() - std::string("…").size());
      EXPECT_EQ(contents.error().rfind(start, 0), 0u) << contents.error();
      // What follows the fixed start comes from the zip reader and is not pinned, but there must
      // be something.
      EXPECT_GT(contents.error().size(), start.size());
    } else {
      EXPECT_EQ(contents.error(), c.expected);
    }
    EXPECT_TRUE(nothing_staged());
  }

  // Two notes with the same id in different files are both kept in the list. For two entries of
  // the same name the later text replaces the earlier one, because texts are stored by material
  // id.
  auto twice = read_raw({manifest_entry(), note_entry("data/notes/a.json", "N1"),
                         note_entry("data/notes/b.json", "N1"), {"data/materials/M.txt", "first"},
                         {"data/materials/M.txt", "second"}});
  ASSERT_TRUE(twice) << twice.error();
  EXPECT_EQ(twice->notes.size(), 2u);
  EXPECT_EQ(twice->material_texts.at("M"), "second");
}

// Counts the bytes each entry's stream gives out.
class CountingZip final : public platform::ZipReader {
 public:
  explicit CountingZip(std::unique_ptr<platform::ZipReader> inner) : inner_(std::move(inner)) {}
  std::uint64_t entry_count() const override { return inner_->entry_count(); }
  std::optional<std::uint64_t> find(std::string_view name) const override { return inner_->find(name); }
  // Failures pass through unchanged. On success the entry keeps its name and gets a stream that
  // counts; opening the same entry again would add to the same total.
  Result<platform::ZipEntry, std::string> open_entry(std::uint64_t index) override {
    auto entry = inner_->open_entry(index);
    if (!entry) return entry;
    entry->stream = std::make_unique<Counting>(std::move(entry->stream), pulled[entry->name]);
    return entry;
  }
  // Bytes read by entry name. The streams hold references to these values, which a std::map keeps
  // valid while other names are added, so the CountingZip must outlive the streams it gives out.
  std::map<std::string, std::uint64_t> pulled;

 private:
  class Counting final : public platform::ZipEntryStream {
   public:
    Counting(std::unique_ptr<platform::ZipEntryStream> inner, std::uint64_t& count)
        : inner_(std::move(inner)), count_(count) {}
    Result<std::size_t, std::string> read(char* buffer, std::size_t capacity) override {
      auto got = inner_->read(buffer, capacity);
      // Adds what was really delivered, not the capacity asked for; a failed read adds nothing.
      if (got) count_ += *got;
      return got;
    }

   private:
    std::unique_ptr<platform::ZipEntryStream> inner_;
    std::uint64_t& count_;
  };
  std::unique_ptr<platform::ZipReader> inner_;
};

// Covers each limit on amounts: the size of one version file, the bytes held in memory, the bytes
// staged on disk, and the room left on the disk.
TEST_F(ImportArchiveTest, DeclaredSizesAreNotTrustedAndTotalsHold) {
  ImportLimits limits = roomy();
  limits.version_cap = kMebibyte;
  // The entry claims 100 bytes but unpacks to 20 MiB, far over the 1 MiB cap, so a check of the
  // declared size alone would let it in.
  auto zip = platform::open_zip_bytes(testing::raw_zip(
      {manifest_entry(), RawZipEntry("data/materials/M.v1.bin", std::string(20 * kMebibyte, '\0'), true).declaring(100)}));
  ASSERT_TRUE(zip);
  CountingZip counting(std::move(*zip));
  auto bomb = read_import_archive(counting, paths_.root, limits, {clock_, random_});
  EXPECT_EQ(bomb.error(), "가져올 파일 안의 항목이 너무 큽니다: data/materials/M.v1.bin");
  // One byte past the cap is enough to know that the entry is too big, so the reader must stop
  // there instead of unpacking all 20 MiB.
  EXPECT_LE(counting.pulled["data/materials/M.v1.bin"], kMebibyte + 1);
  EXPECT_TRUE(nothing_staged());

  // 300 texts of 8 KiB against 1 MiB in memory: the one that crosses is named.
  std::vector<RawZipEntry> texts{manifest_entry()};
  std::string hangul;
  while (hangul.size() < 8192) hangul += "가";
  // The loop ends at 8193 bytes, as the character takes three. Cutting to 8190 removes one whole
  // character and leaves valid UTF-8, and the two letters bring it to 8192.
  hangul.resize(8190);
  hangul += "ab";
  for (int i = 0; i < 300; ++i) texts.push_back({"data/materials/T" + std::to_string(i) + ".txt", hangul, true});
  ImportLimits memory = roomy();
  memory.memory_total = kMebibyte;
  // The manifest counts towards the memory total as well. It takes 136 bytes, so (1048576 - 136) /
  // 8192 gives 127: T0 to T126 fit, and T127 is the one that crosses.
  const std::size_t crossing = (kMebibyte - kManifest.size()) / hangul.size();
  EXPECT_EQ(read_raw(texts, memory).error(),
            "가져올 파일 안의 항목이 너무 큽니다: data/materials/T" + std::to_string(crossing) + ".txt");

  std::vector<RawZipEntry> versions{manifest_entry()};
  for (int i = 1; i <= 4; ++i) {
    versions.push_back({"data/materials/M.v" + std::to_string(i) + ".bin", std::string(700 * 1024, 'x'), true});
  }
  ImportLimits staged = roomy();
  // Two files of 700 KiB make 1400 KiB and fit into 2048; the third would make 2100, so v3 is
  // named.
  staged.staged_total = 2 * kMebibyte;
  EXPECT_EQ(read_raw(versions, staged).error(), "가져올 파일 안의 항목이 너무 큽니다: data/materials/M.v3.bin");
  EXPECT_TRUE(nothing_staged());
  ImportLimits tight;
  tight.free_space_reserve = kMebibyte;
  // 2 MiB free less the 1 MiB reserve leaves 1024 KiB: v1 fits with 700, v2 would make 1400. The
  // function keeps reporting the same figure, so the reader has to add up what it has staged
  // itself.
  tight.free_space = [](const fs::path&) { return std::optional<std::uint64_t>(2 * kMebibyte); };
  EXPECT_EQ(read_raw(versions, tight).error(), "가져올 파일 안의 항목이 너무 큽니다: data/materials/M.v2.bin");
  EXPECT_TRUE(nothing_staged());
}

TEST(ImportArchiveNamesTest, VersionFileNamesAndNoteSections) {
  // The id is what stands before ".v", digits and .bin or .txt. A missing or non-numeric version,
  // a dot inside the id, a second version part or another ending gives no id.
  const std::pair<const char*, std::optional<std::string>> names[] = {
      {"ID.v12.txt", "ID"}, {"ID.v1.bin", "ID"}, {"ID.v.bin", std::nullopt},
      {"ID.vx.bin", std::nullopt}, {"I.D.v1.bin", std::nullopt}, {"ID.v1.json", std::nullopt},
      {"ID.v1.v2.bin", std::nullopt}};
  for (const auto& [name, id] : names) EXPECT_EQ(material_version_file_id(name), id) << name;

  // In keys, no value means that the note has no section keys yet, while an empty list is a choice
  // already made.
  struct Case {
    std::string domain;
    std::optional<std::string> class_id;
    std::optional<std::vector<std::string>> keys;
    std::vector<std::string> expected;
  };
  // A 교과 note takes its class as the subject, and without a class it gets an empty list. The last
  // case has an empty list from the start and keeps it, although its domain alone would give
  // behavior.
  const Case cases[] = {{"교과", "C", std::nullopt, {"subject:C"}},
                        {"교과", std::nullopt, std::nullopt, {}},
                        {"행동", std::nullopt, std::nullopt, {"behavior"}},
                        {"행동", std::nullopt, std::vector<std::string>{}, {}}};
  for (const Case& c : cases) {
    Note note = make_note("N", "S");
    note.domain = c.domain;
    note.class_id = c.class_id;
    note.fields.section_keys = c.keys;
    import_note_section(note);
    // Compares an optional with a list, so it also requires that a value was set: a note left
    // without keys would not equal an empty list.
    EXPECT_EQ(note.fields.section_keys, c.expected) << c.domain;
  }
}

TEST_F(ImportArchiveTest, MaterialEntriesLandWhereTheirNamesSay) {
  // M.v2.txt ends in .txt but is staged as a version file, not taken as a text. The dot in a.b
  // keeps that entry from being a material text at all.
  auto contents = read_raw({manifest_entry(), {"data/materials/M.v2.txt", "version"},
                            {"data/materials/a.b.txt", "skipped"}, {"data/materials/M.txt", "\xEF\xBB\xBFok\xFF"},
                            note_entry("data/notes/other-stem.json", "inner")},
                           roomy());
  ASSERT_TRUE(contents) << contents.error();
  EXPECT_EQ(contents->version_files.count("M.v2.txt"), 1u);
  // The byte-order mark is dropped, and the byte FF, which is not valid UTF-8, becomes the
  // replacement character EF BF BD instead of failing the import.
  EXPECT_EQ(contents->material_texts,
            (std::map<std::string, std::string, std::less<>>{{"M", "ok\xEF\xBF\xBD"}}));
  // The id comes from the record itself, not from the name of its file.
  EXPECT_EQ(contents->notes.at(0).meta.id, "inner");
}

}  // namespace
}  // namespace mireudam::storage::test
