/*
 * Reads the list of saved forms from one JSON file and rewrites the whole file to add or replace a
 * form. read_saved_forms sorts each outcome into a FormsFile state, and save_form acts on it: an
 * unreadable file stops the save, a damaged one is moved aside first, and a missing one counts as
 * an empty list. The read, the change and the write share one hold of the store's write lock.
 */
#include "scan/form/saved_forms.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>
#include <utility>

#include "base/log.h"
#include "json/json_read.h"
#include "json/json_write.h"
#include "platform/file_access.h"
#include "storage/quarantine.h"

namespace mireudam::scan {
namespace {

constexpr std::string_view kTarget = "mireudam::scan_forms";
constexpr std::uint64_t kMaxFormsFile = 16 * 1024 * 1024;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::filesystem::path forms_path(const std::filesystem::path& data_dir) {
  return data_dir / "forms.json";
}

std::string not_saved(const platform::OsError& error) {
  return fmt::format("양식을 저장하지 못했습니다: {}", error.describe());
}

}  // namespace

SavedForms read_saved_forms(const std::filesystem::path& data_dir) {
  const std::filesystem::path path = forms_path(data_dir);
  SavedForms out;
  if (!platform::path_exists(path)) return out;
  // Keeps an oversized file from being loaded into memory. A failed size query is not an error
  // here; the read below decides.
  if (auto size = platform::file_size(path); size && *size > kMaxFormsFile) {
    out.file = FormsFile::kDamaged;
    return out;
  }
  auto text = platform::read_file(path);
  if (!text) {
    out.file = FormsFile::kUnreadable;
    out.error = std::move(text).error();
    return out;
  }
  // Checked again on the bytes read, since the size query may have failed or the file may have
  // grown since.
  if (text->size() > kMaxFormsFile) {
    out.file = FormsFile::kDamaged;
    return out;
  }
  // A view into text, so the byte-order mark is dropped without copying.
  std::string_view body = *text;
  if (body.starts_with(kByteOrderMark)) body.remove_prefix(kByteOrderMark.size());
  auto forms = json::read_text<std::vector<storage::FormTemplate>>(body);
  if (!forms) {
    out.file = FormsFile::kDamaged;
    return out;
  }
  out.forms = std::move(*forms);
  out.file = FormsFile::kRead;
  return out;
}

// Drops the reason for an empty list, so code that writes the file back needs read_saved_forms
// instead.
std::vector<storage::FormTemplate> load_forms(const std::filesystem::path& data_dir) {
  return read_saved_forms(data_dir).forms;
}

std::string forms_file_text(const std::vector<storage::FormTemplate>& forms) {
  // Starting from an explicit array makes an empty list come out as an array, not as null.
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const storage::FormTemplate& form : forms) list.push_back(storage::form_template_json(form));
  return json::to_file_text(list);
}

Result<void> save_form(storage::RecordStore& store, const storage::FormTemplate& form) {
  // Held to the end: two saves at once must both end up in the file.
  [[maybe_unused]] auto locked = store.write();
  const std::filesystem::path& data_dir = store.context().data_dir();
  const base::AtomicWriter& writer = store.context().writer;
  SavedForms saved = read_saved_forms(data_dir);
  if (saved.file == FormsFile::kUnreadable) return fail(not_saved(saved.error));
  if (saved.file == FormsFile::kDamaged) {
    // Writing over it would lose whatever forms the teacher could still recover from it.
    auto moved = storage::quarantine_file(forms_path(data_dir), data_dir / "_quarantine", "forms",
                                          writer.file_system());
    if (!moved) return fail(not_saved(moved.error()));
    log::warn(kTarget, "forms.json을 읽을 수 없어 격리했습니다", {{"path", moved->string()}});
  }
  // Id and name are tested separately, so one save can remove two entries: one with the same id
  // and another with the same name. Appending then makes the form the latest, which wins ties in
  // match_saved_form. After a quarantine the list is empty and the new file holds just this form.
  std::erase_if(saved.forms, [&](const storage::FormTemplate& kept) {
    return kept.id == form.id || kept.name == form.name;
  });
  saved.forms.push_back(form);
  if (auto written = writer.write(forms_path(data_dir), forms_file_text(saved.forms)); !written) {
    return fail(not_saved(written.error()));
  }
  return {};
}

}  // namespace mireudam::scan
