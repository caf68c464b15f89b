/*
 * Supplies one shared switch that accepts every settings change and does nothing, so callers
 * always have an object to call.
 */
#include "domain/memo_shortcut.h"

namespace mireudam::domain {
namespace {

class NoMemoShortcut final : public MemoShortcut {
 public:
  Result<void> apply(const storage::Settings& /*previous*/, const storage::Settings& /*next*/) override { return {}; }
};

}  // namespace

MemoShortcut& no_memo_shortcut() {
  static NoMemoShortcut none;
  return none;
}

}  // namespace mireudam::domain
