// Which class a material belongs to, and that class's roster in the order scans and picture
// masking work with. A class folder's material names its class; a conversation's folder lends
// the material the conversation's class, or the class of its student (a homeroom class first).
// Reads the store record by record, each read taking and releasing the read lock; changes
// nothing and never fails. Thread rule: any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "storage/record_store.h"

namespace mireudam::domain {

struct ScanRosterRow {
  std::string id;
  std::string name;
  std::uint32_t grade = 0;
  std::uint32_t ban = 0;
  std::uint32_t no = 0;

  bool operator==(const ScanRosterRow&) const = default;
};

struct ClassRoster {
  std::string class_name;  // empty when the material has no class
  std::vector<ScanRosterRow> rows;
};

// A copy of the live class the material belongs to: its own `classId`, else for a conversation's
// folder the conversation's class, else the first class (class-list order) listing the
// conversation's student, a homeroom class before any other. None otherwise.
std::optional<storage::Class> material_class(const storage::RecordStore& store,
                                             const storage::Material& material);

// The live members of that class, each once, by grade, ban and number, then id.
ClassRoster class_roster_rows(const storage::RecordStore& store, const storage::Material& material);

}  // namespace mireudam::domain
