// The data folder of the agent's tool tests: a homeroom "2학년 3반" (H1) of five students with
// distinctive names (김도윤 with the former name 김도현; 박서연 and 이서연 sharing a given name;
// 최하람; 정우진), a deleted student (한채윤), a second homeroom (H2: 윤태오, 강민재), a subject
// class (SUB, 수학) mixing H1 and H2, the teacher and the school in the settings, and the materials
// of H1's folder, built with the real writers and added through the real material worker: a text
// with page heads, a scanned class list of three pages whose batch names owners, an XLSX with a
// title row, a CSV, a DOCX, a PDF, a material stored as text only, and one marked not personal that
// names a student. Contexts of the three targets are built with the run's alias tables exactly
// as the agent turn builds them.
// One test thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "chat/chat_jobs.h"
#include "chat/context/internal/agent_context.h"
#include "chat/tools/tool_context.h"
#include "deid/alias_table.h"
#include "storage/material_store.h"
#include "storage/record_store.h"
#include "support/store_fixture.h"

namespace mireudam::chat::tools::test {

inline constexpr const char* kHomeroom = "H1";
inline constexpr const char* kOtherHomeroom = "H2";
inline constexpr const char* kSubject = "SUB";
inline constexpr const char* kRequestId = "01HREQAGENT000000000000001";

// Every name form of the data folder: full names, former names, given names, the teacher, the
// school and its short form.
const std::vector<std::string>& agent_name_forms();
// The name forms found in `bytes` (raw, JSON-escaped, percent-encoded, spaced between syllables).
std::vector<std::string> agent_names_in(std::string_view bytes);

class AgentFixture : public storage::test::StoreFixture {
 protected:
  void SetUp() override;

  // The student conversation of `student_id`, held in the subject class when one is named.
  ToolContext student_context(const char* student_id, const char* subject_class_id = nullptr);
  ToolContext room_context(const char* class_id);
  ToolContext general_context(bool web = false, bool claude_web = false);

  // H1's materials, labelled "자료1" … in the order they were added, with their stored texts.
  std::vector<context::LabelledMaterial> labelled_materials() const;
  // The label of the material with that name.
  std::string label_of(std::string_view name) const;

  // The table behind the context built last.
  deid::AliasTable& aliases() { return *tables_.back(); }

  std::unique_ptr<storage::RecordStore> store_;
  ChatJobRegistry jobs_;

 private:
  ToolContext context_for(ToolTarget target, std::optional<storage::Class> subject,
                          std::unique_ptr<deid::AliasTable> table, bool web, bool claude_web);
  void add_material(storage::MaterialAddInput input, std::optional<bool> personal = {},
                    std::optional<storage::ScanBatch> batch = {});

  std::vector<std::unique_ptr<deid::AliasTable>> tables_;
  std::vector<std::string> material_ids_;
};

// Names of the fixture's materials.
inline constexpr const char* kPagedText = "1학기 활동 기록.txt";
inline constexpr const char* kScanList = "반 명단 스캔";
inline constexpr const char* kSheet = "모둠 점수.xlsx";
inline constexpr const char* kCsv = "봉사 시간.csv";
inline constexpr const char* kDoc = "상담 기록.docx";
inline constexpr const char* kPdf = "학급 규칙.pdf";
inline constexpr const char* kTextOnly = "옮겨 적은 메모";
inline constexpr const char* kOpenNotice = "가정통신문.txt";

}  // namespace mireudam::chat::tools::test
