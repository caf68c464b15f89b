/*
 * Makes the sample files in memory and puts them on the shelf, each with the text that belongs to
 * its bytes. Each add_ function builds one file or set of files, obtains its text, and passes both
 * to add_seed_material(), which fills in the store's input. seed_materials() runs them in a fixed
 * order and needs the class ids and students already in TrialSeed. It ends by calling
 * seed_conversations(), which comes back to add_seed_material() for the notice PDF, so the two
 * source files depend on each other.
 */
#include "trial/seed_files.h"

#include <array>
#include <utility>

#include "domain/material_workers.h"
#include "office/docx/docx_build.h"
#include "office/docx/docx_document.h"
#include "office/docx/docx_edits.h"
#include "office/hwpx/hwpx_build.h"
#include "office/hwpx/hwpx_text.h"
#include "office/table/edit_kind.h"
#include "office/xlsx/xlsx_writers.h"
#include "storage/embedded_tree.h"
#include "storage/material_store.h"
#include "text/utf8.h"
#include "trial/seed_conversations.h"
#include "trial/seed_people.h"
#include "util/base64.h"

namespace mireudam::trial {
namespace {

// Shelf names of the seven files made here; the sample workbooks bring their own names in
// SeedFile.
constexpr std::string_view kCounsellingName = "2학기 상담 기록.txt";
constexpr std::string_view kLetterName = "가정통신문_학부모 상담 주간.docx";
constexpr std::string_view kClubPlanName = "수학탐구부 활동 계획서.hwpx";
constexpr std::string_view kRosterName = "2학년 2반 명렬표.xlsx";
constexpr std::string_view kScoreSheetName = "미적분\u2160 수행평가 점수.csv";
constexpr std::string_view kBoardName = "미적분\u2160 판서 (10월 28일).png";
constexpr std::string_view kWorksheetName = "수학탐구부 활동지.png";

// Homeroom numbers of the subject class's members, before the first seven other students.
constexpr std::array<std::size_t, 8> kSubjectHomeroomNumbers{1, 2, 3, 5, 7, 9, 11, 13};
// Together with the eight homeroom numbers this gives fifteen members. They repeat the member list
// of 미적분Ⅰ in seed_classes(), so a change there has to be made here as well, or the score sheet
// lists different students from the class.
constexpr std::size_t kSubjectOtherCount = 7;

// Takes a class number counted from 1 and does not check it; 0 or a number past the end of the
// name list would read outside the array.
std::string homeroom_name(std::size_t number) {
  return std::string(kHomeroomNames[number - 1]);
}

bool needs_quotes(std::string_view cell) {
  return cell.find_first_of("\n\",") != std::string_view::npos;
}

// Plain cells are copied as they are. Otherwise the cell is wrapped in quotes and each inner quote
// is written twice: a"b becomes "a""b", and a,b becomes "a,b".
void append_csv_cell(std::string& out, std::string_view cell) {
  if (!needs_quotes(cell)) {
    out += cell;
    return;
  }
  out += '"';
  for (char c : cell) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

// A plain text file is its own text, so the same string is passed as bytes and as text.
Result<void> add_counselling_record(storage::RecordStore& store, const TrialSeed& seed) {
  const std::string counselling = counselling_record_text();
  auto record = add_seed_material(store, storage::FileFolder::of_class(seed.homeroom_class_id),
                                  kCounsellingName, storage::MaterialKind::kTxt, counselling,
                                  counselling);
  if (!record) return fail(std::move(record).error());
  return {};
}

// The CSV is filed as kTxt. Its stored text is derived from the finished bytes, so the two cannot
// drift apart when the rows change.
Result<void> add_score_sheet(storage::RecordStore& store, const TrialSeed& seed) {
  const std::string csv =
      write_seed_csv(score_sheet_rows(seed.homeroom_students, seed.other_students));
  auto sheet = add_seed_material(store, storage::FileFolder::of_class(seed.subject_class_id),
                                 kScoreSheetName, storage::MaterialKind::kTxt, csv,
                                 seed_csv_text(csv));
  if (!sheet) return fail(std::move(sheet).error());
  return {};
}

// The picture argument is the built-in file's name and name is the one shown on the shelf. The
// text is empty because a picture is added with the status kNeedsAi.
Result<void> add_picture(storage::RecordStore& store, const std::string& class_id,
                         std::string_view picture, std::string_view name) {
  auto bytes = trial_picture(picture);
  if (!bytes) return fail(std::move(bytes).error());
  auto added = add_seed_material(store, storage::FileFolder::of_class(class_id), name,
                                 storage::MaterialKind::kImage, *bytes, "");
  if (!added) return fail(std::move(added).error());
  return {};
}


// The text a file's extension reads back as; none read back is an empty text.
std::string read_back(std::string_view extension, std::string_view bytes) {
  return office::editable_file_text(extension, bytes).value_or("");
}

// Produces one material with two versions. The first letter is built and added, then the same
// bytes are parsed again, the reply date is changed from 11월 4일(수) to 11월 5일(목), and the result is
// added as a version of that material's id. The text is read back separately for each version, so
// each keeps its own date.
Result<void> add_letter(storage::RecordStore& store) {
  auto first = office::build_simple_docx(
      "# 2학기 학부모 상담 주간 안내\n"
      "학부모님, 안녕하십니까?\n"
      "2학기 학부모 상담 주간을 아래와 같이 운영합니다.\n"
      "기간: 11월 9일(월) ~ 11월 13일(금)\n"
      "방법: 방문 상담 또는 전화 상담 (희망하시는 방법을 회신서에 적어 주십시오)\n"
      "회신: 11월 4일(수)까지 담임 교사에게 제출\n"
      "가상고등학교장");
  if (!first) return fail(std::move(first).error());
  auto letter = add_seed_material(store, storage::FileFolder::shared(), kLetterName,
                                  storage::MaterialKind::kDocx, *first, read_back("docx", *first));
  if (!letter) return fail(std::move(letter).error());

  auto document = office::read_docx(*first);
  if (!document) return fail(std::move(document).error());
  // The search text repeats the date in the reply line of the letter above; if that line is
  // edited, this one has to follow.
  if (auto replaced = office::docx_replace_text(*document, "11월 4일(수)", "11월 5일(목)");
      !replaced)
    return fail(std::move(replaced).error());
  auto second = office::docx_to_bytes(*document);
  if (!second) return fail(std::move(second).error());
  auto versioned = domain::add_file_version(store, letter->meta.id, *second,
                                            read_back("docx", *second), "회신 날짜 고침");
  if (!versioned) return fail(std::move(versioned).error());
  return {};
}

// Unlike read_back(), a failure to read the text here ends the seed instead of storing an empty
// text. The eight members named in the plan agree with the club's member list in seed_classes().
Result<void> add_club_plan(storage::RecordStore& store, const TrialSeed& seed) {
  auto plan = office::build_simple_hwpx(
      "수학탐구부 2학기 활동 계획서",
      {"1. 목표: 생활 속 수학 규칙을 찾아 탐구하고 발표한다.",
       "2. 대상: 수학탐구부 부원 8명 (1~3학년)",
       "3. 일정: 9월 주제 정하기 → 10월 탐구 → 11월 동아리 발표회",
       "4. 주제 예시: 피보나치수열과 황금비, 최단 경로, 확률 실험, 암호의 원리",
       "5. 준비물: 탐구 일지, 수학 프로그램이 설치된 노트북, 모눈종이",
       "6. 평가: 탐구 일지와 발표를 바탕으로 동료 평가를 함께 한다."});
  if (!plan) return fail(std::move(plan).error());
  auto text = office::read_hwpx_text(*plan);
  if (!text) return fail(std::move(text).error());
  auto added = add_seed_material(store, storage::FileFolder::of_class(seed.club_class_id),
                                 kClubPlanName, storage::MaterialKind::kHwpx, *plan, *text);
  if (!added) return fail(std::move(added).error());
  return {};
}

Result<void> add_roster(storage::RecordStore& store, const TrialSeed& seed) {
  auto roster = office::build_simple_xlsx(roster_sheet_rows(seed.homeroom_students));
  if (!roster) return fail(std::move(roster).error());
  auto added = add_seed_material(store, storage::FileFolder::of_class(seed.homeroom_class_id),
                                 kRosterName, storage::MaterialKind::kSheet, *roster,
                                 read_back("xlsx", *roster));
  if (!added) return fail(std::move(added).error());
  return {};
}

// An empty list adds nothing and succeeds. If one workbook fails, those before it stay on the
// shelf.
Result<void> add_workbooks(storage::RecordStore& store, const std::vector<SeedFile>& workbooks) {
  for (const SeedFile& workbook : workbooks) {
    auto added = add_seed_material(store, storage::FileFolder::shared(), workbook.name,
                                   storage::MaterialKind::kSheet, workbook.bytes,
                                   read_back("xlsx", workbook.bytes));
    if (!added) return fail(std::move(added).error());
  }
  return {};
}

}  // namespace

Result<storage::Material> add_seed_material(storage::RecordStore& store,
                                            const storage::FileFolder& folder,
                                            std::string_view name, storage::MaterialKind kind,
                                            std::string_view bytes, std::string_view text) {
  // Pictures differ from the other kinds in two fields, status and scan, both decided by this one
  // flag.
  const bool picture = kind == storage::MaterialKind::kImage;
  storage::MaterialAddInput input;
  input.folder = folder;
  input.name = std::string(name);
  input.kind = kind;
  input.bytes = util::base64_encode(bytes);
  // The length of the raw bytes, not of the base64 text: a file of 300 bytes gives 400 characters
  // in input.bytes but a size of 300.
  input.size = bytes.size();
  // The page count is not read from the bytes, so a PDF passed here has to have exactly one page
  // for this to be true.
  input.pages = kind == storage::MaterialKind::kPdf ? 1 : 0;
  input.status = picture ? storage::MaterialStatus::kNeedsAi : storage::MaterialStatus::kOk;
  if (picture) input.scan = storage::ScanKind::kImage;
  input.text = std::string(text);
  return domain::import_material(store, input, nullptr, std::nullopt);
}

// For "board.png" the key looked up is "trial/board.png". A missing entry and an entry that is not
// a file give the same error. The result is a view, not a copy; the bytes are copied when
// add_seed_material() encodes them.
Result<std::string_view> trial_picture(std::string_view name) {
  const storage::BuiltinEntry* entry = storage::embedded_file("trial/" + std::string(name));
  if (entry == nullptr || !entry->is_file()) {
    return fail("체험 그림이 없습니다: " + std::string(name));
  }
  return entry->contents();
}

// Names are looked up by class number, so the record speaks of the same students 1, 7 and 20 that
// the store holds, even if the name list changes.
std::string counselling_record_text() {
  std::string text = "2학기 학생 상담 기록 (체험용, 모두 지어낸 내용)\n\n";
  text += "10월 13일(화) 점심시간 · " + homeroom_name(1) + "\n";
  text += "- 진로: 데이터 분석가에 관심. 통계 관련 책을 더 읽고 싶다고 함.\n";
  text += "- 학급 설문 결과를 그래프로 정리해보겠다고 제안함.\n\n";
  text += "10월 15일(목) 방과 후 · " + homeroom_name(7) + "\n";
  text += "- 체육 행사 준비로 늦게까지 남는 날이 많아 피곤하다고 함.\n";
  text += "- 행동특성 글이 너무 길어져서 줄여야 함(담임 메모).\n\n";
  text += "10월 20일(화) 쉬는 시간 · " + homeroom_name(20) + "\n";
  text += "- 동아리 활동지에 피보나치수열을 정리함. 해바라기 씨앗도 세어 볼 계획.\n";
  text += "- 발표 자료는 친구와 함께 만들기로 함.\n";
  return text;
}

SheetRows roster_sheet_rows(const std::vector<storage::Student>& homeroom) {
  SheetRows rows{{"번호", "이름", "1인 1역", "희망 진로"}};
  for (std::size_t i = 0; i < homeroom.size(); ++i) {
    const auto role = class_role(i + 1);
    const auto wish = career(i + 1);
    // Ends the sheet at the first position without a role or a career. With twenty entries in both
    // tables, a twenty-first student and those after would get no row; an empty list gives the
    // header alone.
    if (!role || !wish) break;
    const storage::Student& student = homeroom[i];
    rows.push_back({std::to_string(student.no), student.name, std::string(*role),
                    std::string(*wish)});
  }
  return rows;
}

SheetRows score_sheet_rows(const std::vector<storage::Student>& homeroom,
                           const std::vector<storage::Student>& others) {
  // Pointers into the two argument vectors, valid because neither is changed during the call. A
  // number beyond the end of a list is skipped, and the students after it move up, which also
  // shifts their scores.
  std::vector<const storage::Student*> members;
  for (std::size_t number : kSubjectHomeroomNumbers) {
    if (number <= homeroom.size()) members.push_back(&homeroom[number - 1]);
  }
  for (std::size_t i = 0; i < kSubjectOtherCount && i < others.size(); ++i) {
    members.push_back(&others[i]);
  }
  SheetRows rows{{"반", "번호", "이름", "수행평가1(최적화)", "수행평가2(보고서)"}};
  for (std::size_t k = 0; k < members.size(); ++k) {
    const storage::Student& student = *members[k];
    // The scores depend only on the row position k, so each run gives the same sheet: k = 0 gives
    // 12 and 15, k = 1 gives 17 and 18, k = 2 gives 13 and 15. The first stays within 12 to 20 and
    // the second is either 15 or 18.
    rows.push_back({std::to_string(student.ban), std::to_string(student.no), student.name,
                    std::to_string(12 + (5 * k) % 9), std::to_string(15 + (3 * k) % 6)});
  }
  return rows;
}

std::string write_seed_csv(const SheetRows& rows) {
  // The three bytes of the UTF-8 byte-order mark; seed_csv_text() counts on them being there.
  std::string csv = "\xEF\xBB\xBF";
  for (const auto& row : rows) {
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (i > 0) csv += ',';
      append_csv_cell(csv, row[i]);
    }
    csv += "\r\n";
  }
  return csv;
}

std::string seed_csv_text(std::string_view csv) {
  // Drops the first three bytes without looking at them, so the input must start with the
  // byte-order mark as write_seed_csv() writes it. The min keeps substr from throwing on an input
  // shorter than three bytes, which gives an empty text.
  const std::string text = text::to_utf8_lossy(csv.substr(std::min<std::size_t>(3, csv.size())));
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Only a carriage return directly before a line feed is dropped: "a\r\nb" becomes "a\nb",
    // while a lone one stays.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}

// The conversations come last and receive the draft links unchanged; the files themselves do not
// use them.
Result<void> seed_materials(storage::RecordStore& store, const TrialSeed& seed,
                            const SeedDraftLinks& links, const std::vector<SeedFile>& workbooks) {
  if (auto added = add_counselling_record(store, seed); !added) return added;
  if (auto added = add_letter(store); !added) return added;
  if (auto added = add_club_plan(store, seed); !added) return added;
  if (auto added = add_roster(store, seed); !added) return added;
  if (auto added = add_score_sheet(store, seed); !added) return added;
  if (auto added = add_picture(store, seed.subject_class_id, "board.png", kBoardName); !added)
    return added;
  if (auto added = add_picture(store, seed.club_class_id, "worksheet.png", kWorksheetName);
      !added)
    return added;
  if (auto added = add_workbooks(store, workbooks); !added) return added;
  return seed_conversations(store, seed, links);
}

}  // namespace mireudam::trial
