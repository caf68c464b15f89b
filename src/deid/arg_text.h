// The text of a JSON value as the restore and the agent tools read it: absent or null gives the
// empty text, true and false their words, a number its decimal text, a string itself, an array
// or an object the empty text. Pure; any thread.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>

namespace mireudam::deid {

// `value` may be null for an absent value. Never fails.
std::string arg_as_text(const nlohmann::json* value);

}  // namespace mireudam::deid
