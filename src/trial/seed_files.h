// The files shelf of a seeded trial: the counselling record, the score sheet as CSV, the two
// pictures built into the program and, at their places in the table, the office files and the
// NEIS sample workbooks; the sample conversations come last. Every file is made in memory and
// added through the store's own material add, so the shelf holds ordinary materials with their
// versions, texts, kinds and statuses. One thread: the start-up thread, while the seed runs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "storage/records/material_record.h"
#include "storage/records/student_record.h"
#include "trial/seed.h"
#include "trial/seed_records.h"
#include "util/result.h"

namespace mireudam::storage {
class RecordStore;
}

namespace mireudam::trial {

// A file made by the seed: its name and its bytes.
struct SeedFile {
  std::string name;
  std::string bytes;
};

using SheetRows = std::vector<std::vector<std::string>>;

// Adds one file without an upload and without a personal flag: `classId` empty, the bytes in
// base64, `pages` 1 for a PDF, `status` `needs-ai` and `scan` `image` for a picture (else `ok`
// and no scan kind). Returns the added material, or the store's sentence.
Result<storage::Material> add_seed_material(storage::RecordStore& store,
                                            const storage::FileFolder& folder,
                                            std::string_view name, storage::MaterialKind kind,
                                            std::string_view bytes, std::string_view text);

// The bytes of the built-in picture "trial/{name}" (a file entry only; nothing is read from
// disk), or "체험 그림이 없습니다: {name}".
Result<std::string_view> trial_picture(std::string_view name);

// The counselling record, 664 bytes of UTF-8 ending in a line feed.
std::string counselling_record_text();

// "번호", "이름", "1인 1역", "희망 진로", then one row per homeroom student (at most twenty).
SheetRows roster_sheet_rows(const std::vector<storage::Student>& homeroom);

// The header and the members of "미적분Ⅰ" in member order (homeroom 1, 2, 3, 5, 7, 9, 11, 13,
// then the first seven others; those not handed in are left out), row k scored
// 12 + (5k mod 9) and 15 + (3k mod 6).
SheetRows score_sheet_rows(const std::vector<storage::Student>& homeroom,
                           const std::vector<storage::Student>& others);

// The byte-order mark, then the cells joined by "," and each row ended by CR LF; a cell holding a
// line feed, a double quote or a comma is quoted with its quotes doubled.
std::string write_seed_csv(const SheetRows& rows);
// The text stored beside the CSV: no byte-order mark, invalid UTF-8 replaced, CR LF as LF.
std::string seed_csv_text(std::string_view csv);

// Adds the seed files in table order, then writes the sample conversations. Ends at the first
// failure with its sentence; what was added before stays.
Result<void> seed_materials(storage::RecordStore& store, const TrialSeed& seed,
                            const SeedDraftLinks& links, const std::vector<SeedFile>& workbooks);

}  // namespace mireudam::trial
