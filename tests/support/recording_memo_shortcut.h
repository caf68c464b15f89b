// A quick-note shortcut switch for tests: records every change it is asked for (the shortcut of
// the previous record and of the next, as the records hold them) and can be told to refuse the
// coming calls with a sentence. A refused call counts as made but changes nothing.
// Thread-safe.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "domain/memo_shortcut.h"

namespace mireudam::testing {

struct ShortcutChange {
  std::string from;
  std::string to;
  bool operator==(const ShortcutChange&) const = default;
};

class RecordingMemoShortcut final : public domain::MemoShortcut {
 public:
  Result<void> apply(const storage::Settings& previous, const storage::Settings& next) override;

  // Every call so far, refused ones included, in order.
  std::vector<ShortcutChange> calls() const;
  // The shortcut registered now: the last accepted change's `to`, at first "Ctrl+Alt+M".
  std::string registered() const;
  // The next `times` calls fail with `sentence`.
  void refuse_next(std::string sentence, int times = 1);

 private:
  mutable std::mutex mu_;
  // Guarded by mu_
  std::vector<ShortcutChange> calls_;
  std::string registered_{storage::kDefaultMemoShortcut};
  std::string refusal_;
  int refusals_left_ = 0;
};

}  // namespace mireudam::testing
