// The trial's fictional school year, written into a freshly loaded trial store: the settings of
// "체험 선생님" of "가상고등학교" (2026, semester 2) with the carried AI and workbench settings,
// thirty-one students, three classes, 104 notes, 40 drafts and the writing levels, in that
// order, then the NEIS sample workbooks in the base folder, the files shelf and the sample
// conversations. Every record goes through the workers the page's commands use, so ids,
// revisions and times are the store's own.
// One thread: the start-up thread, before anything else uses the store.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "storage/records/student_record.h"
#include "storage/settings.h"
#include "trial/carry.h"
#include "util/result.h"

namespace mireudam::storage {
class RecordStore;
}

namespace mireudam::trial {

struct TrialSeed {
  std::string homeroom_class_id;
  std::string subject_class_id;
  std::string club_class_id;
  std::vector<storage::Student> homeroom_students;  // numbers 1 to 20
  std::vector<storage::Student> other_students;     // the rows of kOtherStudents
};

// The workbench a seeded trial starts with when none is carried: the defaults, guided.
storage::WorkbenchSettings seeded_workbench();

// Seeds the store. Each step starts only after the one before succeeded; the first failing write
// ends the seed with that worker's sentence, unchanged, and nothing is rolled back. A carried
// setting that cannot be saved is dropped silently: the seeded profile is then saved with the
// root's own AI and workbench settings.
Result<TrialSeed> seed_trial_data(storage::RecordStore& store, const Carry& carry,
                                  const std::filesystem::path& base_folder);

}  // namespace mireudam::trial
