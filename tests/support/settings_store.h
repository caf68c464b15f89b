// A read-only record interface that holds only a settings record, which the test may change at
// any time; every other operation answers as an empty store does. For code that reads only the
// settings through the record interface (the HTTP providers' base-URL setting).
// Thread rule: thread-safe.
#pragma once

#include <mutex>

#include "storage/record_store_read.h"

namespace mireudam::testing {

class SettingsStore final : public storage::RecordStoreRead {
 public:
  void set_settings(storage::Settings settings);
  void set_openai_compat_base_url(std::string url);

  storage::Settings settings_snapshot() const override;

  std::optional<storage::Student> get_student(std::string_view) const override { return {}; }
  std::vector<storage::Student> classmates_of_student(std::string_view) const override {
    return {};
  }
  std::vector<storage::StudentNameEntry> student_name_list() const override { return {}; }
  std::optional<storage::Class> get_class(std::string_view) const override { return {}; }
  std::vector<storage::Note> notes_by_ids(std::span<const std::string>) const override {
    return {};
  }
  std::optional<storage::Template> template_by_id(std::string_view) const override { return {}; }
  std::vector<storage::Template> templates_for_year() const override { return {}; }
  std::optional<storage::SectionDef> section_def_by_key(std::string_view) const override {
    return {};
  }
  std::vector<storage::SectionDef> section_defs_for_year() const override { return {}; }
  std::shared_ptr<const lint::CompiledLintRuleSet> lint_rules_for_year() const override {
    return nullptr;
  }
  std::vector<storage::Note> notes_of_student(std::string_view) const override { return {}; }
  std::vector<storage::Draft> drafts_of_section(std::string_view) const override { return {}; }
  std::vector<storage::Class> classes_of_student(std::string_view) const override { return {}; }
  std::shared_ptr<const storage::CheckRules> check_rules_for_year() const override {
    return nullptr;
  }
  Result<storage::Taxonomy> taxonomy_for_year() const override { return fail("none"); }

 private:
  mutable std::mutex mu_;
  storage::Settings settings_;  // guarded by mu_
};

}  // namespace mireudam::testing
