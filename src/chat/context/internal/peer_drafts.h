// The drafts a chat reads: the key under which a chat keeps a section's draft and its current
// text, and the texts of the other students that a new draft is compared with for shared
// sentences (classmates in the homeroom view; in a subject chat, every live class of the same
// subject, whatever its year or grade). A chat class is a pointer that may be null. Never fails:
// unknown ids and sections give empty results. Thread rule: any thread; each store read takes
// the store's read lock for itself, none is held between two reads.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "storage/record_store.h"

namespace mireudam::chat::context {

// With a subject chat class {student, key, the class's id}; without, the key the student's
// draft of that section takes by the year's sections and the student's classes.
storage::DraftKey draft_lookup_key(const storage::Class* chat_class,
                                   const storage::RecordStore& store, std::string_view student_id,
                                   std::string_view section_key);

// The current text of the draft at draft_lookup_key, or the empty text without a draft.
std::string latest_draft_text(const storage::Class* chat_class, const storage::RecordStore& store,
                              std::string_view student_id, std::string_view section_key);

// The classmates' drafts of the key's section, classmate by classmate (the student's own never):
// only drafts of the key's class when it has one, any class when it has none; each current text
// trimmed, blank ones left out.
std::vector<std::string> classmate_draft_texts(const storage::RecordStoreRead& records,
                                               std::string_view student_id,
                                               const storage::DraftKey& key);

// Without a chat class, classmate_draft_texts. With one: the "subject_detail" drafts of the
// members (other than the student, by grade, ban and number) of the chat class and then of every
// other live subject class whose subject label, spaces removed, is the same, in class list
// order; a draft counts for a class only when it was saved under that class's id. Trimmed, blank
// ones left out; a text may come twice.
std::vector<std::string> peer_draft_texts(const storage::Class* chat_class,
                                          const storage::RecordStore& store,
                                          std::string_view student_id,
                                          const storage::DraftKey& key);

}  // namespace mireudam::chat::context
