/*
 * Turns a live session's pages into a stored, reviewable result. finish_scan reads the material,
 * class roster and saved forms first, then checks the session, drops the old batch, and calls
 * analyse_and_store, which holds the sessions mutex while it analyses the pages and writes the
 * page store. The groups of the resulting report are then counted and saved into the material as a
 * waiting scan. The store and session locks are taken one after another, so both the session and
 * the material are looked up again after each gap.
 */
#include "scan/service/finish_scan.h"

#include <fmt/format.h>

#include <cerrno>
#include <memory>
#include <utility>
#include <vector>

#include "domain/material_class.h"
#include "ocr/picture_codec.h"
#include "scan/form/saved_forms.h"
#include "scan/service/kept_result.h"
#include "scan/service/page_store.h"
#include "scan/service/scan_lifecycle.h"
#include "scan/session/page_analysis.h"
#include "storage/material_store.h"
#include "storage/record_files.h"
#include "util/timestamp.h"

namespace mireudam::scan {
namespace {

// Whether the material still has a live session with at least one page; the mutex is taken and
// released again.
Result<void> check_session(ScanSessions& sessions, std::string_view id) {
  // The guard ends with this function, so no pointer into the registry is handed out and a later
  // step has to find the session again.
  auto guard = sessions.lock();
  if (!guard) return fail(std::move(guard).error());
  const ScanSession* session = guard->find(id);
  if (session == nullptr || session->pages.empty()) return fail(std::string(kNoSessionPages));
  return {};
}

// Saves the material without its page batch, when it still has one.
Result<void> drop_batch(storage::RecordStore& store, std::string_view id) {
  auto locked = store.write();
  const storage::Material* stored = storage::live_material(locked.state(), id);
  if (stored == nullptr) return fail(std::string(storage::kMaterialMissing));
  // Nothing to drop counts as success, and the record is not saved needlessly.
  if (!stored->batch) return {};
  // The stored record is reached through a const pointer, so the change is made on a copy and
  // takes effect through save_material under the same lock.
  storage::Material copy = *stored;
  copy.batch.reset();
  auto saved = storage::save_material(locked.state(), std::move(copy));
  if (!saved) return fail(std::move(saved).error());
  return {};
}

// Without roster rows the model is not requested at all. A model that cannot be had does not end
// the finish here: its error is passed into the analysis in place of the model.
HandwritingInput handwriting_for(const ScanServices& services, bool roster_has_rows) {
  if (!roster_has_rows) return std::string();
  auto model = scan_hand_model(services);
  if (!model) return std::move(model).error();
  return std::move(*model);
}

// Renders, encodes and hands over the session's pages one at a time, after the kept result;
// the store is in place only when everything succeeded.
Result<void> write_finished_pages(const ScanFinishContext& context,
                                  const storage::Material& material, const ScanSession& session,
                                  std::string_view kept) {
  // A material that yields no store path is reported like an invalid argument from the system, so
  // the caller gets the same kind of sentence as for a failed write.
  const auto path = material_page_store_path(context.store.paths().data_dir, material);
  if (!path) return fail(page_store_error_text(platform::os_error_from_errno(EINVAL)));
  auto writer = PageStoreWriter::open(context.store.context().writer.file_system(), *path);
  if (!writer) return fail(page_store_error_text(writer.error()));
  // Entry 0 belongs to the kept result; the pictures follow under their own page numbers.
  if (auto added = (*writer)->add(0, kept); !added) {
    return fail(page_store_error_text(added.error()));
  }
  for (const auto& [page, entry] : session.pages) {
    // Only the JPEG outlives the inner block. The decoded picture is released before the write and
    // before the next page is rendered, so memory use does not grow with the number of pages.
    std::string jpeg;
    {
      auto picture = scan_render(context.services, entry);
      if (!picture) return fail(std::move(picture).error());
      auto encoded = ocr::encode_jpeg(*picture);
      if (!encoded) return fail(std::move(encoded).error());
      jpeg = std::move(*encoded);
    }
    if (auto added = (*writer)->add(page, jpeg); !added) {
      return fail(page_store_error_text(added.error()));
    }
  }
  if (auto finished = (*writer)->finish(); !finished) {
    return fail(page_store_error_text(finished.error()));
  }
  return {};
}

// Steps from the session's lookup through the page store, under the sessions mutex.
Result<ScanReport> analyse_and_store(const ScanFinishContext& context,
                                     const storage::Material& material, AnalysisInput analysis) {
  // Held until the function returns: the session pointer stays valid, and the kept text and the
  // rendered pictures describe the same session contents.
  auto guard = context.sessions.lock();
  if (!guard) return fail(std::move(guard).error());
  // The earlier check released the mutex, so the session may have gone or been emptied since.
  ScanSession* session = guard->find(material.meta.id);
  if (session == nullptr || session->pages.empty()) return fail(std::string(kNoSessionPages));
  // Depends on the roster already being in the analysis input; an empty roster means no
  // handwriting model.
  analysis.handwriting = handwriting_for(context.services, !analysis.roster.empty());
  auto report = scan_analyse(context.services, *session, analysis);
  if (!report) return fail(std::move(report).error());
  const std::string kept = serialize_kept(*report, *session);
  if (auto written = write_finished_pages(context, material, *session, kept); !written) {
    return fail(std::move(written).error());
  }
  return report;
}

}  // namespace

const std::string_view kNoSessionPages =
    "살펴본 쪽이 지금 메모리에 없어요. 파일 메뉴의 「다시 읽기」로 다시 살펴봐 주세요.";

// The reader is built once, on the first call, and shared afterwards. A request without a form
// leaves the field empty, and the analysis then gets no drawn boxes.
const json::StructReader<ScanFinishInput>& describe(std::type_identity<ScanFinishInput>) {
  static const auto reader = json::StructReader<ScanFinishInput>("ScanFinishInput")
                                 .required("id", &ScanFinishInput::id)
                                 .optional("form", &ScanFinishInput::form)
                                 .short_arrays();
  return reader;
}

std::string page_store_error_text(const platform::OsError& error) {
  return fmt::format("가린 쪽을 저장하지 못했습니다: {}", error.describe());
}

std::string serialize_kept(const ScanReport& report, const ScanSession& session) {
  Kept kept;
  kept.report = report;
  kept.pages.reserve(session.pages.size());
  for (const auto& [page, entry] : session.pages) {
    std::vector<std::string> ids;
    ids.reserve(entry.stamps.size());
    // A student stamped twice on a page appears twice here; kept_page sorts the ids and removes
    // the repeats.
    for (const NameStamp& stamp : entry.stamps) ids.push_back(stamp.student_id);
    kept.pages.push_back(
        kept_page(page, entry.name_box_count, entry.hidden_box_count, std::move(ids)));
  }
  kept.form = session.form;
  kept.form_saved_before = session.form_saved_before;
  return kept_text(kept);
}

// The two counts are independent, so a group can add to both. With one kCheck group that has a
// student, one kNone group without, and one group of a non-pending status with a student, the
// result is pending 2 and students 2. A student who owns two groups counts twice.
FinishCounts finish_counts(const ScanReport& report) {
  FinishCounts counts;
  for (const ScanGroup& group : report.groups) {
    if (group.status == ScanGroupStatus::kCheck || group.status == ScanGroupStatus::kNone ||
        group.status == ScanGroupStatus::kUnmatched) {
      ++counts.pending;
    }
    if (group.student_id) ++counts.students;
  }
  return counts;
}

Result<storage::Material> save_finished_scan_state(storage::RecordStore& store,
                                                   std::string_view id,
                                                   const storage::ScanAssign& assign,
                                                   std::uint32_t pending, std::uint32_t students) {
  auto locked = store.write();
  // Looked up afresh because no store lock was held during the analysis: the material may have
  // been deleted or changed, and saving the earlier copy would overwrite such changes.
  const storage::Material* stored = storage::live_material(locked.state(), id);
  if (stored == nullptr) return fail(std::string(storage::kMaterialMissing));
  storage::Material copy = *stored;
  // An existing state keeps its own assign and start time; the assign argument matters only when a
  // new state is created below.
  if (copy.scan_state) {
    copy.scan_state->step = storage::ScanStep::kWaiting;
    copy.scan_state->pending = pending;
    copy.scan_state->students = students;
    // Choices refer to groups by index, and the new report may number its groups differently.
    copy.scan_state->choices.clear();
  } else {
    storage::ScanState state;
    state.assign = assign;
    state.step = storage::ScanStep::kWaiting;
    state.started_at = util::now_timestamp(store.context().clock);
    state.pending = pending;
    state.students = students;
    copy.scan_state = std::move(state);
  }
  // Cleared again although finish_scan dropped it earlier, since the write lock was free in
  // between and a batch could have been saved meanwhile.
  copy.batch.reset();
  return storage::save_material(locked.state(), std::move(copy));
}

Result<ScanAnswer> finish_scan(const ScanFinishContext& context, const ScanFinishInput& input) {
  auto material = storage::get_material(context.store, input.id);
  if (!material) return fail(std::move(material).error());
  if (!scannable(*material)) return fail(std::string(kNotPagePictures));
  domain::ClassRoster roster = domain::class_roster_rows(context.store, *material);
  std::vector<storage::FormTemplate> forms = load_forms(context.store.paths().data_dir);
  const storage::ScanAssign assign =
      material->scan_state ? material->scan_state->assign : storage::ScanAssign{};

  // An old batch pairs its owners and hidden areas with pictures about to be replaced: it goes
  // before anything of the new finish is written, whatever fails afterwards.
  if (auto live = check_session(context.sessions, input.id); !live) {
    return fail(std::move(live).error());
  }
  // Comes after the session check, so a request that finds no pages in memory leaves the existing
  // batch alone.
  if (auto dropped = drop_batch(context.store, input.id); !dropped) {
    return fail(std::move(dropped).error());
  }

  AnalysisInput analysis;
  analysis.roster = std::move(roster.rows);
  analysis.class_name = std::move(roster.class_name);
  analysis.assign = assign;
  analysis.saved_forms = std::move(forms);
  analysis.file_name = material->name;
  analysis.drawn_form = input.form;
  // The clock and the random source are borrowed by pointer from the store's context, which
  // outlives this synchronous call.
  analysis.clock = &context.store.context().clock;
  analysis.random = &context.store.context().random;
  auto report = analyse_and_store(context, *material, std::move(analysis));
  if (!report) return fail(std::move(report).error());

  // Reached only once the page store is in place, so a failed analysis or write never marks the
  // scan as waiting. The counts are taken before the report is moved into the answer.
  const FinishCounts counts = finish_counts(*report);
  auto saved =
      save_finished_scan_state(context.store, input.id, assign, counts.pending, counts.students);
  if (!saved) return fail(std::move(saved).error());
  return ScanAnswer{std::move(*report), std::move(*saved)};
}

}  // namespace mireudam::scan
