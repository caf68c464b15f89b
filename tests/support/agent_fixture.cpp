/*
 * Fills a record store with two homerooms, a subject class and eight materials, then builds tool
 * contexts over it for a student, a room or a general conversation. SetUp writes the records under
 * one write lock and releases it before it imports the materials one by one; the order of their
 * ids gives the labels. Each context builder makes its own alias table and hands it to
 * context_for, which keeps the table in the fixture and gives the context plain pointers to the
 * fixture's store, jobs and clock. A context must therefore not outlive its fixture.
 */
#include "support/agent_fixture.h"

#include <gtest/gtest.h>

#include <utility>

#include "chat/context/internal/chat_sections.h"
#include "domain/lint_context.h"
#include "domain/mask_context.h"
#include "domain/material_workers.h"
#include "office/docx/docx_build.h"
#include "office/xlsx/xlsx_writers.h"
#include "storage/material_store.h"
#include "storage/material_texts.h"
#include "storage/record_files.h"
#include "support/roster_leak_check.h"
#include "util/base64.h"

namespace mireudam::chat::tools::test {
namespace {

using storage::ClassKind;
using storage::MaterialKind;

// Stores one class record. A subject class gets a subject and loses its `ban`, so the 0 that SetUp
// passes for it is never stored. A failed ASSERT returns from this helper alone, but a fatal
// failure during SetUp makes GoogleTest skip the test body.
void put_class(storage::RecordStoreState& s, const char* id, ClassKind kind, std::string name,
               std::uint32_t ban, std::vector<std::string> members) {
  storage::Class record = storage::test::make_class(id, std::move(members));
  record.kind = kind;
  record.name = std::move(name);
  record.school_year = 2026;
  record.grade = 2;
  record.ban = ban;
  if (kind == ClassKind::kSubject) {
    record.subject = "수학";
    record.ban.reset();
  }
  ASSERT_TRUE(storage::persist_class_record(s, record));
}

// Builds an input for H1's folder. The text is given by hand and not read out of `bytes`, so a
// change to one is not carried over to the other. Without bytes, the size and content fields keep
// their defaults.
storage::MaterialAddInput material_input(std::string name, MaterialKind kind, std::string text,
                                         std::optional<std::string> bytes = {}) {
  storage::MaterialAddInput input;
  input.class_id = kHomeroom;
  input.name = std::move(name);
  input.kind = kind;
  input.text = std::move(text);
  if (bytes) {
    // The size counts the raw bytes, before base64 makes them longer: 3 bytes give size 3 and 4
    // characters.
    input.size = bytes->size();
    input.bytes = util::base64_encode(*bytes);
  }
  return input;
}

}  // namespace

// A student added to SetUp needs the full, former and given names here too, because agent_names_in
// searches for this list. It is built on first use, and the reference stays valid until the
// program ends.
const std::vector<std::string>& agent_name_forms() {
  static const std::vector<std::string> forms = {
      "김도윤", "김도현", "박서연", "이서연", "최하람",       "정우진", "한채윤",
      "윤태오", "강민재", "도윤",   "도현",   "서연",         "하람",   "우진",
      "채윤",   "태오",   "민재",   "문지현", "한빛고등학교", "한빛고"};
  return forms;
}

std::vector<std::string> agent_names_in(std::string_view bytes) {
  return testing::names_in(bytes, agent_name_forms());
}

void AgentFixture::SetUp() {
  store_ = load();
  {
    // Held for this block only: add_material below hands the store to the import and takes a write
    // lock of its own for a batch.
    auto locked = store_->write();
    storage::RecordStoreState& s = locked.state();
    storage::test::put_roster(s, 2, 3,
                              {{"S1", "김도윤", 1, {"김도현"}},
                               {"S2", "박서연", 2},
                               {"S3", "이서연", 3},
                               {"S4", "최하람", 4},
                               {"S5", "정우진", 5},
                               {"S6", "한채윤", 6, {}, true}});
    storage::test::put_roster(s, 2, 4, {{"S7", "윤태오", 1}, {"S8", "강민재", 2}});
    // S6 stays out of the members although the roster above has a record for it.
    put_class(s, kHomeroom, ClassKind::kHomeroom, "2학년 3반", 3, {"S1", "S2", "S3", "S4", "S5"});
    put_class(s, kOtherHomeroom, ClassKind::kHomeroom, "2학년 4반", 4, {"S7", "S8"});
    put_class(s, kSubject, ClassKind::kSubject, "수학 2반", 0, {"S7", "S1", "S2", "S8"});
    s.settings.profile.teacher_name = "문지현";
    s.settings.profile.school_name = "한빛고등학교";
    s.settings.profile.school_year = 2026;
  }
  // The first page head names no owner, the second names 최하람. "서연이" alone fits both 박서연 and 이서연,
  // and page 2 also mentions 정우진, who is not its owner.
  add_material(material_input(kPagedText, MaterialKind::kTxt,
                              "[1쪽]\n김도윤은 과학 탐구 발표에서 실험 설계를 맡았다.\n"
                              "박서연과 이서연은 자료 조사를 함께 했다.\n"
                              "서연이는 발표 자료를 만들었다.\n하람이가 질문했다.\n"
                              "[2쪽 · 최하람]\n토론 대회에서 반론을 정리했다.\n"
                              "정우진이 사회를 보았다."));
  // The page heads in the text, the page count and the batch below describe the same three pages
  // and have to change together. Page 3 has no owner in its head or in the batch, though its line
  // names 이서연.
  storage::MaterialAddInput scan = material_input(
      kScanList, MaterialKind::kImage,
      "[1쪽 · 김도윤]\n1 김도윤 과학부\n[2쪽 · 박서연]\n2 박서연 방송부\n[3쪽]\n3 이서연 미술부");
  scan.pages = 3;
  scan.scan = storage::ScanKind::kScan;
  storage::ScanBatch batch;
  batch.confirmed_at = "2026-03-10T09:00:00.000Z";
  batch.pages = {{1, std::string("S1")}, {2, std::string("S2")}, {3, std::nullopt}};
  add_material(std::move(scan), std::nullopt, std::move(batch));
  // The title takes row 1, so the column names stand in row 2 and the data starts in row 3. The
  // numbers 1 and 4 agree with the roster entries of 김도윤 and 최하람.
  auto sheet = office::build_simple_xlsx({{"2학년 3반 모둠 점수"},
                                          {"번호", "이름", "점수"},
                                          {"1", "김도윤", "90"},
                                          {"4", "최하람", "85"}});
  ASSERT_TRUE(sheet) << sheet.error();
  add_material(material_input(kSheet, MaterialKind::kSheet,
                              "2학년 3반 모둠 점수\n번호\t이름\t점수\n1\t김도윤\t90\n4\t최하람\t85",
                              *sheet));
  const std::string csv = "번호,이름,시간\n2,박서연,12\n5,정우진,8\n";
  add_material(material_input(kCsv, MaterialKind::kSheet,
                              "번호\t이름\t시간\n2\t박서연\t12\n5\t정우진\t8", csv));
  const std::string doc_text = "# 상담 기록\n이서연은 진로를 의학으로 정했다.\n정우진과 함께 왔다.";
  auto doc = office::build_simple_docx(doc_text);
  ASSERT_TRUE(doc) << doc.error();
  add_material(material_input(kDoc, MaterialKind::kDocx,
                              "상담 기록\n이서연은 진로를 의학으로 정했다.\n정우진과 함께 왔다.",
                              *doc));
  // These bytes hold no page, so the rules come from the text argument alone.
  add_material(material_input(kPdf, MaterialKind::kPdf, "학급 규칙\n1. 서로 존중한다.",
                              std::string("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n%%EOF\n")));
  add_material(material_input(kTextOnly, MaterialKind::kTxt, "최하람은 급식 도우미를 했다."));
  // The explicit `false` settles what the other materials leave open with an empty `personal`.
  add_material(material_input(kOpenNotice, MaterialKind::kTxt,
                              "가정통신문\n김도윤 학생의 보호자께: 현장체험학습 안내입니다.",
                              std::string("가정통신문")),
               false);
}

// Imports one material and remembers its id. The batch is written in a second step, onto a copy of
// the imported record. The id is appended last, so a material that fails a check gets no place in
// the list and the ones after it move up a label.
void AgentFixture::add_material(storage::MaterialAddInput input, std::optional<bool> personal,
                                std::optional<storage::ScanBatch> batch) {
  auto added = domain::import_material(*store_, input, nullptr, personal);
  ASSERT_TRUE(added) << added.error();
  if (batch) {
    storage::Material record = *added;
    record.batch = std::move(batch);
    auto locked = store_->write();
    ASSERT_TRUE(storage::persist_material_record(locked.state(), record));
  }
  material_ids_.push_back(added->meta.id);
}

std::vector<context::LabelledMaterial> AgentFixture::labelled_materials() const {
  std::vector<context::LabelledMaterial> out;
  for (const std::string& id : material_ids_) {
    std::optional<storage::Material> material;
    {
      // The pointer leads into the locked state, so the record is copied before the lock goes. The
      // text is then read without holding it.
      auto locked = store_->read();
      if (const storage::Material* live = storage::live_material(locked.state(), id))
        material = *live;
    }
    EXPECT_TRUE(material.has_value()) << id;
    if (!material) continue;
    auto text = storage::read_material_text(*store_, id);
    EXPECT_TRUE(text) << id;
    // The number comes from the size of the output, so a skipped material leaves no gap. With
    // nothing skipped, kCsv, added fourth, is "자료4".
    out.push_back({"자료" + std::to_string(out.size() + 1), *material, text ? *text : ""});
  }
  return out;
}

// The first match wins. An unknown name records a failure and gives an empty label, so the test
// runs on.
std::string AgentFixture::label_of(std::string_view name) const {
  const auto materials = labelled_materials();
  for (const auto& material : materials) {
    if (material.material.name == name) return material.label;
  }
  ADD_FAILURE() << "no material " << name;
  return "";
}

ToolContext AgentFixture::context_for(ToolTarget target, std::optional<storage::Class> subject,
                                      std::unique_ptr<deid::AliasTable> table, bool web,
                                      bool claude_web) {
  // The context gets a bare pointer, so the fixture keeps the table. Each table has its own
  // allocation: tables of earlier contexts stay in place when the vector grows, while aliases()
  // moves on to the newest.
  tables_.push_back(std::move(table));
  ToolContextInput input;
  input.target = std::move(target);
  input.subject_class = std::move(subject);
  input.web = web;
  input.claude_web = claude_web;
  input.store = store_.get();
  input.jobs = &jobs_;
  input.aliases = tables_.back().get();
  input.request_id = kRequestId;
  // `subject` has been moved from by now, so the label is taken from the input's own copy, or from
  // a null pointer when there is no class.
  input.lint_context = domain::lint_context_for_settings(
      store_->settings_snapshot(),
      context::class_subject_label(input.subject_class ? &*input.subject_class : nullptr));
  input.draft_allowed = true;
  input.materials = labelled_materials();
  input.clock = &clock_;
  return make_tool_context(std::move(input));
}

// Both ids must exist in the store, because the lookup results are dereferenced directly.
ToolContext AgentFixture::student_context(const char* student_id, const char* subject_class_id) {
  const storage::Student student = *store_->get_student(student_id);
  deid::StudentMaskTerms terms = domain::build_student_mask_context(*store_, student);
  // Copied first, since the call below moves `terms` away.
  std::vector<std::string> order = terms.classmate_ids;
  auto table = std::make_unique<deid::AliasTable>(
      deid::work_mode_alias_table(std::move(terms), std::move(order)));
  std::optional<storage::Class> subject;
  if (subject_class_id != nullptr) subject = *store_->get_class(subject_class_id);
  return context_for(StudentToolTarget{student, subject}, subject, std::move(table), false, false);
}

// The roster follows the order of the alias table, not that of `member_ids`; entries of the table
// that are not members of the class are passed over.
ToolContext AgentFixture::room_context(const char* class_id) {
  const storage::Class the_class = *store_->get_class(class_id);
  auto table = std::make_unique<deid::AliasTable>(
      deid::build_alias_table(domain::class_masking_table(*store_, the_class)));
  std::vector<storage::Student> roster;
  for (const deid::AliasRosterEntry& entry : table->alias_roster()) {
    if (std::find(the_class.member_ids.begin(), the_class.member_ids.end(), entry.id) ==
        the_class.member_ids.end()) {
      continue;
    }
    roster.push_back(*store_->get_student(entry.id));
  }
  // A homeroom leaves this empty, so the lint context is built without a subject class.
  std::optional<storage::Class> subject;
  if (the_class.kind == ClassKind::kSubject) subject = the_class;
  return context_for(RoomToolTarget{the_class, std::move(roster)}, subject, std::move(table), false,
                     false);
}

// The one builder that can switch the web flags on; the student and room contexts pass false for
// both.
ToolContext AgentFixture::general_context(bool web, bool claude_web) {
  auto table = std::make_unique<deid::AliasTable>(
      deid::build_alias_table(domain::students_masking_table(*store_)));
  return context_for(GeneralToolTarget{}, std::nullopt, std::move(table), web, claude_web);
}

}  // namespace mireudam::chat::tools::test
