// A check that no name of a small roster reaches an AI service: the roster (students with Korean
// names, a teacher, a school), a text that mentions every one of them, that text masked the way
// an AI request is, and a scan of captured bytes for every name form: in the raw bytes, in every
// JSON string decoded from them (so "\uAE40…" escapes count) and in the percent-decoded bytes.
// A name written with white space between its syllables ("이 도윤") counts as that name.
// Thread rule: the fixture is immutable; the scan is a pure function.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "deid/mask_terms.h"

namespace mireudam::testing {

struct RosterFixture {
  deid::StudentMaskTerms terms;
  std::vector<std::string> name_forms;  // full names, given names, the teacher, the school
  std::string text;                     // mentions every name form
  std::string system_text;              // a second text that names the student and the school

  // `text` as the request form masks it; the test fails when masking refuses.
  std::string masked(std::string_view text) const;
};

const RosterFixture& roster_fixture();

// The name forms of the roster found in `bytes`, each once, in the fixture's order.
std::vector<std::string> roster_names_in(std::string_view bytes);
// The same scan for another list of name forms.
std::vector<std::string> names_in(std::string_view bytes, const std::vector<std::string>& forms);

}  // namespace mireudam::testing
