/*
 * Exercises reading a NEIS workbook and filling a copy of it, from the command down to the bytes
 * on disk. Each test works on a small subject workbook in a folder beside the harness's root,
 * because a destination inside the program's own folder is refused. `fill` sends one request with
 * a default cell, so a test needs to name only what it varies. The checks pair the sentence shown
 * to the user with the state of the files: the source unchanged, and no copy or temporary file
 * left by a refusal.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/log_capture.h"
#include "office/xlsx/internal/workbook.h"
#include "office/xlsx/xlsx_writers.h"
#include "support/command_harness.h"
#include "support/env_guard.h"

namespace mireudam {
namespace {

namespace fs = std::filesystem;
using Files = platform::FaultInjectingFileSystem;

// A header and two students, so the data starts at sheet row 2 and the text column is the seventh,
// G. One header contains an escaped carriage return and a real line break, and the sheet must
// still be recognised.
std::string subject_workbook() {
  auto bytes =
      office::build_styled_xlsx("과목별세부능력및특기사항",
                                {"학년도", "과목", "과목코드", "반/번호", "성명",
                                 "학적변동_x000D_\r\n구분", "세부능력 및 특기사항"},
                                {{"2026", "미적분Ⅰ", "0003000017", "1/1", "김가나", "재학", ""},
                                 {"2026", "미적분Ⅰ", "0003000017", "1/2", "이다라", "재학", ""}},
                                {}, "2");
  EXPECT_TRUE(bytes.has_value());
  return *bytes;
}

std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

class NeisCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder is a sibling of the root, named after it, so that it lies outside the program's
    // data yet stays tied to this harness.
    outside_ = harness_.root().parent_path() / (harness_.root().filename().string() + "-outside");
    fs::create_directories(outside_);
    source_ = outside_ / "양식.xlsx";
    // The temporary stream closes at the end of the statement, so the workbook is complete on disk
    // before a command opens it.
    std::ofstream(source_, std::ios::binary) << subject_workbook();
  }
  // The harness does not own this folder, so it is removed here. `remove_all` deletes a symbolic
  // link itself and does not follow it, so the link to the root made in one test does no harm.
  void TearDown() override { fs::remove_all(outside_); }

  // The default cell aims at row 2, the first student, so a refusal in a test comes from what that
  // test changed.
  dispatch::CommandReply fill(const fs::path& source, const std::string& dest,
                              nlohmann::json cells = nlohmann::json::array({{{"row", 2},
                                                                             {"text", "글"}}})) {
    return harness_.invoke(
        "main", "neis_fill",
        {{"input",
          {{"source", source.string()}, {"dest", dest}, {"kind", "subject"}, {"cells", cells}}}});
  }

  testing::CommandHarness harness_;
  fs::path outside_;
  fs::path source_;
};

TEST_F(NeisCommandsTest, ReadsAWorkbook) {
  log::ScopedCapture capture;
  // Extensions are matched without regard to case, and macro workbooks can be read as well.
  fs::copy_file(source_, outside_ / "대문자.XLSX");
  fs::copy_file(source_, outside_ / "매크로.xlsm");
  for (const fs::path& path : {source_, outside_ / "대문자.XLSX", outside_ / "매크로.xlsm"}) {
    const auto reply = harness_.invoke("main", "neis_read", {{"path", path.string()}});
    ASSERT_TRUE(reply.ok()) << testing::reply_sentence(reply);
    const auto value = testing::reply_value(reply);
    EXPECT_EQ(value["kind"], "subject");
    EXPECT_EQ(value["sheet"], "과목별세부능력및특기사항");
    // The column is reported by its letter: the seventh header is G.
    EXPECT_EQ(value["column"], "G");
    ASSERT_EQ(value["rows"].size(), 2u);
    // Comparing the dumped text fixes the key order as well as the values. Columns the subject
    // sheet lacks come back as empty strings, and "1/1" stays whole in `splitNo` instead of being
    // divided into `ban` and `no`.
    EXPECT_EQ(
        value["rows"][0].dump(),
        R"({"row":2,"year":"2026","semester":"","grade":"","ban":"","no":"","subject":"미적분Ⅰ","splitNo":"1/1","name":"김가나","status":"재학","club":""})");
  }
  EXPECT_TRUE(capture.contains("나이스 양식 읽음"));
  EXPECT_TRUE(capture.contains("Subject"));
  // The log may say that a form was read and of what kind, but no student's name may reach it.
  EXPECT_FALSE(capture.contains("김가나"));

  // Refused for the path alone: a wrong extension, an extension with no name before it, and a
  // valid name that is not an absolute path.
  for (const std::string& path : {(outside_ / "a.xls").string(), (outside_ / "a.csv").string(),
                                 (outside_ / ".xlsx").string(), std::string("양식.xlsx")}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(testing::reply_sentence(harness_.invoke("main", "neis_read", {{"path", path}})),
              "엑셀 파일(.xlsx)을 골라 주세요.");
  }
  // With an acceptable path the failure comes from opening the file, so the sentence changes.
  EXPECT_EQ(testing::reply_sentence(harness_.invoke("main", "neis_read",
                                                    {{"path", (outside_ / "없음.xlsx").string()}})),
            "파일을 열지 못했어요. 엑셀에서 열려 있으면 닫고 다시 해 주세요.");
}

TEST_F(NeisCommandsTest, FillsACopyBesideTheSource) {
  log::ScopedCapture capture;
  const std::string before = read_bytes(source_);
  const auto time = fs::last_write_time(source_);
  const fs::path dest = outside_ / "양식-채움.XLSX";
  // Row 2 is given twice and the later text wins, and the text for row 3 is blank. That makes one
  // cell filled and two skipped: the replaced text and the blank one.
  const auto reply = fill(source_, dest.string(),
                          {{{"row", 2}, {"text", "잘함"}},
                           {{"row", 2}, {"text", "아주 잘함"}},
                           {{"row", 3}, {"text", " "}}});
  ASSERT_TRUE(reply.ok()) << testing::reply_sentence(reply);
  EXPECT_EQ(testing::reply_value(reply).dump(), R"({"filled":1,"skipped":2})");
  EXPECT_EQ(read_bytes(source_), before);
  // The modification time is compared too, since rewriting the source with identical bytes would
  // pass the content check alone.
  EXPECT_EQ(fs::last_write_time(source_), time);
  auto workbook = office::read_xlsx(read_bytes(dest));
  ASSERT_TRUE(workbook.has_value());
  // Indexes start at zero, so `rows[1]` is sheet row 2 and `cells[6]` is column G.
  EXPECT_EQ(office::sheet_at(*workbook, 0)->rows[1].cells[6].text, "아주 잘함");
  EXPECT_TRUE(capture.contains("나이스 양식 채움"));
  EXPECT_FALSE(capture.contains("아주 잘함"));
  EXPECT_FALSE(fs::exists(dest.string() + ".tmp"));
}

TEST_F(NeisCommandsTest, RefusesDestinations) {
  fs::copy_file(source_, outside_ / "매크로.xlsm");
  // The path through this link looks as if it lies outside, but it leads into the root, so
  // comparing path text alone would let it pass.
  fs::create_directory_symlink(harness_.root(), outside_ / "link");
  struct Case {
    const char* name;
    fs::path source;
    std::string dest;
    std::string sentence;
  };
  const std::string missing = (outside_ / "없는 폴더" / "a.xlsx").string();
  // Each case breaks one rule and expects that rule's own sentence. The two cases naming the
  // source show that the names are compared without regard to case, since on a case-insensitive
  // disk both spellings would overwrite the same file.
  const Case kCases[] = {
      {"xlsm to xlsx", outside_ / "매크로.xlsm", (outside_ / "b.xlsx").string(),
       "원본과 같은 엑셀 형식으로 저장해 주세요."},
      {"only a dot and the extension", source_, (outside_ / ".xlsx").string(),
       "원본과 같은 엑셀 형식으로 저장해 주세요."},
      {"no dot", source_, (outside_ / "xlsx").string(), "원본과 같은 엑셀 형식으로 저장해 주세요."},
      {"relative", source_, "b.xlsx", "저장할 폴더를 찾을 수 없습니다: b.xlsx"},
      {"missing folder", source_, missing, "저장할 폴더를 찾을 수 없습니다: " + missing},
      {"data root", source_, (harness_.root() / "b.xlsx").string(),
       "파일은 프로그램 자료 폴더 밖에 저장해 주세요."},
      {"data folder", source_, (harness_.root() / "data" / "b.xlsx").string(),
       "파일은 프로그램 자료 폴더 밖에 저장해 주세요."},
      {"backups", source_, (harness_.root() / "backups" / "b.xlsx").string(),
       "파일은 프로그램 자료 폴더 밖에 저장해 주세요."},
      {"through a link", source_, (outside_ / "link" / "b.xlsx").string(),
       "파일은 프로그램 자료 폴더 밖에 저장해 주세요."},
      {"the source in other case", source_, (outside_ / "양식.XLSX").string(),
       "원본 파일은 그대로 두어요. 다른 이름으로 저장해 주세요."},
      {"the source itself", source_, source_.string(),
       "원본 파일은 그대로 두어요. 다른 이름으로 저장해 주세요."},
  };
  // The folder has to exist, or the backups case could be refused for a missing folder instead of
  // for its place.
  fs::create_directories(harness_.root() / "backups");
  const std::string before = read_bytes(source_);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(testing::reply_sentence(fill(c.source, c.dest)), c.sentence);
  }
  EXPECT_EQ(read_bytes(source_), before);
  // The destination is acceptable here, so what is left to refuse is the missing source.
  EXPECT_EQ(testing::reply_sentence(fill(outside_ / "없음.xlsx", (outside_ / "b.xlsx").string())),
            "파일을 열지 못했어요. 엑셀에서 열려 있으면 닫고 다시 해 주세요.");
}

TEST_F(NeisCommandsTest, AFailedSaveLeavesTheEarlierCopy) {
  const fs::path dest = outside_ / "채움.xlsx";
  std::ofstream(dest, std::ios::binary) << "earlier";
  // The rename fails on every attempt, so trying again cannot rescue the save. The earlier copy
  // must survive, which means the new contents may replace it only by that last step.
  harness_.files().inject_failure(Files::Operation::kRename, EACCES, Files::kEveryTime);
  const std::string sentence = testing::reply_sentence(fill(source_, dest.string()));
  EXPECT_EQ(sentence.rfind("파일을 저장할 수 없습니다: ", 0), 0u) << sentence;
  // The sentence must go on after its fixed opening, so that the user also gets a reason.
  EXPECT_GT(sentence.size(), std::string("파일을 저장할 수 없습니다: ").size());
  EXPECT_EQ(read_bytes(dest), "earlier");
  EXPECT_FALSE(fs::exists(dest.string() + ".tmp"));
}

// A workbook of a million rows (or just past the limit) is refused without being read whole,
// and a text longer than a cell holds is refused instead of written: no copy either way, and
// the program keeps answering meanwhile.
TEST_F(NeisCommandsTest, RefusesWorkbooksTooLargeAndTextsTooLong) {
  std::vector<std::vector<std::string>> rows;
  // The loop includes its upper bound, giving 20,001 student rows below the header.
  for (int i = 0; i <= 20'000; ++i) rows.push_back({"학생", "재학", ""});
  const fs::path big = outside_ / "큰 양식.xlsx";
  std::ofstream(big, std::ios::binary)
      << *office::build_simple_xlsx([&] {
           auto all = rows;
           all.insert(all.begin(), {"성명", "학적변동구분", "세부능력 및 특기사항"});
           return all;
         }());
  // `start` returns without waiting, so `app_info` can be asked while the large read is in
  // progress. An answer within two seconds shows that the read does not hold up other commands.
  auto read = harness_.start("main", "neis_read", {{"path", big.string()}});
  const auto asked = std::chrono::steady_clock::now();
  EXPECT_TRUE(harness_.invoke("main", "app_info").ok());
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(2));
  EXPECT_EQ(testing::reply_sentence(read.get()), "엑셀 파일이 너무 커서 열지 않았어요.");
  // Filling opens the source as well and must apply the same size limit.
  EXPECT_EQ(testing::reply_sentence(fill(big, (outside_ / "큰 채움.xlsx").string())),
            "엑셀 파일이 너무 커서 열지 않았어요.");
  EXPECT_FALSE(fs::exists(outside_ / "큰 채움.xlsx"));

  const fs::path dest = outside_ / "긴 글.xlsx";
  // 16,384 characters past U+FFFF are 32,768 units: one more than a cell holds.
  std::string emoji;
  for (int i = 0; i < 16'384; ++i) emoji += "😀";
  // The limit counts UTF-16 units: the plain text reaches 32,768 with one unit per letter, the
  // emoji with two each. Counting characters would let the emoji text through at 16,384.
  for (const std::string& text : {std::string(32'768, 'a'), emoji}) {
    EXPECT_EQ(testing::reply_sentence(fill(source_, dest.string(), {{{"row", 2}, {"text", text}}})),
              "엑셀 칸 하나에 넣을 수 있는 글자 수(32,767자)보다 긴 글이 있어서 채우지 않았어요.");
    EXPECT_FALSE(fs::exists(dest));
  }
  // Exactly 32,767 units still fit, so the limit itself is allowed.
  EXPECT_TRUE(fill(source_, dest.string(), {{{"row", 2}, {"text", std::string(32'767, 'a')}}}).ok());
}

// The workbook on disk is a subject form while the request says `club`, as happens when a file is
// replaced between reading and filling. The mismatch is refused even with no cells to write.
TEST_F(NeisCommandsTest, ARequestOfAnotherKindIsRefused) {
  const auto reply = harness_.invoke("main", "neis_fill",
                                     {{"input",
                                       {{"source", source_.string()},
                                        {"dest", (outside_ / "b.xlsx").string()},
                                        {"kind", "club"},
                                        {"cells", nlohmann::json::array()}}}});
  EXPECT_EQ(testing::reply_sentence(reply), "파일 내용이 바뀌었어요. 다시 골라 주세요.");
  EXPECT_FALSE(fs::exists(outside_ / "b.xlsx"));
}

// In trial mode the guard answers first: the source named does not exist, so any other order
// would answer with the source's sentence.
TEST(NeisTrialTest, InTrialModeADestInTheRealDataFolderIsRefusedBeforeTheSource) {
  testing::TempDir local;
  // Pointing the variable at a temporary folder makes `Mireudam` inside it the real data folder
  // for this test. It is set before the harness is built, and `local` is declared first so that it
  // outlives both.
  testing::ScopedEnv local_env("LOCALAPPDATA", local.path().string());
  fs::create_directories(local.path() / "Mireudam" / "data");
  testing::HarnessOptions options;
  options.paths = [&](const fs::path& folder) {
    return storage::build_data_paths(local.path() / "Mireudam-Trial" / "app", folder, false, true);
  };
  testing::CommandHarness harness(std::move(options));
  const auto fill_into = [&](const fs::path& dest) {
    return testing::reply_sentence(harness.invoke(
        "main", "neis_fill",
        {{"input",
          {{"source", (local.path() / "없는 양식.xlsx").string()},
           {"dest", dest.string()},
           {"kind", "subject"},
           {"cells", nlohmann::json::array()}}}}));
  };
  // The folder above `data` is guarded as well, not just `data` itself.
  for (const fs::path& dest : {local.path() / "Mireudam" / "data" / "b.xlsx",
                               local.path() / "Mireudam" / "b.xlsx"}) {
    SCOPED_TRACE(dest.string());
    EXPECT_EQ(fill_into(dest), "체험 모드에서는 실제 자료 폴더의 파일을 쓰거나 가져올 수 없어요.");
    EXPECT_FALSE(fs::exists(dest));
  }
  // The same request with a destination outside the real folder gets past the guard and fails on
  // the missing source, so the refusals above depend on the destination.
  EXPECT_EQ(fill_into(local.path() / "b.xlsx"),
            "파일을 열지 못했어요. 엑셀에서 열려 있으면 닫고 다시 해 주세요.");
}

}  // namespace
}  // namespace mireudam
