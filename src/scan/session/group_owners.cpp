/*
 * Decides which roster row owns each page group and turns the decisions into report entries. The
 * kind of assignment picks the path: one given student, handwriting scored against the roster, or
 * students dealt out in order and then probed against the handwriting. Decisions run parallel to
 * the groups by index, and owners are indices into the full roster. make_report_groups writes each
 * owner into its group record, so it must run before missing_students, which reads them there.
 */
#include "scan/session/group_owners.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "base/log.h"
#include "scan/measures/handwriting_reading.h"
#include "scan/measures/report_pictures.h"
#include "scan/owner/log_softmax.h"
#include "scan/owner/owner_scores.h"

namespace mireudam::scan {

// The extern declarations in the header give these constants external linkage; a const at
// namespace scope would otherwise be local to this file.
const std::string_view kNoRosterToMatch = "이 반 명단이 없어 학생을 맞출 수 없어요.";
const std::string_view kNoHandwritingToMatch =
    "이 PC에서 손글씨를 읽을 수 없어 학생을 직접 골라 주세요.";
const std::string_view kStudentNotOnRoster = "그 학생이 이 반 명단에 없어요.";

namespace {

constexpr std::string_view kTarget = "mireudam::scan::owners";
constexpr std::uint8_t kAuto = 0;
constexpr std::uint8_t kCheck = 1;
// Must stay the code for which owner_reason_text says that the read name differs.
constexpr std::uint8_t kShiftedWhy = 5;
// A share within the small window of rows compared, not within the whole roster.
constexpr double kShiftProbability = 0.9;
constexpr std::size_t kProbeStep = 3;
constexpr std::size_t kWindowBefore = 3;
// Counts the assigned row itself, since it sets an exclusive end: three rows before, the row, and
// three after.
constexpr std::size_t kWindowAfter = 4;

// The owner comes from the assignment and not from a reading, hence full confidence and neither
// candidates nor a reason.
OwnerDecision given_owner(std::size_t row) {
  OwnerDecision decision;
  decision.owner = row;
  decision.confidence = 1.0;
  decision.status = kAuto;
  return decision;
}

bool has_crops(const GroupRecord& group) {
  return !group.crops.names.empty() || group.crops.number.has_value();
}

// Null covers both a failure text and an empty shared pointer. The result is borrowed, so the
// caller's variant must outlive its use.
const handocr::HandwritingModel* loaded_model(const HandwritingInput& handwriting) {
  const auto* model = std::get_if<handocr::SharedHandwritingModel>(&handwriting);
  return model != nullptr ? model->get() : nullptr;
}

std::string load_failure(const HandwritingInput& handwriting) {
  const auto* failure = std::get_if<std::string>(&handwriting);
  return failure != nullptr ? *failure : std::string();
}

// The strict comparison keeps the lowest index on a tie. An empty list also gives 0, so callers
// test for emptiness first.
std::size_t first_maximum(const std::vector<double>& values) {
  std::size_t best = 0;
  for (std::size_t i = 1; i < values.size(); ++i) {
    if (values[i] > values[best]) best = i;
  }
  return best;
}

// The roster rows of the present students (those not absent), in roster order.
std::vector<std::size_t> present_rows(const std::vector<domain::ScanRosterRow>& roster,
                                      const std::vector<std::string>& absent) {
  // The indices refer to the full roster: with five students and row 1 absent the result is 0, 2,
  // 3, 4.
  std::vector<std::size_t> rows;
  for (std::size_t i = 0; i < roster.size(); ++i) {
    if (std::find(absent.begin(), absent.end(), roster[i].id) == absent.end()) rows.push_back(i);
  }
  return rows;
}

// `read_row` is a roster index, not a place in the window. The defaults mean that nothing speaks
// against the assignment.
struct CheckedGroup {
  bool shifted = false;
  std::size_t read_row = 0;
  double probability = 0;
};

// Whether the handwriting of `group` names another student than `assigned`, sure and agreed.
Result<CheckedGroup> check_group(const handocr::HandwritingModel& model, const GroupRecord& group,
                                 std::size_t assigned,
                                 const std::vector<domain::ScanRosterRow>& roster) {
  // The comparison keeps the unsigned subtraction from wrapping near the top of the roster. Row 10
  // of 30 gives the range from 7 up to but not including 14; row 2 starts at 0.
  const std::size_t from = assigned > kWindowBefore ? assigned - kWindowBefore : 0;
  const std::size_t to = std::min(roster.size(), assigned + kWindowAfter);
  const std::vector<domain::ScanRosterRow> window(
      roster.begin() + static_cast<std::ptrdiff_t>(from),
      roster.begin() + static_cast<std::ptrdiff_t>(to));
  auto reading = read_handwriting(model, group.crops, window);
  if (!reading) return fail(std::move(reading).error());
  // Name and number scores are added row by row, and a missing list adds nothing. After the
  // softmax such a sum acts like a product of the two kinds of evidence.
  std::vector<double> combined(window.size(), 0.0);
  for (std::size_t i = 0; i < window.size(); ++i) {
    if (reading->names && i < reading->names->size()) combined[i] += (*reading->names)[i];
    if (reading->numbers && i < reading->numbers->size()) combined[i] += (*reading->numbers)[i];
  }
  // The exponentials of the log softmax are shares that add up to 1 over the window. Sums of 2, 0,
  // 0 give the first row about 0.79, too little for a shift; 4, 0, 0 give about 0.96.
  std::vector<double> probabilities = owner::log_softmax_scores(combined);
  for (double& p : probabilities) p = std::exp(p);
  CheckedGroup checked;
  if (probabilities.empty()) return checked;
  const std::size_t best = first_maximum(probabilities);
  // Each list that was read must put the same row first as the sum does. If the names favour one
  // row and the numbers another, no shift is reported however large the share; a missing list has
  // no vote.
  bool agreement = true;
  if (reading->names && !reading->names->empty())
    agreement &= first_maximum(*reading->names) == best;
  if (reading->numbers && !reading->numbers->empty()) {
    agreement &= first_maximum(*reading->numbers) == best;
  }
  // Back from the window to the roster: a window starting at 7 with its best at 4 means row 11.
  checked.read_row = from + best;
  checked.probability = probabilities[best];
  checked.shifted =
      checked.read_row != assigned && checked.probability >= kShiftProbability && agreement;
  return checked;
}

// The order check: probes positions 0, 3, 6 … and the last, and the neighbours of every group
// found shifted; shifted groups become doubtful with both students offered.
Result<void> check_order(const handocr::HandwritingModel& model,
                         const std::vector<GroupRecord>& groups,
                         const std::vector<std::size_t>& assigned,
                         const std::vector<domain::ScanRosterRow>& roster, OwnerOutcome& outcome) {
  const std::size_t n = groups.size();
  if (n == 0) return {};
  std::vector<std::size_t> stack;
  // Eight groups push 0, 3, 6 and then 7. With seven groups, 6 is pushed twice, and the `checked`
  // flags keep it from being read again.
  for (std::size_t g = 0; g < n; g += kProbeStep) stack.push_back(g);
  stack.push_back(n - 1);
  std::vector<bool> checked(n, false);
  std::vector<bool> shifted(n, false);
  // The caller must have filled the decisions, one per group, before this call, as the optional is
  // dereferenced without a test.
  std::vector<OwnerDecision>& decisions = *outcome.decisions;
  while (!stack.empty()) {
    const std::size_t g = stack.back();
    stack.pop_back();
    if (checked[g]) continue;
    checked[g] = true;
    // Without crops there is nothing to compare, so the assignment stands and the search does not
    // spread from here.
    if (!has_crops(groups[g])) continue;
    auto result = check_group(model, groups[g], assigned[g], roster);
    if (!result) return fail(std::move(result).error());
    if (!result->shifted) continue;
    shifted[g] = true;
    // The assigned owner stays in place; only the status, the reason and the candidates change.
    // The assigned student is offered without a share, the one read with the share found.
    decisions[g].status = kCheck;
    decisions[g].why = kShiftedWhy;
    decisions[g].candidates = {{assigned[g], std::nullopt},
                               {result->read_row, result->probability}};
    // A shift spreads to both neighbours until a group is not found shifted. If groups 4 to 9 of
    // 12 are shifted, the probes at 6 and 9 lead to all of them and the search ends at 3 and 10.
    if (g > 0) stack.push_back(g - 1);
    if (g + 1 < n) stack.push_back(g + 1);
  }
  // A shift of the order needs two shifted groups side by side; a single one is only marked
  // doubtful. With 2, 5 and 6 shifted, the first page of group 5 is reported.
  for (std::size_t g = 0; g + 1 < n; ++g) {
    if (shifted[g] && shifted[g + 1] && !groups[g].pages.empty()) {
      outcome.shift_from = groups[g].pages.front();
      break;
    }
  }
  return {};
}

// Status and reason are carried over as bare numbers, so the scorer's enums must keep the values
// that ScanGroupStatus and owner_reason_text use. Its student numbers are taken as roster rows.
OwnerDecision scored_decision(const owner::PageOwner& page) {
  OwnerDecision decision;
  decision.owner = page.owner;
  for (const owner::OwnerCandidate& candidate : page.candidates) {
    decision.candidates.push_back({candidate.student, candidate.share});
  }
  decision.confidence = page.share;
  decision.status = static_cast<std::uint8_t>(page.status);
  if (page.reason != owner::OwnerReason::none)
    decision.why = static_cast<std::uint8_t>(page.reason);
  return decision;
}

// All readings are collected before scoring, because the scorer takes them together with a limit
// on groups per student. One failed reading therefore ends the whole step without decisions.
Result<void> read_unknown_owners(const handocr::HandwritingModel& model,
                                 const std::vector<GroupRecord>& groups,
                                 const std::vector<std::size_t>& named,
                                 const std::vector<domain::ScanRosterRow>& roster,
                                 OwnerOutcome& outcome) {
  // Entry i belongs to group `named[i]`; the loop that writes the decisions back relies on this
  // order.
  std::vector<owner::PageEvidence> readings;
  for (std::size_t g : named) {
    auto reading = read_handwriting(model, groups[g].crops, roster);
    if (!reading) return fail(std::move(reading).error());
    readings.push_back({std::move(reading->names), std::move(reading->numbers)});
  }
  const std::vector<owner::PageOwner> owners =
      owner::owner_scores(readings, roster.size(), owner_capacity(readings.size(), roster.size()));
  // Every group gets a default decision first, so the list matches the groups even where one has
  // no head page and was never read.
  outcome.decisions.emplace(groups.size());
  for (std::size_t i = 0; i < named.size() && i < owners.size(); ++i) {
    (*outcome.decisions)[named[i]] = scored_decision(owners[i]);
  }
  return {};
}

}  // namespace

std::uint32_t owner_capacity(std::size_t readings, std::size_t rows) {
  // Also keeps the division below from having a zero divisor.
  if (rows == 0) return 1;
  const double count = static_cast<double>(readings);
  const double roster = static_cast<double>(rows);
  // Up to a fifth more readings than rows still means one group each: with 30 rows, 36 readings
  // give 1, 37 give 2 and 61 give 3.
  if (!(count > 1.2 * roster)) return 1;
  return static_cast<std::uint32_t>(std::ceil(count / roster));
}

Result<OwnerOutcome> assign_owners(const std::vector<GroupRecord>& groups,
                                   const std::vector<domain::ScanRosterRow>& roster,
                                   const storage::ScanAssign& assign,
                                   const HandwritingInput& handwriting) {
  OwnerOutcome outcome;
  std::vector<std::size_t> named;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    if (groups[g].head_page) named.push_back(g);
  }
  // With no head page at all there is nobody to assign: no decisions, no message, and `batch`
  // stays false.
  if (named.empty()) return outcome;
  outcome.batch = true;

  switch (assign.kind) {
    case storage::ScanAssignKind::kOne: {
      const auto row = std::find_if(roster.begin(), roster.end(), [&](const auto& student) {
        return student.id == assign.student_id;
      });
      if (row == roster.end()) return fail(std::string(kStudentNotOnRoster));
      // The list is as long as the groups, but only the first group with a head page receives the
      // student.
      outcome.decisions.emplace(groups.size());
      (*outcome.decisions)[named.front()] =
          given_owner(static_cast<std::size_t>(row - roster.begin()));
      return outcome;
    }
    case storage::ScanAssignKind::kUnknown: {
      // Tested before the model, since an empty roster comes with an empty failure text and would
      // otherwise log a warning about a recogniser nobody needs.
      if (roster.empty()) {
        outcome.unmatched = std::string(kNoRosterToMatch);
        return outcome;
      }
      const handocr::HandwritingModel* model = loaded_model(handwriting);
      if (model == nullptr) {
        log::warn(kTarget,
                  fmt::format("손글씨 인식을 쓸 수 없습니다: {}", load_failure(handwriting)));
        outcome.unmatched = std::string(kNoHandwritingToMatch);
        return outcome;
      }
      auto read = read_unknown_owners(*model, groups, named, roster, outcome);
      if (!read) return fail(std::move(read).error());
      return outcome;
    }
    case storage::ScanAssignKind::kOrder: {
      const std::vector<std::size_t> present = present_rows(roster, assign.absent);
      outcome.decisions.emplace(groups.size());
      std::vector<std::size_t> assigned(groups.size(), 0);
      // Group g takes the g-th present student: with row 1 absent, group 1 gets row 2. `assigned`
      // repeats the rows for the check that follows.
      for (std::size_t g = 0; g < groups.size() && g < present.size(); ++g) {
        assigned[g] = present[g];
        (*outcome.decisions)[g] = given_owner(present[g]);
      }
      // The check is optional here: without a model the order stands as given, with no warning and
      // no message.
      if (const handocr::HandwritingModel* model = loaded_model(handwriting)) {
        auto checked = check_order(*model, groups, assigned, roster, outcome);
        if (!checked) return fail(std::move(checked).error());
      }
      return outcome;
    }
    case storage::ScanAssignKind::kClassWide:
      break;
  }
  return outcome;
}

std::optional<std::string> owner_reason_text(std::uint8_t code, bool has_name_crop) {
  switch (code) {
    case 0:
      return "글씨가 흐림";
    case 1:
      return "학번·이름 불일치";
    case 2:
      return "같은 학생 과제가 또 있음";
    case 3:
      return "칸 비어 있음";
    case 4:
      return has_name_crop ? "학번 칸 없음" : "이름 칸 없음";
    case 5:
      return "읽은 이름과 다름";
    default:
      return std::nullopt;
  }
}

std::vector<ScanGroup> make_report_groups(
    std::vector<GroupRecord>& groups, const std::optional<std::vector<OwnerDecision>>& decisions,
    const std::vector<domain::ScanRosterRow>& roster, bool class_wide) {
  std::vector<ScanGroup> report;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    GroupRecord& record = groups[g];
    ScanGroup group;
    group.index = static_cast<std::uint32_t>(g);
    group.pages = record.pages;
    const bool named = record.head_page.has_value() && !class_wide;
    // Without decisions, a group that should have a student is unmatched, and one without a head
    // page or in a class-wide material belongs to nobody.
    if (!decisions) {
      group.status = named ? ScanGroupStatus::kUnmatched : ScanGroupStatus::kNobody;
    } else if (!named || g >= decisions->size()) {
      group.status = ScanGroupStatus::kNobody;
    } else {
      // Codes above 4 are capped at 4, the highest status, so the cast cannot produce a value
      // beyond the known ones.
      group.status =
          static_cast<ScanGroupStatus>(std::min<std::uint8_t>((*decisions)[g].status, 4));
    }
    if (decisions && g < decisions->size()) {
      const OwnerDecision& decision = (*decisions)[g];
      if (decision.why) group.why = owner_reason_text(*decision.why, !record.crops.names.empty());
      // An index outside the roster is left out of both the report and the record, so
      // missing_students does not count it as an owner.
      if (decision.owner && *decision.owner < roster.size()) {
        group.student_id = roster[*decision.owner].id;
        record.owner = decision.owner;
      }
      for (const OwnerCandidateChoice& candidate : decision.candidates) {
        if (candidate.row >= roster.size()) continue;
        ScanCandidate choice{roster[candidate.row].id, std::nullopt};
        if (candidate.share) choice.share = static_cast<float>(*candidate.share);
        group.candidates.push_back(std::move(choice));
      }
    }
    // Crops are kept in the order they were found, so the report shows the main name box when that
    // one held ink.
    if (!record.crops.names.empty())
      group.name_crop = gray_crop_jpeg(record.crops.names.front().picture);
    if (record.crops.number) group.number_crop = gray_crop_jpeg(record.crops.number->picture);
    report.push_back(std::move(group));
  }
  return report;
}

std::vector<ScanStudentRef> missing_students(
    const std::vector<GroupRecord>& groups,
    const std::optional<std::vector<OwnerDecision>>& decisions,
    const std::vector<domain::ScanRosterRow>& roster, const storage::ScanAssign& assign) {
  std::vector<ScanStudentRef> missing;
  // Without decisions the whole roster would appear as missing, and with one assigned student
  // nobody else is expected to own pages.
  if (!decisions || assign.kind == storage::ScanAssignKind::kOne) return missing;
  for (std::size_t row = 0; row < roster.size(); ++row) {
    // An empty owner compares unequal to every row, so groups without a student need no test of
    // their own.
    const bool owns = std::any_of(groups.begin(), groups.end(),
                                  [&](const GroupRecord& group) { return group.owner == row; });
    if (!owns) missing.push_back({roster[row].id, roster[row].no, roster[row].name});
  }
  return missing;
}

}  // namespace mireudam::scan
