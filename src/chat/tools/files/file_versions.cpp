/*
 * Writes an edit's results to the store and brings the turn's cached copy in line with them. Each
 * function that writes calls the store first and touches the cache only after success, so the two
 * do not drift apart on a failure. holds_student_name only reads, and tells whether a text
 * contains a name from the run's alias table.
 */
#include "chat/tools/files/file_versions.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "domain/material_workers.h"
#include "storage/records/student_record.h"

namespace mireudam::chat::tools {
namespace {

// An empty name would be found in every text, so it is ruled out first.
bool holds(std::string_view text, std::string_view name) {
  return !name.empty() && text.find(name) != std::string_view::npos;
}

}  // namespace

Result<std::uint32_t> save_edit_as_version(ToolContext& context, std::size_t index,
                                           std::string_view bytes, std::string_view text,
                                           std::string_view label) {
  ToolMaterial& cached = context.materials.at(index);
  auto saved = domain::add_file_version(*context.store, cached.labelled.material.meta.id, bytes,
                                        text, label);
  if (!saved) return fail(saved.error());
  const std::uint32_t version = saved->versions.empty() ? 0 : saved->versions.back().n;
  // saved is moved from here, so the version number has to be read before this line.
  cached.labelled.material = std::move(*saved);
  cached.labelled.text = std::string(text);
  cached.tool_text.reset();
  const std::string& id = cached.labelled.material.meta.id;
  // Several edits of one material in a turn list it once.
  if (std::find(context.files.begin(), context.files.end(), id) == context.files.end()) {
    context.files.push_back(id);
  }
  context.steps.push_back("파일 고침: " + cached.labelled.material.name + " · " +
                          std::string(label));
  return version;
}

bool holds_student_name(const ToolContext& context, std::string_view text) {
  if (context.aliases == nullptr || context.store == nullptr || text.empty()) return false;
  // The alias table supplies the ids and the store the names, so former names are checked as well.
  // A student the store does not have is passed over.
  for (const deid::AliasRosterEntry& entry : context.aliases->alias_roster()) {
    const std::optional<storage::Student> student = context.store->get_student(entry.id);
    if (!student) continue;
    if (holds(text, student->name)) return true;
    for (const std::string& former : student->former_names) {
      if (holds(text, former)) return true;
    }
  }
  return false;
}

Result<void> make_personal_again(ToolContext& context, std::size_t index,
                                 const storage::Material& material) {
  // Anything but an explicit false returns before the store is touched.
  if (material.personal != false) return {};
  auto marked = domain::file_set_personal_worker(*context.store, material.meta.id, true);
  if (!marked) return fail(marked.error());
  ToolMaterial& cached = context.materials.at(index);
  cached.labelled.material = std::move(*marked);
  cached.tool_text.reset();
  return {};
}

}  // namespace mireudam::chat::tools
