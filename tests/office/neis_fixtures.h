// The five NEIS form layouts the trial's sample workbooks follow, built with the styled writer
// for a few students, for the NEIS tests.
#pragma once

#include <string>

namespace mireudam::testing {

// Workbook `number` (1 subject, 2 autonomy, 3 career, 4 behaviour, 5 club) with `students` rows.
std::string neis_workbook(int number, int students = 3);

}  // namespace mireudam::testing
