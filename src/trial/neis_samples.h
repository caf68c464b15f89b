// The five NEIS-style sample workbooks of a seeded trial: subject details of "미적분Ⅰ", autonomy,
// career and behaviour of "2학년 2반", and club activities of "수학탐구부". Each has the sheet
// name and header row of the NEIS download and one row per seeded student with the record column
// left empty, so the NEIS fill has something to fill in the demonstration. They are written into
// the trial base folder's "나이스 양식 견본" beside the empty "내보낸 파일", and added to the shelf.
// One thread: the start-up thread, while the seed runs.
#pragma once

#include <filesystem>
#include <vector>

#include "base/atomic_writer.h"
#include "trial/seed.h"
#include "trial/seed_files.h"
#include "util/result.h"

namespace mireudam::trial {

// The five workbooks, in order; writes nothing. Fails with the workbook writer's sentence.
Result<std::vector<SeedFile>> build_neis_samples(const TrialSeed& seed);

// Makes "나이스 양식 견본" and "내보낸 파일" in `base` (missing parents too; an existing folder is
// left as it is) and writes each workbook into the first under its name, replacing a file of that
// name and touching no other. Fails with "체험 폴더를 만들 수 없습니다: {os error}" or "나이스 양식
// 견본을 쓰지 못했습니다: {os error}"; the workbooks written before stay.
Result<void> write_sample_folders(const base::AtomicWriter& writer,
                                  const std::filesystem::path& base,
                                  const std::vector<SeedFile>& workbooks);

}  // namespace mireudam::trial
