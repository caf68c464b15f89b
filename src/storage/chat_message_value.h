// A chat message composed in memory as a JSON object (the trial's sample conversations) and
// read by the message rules before it is stored: it gets a new id and the current time, then its
// 23 members are read with their types (`id`, `at` and `role` required, the role one of "me",
// "ai", "draft", "note", "job", "wrote"; null reads as absent; unknown keys are skipped) and it is
// written back in the members' writing order, absent members left out. Also takes the
// positional form of 3 to 23 values. Pure apart from the clock and random source it is handed;
// any thread.
#pragma once

#include <nlohmann/json.hpp>

#include "json/json_source.h"
#include "util/clock.h"
#include "util/random_source.h"

namespace mireudam::storage {

// The message as stored, or the reader's error (a type error, an unknown role, a missing member).
json::ReadResult<nlohmann::ordered_json> chat_message_from_value(
    const nlohmann::ordered_json& value, const util::Clock& clock, util::RandomSource& random);

}  // namespace mireudam::storage
