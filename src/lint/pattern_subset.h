// The regular-expression subset that both the core's engine and the page's engine read alike.
// Every lint pattern, lint exception and check-rule pattern must stay inside it: no look-around,
// flags or named groups, no `.` (write `[.]` or `[^\n]`), no class shorthands such as \d or \b
// (they mean different things in the two engines), no set operations inside classes, and no
// unbounded repetition of a group that already repeats (the usual cause of slow matching).
// Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

#include "util/result.h"

namespace mireudam::lint {

// Accepts the pattern, or refuses it with one Korean sentence naming the first problem.
Result<void> check_regex_subset(std::string_view pattern);

// `text` with a backslash before each of \ ^ $ . * + ? ( ) [ ] { } |, so that it matches
// literally; every other character ("/" and "-" included) is copied unchanged.
std::string escape_regex(std::string_view text);

}  // namespace mireudam::lint
