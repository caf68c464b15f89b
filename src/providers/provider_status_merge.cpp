/*
 * Completes a provider's status with facts kept elsewhere in the runtime: stored usage and plan,
 * and the answer on picture support.
 */
#include "providers/internal/provider_status_merge.h"


#include "providers/ai_runtime.h"
#include "providers/picture_support.h"
#include "text/ascii_case.h"

namespace mireudam::ai {

bool is_free_plan(std::string_view plan) { return text::equal_ignoring_ascii_case(plan, "free"); }

bool not_later_than(std::string_view status_time, std::string_view stored_time) {
  // string_view's comparison is byte-wise and orders a proper prefix first.
  return status_time <= stored_time;
}

ProviderStatus apply_known_usage(const AiRuntime& runtime, ProviderStatus status) {
  // An unknown install or sign-in state counts as no, but an unset has_key counts as yes, so a
  // provider that reports no key state can still pass.
  const bool signed_in = status.installed.value_or(false) && status.logged_in.value_or(false) &&
                         status.has_key.value_or(true);
  if (signed_in) {
    if (std::optional<KnownUsage> known = runtime.usage_store().entry(status.id)) {
      // On equal times the stored usage wins.
      if (!status.usage || not_later_than(status.usage->checked_at, known->usage.checked_at)) {
        status.usage = known->usage;
      }
      // plan and free are replaced together so they cannot disagree; a plan the status already has
      // keeps its own free value.
      if (!status.plan) {
        status.plan = known->plan;
        status.free = known->plan ? std::optional<bool>(is_free_plan(*known->plan)) : std::nullopt;
      }
    }
  }
  const pipeline::PictureSupport pictures = pipeline::check_picture_support(runtime, status.id);
  switch (pictures.answer) {
    case pipeline::PictureAnswer::kYes:
      status.reads_images = true;
      break;
    case pipeline::PictureAnswer::kNo:
      status.reads_images = false;
      break;
    case pipeline::PictureAnswer::kUndetermined:
      status.reads_images.reset();
      break;
  }
  status.image_note = pictures.note;
  return status;
}

}  // namespace mireudam::ai
