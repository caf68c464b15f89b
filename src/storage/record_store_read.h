// RecordStoreRead: the read-only record interface, for the parts of the program that read records
// and catalogs but must not change them (chat turns, de-identification, scan sessions, the
// material operations, memory compaction). Sixteen operations, in their fixed order; each takes
// the store's read lock for its own duration and hands back copies, or the shared read-only rule
// sets, never references into the store. Only the card list can fail (no card list loaded for
// any year); otherwise an unknown id gives nothing or an empty list, an empty catalog its
// fallback. Catalog lookups use the catalog year, the settings'
// school year at the moment of the call.
// Thread rule: thread-safe; any number of callers at once.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "storage/settings.h"
#include "storage/catalog_years.h"
#include "storage/records/class_record.h"
#include "storage/records/draft_record.h"
#include "storage/records/note_record.h"
#include "storage/records/student_record.h"
#include "util/result.h"

namespace mireudam::storage {

struct StudentNameEntry {
  std::string id;
  std::string name;
  std::vector<std::string> former_names;

  bool operator==(const StudentNameEntry&) const = default;
};

class RecordStoreRead {
 public:
  virtual ~RecordStoreRead() = default;

  // 1. The live student, or nothing.
  virtual std::optional<Student> get_student(std::string_view id) const = 0;
  // 2. The live student and every live student sharing a live class with it, each once, by
  // grade, ban, number, then id. Empty for an unknown or deleted student.
  virtual std::vector<Student> classmates_of_student(std::string_view id) const = 0;
  // 3. Id, name and former names of every student, deleted ones included, in id order.
  virtual std::vector<StudentNameEntry> student_name_list() const = 0;
  // 4. The live class, or nothing.
  virtual std::optional<Class> get_class(std::string_view id) const = 0;
  // 5. The live notes named, in the order given (twice when named twice); others skipped.
  virtual std::vector<Note> notes_by_ids(std::span<const std::string> ids) const = 0;
  // 6. The whole settings record.
  virtual storage::Settings settings_snapshot() const = 0;
  // 7. The first template of the catalog year with that id, or nothing.
  virtual std::optional<Template> template_by_id(std::string_view id) const = 0;
  // 8. The templates of the catalog year (ordered by id), or an empty list.
  virtual std::vector<Template> templates_for_year() const = 0;
  // 9. The first section of the catalog year with that key, or nothing.
  virtual std::optional<SectionDef> section_def_by_key(std::string_view key) const = 0;
  // 10. The sections of the catalog year in catalog order, or an empty list.
  virtual std::vector<SectionDef> section_defs_for_year() const = 0;
  // 11. The shared forbidden-expression rules of the catalog year; without any, a new empty set
  // (format 1, the catalog year).
  virtual std::shared_ptr<const lint::CompiledLintRuleSet> lint_rules_for_year() const = 0;
  // 12. The live notes of the student, in id order.
  virtual std::vector<Note> notes_of_student(std::string_view student_id) const = 0;
  // 13. The live drafts whose section key is exactly `section_key`, of every student, in id
  // order.
  virtual std::vector<Draft> drafts_of_section(std::string_view section_key) const = 0;
  // 14. The live classes listing the student, in id order.
  virtual std::vector<Class> classes_of_student(std::string_view student_id) const = 0;
  // 15. The shared check rules of the catalog year; without any, the built-in ones.
  virtual std::shared_ptr<const CheckRules> check_rules_for_year() const = 0;
  // 16. A copy of the card list of the catalog year; fails with "인터뷰 카드 목록(taxonomy) 파일이
  // 없습니다." when none is loaded.
  virtual Result<Taxonomy> taxonomy_for_year() const = 0;
};

}  // namespace mireudam::storage
