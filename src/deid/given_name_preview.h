// The given-name replacements of a request, one line each, for the warning that asks the teacher
// to check that a word was not taken for a name ("보람을 느낌"). Pure; any thread.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "deid/replacement.h"

namespace mireudam::deid {

// "'{original}' → {placeholder} ({count}회)" for every given_name row with a count above 0, in
// row order; empty when there is none.
std::vector<std::string> given_name_hits_preview(std::span<const Replacement> rows);

}  // namespace mireudam::deid
