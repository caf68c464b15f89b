/*
 * Turns each pair of settings into a from/to change, logs it, and only then decides between
 * refusing and registering. One mutex covers the log, the registered shortcut and the countdown of
 * refusals.
 */
#include "support/recording_memo_shortcut.h"

namespace mireudam::testing {

Result<void> RecordingMemoShortcut::apply(const storage::Settings& previous,
                                          const storage::Settings& next) {
  std::lock_guard lock(mu_);
  ShortcutChange change{storage::workbench_or_default(previous).memo_shortcut,
                        storage::workbench_or_default(next).memo_shortcut};
  calls_.push_back(change);
  if (refusals_left_ > 0) {
    --refusals_left_;
    return fail(refusal_);
  }
  registered_ = change.to;
  return {};
}

std::vector<ShortcutChange> RecordingMemoShortcut::calls() const {
  std::lock_guard lock(mu_);
  return calls_;
}

std::string RecordingMemoShortcut::registered() const {
  std::lock_guard lock(mu_);
  return registered_;
}

void RecordingMemoShortcut::refuse_next(std::string sentence, int times) {
  std::lock_guard lock(mu_);
  refusal_ = std::move(sentence);
  // Replaces the count left over instead of adding to it; zero or less refuses nothing.
  refusals_left_ = times;
}

}  // namespace mireudam::testing
