/*
 * Shows how a material's text looks after masking, with a count of what was hidden. The worker
 * loads the text and the material, picks the mask terms by the kind of target, and hands the
 * masking result to `preview_of`, which turns it into a preview or an error sentence. The terms
 * are built anew from the store for each masked preview.
 */
#include "domain/material_preview.h"

#include <cstdint>
#include <utility>
#include <vector>

#include "deid/class_masking.h"
#include "deid/masking_error_text.h"
#include "deid/request_masking.h"
#include "domain/mask_context.h"
#include "storage/material_store.h"
#include "storage/material_texts.h"
#include "storage/records/material_record.h"

namespace mireudam::domain {
namespace {

// Sums in 64 bits and caps at the largest 32-bit value, so a huge total cannot wrap round to a
// small one: counts of 4294967295 and 2 give 4294967295, not 1.
std::uint32_t replaced_count(const std::vector<deid::Replacement>& rows) {
  std::uint64_t sum = 0;
  for (const deid::Replacement& row : rows) sum += row.count;
  return sum > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(sum);
}

Result<MaterialPreview> preview_of(std::string text,
                                   Result<deid::MaskedText, deid::MaskError> masked) {
  if (!masked) return fail(deid::masking_error_text(masked.error()));
  MaterialPreview preview;
  preview.raw = std::move(text);
  preview.scrubbed = std::move(masked->text);
  preview.hidden = replaced_count(masked->rows);
  return preview;
}

}  // namespace

Result<MaterialPreview> material_preview_worker(const storage::RecordStore& store,
                                                std::string_view id,
                                                const storage::ChatTarget& target) {
  auto text = storage::read_material_text(store, id);
  if (!text) return fail(std::move(text).error());
  auto material = storage::get_material(store, id);
  if (!material) return fail(std::move(material).error());
  // `personal` is optional, and an unset mark does not equal false, so unmarked material goes on
  // to be masked.
  if (material->personal == false) {
    return MaterialPreview{*text, *text, 0};
  }
  switch (target.kind) {
    case storage::ChatTargetKind::kStudent: {
      const auto student = store.get_student(target.student_id);
      if (!student) return fail("학생을 찾을 수 없습니다. 이미 삭제되었을 수 있습니다.");
      const deid::StudentMaskTerms terms = build_student_mask_context(store, *student);
      // The text is copied, not moved: the same call also masks it, and the order in which
      // arguments are evaluated is not fixed.
      return preview_of(*text, deid::mask_text_for_request(*text, terms));
    }
    case storage::ChatTargetKind::kRoom: {
      const auto the_class = store.get_class(target.class_id.value_or(""));
      if (!the_class) return fail(std::string(storage::kClassMissing));
      const deid::ClassMaskTerms terms = class_masking_table(store, *the_class);
      return preview_of(*text, deid::mask_material_text(*text, terms));
    }
    case storage::ChatTargetKind::kGeneral:
      break;
  }
  const deid::ClassMaskTerms terms = students_masking_table(store);
  return preview_of(*text, deid::mask_material_text(*text, terms));
}

nlohmann::ordered_json material_preview_json(const MaterialPreview& preview) {
  nlohmann::ordered_json out;
  out["raw"] = preview.raw;
  out["scrubbed"] = preview.scrubbed;
  out["hidden"] = preview.hidden;
  return out;
}

}  // namespace mireudam::domain
