// Lookups of one live record by exact id inside a collection of the store, for rules that already
// hold the store's lock (either mode) and must not take it again. A soft-deleted record counts
// as not there.
#pragma once

#include <string_view>

#include "storage/record_store.h"

namespace mireudam::domain {

// The live record with exactly this id, or null. Valid while the caller's lock is held and the
// collection is not changed.
template <class Record>
const Record* find_live(const storage::Collection<Record>& collection, std::string_view id) {
  auto found = collection.find(id);
  if (found == collection.end() || !found->second.meta.live()) return nullptr;
  return &found->second;
}

}  // namespace mireudam::domain
