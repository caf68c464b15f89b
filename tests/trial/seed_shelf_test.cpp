// The files shelf and the sample conversations of a seeded trial, on a real store in a temporary
// trial root: what the shelf holds and in which order, the pictures, the rows of the sheets, the
// four conversations, and how failures and short student lists end.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "domain/conversation_workers.h"
#include "domain/material_workers.h"
#include "failing_create.h"
#include "platform/sleeper.h"
#include "storage/material_files.h"
#include "storage/material_texts.h"
#include "storage/record_store.h"
#include "storage/record_store_load.h"
#include "storage/records/chat_message.h"
#include "storage/records/chat_record.h"
#include "support/command_harness.h"
#include "support/env_guard.h"
#include "trial/seed_conversations.h"
#include "trial/seed_files.h"
#include "trial/seed_people.h"
#include "trial/trial_start.h"
#include "util/clock.h"
#include "util/timestamp.h"

namespace mireudam::trial {
namespace {

namespace fs = std::filesystem;
using storage::FileFolder;
using storage::MaterialKind;
using storage::MaterialStatus;

// Seeds a trial into a temporary folder, opens the result again from disk and compares it with
// what a teacher should find there. In the fixture tests prepare() must come before load(), which
// hands back a store read from the files that the seed wrote. This instant is the base of both
// clocks, so expected timestamps can be computed from it. The sheet and picture tests need no
// store: they call the row builders, the CSV writer and the picture lookup directly. The last two
// tests cover a disk that fails midway and a seed given part of the students.
const util::Clock::TimePoint kSeedTime =
    util::Clock::TimePoint(std::chrono::milliseconds(1792400000123));

// Copies the records in the collection's own order, so they stay usable after the read() result is
// gone. A caller that needs another order sorts the copy.
template <class Record>
std::vector<Record> all_of(const storage::Collection<Record>& collection) {
  std::vector<Record> records;
  for (const auto& [id, record] : collection) records.push_back(record);
  return records;
}

// A clock that moves on by one millisecond at every reading, so that records made one after the
// other have distinct times.
class TickingClock final : public util::Clock {
 public:
  // The post-increment gives kSeedTime itself at the first reading and one millisecond more at the
  // next. The counter is mutable because now() is const, and atomic so that readings from several
  // threads stay distinct.
  TimePoint now() const override { return kSeedTime + std::chrono::milliseconds(ticks_++); }

 private:
  mutable std::atomic<long> ticks_{0};
};

class SeedShelfTest : public ::testing::Test {
 protected:
  SeedShelfTest() {
    fs::create_directories(program());
    // A constructor cannot use the ASSERT macros, which return from the function, so a failure
    // here is recorded and the test body still runs.
    EXPECT_TRUE(storage::create_data_folders(paths()));
  }

  fs::path local() const { return dir_.path() / "local"; }
  fs::path base() const { return local() / "Mireudam-Trial"; }
  fs::path root() const { return base() / "app"; }
  fs::path program() const { return dir_.path() / "program"; }
  storage::DataPaths paths() const {
    return storage::build_data_paths(root(), program(), false, true);
  }
  // Reads clock_ at the time of the call, so a test that wants the ticking clock must switch it
  // first. A test passes its own file system to make a write fail.
  Result<void> prepare(platform::FileSystem* files = nullptr) {
    storage::StoreServices services;
    services.files = files;
    services.sleeper = &sleeper_;
    services.clock = clock_;
    return prepare_trial_folder(paths(), local() / "Mireudam", false, services);
  }
  // Returns null after recording the failure, so each caller asserts the store before using it.
  std::unique_ptr<storage::RecordStore> load() {
    auto store = storage::load_record_store(paths());
    EXPECT_TRUE(store) << (store ? "" : store.error());
    return store ? std::move(*store) : nullptr;
  }
  // An unknown name gives an empty id and no failure of its own; the mismatch shows in the
  // caller's comparison.
  std::string class_id(const storage::RecordStore& store, std::string_view name) {
    for (const auto& record : all_of(store.read()->classes)) {
      if (record.name == name) return record.meta.id;
    }
    return "";
  }

  // Must stay ahead of local_env_, whose initialiser calls local() and so reads dir_; members are
  // initialised in the order of their declaration.
  testing::TempDir dir_;
  testing::ScopedEnv local_env_{"LOCALAPPDATA", local().string()};
  util::FakeClock fixed_{kSeedTime};
  TickingClock ticking_;
  // With the fixed clock all records get the same time, which the conversation test relies on when
  // it compares message stamps.
  const util::Clock* clock_ = &fixed_;
  platform::RecordingSleeper sleeper_;
};

struct ShelfRow {
  std::string name;
  MaterialKind kind;
  std::string folder;  // a class name, "shared", or "chat"
  MaterialStatus status;
  // True where the scan kind must be kImage; for the other rows the scan must be absent.
  bool picture;
};

TEST_F(SeedShelfTest, TheShelfHoldsTheSeedFilesInTableOrder) {
  // The shelf lists by creation time: each add must see its own.
  clock_ = &ticking_;
  ASSERT_TRUE(prepare());
  auto store = load();
  ASSERT_TRUE(store);
  // The order also matters to the failing-disk test below: the board picture is the sixth row, so
  // five files remain when that add fails.
  const std::vector<ShelfRow> expected{
      {"2학기 상담 기록.txt", MaterialKind::kTxt, "2학년 2반", MaterialStatus::kOk, false},
      {"가정통신문_학부모 상담 주간.docx", MaterialKind::kDocx, "shared", MaterialStatus::kOk,
       false},
      {"수학탐구부 활동 계획서.hwpx", MaterialKind::kHwpx, "수학탐구부", MaterialStatus::kOk,
       false},
      {"2학년 2반 명렬표.xlsx", MaterialKind::kSheet, "2학년 2반", MaterialStatus::kOk, false},
      {"미적분\u2160 수행평가 점수.csv", MaterialKind::kTxt, "미적분\u2160", MaterialStatus::kOk,
       false},
      {"미적분\u2160 판서 (10월 28일).png", MaterialKind::kImage, "미적분\u2160",
       MaterialStatus::kNeedsAi, true},
      {"수학탐구부 활동지.png", MaterialKind::kImage, "수학탐구부", MaterialStatus::kNeedsAi, true},
      {"과목별세부능력및특기사항_미적분\u2160(체험).xlsx", MaterialKind::kSheet, "shared",
       MaterialStatus::kOk, false},
      {"자율·자치활동_2학년 2반(체험).xlsx", MaterialKind::kSheet, "shared", MaterialStatus::kOk,
       false},
      {"진로활동_2학년 2반(체험).xlsx", MaterialKind::kSheet, "shared", MaterialStatus::kOk, false},
      {"행동특성및종합의견_2학년 2반(체험).xlsx", MaterialKind::kSheet, "shared",
       MaterialStatus::kOk, false},
      {"동아리활동_수학탐구부(체험).xlsx", MaterialKind::kSheet, "shared", MaterialStatus::kOk,
       false},
      {"학부모 상담 안내문.pdf", MaterialKind::kPdf, "chat", MaterialStatus::kOk, false},
  };
  const auto shelf = domain::file_list_worker(*store);
  // Must stop the test on a mismatch, because the loop below uses the index of one list to read
  // the other.
  ASSERT_EQ(shelf.size(), expected.size());
  std::map<std::string, std::string> texts;
  std::map<std::string, std::string> originals;
  storage::Material letter_body;
  std::string letter_id;
  for (const auto& material : shelf) {
    // The shelf has a single docx, so the kind is enough to find the letter.
    if (material.kind == MaterialKind::kDocx) letter_id = material.meta.id;
  }
  for (std::size_t i = 0; i < shelf.size(); ++i) {
    const ShelfRow& row = expected[i];
    SCOPED_TRACE(row.name);
    const storage::Material body = shelf[i];
    EXPECT_EQ(body.name, row.name);
    EXPECT_EQ(body.kind, row.kind);
    EXPECT_EQ(body.status, row.status);
    EXPECT_EQ(body.pages, row.kind == MaterialKind::kPdf ? 1u : 0u);
    EXPECT_EQ(body.scan, row.picture ? std::optional(storage::ScanKind::kImage) : std::nullopt);
    EXPECT_FALSE(body.personal);
    EXPECT_FALSE(body.example);
    EXPECT_FALSE(body.note);
    if (row.folder == "chat") {
      // Compares the kind alone, as the conversation's id is not looked up here; the conversation
      // test checks the whole folder with its id.
      EXPECT_EQ(storage::folder_of(body).kind, storage::FileFolderKind::kChat);
    } else if (row.folder == "shared") {
      EXPECT_EQ(storage::folder_of(body), FileFolder::shared());
    } else {
      EXPECT_EQ(storage::folder_of(body), FileFolder::of_class(class_id(*store, row.folder)));
    }
    // The letter was saved a second time with a mended date, so it has two versions. Stopping here
    // also protects the later read of versions[1].
    ASSERT_EQ(body.versions.size(), row.kind == MaterialKind::kDocx ? 2u : 1u);
    auto first = storage::read_version_bytes(store->context().data_dir(), shelf[i].meta.id, 1);
    ASSERT_TRUE(first);
    // The size can be compared with version 1 only where that is the sole version. The letter's
    // body is kept instead, for the label check after the loop.
    if (body.versions.size() == 1) {
      EXPECT_EQ(body.size, first->size());
    } else {
      letter_body = body;
    }
    auto text = storage::read_material_text(*store, shelf[i].meta.id);
    ASSERT_TRUE(text);
    texts[row.name] = *text;
    originals[row.name] = *first;
  }

  const std::string& counselling = originals["2학기 상담 기록.txt"];
  // Pins the exact byte count, so an edit to the wording that the samples below miss still shows,
  // unless it keeps the length.
  EXPECT_EQ(counselling.size(), 664u);
  EXPECT_EQ(texts["2학기 상담 기록.txt"], counselling);
  EXPECT_TRUE(counselling.starts_with("2학기 학생 상담 기록 (체험용, 모두 지어낸 내용)\n\n"));
  EXPECT_TRUE(counselling.ends_with("\n"));
  for (const char* line :
       {"\n10월 13일(화) 점심시간 · 강시율\n- 진로: 데이터 분석가에 관심. 통계 관련 책을 더 읽고 "
        "싶다고 함.\n",
        "\n10월 15일(목) 방과 후 · 박태희\n",
        "- 행동특성 글이 너무 길어져서 줄여야 함(담임 메모).\n",
        "\n10월 20일(화) 쉬는 시간 · 한지오\n- 동아리 활동지에 피보나치수열을 정리함. 해바라기 "
        "씨앗도 "
        "세어 볼 계획.\n"}) {
    EXPECT_NE(counselling.find(line), std::string::npos) << line;
  }
  // The letter: its first version as written, the second with the reply date mended.
  const std::string data_dir = store->context().data_dir().string();
  EXPECT_NE(storage::read_version_text(data_dir, letter_id, 1)
                .find("회신: 11월 4일(수)까지 담임 교사에게 제출"),
            std::string::npos);
  const std::string second = storage::read_version_text(data_dir, letter_id, 2);
  EXPECT_NE(second.find("회신: 11월 5일(목)까지 담임 교사에게 제출"), std::string::npos) << second;
  // The old reply date must be gone from version 2, not merely joined by the new one.
  EXPECT_EQ(second.find("11월 4일(수)"), std::string::npos);
  EXPECT_EQ(letter_body.versions[1].label, "회신 날짜 고침");
  // The text read through the store is that of the latest version, not of the first.
  EXPECT_EQ(texts["가정통신문_학부모 상담 주간.docx"], second);
  EXPECT_TRUE(second.starts_with("2학기 학부모 상담 주간 안내\n학부모님, 안녕하십니까?\n"))
      << second;

  EXPECT_EQ(texts["수학탐구부 활동 계획서.hwpx"],
            "수학탐구부 2학기 활동 계획서\n"
            "1. 목표: 생활 속 수학 규칙을 찾아 탐구하고 발표한다.\n"
            "2. 대상: 수학탐구부 부원 8명 (1~3학년)\n"
            "3. 일정: 9월 주제 정하기 → 10월 탐구 → 11월 동아리 발표회\n"
            "4. 주제 예시: 피보나치수열과 황금비, 최단 경로, 확률 실험, 암호의 원리\n"
            "5. 준비물: 탐구 일지, 수학 프로그램이 설치된 노트북, 모눈종이\n"
            "6. 평가: 탐구 일지와 발표를 바탕으로 동료 평가를 함께 한다.\n");
  const std::string& roster = texts["2학년 2반 명렬표.xlsx"];
  // The text of a sheet joins the cells of a row with tabs.
  EXPECT_NE(roster.find("번호\t이름\t1인 1역\t희망 진로"), std::string::npos) << roster;
  EXPECT_NE(roster.find("1\t강시율\t반장\t데이터 분석가"), std::string::npos) << roster;
  EXPECT_NE(roster.find("20\t한지오\t학급 문고\t게임 기획자"), std::string::npos) << roster;
  for (const auto& [name, text] : texts) {
    // Five rows carry this suffix, and each must contain the column title for the student's
    // personal number.
    if (name.ends_with("(체험).xlsx")) {
      EXPECT_NE(text.find("학생개인번호"), std::string::npos) << name;
    }
  }

  const std::string& csv = originals["미적분\u2160 수행평가 점수.csv"];
  // The stored file keeps its byte order mark and CRLF line ends, while the text goes through
  // seed_csv_text; the sheet test below shows the difference.
  EXPECT_EQ(texts["미적분\u2160 수행평가 점수.csv"], seed_csv_text(csv));
  // A picture still waits for the AI to read it, hence kNeedsAi above and an empty text here.
  EXPECT_EQ(texts["미적분\u2160 판서 (10월 28일).png"], "");
  EXPECT_EQ(originals["미적분\u2160 판서 (10월 28일).png"], *trial_picture("board.png"));
  EXPECT_EQ(originals["수학탐구부 활동지.png"], *trial_picture("worksheet.png"));
  EXPECT_TRUE(texts["학부모 상담 안내문.pdf"].starts_with(
      "[1쪽]\n2학기 학부모 상담 안내\n1. 상담 기간: 11월 9일(월) ~ 11월 13일(금)\n"));
  EXPECT_FALSE(texts["학부모 상담 안내문.pdf"].ends_with("\n"));
  EXPECT_TRUE(originals["학부모 상담 안내문.pdf"].starts_with("%PDF-1.4\n"));
  EXPECT_EQ(originals["학부모 상담 안내문.pdf"].size(), 3354u);
}

TEST(SeedSheetsTest, RowsAndCsvFollowTheTables) {
  std::vector<storage::Student> homeroom;
  // Student numbers start at 1 and the name table at 0, hence n - 1.
  for (std::size_t n = 1; n <= 20; ++n) {
    storage::Student student;
    student.name = std::string(kHomeroomNames[n - 1]);
    student.ban = 2;
    student.no = static_cast<std::uint32_t>(n);
    homeroom.push_back(student);
  }
  std::vector<storage::Student> others;
  for (const OtherStudent& row : kOtherStudents) {
    storage::Student student;
    student.name = std::string(row.name);
    student.ban = row.ban;
    student.no = row.no;
    others.push_back(student);
  }
  const SheetRows roster = roster_sheet_rows(homeroom);
  ASSERT_EQ(roster.size(), 21u);
  EXPECT_EQ(roster[0], (std::vector<std::string>{"번호", "이름", "1인 1역", "희망 진로"}));
  EXPECT_EQ(roster[1], (std::vector<std::string>{"1", "강시율", "반장", "데이터 분석가"}));
  EXPECT_EQ(roster[20], (std::vector<std::string>{"20", "한지오", "학급 문고", "게임 기획자"}));

  const std::string csv = write_seed_csv(score_sheet_rows(homeroom, others));
  EXPECT_TRUE(csv.starts_with("\xEF\xBB\xBF반,번호,이름,수행평가1(최적화),수행평가2(보고서)\r\n"));
  std::size_t lines = 0;
  // Steps over both characters of each line end, so the count is that of complete CRLF pairs: one
  // header and fifteen score rows make 16.
  for (std::size_t at = csv.find("\r\n"); at != std::string::npos; at = csv.find("\r\n", at + 2))
    ++lines;
  EXPECT_EQ(lines, 16u);
  // The first line feed must belong to the first CRLF; a bare one before it would be found earlier
  // and break the equality.
  EXPECT_EQ(csv.find('\n'), csv.find("\r\n") + 1);
  // The search text begins with the previous line's end and spans two rows, so it also proves that
  // they start a line and follow each other.
  EXPECT_NE(csv.find("\r\n2,1,강시율,12,15\r\n2,2,김나윤,17,18\r\n"), std::string::npos);
  EXPECT_NE(csv.find("\r\n2,13,이라희,"), std::string::npos);
  EXPECT_TRUE(csv.ends_with("\r\n6,4,양서하,19,15\r\n"));
  const std::string text = seed_csv_text(csv);
  EXPECT_TRUE(text.starts_with("반,번호,"));
  EXPECT_EQ(text.find('\r'), std::string::npos);

  struct Case {
    const char* name;
    std::string cell;
    std::string written;
  } const kCases[] = {
      {"plain", "강시율", "강시율"},
      {"comma", "a,b", "\"a,b\""},
      {"quote", "say \"hi\"", "\"say \"\"hi\"\"\""},
      {"line feed", "a\nb", "\"a\nb\""},
      {"carriage return alone", "a\rb", "a\rb"},
      {"empty", "", ""},
  };
  // The second cell x shows where the first one ends. A comma, a quote or a line feed puts the
  // cell in quotes, with inner quotes doubled, while a lone carriage return or an empty cell is
  // written bare.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(write_seed_csv({{c.cell, "x"}}), "\xEF\xBB\xBF" + c.written + ",x\r\n");
  }
  // The literal is split because a is a hex digit and would be read as part of the escape \xBF.
  // The mark is dropped, the invalid byte FF becomes U+FFFD (EF BF BD), and CRLF becomes LF.
  EXPECT_EQ(seed_csv_text("\xEF\xBB\xBF"
                          "a\xFF\r\nb\r\n"),
            "a\xEF\xBF\xBD\nb\n");
}

// The width, height, bit depth and colour type of a PNG's header.
std::vector<unsigned> png_header(std::string_view bytes) {
  // The fields read below end at byte 25, so 26 bytes are the least needed. Anything else gives an
  // empty list, which fails the caller's comparison instead of reading past the end.
  if (bytes.size() < 26 || bytes.substr(1, 3) != "PNG" || bytes.substr(12, 4) != "IHDR") return {};
  // PNG stores numbers with the high byte first: 00 00 03 C0 is 3 × 256 + 192 = 960. Without the
  // cast to unsigned char, a byte such as C0 could turn negative and set all the higher bits.
  auto be = [&](std::size_t at) {
    unsigned value = 0;
    for (std::size_t i = 0; i < 4; ++i)
      value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
  };
  return {be(16), be(20), static_cast<unsigned char>(bytes[24]),
          static_cast<unsigned char>(bytes[25])};
}

// Text recognition may put spaces between Korean syllables, so both sides are compared without
// them. Dropping single bytes is harmless in UTF-8, where no part of a longer character equals an
// ASCII byte.
std::string without_spaces(const std::string& text) {
  std::string out;
  for (char c : text)
    if (c != ' ' && c != '\n' && c != '\t') out += c;
  return out;
}

TEST(TrialPictureTest, TheBuiltInPicturesAreRgbPngsOfTheirSize) {
  auto board = trial_picture("board.png");
  auto worksheet = trial_picture("worksheet.png");
  ASSERT_TRUE(board);
  ASSERT_TRUE(worksheet);
  // Eight bits per channel and colour type 2, which is RGB without an alpha channel.
  EXPECT_EQ(png_header(*board), (std::vector<unsigned>{960, 540, 8, 2}));
  EXPECT_EQ(png_header(*worksheet), (std::vector<unsigned>{720, 900, 8, 2}));
  EXPECT_EQ(trial_picture("trial\\..\\board.png").has_value(), false);
  // Names shaped like paths must fail as any unknown name does, and the error repeats the name as
  // it was asked for.
  for (const char* name : {"", "nope.png", "../sections-2026.json", "../trial", "."}) {
    SCOPED_TRACE(name);
    auto missing = trial_picture(name);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), std::string("체험 그림이 없습니다: ") + name);
  }
}

TEST(TrialPictureTest, TheWorksheetNamesTheTwentiethHomeroomStudentReadably) {
  testing::TempDir dir;
  const fs::path file = dir.path() / "worksheet.png";
  testing::write_bytes(file, std::string(*trial_picture("worksheet.png")));
  // One block of text: the worksheet is a single column.
  const std::string command =
      "OMP_THREAD_LIMIT=1 tesseract '" + file.string() + "' - -l kor --psm 6 2>/dev/null";
  std::string read;
  // Needs tesseract with its Korean data on the test machine. Its error output is discarded, so
  // the pipe carries the recognised text alone.
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char buffer[4096];
  while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) read.append(buffer, n);
  // The exit status is not 0 when the program is absent or fails, which keeps that case apart from
  // a picture that reads badly.
  ASSERT_EQ(pclose(pipe), 0);
  const std::string flat = without_spaces(read);
  EXPECT_NE(flat.find(without_spaces(std::string(kHomeroomNames[19]))), std::string::npos) << read;
  EXPECT_NE(flat.find("2학년2반"), std::string::npos) << read;
  EXPECT_NE(flat.find("2026학년도2학기"), std::string::npos) << read;
}

TEST_F(SeedShelfTest, TheFourConversationsShowEveryCard) {
  ASSERT_TRUE(prepare());
  auto store = load();
  ASSERT_TRUE(store);
  const auto students = all_of(store->read()->students);
  // Finds a student by key, for example 2026-2-2-9 for number 9; an unmatched number gives an
  // empty id.
  auto student_id = [&](std::size_t number) {
    for (const auto& s : students)
      if (s.key == "2026-2-2-" + std::to_string(number)) return s.meta.id;
    return std::string();
  };
  std::string career_version;
  for (const auto& draft : all_of(store->read()->drafts)) {
    // Keeps the newest version of the first student's career draft, which the draft card in that
    // student's conversation must point to.
    if (draft.student_id == student_id(1) && draft.section_key == "career")
      career_version = draft.versions.back().id;
  }
  const std::string homeroom = class_id(*store, "2학년 2반");
  storage::Material notice;
  for (const auto& material : domain::file_list_worker(*store)) {
    if (material.name == "학부모 상담 안내문.pdf") notice = material;
  }

  const auto conversations = all_of(store->read()->conversations);
  ASSERT_EQ(conversations.size(), 4u);
  std::map<std::string, storage::Conversation> by_owner;
  std::string general_id;
  for (const auto& record : conversations) {
    const auto target = storage::target_of_conversation(record);
    std::string owner = target.kind == storage::ChatTargetKind::kStudent ? target.student_id
                        : target.kind == storage::ChatTargetKind::kRoom  ? "room"
                                                                         : "general";
    if (owner == "general") general_id = record.meta.id;
    by_owner[owner] = record;
  }
  // Two conversations with the same owner would fall on one key, so four keys from four records
  // prove that the owners differ.
  ASSERT_EQ(by_owner.size(), 4u);
  // For a missing owner, operator[] adds an empty conversation, which then fails the comparisons
  // below. References into a std::map stay valid when later lookups insert.
  const auto& first = by_owner[student_id(1)];
  const auto& room = by_owner["room"];
  const auto& general = by_owner["general"];
  const auto& ninth = by_owner[student_id(9)];
  EXPECT_EQ(first.profile, (storage::ChatProfile{"반장", "수학탐구부", "데이터 분석가"}));
  EXPECT_EQ(ninth.profile, (storage::ChatProfile{"체육 부장", "수학탐구부", "사회복지사"}));
  EXPECT_EQ(room.profile, storage::ChatProfile{});
  EXPECT_EQ(general.profile, storage::ChatProfile{});
  EXPECT_EQ(room.title, "행특 먼저 쓰기");
  EXPECT_EQ(general.title, "상담 안내문 줄이기");
  EXPECT_FALSE(first.title || ninth.title);
  EXPECT_TRUE(general.pinned);
  EXPECT_FALSE(first.pinned || room.pinned || ninth.pinned);
  EXPECT_EQ(notice.folder, FileFolder::of_chat(general_id));

  using nlohmann::ordered_json;
  const std::string at = util::format_timestamp(kSeedTime);
  std::set<std::string> ids;
  // Checks that id and at lead each message, notes the id and then removes both, so that the rest
  // can be compared with a literal. Ids differ from run to run and cannot be written down here.
  auto without_stamps = [&](const std::vector<storage::ChatMessage>& messages) {
    ordered_json out = ordered_json::array();
    for (const storage::ChatMessage& read : messages) {
      ordered_json message = storage::chat_message_json(read);
      EXPECT_EQ(message.begin().key(), "id");
      EXPECT_EQ(std::next(message.begin()).key(), "at");
      EXPECT_EQ(message["id"].get<std::string>().size(), 26u);
      ids.insert(message["id"].get<std::string>());
      EXPECT_EQ(message["at"], at);
      message.erase("id");
      message.erase("at");
      out.push_back(message);
    }
    return out;
  };
  // ordered_json keeps the order of insertion, so comparing the dumps checks the order of the keys
  // as well as their values.
  EXPECT_EQ(
      without_stamps(first.messages).dump(),
      ordered_json::array(
          {{{"role", "me"}, {"text", "진로활동 초안 써 줘. 데이터 분석가 쪽으로 관심이 많아."}},
           {{"role", "ai"},
            {"say",
             "진로 탐색 주간 발표와 직업인 특강 기록을 바탕으로 진로활동 초안을 썼어요. "
             "고칠 곳이 있으면 말씀해 주세요."},
            {"ready", {"career"}},
            {"took", 14200},
            {"via", "Claude · Sonnet"}},
           {{"role", "draft"}, {"sectionKey", "career"}, {"versionId", career_version}}})
          .dump());
  ordered_json room_messages = without_stamps(room.messages);
  ASSERT_EQ(room_messages.size(), 3u);
  EXPECT_EQ(room_messages[1].dump(),
            ordered_json({{"role", "ai"},
                          {"say",
                           "기록이 넉넉한 1~3번 학생의 행동특성 및 종합의견을 먼저 썼어요. "
                           "17~20번은 기록이 한 개뿐이라 기록을 더 모은 뒤 쓰는 게 좋겠어요."},
                          {"took", 41800},
                          {"via", "Claude · Sonnet"}})
                .dump());
  ordered_json wrote = ordered_json::array();
  for (std::size_t n = 1; n <= 3; ++n)
    wrote.push_back({{"studentId", student_id(n)}, {"sectionKey", "behavior"}});
  EXPECT_EQ(room_messages[2].dump(), ordered_json({{"role", "wrote"}, {"items", wrote}}).dump());

  ordered_json general_messages = without_stamps(general.messages);
  ASSERT_EQ(general_messages.size(), 2u);
  EXPECT_EQ(
      general_messages[0]["files"].dump(),
      ordered_json::array({{{"id", notice.meta.id}, {"name", "학부모 상담 안내문.pdf"}}}).dump());
  const std::string say = general_messages[1]["say"];
  // Six line feeds and none at the end make an answer of seven lines.
  EXPECT_EQ(std::count(say.begin(), say.end(), '\n'), 6);
  EXPECT_FALSE(say.ends_with("\n"));
  EXPECT_EQ(general_messages[1]["sources"][0]["url"], "https://example.com/school/counseling-week");
  EXPECT_EQ(general_messages[1]["sources"][1]["url"], "https://example.org/letters/plain-korean");
  EXPECT_EQ(general_messages[1]["took"], 22600);

  ordered_json ninth_messages = without_stamps(ninth.messages);
  ASSERT_EQ(ninth_messages.size(), 2u);
  const ordered_json& questions = ninth_messages[1]["questions"];
  ASSERT_EQ(questions.size(), 2u);
  EXPECT_EQ(questions[0]["multi"], false);
  EXPECT_EQ(questions[1]["multi"], true);
  EXPECT_EQ(questions[1]["options"][0], "피보나치수열");
  // The question card must still be open, so neither key for an answer may exist.
  EXPECT_FALSE(ninth_messages[1].contains("answered") || ninth_messages[1].contains("answers"));
  EXPECT_EQ(ninth_messages[1]["took"], 6100);
  // The four conversations hold 3 + 3 + 2 + 2 messages, so ten distinct ids mean that none is
  // repeated, even between conversations.
  EXPECT_EQ(ids.size(), 10u);

  const auto listed = domain::chat_list_worker(*store, homeroom);
  ASSERT_EQ(listed.size(), 4u);
  // The general conversation is the pinned one and must head the list.
  EXPECT_EQ(listed[0]["id"], general_id);
}

TEST_F(SeedShelfTest, AFailedPictureAddEndsTheSeedAndTheNextStartSeedsWhole) {
  // The board picture is the sixth material with an original.
  test::FailingCreate full_disk(".v1.bin.tmp", 6);
  auto failed = prepare(&full_disk);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("파일을 저장하지 못했습니다(")) << failed.error();
  // Error 28 is ENOSPC on Linux, no space left on the device.
  EXPECT_NE(failed.error().find("(os error 28)"), std::string::npos) << failed.error();
  // The marker file must be absent after a failed seed; the successful run below leaves it in
  // place.
  EXPECT_FALSE(fs::exists(root() / "seeded.txt"));
  {
    // The inner scope closes this store before prepare() works on the same folder again.
    auto store = load();
    ASSERT_TRUE(store);
    EXPECT_EQ(domain::file_list_worker(*store).size(), 5u);
    EXPECT_TRUE(store->read()->conversations.empty());
  }
  ASSERT_TRUE(prepare());
  EXPECT_TRUE(fs::exists(root() / "seeded.txt"));
  auto store = load();
  ASSERT_TRUE(store);
  // Thirteen and not eighteen: the five files left by the failed run are not kept beside the new
  // ones.
  EXPECT_EQ(domain::file_list_worker(*store).size(), 13u);
  EXPECT_EQ(store->read()->conversations.size(), 4u);
}

TEST_F(SeedShelfTest, AShortStudentListCutsTheTablesAndSkipsConversationFour) {
  ASSERT_TRUE(prepare());
  auto store = load();
  ASSERT_TRUE(store);
  // A second seed of the shelf on the same store, handed only part of the school.
  TrialSeed seed;
  seed.homeroom_class_id = class_id(*store, "2학년 2반");
  seed.subject_class_id = class_id(*store, "미적분\u2160");
  seed.club_class_id = class_id(*store, "수학탐구부");
  std::vector<storage::Student> students = all_of(store->read()->students);
  // Sorts by the key as text, where 2026-2-2-10 comes before 2026-2-2-2; the length test below
  // makes up for that.
  std::sort(students.begin(), students.end(),
            [](const auto& a, const auto& b) { return a.key < b.key; });
  for (const auto& student : students) {
    // The prefix has nine characters, so a key of ten has a one-digit number. After the sort this
    // picks numbers 1 to 5.
    if (student.key.starts_with("2026-2-2-") && seed.homeroom_students.size() < 5 &&
        student.key.size() == 10)
      seed.homeroom_students.push_back(student);
    else if (!student.key.starts_with("2026-2-2-") && seed.other_students.size() < 3)
      seed.other_students.push_back(student);
  }
  ASSERT_EQ(seed.homeroom_students.size(), 5u);
  EXPECT_EQ(roster_sheet_rows(seed.homeroom_students).size(), 6u);
  // One header, four homeroom rows and three others: five homeroom students are handed in, but
  // four rows are expected from them.
  EXPECT_EQ(score_sheet_rows(seed.homeroom_students, seed.other_students).size(), 1u + 4u + 3u);
  SeedDraftLinks links;
  links.career_version_id = "01JAAAAAAAAAAAAAAAAAAAAAAA";
  const std::size_t before = store->read()->conversations.size();
  ASSERT_TRUE(seed_materials(*store, seed, links, {}));
  // The second call adds to the full shelf and brings eight files, where the whole seed brought
  // thirteen.
  EXPECT_EQ(domain::file_list_worker(*store).size(), 13u + 8u);
  // Conversation 1, the room (with no "wrote" items) and the general one; not the ninth student's.
  EXPECT_EQ(store->read()->conversations.size(), before + 3);
}

}  // namespace
}  // namespace mireudam::trial
