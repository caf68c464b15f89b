/*
 * Stands in where there is no global shortcut: apply ignores both settings and reports success.
 */
#include "app/memo_shortcut.h"

namespace mireudam::app {
namespace {

class NoMemoShortcut final : public MemoShortcut {
 public:
  Result<void> apply(const Settings& /*previous*/, const Settings& /*next*/) override { return {}; }
};

}  // namespace

MemoShortcut& no_memo_shortcut() {
  static NoMemoShortcut none;
  return none;
}

}  // namespace mireudam::app
