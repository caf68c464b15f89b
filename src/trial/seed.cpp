/*
 * Fills a trial store with sample data by calling the other seed modules in dependency order.
 * Students are saved before classes because a class lists its members by record id, and notes,
 * drafts and levels follow once both exist. One TrialSeed gathers the saved students and class
 * ids, and later steps read it instead of asking the store again. Each step returns a Result, and
 * its first error is moved straight out to the caller.
 */
#include "trial/seed.h"

#include <utility>

#include "domain/class_workers.h"
#include "domain/settings_workers.h"
#include "domain/student_workers.h"
#include "storage/record_store.h"
#include "trial/neis_samples.h"
#include "trial/seed_files.h"
#include "trial/seed_people.h"
#include "trial/seed_records.h"

namespace mireudam::trial {
namespace {

// Step 1: the seeded profile with the carry; the root's own AI and workbench settings when
// that cannot be saved.
Result<void> seed_settings(storage::RecordStore& store, const Carry& carry) {
  storage::Settings seeded = store.settings_snapshot();
  seeded.profile.teacher_name = std::string(kTrialTeacherName);
  seeded.profile.school_name = std::string(kTrialSchoolName);
  seeded.profile.school_year = kTrialSchoolYear;
  seeded.profile.semester = kTrialSemester;
  // Copied before the merge, because the next line moves seeded away; this copy is what can still
  // be saved if the carried values are refused.
  storage::Settings fallback = seeded;
  storage::Settings carried = merge_carry(std::move(seeded), carry, ScrubTerms::kTakeCarried);
  if (!carry.workbench) carried.workbench = seeded_workbench();
  // The error of this first attempt is not returned; only a failure of the fallback save reaches
  // the caller.
  if (domain::save_settings(store, std::move(carried))) return {};
  auto saved = domain::save_settings(store, std::move(fallback));
  if (!saved) return fail(std::move(saved).error());
  return {};
}

Result<storage::Student> seed_student(storage::RecordStore& store, std::string_view name,
                                      std::uint32_t grade, std::uint32_t ban, std::uint32_t no) {
  domain::StudentInput input;
  input.name = std::string(name);
  input.school_year = kTrialSchoolYear;
  input.grade = grade;
  input.ban = ban;
  input.no = no;
  return domain::student_save_worker(store, std::move(input));
}

Result<std::string> seed_class(storage::RecordStore& store, const SeedClass& table,
                               const TrialSeed& seed) {
  domain::ClassInput input;
  input.name = std::string(table.name);
  input.kind = table.kind;
  input.school_year = kTrialSchoolYear;
  input.grade = table.grade;
  input.ban = table.ban;
  if (table.subject) input.subject = std::string(*table.subject);
  for (const SeedMember& member : table.members) {
    // Member numbers count from 1: homeroom 5 is homeroom_students[4] and other row 8 is
    // other_students[7]. There is no bounds check, so each number in the table must lie between 1
    // and the length of its list.
    const storage::Student& student = member.homeroom ? seed.homeroom_students[member.number - 1]
                                                      : seed.other_students[member.number - 1];
    input.member_ids.push_back(student.meta.id);
  }
  for (std::string_view name : table.activity_names) input.activity_names.emplace_back(name);
  auto saved = domain::class_save_worker(store, std::move(input));
  if (!saved) return fail(std::move(saved).error());
  return saved->meta.id;
}

}  // namespace

storage::WorkbenchSettings seeded_workbench() {
  storage::WorkbenchSettings workbench;
  workbench.guided = true;
  return workbench;
}

Result<TrialSeed> seed_trial_data(storage::RecordStore& store, const Carry& carry,
                                  const std::filesystem::path& base_folder) {
  if (auto settings = seed_settings(store, carry); !settings)
    return fail(std::move(settings).error());

  TrialSeed seed;
  // n is both the place in the name list and the student's number in class 2-2. Saving in this
  // order is what lets later code find number n at index n - 1.
  for (std::size_t n = 1; n <= kHomeroomNames.size(); ++n) {
    auto student = seed_student(store, kHomeroomNames[n - 1], 2, 2, static_cast<std::uint32_t>(n));
    if (!student) return fail(std::move(student).error());
    seed.homeroom_students.push_back(*std::move(student));
  }
  for (const OtherStudent& row : kOtherStudents) {
    auto student = seed_student(store, row.name, row.grade, row.ban, row.no);
    if (!student) return fail(std::move(student).error());
    seed.other_students.push_back(*std::move(student));
  }

  const auto& classes = seed_classes();
  // Parallel to seed_classes(): homeroom, subject class, club. A reordered table would put ids in
  // the wrong fields, and a fourth class would run past the end of this array.
  std::string* ids[] = {&seed.homeroom_class_id, &seed.subject_class_id, &seed.club_class_id};
  for (std::size_t i = 0; i < classes.size(); ++i) {
    auto id = seed_class(store, classes[i], seed);
    if (!id) return fail(std::move(id).error());
    *ids[i] = *std::move(id);
  }

  if (auto notes = seed_notes(store, seed); !notes) return fail(std::move(notes).error());
  auto links = seed_drafts(store, seed);
  if (!links) return fail(std::move(links).error());

  // One worker call per level: {1, 4} becomes the ids of homeroom_students[0] and [3], set within
  // the homeroom class saved above.
  for (const SeedLevel& level : seed_levels()) {
    std::vector<std::string> members;
    for (std::size_t number : level.homeroom_numbers) {
      members.push_back(seed.homeroom_students[number - 1].meta.id);
    }
    if (auto set = domain::class_levels_worker(store, seed.homeroom_class_id, members, level.level);
        !set) {
      return fail(std::move(set).error());
    }
  }
  // Built once in memory and used twice: written out to the base folder, then added to the files
  // shelf.
  auto workbooks = build_neis_samples(seed);
  if (!workbooks) return fail(std::move(workbooks).error());
  if (auto written = write_sample_folders(store.context().writer, base_folder, *workbooks);
      !written) {
    return fail(std::move(written).error());
  }
  if (auto materials = seed_materials(store, seed, *links, *workbooks); !materials)
    return fail(std::move(materials).error());
  return seed;
}

}  // namespace mireudam::trial
