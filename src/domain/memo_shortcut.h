// MemoShortcut: the quick-note window's global shortcut as the settings commands see it. The
// desktop shell owns the real switch (it registers keys on its own thread); without a running
// shortcut facility (headless, tests) no_memo_shortcut() stands in and accepts every change.
// Thread rule: implementations are thread-safe; apply runs in command tasks, never under the
// store's lock.
#pragma once

#include "storage/settings.h"
#include "util/result.h"

namespace mireudam::domain {

class MemoShortcut {
 public:
  virtual ~MemoShortcut() = default;

  // Registers the quick-note shortcut of `next` in place of the one of `previous` (each
  // record's memoShortcut, "Ctrl+Alt+M" for a record without a workbench), unless the two are
  // the same once trimmed; then nothing happens. Fails with one Korean sentence, having changed
  // nothing, when the new shortcut cannot be read or registered.
  virtual Result<void> apply(const storage::Settings& previous, const storage::Settings& next) = 0;
};

// The switch when no global-shortcut facility runs: does nothing and succeeds.
MemoShortcut& no_memo_shortcut();

}  // namespace mireudam::domain
