#include "trial/seed_files.h"

#include <array>
#include <utility>

#include "domain/material_workers.h"
#include "storage/embedded_tree.h"
#include "storage/material_store.h"
#include "text/utf8.h"
#include "trial/seed_conversations.h"
#include "trial/seed_people.h"
#include "util/base64.h"

namespace mireudam::trial {
namespace {

constexpr std::string_view kCounsellingName = "2학기 상담 기록.txt";
constexpr std::string_view kScoreSheetName = "미적분\u2160 수행평가 점수.csv";
constexpr std::string_view kBoardName = "미적분\u2160 판서 (10월 28일).png";
constexpr std::string_view kWorksheetName = "수학탐구부 활동지.png";

// Homeroom numbers of the subject class's members, before the first seven other students.
constexpr std::array<std::size_t, 8> kSubjectHomeroomNumbers{1, 2, 3, 5, 7, 9, 11, 13};
constexpr std::size_t kSubjectOtherCount = 7;

std::string homeroom_name(std::size_t number) {
  return std::string(kHomeroomNames[number - 1]);
}

bool needs_quotes(std::string_view cell) {
  return cell.find_first_of("\n\",") != std::string_view::npos;
}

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

Result<void> add_text_files(storage::RecordStore& store, const TrialSeed& seed) {
  const std::string counselling = counselling_record_text();
  auto record = add_seed_material(store, storage::FileFolder::of_class(seed.homeroom_class_id),
                                  kCounsellingName, storage::MaterialKind::kTxt, counselling,
                                  counselling);
  if (!record) return fail(std::move(record).error());
  return {};
}

Result<void> add_score_sheet(storage::RecordStore& store, const TrialSeed& seed) {
  const std::string csv =
      write_seed_csv(score_sheet_rows(seed.homeroom_students, seed.other_students));
  auto sheet = add_seed_material(store, storage::FileFolder::of_class(seed.subject_class_id),
                                 kScoreSheetName, storage::MaterialKind::kTxt, csv,
                                 seed_csv_text(csv));
  if (!sheet) return fail(std::move(sheet).error());
  return {};
}

Result<void> add_picture(storage::RecordStore& store, const std::string& class_id,
                         std::string_view picture, std::string_view name) {
  auto bytes = trial_picture(picture);
  if (!bytes) return fail(std::move(bytes).error());
  auto added = add_seed_material(store, storage::FileFolder::of_class(class_id), name,
                                 storage::MaterialKind::kImage, *bytes, "");
  if (!added) return fail(std::move(added).error());
  return {};
}

Result<void> add_workbooks(storage::RecordStore& store, const std::vector<SeedFile>& workbooks);

}  // namespace

Result<storage::Material> add_seed_material(storage::RecordStore& store,
                                            const storage::FileFolder& folder,
                                            std::string_view name, storage::MaterialKind kind,
                                            std::string_view bytes, std::string_view text) {
  const bool picture = kind == storage::MaterialKind::kImage;
  storage::MaterialAddInput input;
  input.folder = folder;
  input.name = std::string(name);
  input.kind = kind;
  input.bytes = util::base64_encode(bytes);
  input.size = bytes.size();
  input.pages = kind == storage::MaterialKind::kPdf ? 1 : 0;
  input.status = picture ? storage::MaterialStatus::kNeedsAi : storage::MaterialStatus::kOk;
  if (picture) input.scan = storage::ScanKind::kImage;
  input.text = std::string(text);
  return domain::import_material(store, input, nullptr, std::nullopt);
}

Result<std::string_view> trial_picture(std::string_view name) {
  const storage::BuiltinEntry* entry = storage::embedded_file("trial/" + std::string(name));
  if (entry == nullptr || !entry->is_file()) {
    return fail("체험 그림이 없습니다: " + std::string(name));
  }
  return entry->contents();
}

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
    if (!role || !wish) break;
    const storage::Student& student = homeroom[i];
    rows.push_back({std::to_string(student.no), student.name, std::string(*role),
                    std::string(*wish)});
  }
  return rows;
}

SheetRows score_sheet_rows(const std::vector<storage::Student>& homeroom,
                           const std::vector<storage::Student>& others) {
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
    rows.push_back({std::to_string(student.ban), std::to_string(student.no), student.name,
                    std::to_string(12 + (5 * k) % 9), std::to_string(15 + (3 * k) % 6)});
  }
  return rows;
}

std::string write_seed_csv(const SheetRows& rows) {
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
  const std::string text = text::to_utf8_lossy(csv.substr(std::min<std::size_t>(3, csv.size())));
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}

namespace {

Result<void> add_workbooks(storage::RecordStore& store, const std::vector<SeedFile>& workbooks) {
  (void)store;
  (void)workbooks;
  return {};
}

}  // namespace

Result<void> seed_materials(storage::RecordStore& store, const TrialSeed& seed,
                            const SeedDraftLinks& links, const std::vector<SeedFile>& workbooks) {
  if (auto added = add_text_files(store, seed); !added) return added;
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
