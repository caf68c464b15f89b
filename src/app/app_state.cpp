#include "app/app_state.h"

#include <utility>

#include "app/log.h"
#include "app/memo_shortcut.h"
#include "storage/workbench.h"

namespace mireudam::app {

AppState::AppState(DataPaths paths, std::shared_ptr<storage::Workbench> store, EventSink& events,
                   MemoShortcut& memo_shortcut)
    : paths_(std::move(paths)),
      store_(std::move(store)),
      store_read_(store_),
      events_(events),
      memo_shortcut_(memo_shortcut) {}

Result<std::unique_ptr<AppState>> open_app_state(DataPaths paths, EventSink& events,
                                                 const AppStateServices& services) {
  // Before the load, in this order, as their owners land: empty the run folders out of the AI
  // work folder (a failure, or no such folder, is the warning "AI 작업 폴더를 완전히 비우지
  // 못했습니다: {}"), delete the uploads folder, remove opened copies older than a day. None of
  // them stops the start.
  auto loaded = storage::load_workbench(paths, services.store);
  if (!loaded) return fail(std::move(loaded).error());
  std::shared_ptr<storage::Workbench> store = std::move(*loaded);
  log::info("mireudam::app_state", "자료 폴더 열림",
            {{"data_dir", paths.data_dir}, {"portable", paths.portable}});
  MemoShortcut& memo_shortcut =
      services.memo_shortcut != nullptr ? *services.memo_shortcut : no_memo_shortcut();
  return std::make_unique<AppState>(std::move(paths), std::move(store), events, memo_shortcut);
}

}  // namespace mireudam::app
