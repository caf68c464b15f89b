/*
 * Finds the one class behind a material and turns its member ids into sorted roster rows. The
 * search goes from the material's own class id to its conversation and then to that conversation's
 * student, and `class_roster_rows` builds on the result. The look-ups are separate reads, so the
 * store may change between them.
 */
#include "domain/material_class.h"

#include <algorithm>
#include <tuple>

#include "domain/class_workers.h"
#include "storage/records/material_record.h"
#include "storage/record_files.h"

namespace mireudam::domain {

namespace {

// A homeroom class ends the walk at once, while the first other match is only remembered, because
// a homeroom may still follow. With a club class and then a homeroom both listing the student, the
// club is kept in `first` and the homeroom is returned.
std::optional<storage::Class> class_of_student(const storage::RecordStore& store,
                                               const std::string& student_id) {
  std::optional<storage::Class> first;
  for (storage::Class& candidate : class_list_worker(store)) {
    const auto& members = candidate.member_ids;
    if (std::find(members.begin(), members.end(), student_id) == members.end()) continue;
    if (candidate.kind == storage::ClassKind::kHomeroom) return std::move(candidate);
    if (!first) first = std::move(candidate);
  }
  return first;
}

}  // namespace

std::optional<storage::Class> material_class(const storage::RecordStore& store,
                                             const storage::Material& material) {
  const storage::Material& body = material;
  if (!body.class_id.empty()) {
    // An id that finds no class does not end the search; the folder is tried next.
    if (auto found = storage::get_class(store, body.class_id)) return found;
  }
  if (!body.folder || body.folder->kind != storage::FileFolderKind::kChat) return std::nullopt;
  const auto chat = storage::get_chat(store, body.folder->id);
  if (!chat) return std::nullopt;
  if (chat->class_id) {
    if (auto found = storage::get_class(store, *chat->class_id)) return found;
  }
  if (!chat->student_id) return std::nullopt;
  return class_of_student(store, *chat->student_id);
}

ClassRoster class_roster_rows(const storage::RecordStore& store, const storage::Material& material) {
  ClassRoster roster;
  const auto the_class = material_class(store, material);
  if (!the_class) return roster;
  roster.class_name = the_class->name;
  for (const std::string& id : the_class->member_ids) {
    const auto student = storage::get_student(store, id);
    if (!student) continue;
    roster.rows.push_back({student->meta.id, student->name, student->grade, student->ban,
                           student->no});
  }
  std::stable_sort(roster.rows.begin(), roster.rows.end(),
                   [](const ScanRosterRow& a, const ScanRosterRow& b) {
                     return std::tie(a.grade, a.ban, a.no, a.id) <
                            std::tie(b.grade, b.ban, b.no, b.id);
                   });
  // `unique` drops only neighbours, so it relies on the sort before it: rows s1, s2, s2 become s1,
  // s2.
  roster.rows.erase(std::unique(roster.rows.begin(), roster.rows.end(),
                                [](const ScanRosterRow& a, const ScanRosterRow& b) {
                                  return a.id == b.id;
                                }),
                    roster.rows.end());
  return roster;
}

}  // namespace mireudam::domain
