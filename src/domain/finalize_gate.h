// The finalize gate: the only way a stored draft becomes `final`. Under the store's write lock,
// held from the section lookup through the save, the draft must pass, in this order: a known
// section of the catalog year, a class for a per-class section, a stored live draft, a non-blank
// text, the section's NEIS byte limit, the shared limit of a common subject's semesters, no
// sentence copied from a classmate's text, and no forbidden expression of error severity. The
// first failure answers its sentence and nothing is saved. Thread-safe: locks the store itself.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "storage/record_store.h"
#include "util/result.h"

namespace mireudam::domain {

// The stored draft of `key` saved with status final (rev raised, no new version), or the
// sentence of the first failing check, or the store's sentence when the write fails.
Result<storage::Draft> draft_finalize_worker(storage::RecordStore& store,
                                             const storage::DraftKey& key);

// 900, 1,500, 12,345: a comma before every group of three digits from the right.
std::string format_thousands(std::uint64_t number);

// The sentence trimmed of Unicode white space; past 40 characters, its first 40 and "…".
std::string clip_sentence(std::string_view sentence);

}  // namespace mireudam::domain
