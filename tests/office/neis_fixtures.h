// The five NEIS form layouts the trial's sample workbooks follow, built with the styled writer
// for a few students, for the NEIS tests; and the check that a filled copy keeps every other
// entry of its source as stored.
#pragma once

#include <string>

namespace mireudam::testing {

// Workbook `number` (1 subject, 2 autonomy, 3 career, 4 behaviour, 5 club) with `students` rows.
std::string neis_workbook(int number, int students = 3);

// Test failures unless `filled` has the entries of `source` in the same order, each stored alike
// (data as stored, checksum, sizes, method, date and time) but the entry `sheet`, which is
// deflated and keeps the source's date (1980-01-01 when that was no valid date).
void expect_raw_copies(const std::string& source, const std::string& filled,
                       const std::string& sheet);

}  // namespace mireudam::testing
