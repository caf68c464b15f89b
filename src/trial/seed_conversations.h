// The four sample conversations of a seeded trial and the notice PDF filed in the third: one
// about the first homeroom student (a career draft), one for the homeroom's room (behaviour
// drafts for three students), one general conversation about the notice (pinned, with web
// sources), and one about the ninth homeroom student (questions with choices). Every message is
// fixed text composed as JSON and read by the message reader; nothing calls an AI. They are
// written through the store's own chat operations, so they are ordinary conversations.
// One thread: the start-up thread, while the seed runs.
#pragma once

#include <string>

#include "trial/seed.h"
#include "trial/seed_records.h"
#include "util/result.h"

namespace mireudam::storage {
class RecordStore;
}

namespace mireudam::trial {

// A new conversation id from the store's clock and random source.
std::string new_chat_id(const storage::RecordStore& store);

// Writes the four conversations in order (a student's conversation whose student was not handed
// in is left out). The first failing save, update or add ends the step with its sentence; a
// message the reader refuses ends it with "체험 대화를 만들지 못했습니다: {}" and the reason.
Result<void> seed_conversations(storage::RecordStore& store, const TrialSeed& seed,
                                const SeedDraftLinks& links);

}  // namespace mireudam::trial
