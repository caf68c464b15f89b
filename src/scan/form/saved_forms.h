// The saved forms: `forms.json` in the data folder, one JSON array of FormTemplate objects in the
// order they were saved, the latest last, written as the file form of storage/records/
// form_template.h (two-space indent, `nameBox` and `numberBox` only when set). A read accepts a
// leading UTF-8 byte-order mark; a file over 16 MiB, or one that is not such an array whole,
// reads as damaged. Saving keeps every form and never replaces a file it could not read: a
// damaged file is first moved to `_quarantine/forms/`, an unreadable one stops the save.
// Thread rule: load_forms on any thread without a lock (the file is replaced atomically);
// save_form takes the store's write lock for its whole read, change and write.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/os_error.h"
#include "storage/record_store.h"
#include "storage/records/form_template.h"
#include "util/result.h"

namespace mireudam::scan {

enum class FormsFile { kMissing, kRead, kDamaged, kUnreadable };

struct SavedForms {
  std::vector<storage::FormTemplate> forms;  // empty unless the file was read
  FormsFile file = FormsFile::kMissing;
  platform::OsError error;  // why it could not be read (kUnreadable)
};

// The file and what became of reading it.
SavedForms read_saved_forms(const std::filesystem::path& data_dir);

// The saved forms in file order; an empty list for a missing, unreadable or damaged file.
std::vector<storage::FormTemplate> load_forms(const std::filesystem::path& data_dir);

// The file text of a list of forms.
std::string forms_file_text(const std::vector<storage::FormTemplate>& forms);

// Replaces every saved form with the form's id or name by the form, appended last. Fails with
// "양식을 저장하지 못했습니다: {}" and the OS error when the file cannot be read, a damaged file
// cannot be moved aside, or the write fails; the file is then as it was.
Result<void> save_form(storage::RecordStore& store, const storage::FormTemplate& form);

}  // namespace mireudam::scan
