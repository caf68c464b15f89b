/*
 * Runs the commands that open, pick, export and create files through a command harness and checks
 * what they leave on disk. Tests send a command by name with JSON arguments, and the fixture's
 * helpers unwrap the reply into a value or a refusal sentence. The desktop's opener and picker are
 * recording fakes handed over by pointer, so a test can steer them and read what they were asked.
 * The other expectations come from real temporary folders: bytes, modes, times and leftover files.
 * Derived fixtures add the materials or conversations their tests start from.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "domain/file_exchange.h"
#include "domain/material_workers.h"
#include "platform/desktop_files.h"
#include "storage/data_paths.h"
#include "storage/material_store.h"
#include "storage/record_files.h"
#include "storage/upload_store.h"
#include "support/command_harness.h"
#include "support/recording_file_opener.h"
#include "support/store_fixture.h"
#include "util/base64.h"

namespace mireudam::commands::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;
using Op = platform::FaultInjectingFileSystem::Operation;
using Picked = std::optional<std::vector<std::optional<fs::path>>>;

constexpr std::string_view kNotPrepared = "파일을 열 준비를 못 했어요: ";

using RecordingOpener = testing::RecordingFileOpener;

// Plays the person at the file dialog: a test sets the answer before the command runs and reads
// the requests afterwards. It never fails, so a refused pick is due to the files.
class ScriptedPicker final : public platform::FilePicker {
 public:
  Result<Picked> pick_files(const platform::FilePickRequest& request) override {
    requests.push_back(request);
    return answer;
  }
  // Absence has two levels: an empty outer optional, the starting value, means nothing was chosen,
  // while an empty entry in the list is one chosen item without a path.
  Picked answer;
  std::vector<platform::FilePickRequest> requests;
};

// A file that cannot be opened reads as an empty string, so comparing with non-empty content also
// fails when the file is missing. Binary mode keeps line ends as stored.
std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_bytes(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Uses lstat, so a symbolic link is reported as itself and not as the file it points to. A failed
// call records a test failure and returns zeros.
struct stat stat_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info;
}

class FileExchangeCommandsTest : public ::testing::Test {
 protected:
  testing::HarnessOptions options() {
    testing::HarnessOptions options;
    options.services.file_opener = &opener_;
    options.services.file_picker = &picker_;
    // The hanging-program test really waits this long, so the value has to be short for the suite
    // yet leave settings_get time to answer first.
    options.services.file_open_wait = std::chrono::milliseconds(1500);
    return options;
  }

  // A refusal is recorded as a failure without stopping the test, and null comes back. A caller
  // that expects null relies on this check to tell success from refusal.
  ordered_json ok(std::string_view name, json args = json::object()) {
    dispatch::CommandReply reply = harness_.invoke("main", name, std::move(args));
    EXPECT_TRUE(reply.ok()) << name << ": " << reply.json();
    return reply.ok() ? testing::reply_value(reply) : ordered_json();
  }
  std::string refused(std::string_view name, json args = json::object()) {
    dispatch::CommandReply reply = harness_.invoke("main", name, std::move(args));
    EXPECT_FALSE(reply.ok()) << name << " answered " << reply.json();
    return testing::reply_sentence(reply);
  }

  // A material of the shared folder whose version 1 holds `bytes` (no original when none).
  std::string add_material(const std::string& name, std::optional<std::string> bytes) {
    json input = {{"classId", ""}, {"name", name},  {"kind", "other"}, {"size", 0},
                  {"pages", 0},    {"status", "ok"}, {"text", "글"},
                  {"folder", {{"kind", "shared"}}}};
    if (bytes) input["bytes"] = util::base64_encode(*bytes);
    return ok("material_add", {{"input", input}}).value("id", std::string());
  }
  // Without a version number this finds the newest original: once a second version is added, the
  // path holds that version's bytes.
  fs::path stored_file(const std::string& id) {
    auto original = domain::material_original_path(harness_.store(), id, std::nullopt);
    EXPECT_TRUE(original) << original.error();
    return original ? original->path : fs::path();
  }
  fs::path copies() const { return harness_.root() / "temp" / "MireuDam-open"; }
  fs::path uploads() const { return harness_.root() / "uploads"; }

  RecordingOpener opener_;
  ScriptedPicker picker_;
  testing::TempDir outside_;
  // Must stay declared after opener_ and picker_: options() takes their addresses, so they have to
  // be built before the harness and destroyed after it.
  testing::CommandHarness harness_{options()};
};

// Opens one material three times: new, unchanged, and after restoring version 1. The restored
// bytes equal the old ones, so only file times, not content, can show that the copy was renewed.
TEST_F(FileExchangeCommandsTest, OpenCopiesOnceReadOnlyAndRenewsAfterARestore) {
  const std::string id = add_material("메모.txt", "첫 내용");
  EXPECT_TRUE(ok("file_open", {{"id", id}}).is_null());

  const fs::path copy = copies() / id / "메모.txt";
  EXPECT_EQ(opener_.urls(), (std::vector<std::string>{platform::file_url(copy)}));
  EXPECT_TRUE(opener_.urls()[0].starts_with("file://" + copies().string() + "/"));
  EXPECT_EQ(read_bytes(copy), "첫 내용");
  const struct stat first = stat_of(copy);
  const struct stat stored = stat_of(stored_file(id));
  EXPECT_EQ(first.st_mode & 07777, 0400u);
  // The copy takes over the original's modification time to the nanosecond. The restore step below
  // needs this to tell which original a copy came from.
  EXPECT_EQ(first.st_mtim.tv_sec, stored.st_mtim.tv_sec);
  EXPECT_EQ(first.st_mtim.tv_nsec, stored.st_mtim.tv_nsec);
  EXPECT_EQ(stat_of(copies()).st_mode & 07777, 0700u);
  EXPECT_EQ(stat_of(copies() / id).st_mode & 07777, 0700u);

  // Unchanged: the same file, not even touched.
  ok("file_open", {{"id", id}});
  const struct stat again = stat_of(copy);
  // The same inode shows the file was not replaced. The change time moves on any write, chmod or
  // time update, so an equal one rules out a refresh in place.
  EXPECT_EQ(again.st_ino, first.st_ino);
  EXPECT_EQ(again.st_ctim.tv_sec, first.st_ctim.tv_sec);
  EXPECT_EQ(again.st_ctim.tv_nsec, first.st_ctim.tv_nsec);

  // A restored version is a newer file: the copy is made again.
  ok("file_restore", {{"input", {{"id", id}, {"n", 1}}}});
  ok("file_open", {{"id", id}});
  // The inode number can be handed out again once the old copy is gone, so the copy is told
  // apart by the times it carries over from the restored original.
  const struct stat restored = stat_of(stored_file(id));
  const struct stat renewed = stat_of(copy);
  // Guards the next two checks: had the restored original kept the first one's time, a stale copy
  // would satisfy them too.
  EXPECT_FALSE(restored.st_mtim.tv_sec == first.st_mtim.tv_sec &&
               restored.st_mtim.tv_nsec == first.st_mtim.tv_nsec);
  EXPECT_EQ(renewed.st_mtim.tv_sec, restored.st_mtim.tv_sec);
  EXPECT_EQ(renewed.st_mtim.tv_nsec, restored.st_mtim.tv_nsec);
  EXPECT_EQ(read_bytes(copy), "첫 내용");
  EXPECT_EQ(opener_.urls().size(), 3u);
}

TEST_F(FileExchangeCommandsTest, OpenRefusesLinksMissingOriginalsAndPrograms) {
  const std::string id = add_material("보고서.pdf", "원본");
  const std::string text_only = add_material("글만.txt", std::nullopt);
  const fs::path target = outside_.path() / "target";
  fs::create_directories(target);
  write_bytes(outside_.path() / "planted.pdf", "다른 사람 파일");

  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string material;
    std::string sentence_start;
  };
  // The cases share one copies folder and run in order; later ones remove what earlier ones
  // planted, so they cannot be reordered freely.
  const Case kCases[] = {
      {"link at the subfolder",
       [&] {
         fs::create_directories(copies());
         // The link stands where the material's own folder belongs. Following it would put the
         // copy into target, which must still be empty at the end.
         fs::create_directory_symlink(target, copies() / id);
       },
       id, std::string(kNotPrepared)},
      {"link at the copy",
       [&] {
         // Removes the link itself, not the folder behind it. A real folder then takes its place,
         // and the next link sits one level deeper, at the file name.
         fs::remove(copies() / id);
         fs::create_directories(copies() / id);
         fs::create_symlink(outside_.path() / "planted.pdf", copies() / id / "보고서.pdf");
       },
       id, std::string(kNotPrepared)},
      {"text only", [] {}, text_only, "원본 파일이 없어요. 다시 넣어 주세요."},
      {"unknown", [] {}, "01UNKNOWN", "자료를 찾을 수 없습니다. 이미 지웠을 수 있습니다."},
      {"refused by the desktop",
       [&] {
         // Takes away the planted link so that a copy can be made and the command gets as far as
         // the opener.
         fs::remove(copies() / id / "보고서.pdf");
         opener_.set_mode(RecordingOpener::Mode::kRefuse);
       },
       id, std::string(domain::kNoProgramForFile)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    const std::string sentence = refused("file_open", {{"id", c.material}});
    EXPECT_TRUE(sentence.starts_with(c.sentence_start)) << sentence;
  }
  EXPECT_TRUE(fs::is_empty(target));
  EXPECT_EQ(read_bytes(outside_.path() / "planted.pdf"), "다른 사람 파일");
  EXPECT_EQ(opener_.urls().size(), 1u);  // only the refusing desktop was asked
}

TEST_F(FileExchangeCommandsTest, AProgramThatHangsTimesOutWhileStoreReadsAnswer) {
  const std::string id = add_material("메모.txt", "내용");
  opener_.set_mode(RecordingOpener::Mode::kHold);
  std::future<dispatch::CommandReply> open = harness_.start("main", "file_open", {{"id", id}});
  while (opener_.urls().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // The loop above waits until the opener has been entered. Without it settings_get could finish
  // before file_open reached the slow part. The zero wait below then confirms that both commands
  // overlapped.
  EXPECT_TRUE(harness_.invoke("main", "settings_get").ok());
  EXPECT_EQ(open.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  const dispatch::CommandReply reply = open.get();
  EXPECT_FALSE(reply.ok());
  EXPECT_EQ(testing::reply_sentence(reply), domain::kOpenNotAnswering);
  // Released only after the reply was read, so the refusal can only come from the wait limit, not
  // from the opener returning.
  opener_.release();
}

TEST_F(FileExchangeCommandsTest, PickTurnsChosenFilesIntoUploadsInOrder) {
  write_bytes(outside_.path() / "가.pdf", "첫째 파일");
  write_bytes(outside_.path() / "나.hwp", "둘째");
  // The middle entry has no path and is skipped without an error, so three choices give two
  // uploads, still in the chosen order.
  picker_.answer = std::vector<std::optional<fs::path>>{
      outside_.path() / "가.pdf", std::nullopt, outside_.path() / "나.hwp"};
  const ordered_json picked = ok("files_pick");
  ASSERT_EQ(picked.size(), 2u);
  EXPECT_EQ(picked[0].at("name"), "가.pdf");
  // Size counts bytes, not characters: four Korean syllables of three bytes each plus one space
  // make 13.
  EXPECT_EQ(picked[0].at("size"), std::string("첫째 파일").size());
  EXPECT_EQ(picked[1].at("name"), "나.hwp");
  std::vector<std::string> keys;
  for (const auto& item : picked[0].items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"token", "size", "name"}));
  // The token ties the reply to the disk: the upload is stored under the token with .bin added,
  // not under its own name.
  EXPECT_EQ(read_bytes(uploads() / (picked[0].at("token").get<std::string>() + ".bin")),
            "첫째 파일");
  EXPECT_EQ(read_bytes(uploads() / (picked[1].at("token").get<std::string>() + ".bin")), "둘째");

  ASSERT_EQ(picker_.requests.size(), 1u);
  // Valid only until the next pick, because another push_back may move the vector's elements. The
  // request is therefore checked before files_pick runs again.
  const platform::FilePickRequest& request = picker_.requests[0];
  EXPECT_EQ(request.title, "파일 넣기");
  EXPECT_TRUE(request.multiple);
  ASSERT_EQ(request.filters.size(), 2u);
  EXPECT_EQ(request.filters[0].name, "넣을 수 있는 파일");
  EXPECT_EQ(request.filters[0].extensions,
            (std::vector<std::string>{"pdf", "hwp", "hwpx", "docx", "xlsx", "xls", "xlsm", "txt",
                                      "md", "csv", "tsv", "jpg", "jpeg", "png", "gif", "webp",
                                      "heic", "bmp"}));
  EXPECT_EQ(request.filters[1].name, "모든 파일");
  EXPECT_EQ(request.filters[1].extensions, (std::vector<std::string>{"*"}));

  picker_.answer = std::nullopt;
  EXPECT_EQ(ok("files_pick"), ordered_json::array());
}

TEST_F(FileExchangeCommandsTest, PickStopsAtTheFirstBadFileAndKeepsEarlierUploads) {
  write_bytes(outside_.path() / "a.txt", "a");
  write_bytes(outside_.path() / "b.txt", "b");
  const fs::path huge = outside_.path() / "huge.bin";
  { std::ofstream(huge, std::ios::binary); }
  fs::resize_file(huge, storage::kMaxUploadBytes + 1);  // sparse: no disk used

  struct Case {
    const char* name;
    fs::path third;
    std::string sentence_start;
  };
  const Case kCases[] = {
      {"folder", outside_.path(), "파일이 아니에요."},
      {"missing", outside_.path() / "없음.txt", "파일을 열 수 없어요: "},
      {"too large", huge, "파일이 너무 커요. 한 파일은 2GB까지 넣을 수 있어요."},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Without this the count below would add up over the cases. The command has to create the
    // folder again itself, or directory_iterator would throw.
    fs::remove_all(uploads());
    picker_.answer = std::vector<std::optional<fs::path>>{outside_.path() / "a.txt",
                                                          outside_.path() / "b.txt", c.third};
    const std::string sentence = refused("files_pick");
    EXPECT_TRUE(sentence.starts_with(c.sentence_start)) << sentence;
    // Adds one for each regular file. Two means that a.txt and b.txt were taken in before the
    // third failed and were not rolled back.
    std::size_t kept = 0;
    for (const auto& entry : fs::directory_iterator(uploads())) kept += entry.is_regular_file();
    EXPECT_EQ(kept, 2u);
  }
}

// Starts from two materials: sheet_ has an extension and two versions with different bytes, so the
// exported version can be recognised, while plain_ has no extension in its name.
class FileExportTest : public FileExchangeCommandsTest {
 protected:
  void SetUp() override {
    sheet_ = add_material("표.xlsx", "v1 bytes");
    ASSERT_TRUE(domain::add_file_version(harness_.store(), sheet_, "v2 bytes", "v2", "고침"));
    plain_ = add_material("메모", "plain");
  }
  json export_args(const std::string& id, const std::string& path,
                   std::optional<std::uint32_t> n = std::nullopt) {
    json input = {{"id", id}, {"path", path}};
    if (n) input["n"] = *n;
    return {{"input", input}};
  }
  std::string out(const std::string& name) const { return (outside_.path() / name).string(); }

  std::string sheet_;
  std::string plain_;
};

TEST_F(FileExportTest, WritesTheChosenVersionWhereItMayGo) {
  EXPECT_TRUE(ok("file_export", export_args(sheet_, out("새 표.xlsx"))).is_null());
  EXPECT_EQ(read_bytes(out("새 표.xlsx")), "v2 bytes");
  // Arguments may also come as a list of id, path and version. The capital extension shows that
  // .XLSX matches an xlsx original; plain_ below has no extension to match, so .bin is accepted.
  ok("file_export", {{"input", json::array({sheet_, out("첫 표.XLSX"), 1})}});
  EXPECT_EQ(read_bytes(out("첫 표.XLSX")), "v1 bytes");
  ok("file_export", export_args(plain_, out("아무 이름.bin")));
  EXPECT_EQ(read_bytes(out("아무 이름.bin")), "plain");
  EXPECT_FALSE(fs::exists(out("새 표.xlsx.tmp")));
}

TEST_F(FileExportTest, RefusesWrongTypesFoldersAndPlacesInsideTheDataRoot) {
  const fs::path root = harness_.root();
  fs::create_directories(root / "backups");
  // A path through this link is spelled as if outside the data root but resolves into backups, so
  // comparing path text alone would let it pass.
  fs::create_directory_symlink(root / "backups", outside_.path() / "뒤로");
  const std::string type = "파일 형식이 달라요. .xlsx 파일로 저장해 주세요.";
  const std::string inside = "파일은 프로그램 자료 폴더 밖에 저장해 주세요.";
  const std::string missing = "자료를 찾을 수 없습니다. 이미 지웠을 수 있습니다.";
  const std::string gone = add_material("지운 표.xlsx", "gone bytes");
  ok("material_delete", {{"id", gone}});
  struct Case {
    const char* name;
    json args;
    std::string sentence;
  };
  // Each row has one fault: the first three pair a good path with a wrong version or id, the rest
  // pair the good sheet with a bad path. With nothing before the dot, .xlsx is a name without
  // extension, and a bare name gives no folder to save into.
  const Case kCases[] = {
      {"no such version", export_args(sheet_, out("x.xlsx"), 9),
       std::string(domain::kExportWithoutOriginal)},
      {"no such file", export_args("01J0000000000000000000000Z", out("x.xlsx")), missing},
      {"a deleted file", export_args(gone, out("x.xlsx")), missing},
      {"no extension", export_args(sheet_, out("표")), type},
      {"another extension", export_args(sheet_, out("표.xls")), type},
      {"only a leading dot", export_args(sheet_, out(".xlsx")), type},
      {"bare name", export_args(sheet_, "보고서.xlsx"), "저장할 폴더를 찾을 수 없습니다: 보고서.xlsx"},
      {"missing folder", export_args(sheet_, out("없는 폴더/표.xlsx")),
       "저장할 폴더를 찾을 수 없습니다: " + out("없는 폴더/표.xlsx")},
      {"data root", export_args(sheet_, (root / "표.xlsx").string()), inside},
      {"data folder", export_args(sheet_, (root / "data" / "표.xlsx").string()), inside},
      {"backups", export_args(sheet_, (root / "backups" / "표.xlsx").string()), inside},
      {"link into backups", export_args(sheet_, out("뒤로/표.xlsx")), inside},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(refused("file_export", c.args), c.sentence);
  }
  EXPECT_TRUE(fs::is_empty(root / "backups"));
}

// The target already exists, so writing straight into it would lose the old bytes at the first
// failure. The old content must survive, with no temporary file left and the stored original
// untouched.
TEST_F(FileExportTest, AFailedWriteLeavesTheEarlierFileWhole) {
  write_bytes(out("표.xlsx"), "earlier file");
  harness_.files().inject_short_write(3, ENOSPC);
  const std::string sentence = refused("file_export", export_args(sheet_, out("표.xlsx")));
  EXPECT_TRUE(sentence.starts_with("파일을 저장할 수 없습니다: ")) << sentence;
  EXPECT_EQ(read_bytes(out("표.xlsx")), "earlier file");
  EXPECT_FALSE(fs::exists(out("표.xlsx.tmp")));
  EXPECT_EQ(read_bytes(stored_file(sheet_)), "v2 bytes");
}

// In trial mode the real data root is off limits, and that is checked before anything is read.
TEST(FileExportTrialTest, TheRealDataRootIsRefusedFirst) {
  testing::HarnessOptions options;
  options.paths = [](const fs::path& folder) {
    // This text names the real data root, relative to the folder. The unnamed stream closes at
    // once, so the file is complete before build_data_paths is called.
    std::ofstream(folder / "data_dir.txt") << "real\n";
    return storage::build_data_paths(folder / "trial", folder, false, true);
  };
  testing::CommandHarness harness(options);
  const fs::path real = harness.root() / "real";
  fs::create_directories(real);
  // The id exists in neither request. Getting the trial sentence here instead of the
  // missing-material one proves that the path is checked before the lookup.
  const json inside = {{"input", {{"id", "01NONE"}, {"path", (real / "표.xlsx").string()}}}};
  EXPECT_EQ(testing::reply_sentence(harness.invoke("main", "file_export", inside)),
            "체험 모드에서는 실제 자료 폴더의 파일을 쓰거나 가져올 수 없어요.");
  const json outside = {{"input", {{"id", "01NONE"}, {"path", (harness.root() / "표.xlsx").string()}}}};
  // Outside it the file is looked up next, and there is no such file.
  EXPECT_EQ(testing::reply_sentence(harness.invoke("main", "file_export", outside)),
            storage::kMaterialMissing);
}

class FileFromTextTest : public FileExchangeCommandsTest {
 protected:
  void SetUp() override { put_chat("C1", false); }
  // Writes the record straight into the store. A deleted conversation stays a stored record with
  // deleted_at set. The write lock ends with the function, before a command needs the store.
  void put_chat(const std::string& id, bool deleted) {
    storage::Conversation record;
    record.meta = storage::test::meta_of(id);
    if (deleted) record.meta.deleted_at = "2026-03-01T00:00:00.000Z";
    auto locked = harness_.store().write();
    ASSERT_TRUE(storage::persist_chat_record(locked.state(), record));
  }
  ordered_json make(const std::string& name, const std::string& format, const std::string& text,
                    const std::string& chat = "C1") {
    return ok("file_from_text", {{"input", {{"chatId", chat}, {"name", name}, {"format", format},
                                             {"text", text}}}});
  }
  std::string text_of(const ordered_json& material) {
    return ok("material_text", {{"id", material.value("id", "")}}).get<std::string>();
  }
  // Gives the raw bytes of the file, where text_of gives the text read from it; the mark and the
  // added CR show up only here.
  std::string original(const ordered_json& material) {
    auto bytes = domain::read_material_original(harness_.store(), material.value("id", ""));
    EXPECT_TRUE(bytes) << bytes.error();
    return bytes ? *bytes : "";
  }
};

TEST_F(FileFromTextTest, TextFilesCarryAMarkAndCrLf) {
  const ordered_json made = make("메모", "txt", "a\nb");
  // The literal is split because a hex escape swallows the hex digits that follow it: joined, the
  // letter a would become part of \xBF.
  EXPECT_EQ(original(made), "\xEF\xBB\xBF" "a\r\nb");
  EXPECT_EQ(made.at("name"), "메모.txt");
  EXPECT_EQ(made.at("kind"), "txt");
  EXPECT_EQ(text_of(made), "a\nb");
  EXPECT_EQ(made.at("folder").dump(), R"({"kind":"chat","chatId":"C1"})");
  ASSERT_EQ(made.at("versions").size(), 1u);
  EXPECT_EQ(made.at("versions")[0].at("label"), "넣음");
  EXPECT_EQ(made.at("versions")[0].at("ext"), "txt");
  // A CR is put before the LF without looking at what already stands there, so text arriving with
  // CR LF ends up with CR CR LF.
  EXPECT_EQ(original(make("메모", "txt", "a\r\nb")), "\xEF\xBB\xBF" "a\r\r\nb");
  EXPECT_EQ(make("메모", "txt", "").at("status"), "empty");
}

TEST_F(FileFromTextTest, NamesAreShapedOnce) {
  struct Case {
    std::string name;
    std::string file;
  };
  // Outer spaces and characters such as / and * are dropped, a tab inside stays, and 70 letters
  // are cut to 60 before the extension is added. When nothing is left, as in the first and last
  // rows, the default name steps in.
  const Case kCases[] = {
      {"  ", "AI 답.txt"},
      {std::string(70, 'x'), std::string(60, 'x') + ".txt"},
      {" a/b ", "ab.txt"},
      {"a\tb", "a\tb.txt"},
      {"\"*:<>?\\|", "AI 답.txt"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(make(c.name, "txt", "글").at("name"), c.file);
  }
  EXPECT_EQ(make("  ", "docx", "글").at("name"), "AI 답.docx");
}

TEST_F(FileFromTextTest, WorkbooksKeepTheirTextReadBack) {
  const ordered_json made = make("표", "xlsx", "| 이름 | 점수 |\n|---|---|\n| 가 | 1 |");
  EXPECT_EQ(made.at("kind"), "sheet");
  EXPECT_EQ(made.at("status"), "ok");
  const std::string text = text_of(made);
  EXPECT_TRUE(text.starts_with("[Sheet1]\n")) << text;
  EXPECT_NE(text.find("점수"), std::string::npos) << text;
  EXPECT_TRUE(original(made).starts_with("PK"));
  EXPECT_EQ(made.at("versions")[0].at("ext"), "xlsx");
}

TEST_F(FileFromTextTest, RefusesOtherFormatsAndGoneConversations) {
  put_chat("C2", true);
  const std::string format = "docx·xlsx·txt 가운데 하나로 저장할 수 있어요.";
  // The format is matched by exact case. C1 is live, so the format is the only fault here; the
  // loop below pairs a good format with bad conversations instead.
  json input = {{"chatId", "C1"}, {"name", "글"}, {"format", "DOCX"}, {"text", "글"}};
  EXPECT_EQ(refused("file_from_text", {{"input", input}}), format);
  input["format"] = "pdf";
  EXPECT_EQ(refused("file_from_text", {{"input", input}}), format);
  for (const char* chat : {"C2", "없는대화"}) {
    input = {{"chatId", chat}, {"name", "글"}, {"format", "docx"}, {"text", "글"}};
    EXPECT_EQ(refused("file_from_text", {{"input", input}}),
              "대화를 찾을 수 없습니다. 이미 지웠을 수 있습니다.");
  }
  EXPECT_EQ(ok("file_list"), ordered_json::array());
  const fs::path materials = harness_.state().paths().data_dir / "materials";
  // No file may be left behind by the refusals. Existence is asked first because is_empty throws
  // on a missing folder.
  EXPECT_TRUE(!fs::exists(materials) || fs::is_empty(materials));
}

}  // namespace
}  // namespace mireudam::commands::test
