#include "app/app_state.h"

#include <utility>

#include "app/log.h"

namespace mireudam::app {

AppState::AppState(DataPaths paths, EventSink& events)
    : paths_(std::move(paths)), events_(events) {}

Result<std::unique_ptr<AppState>> open_app_state(DataPaths paths, EventSink& events) {
  // Before the load, in this order, as their owners land: empty the run folders out of the AI
  // work folder (a failure, or no such folder, is the warning "AI 작업 폴더를 완전히 비우지
  // 못했습니다: {}"), delete the uploads folder, remove opened copies older than a day. None of
  // them stops the start. Then load the store; its sentence is this function's only failure.
  log::info("mireudam::app_state", "자료 폴더 열림",
            {{"data_dir", paths.data_dir}, {"portable", paths.portable}});
  return std::make_unique<AppState>(std::move(paths), events);
}

}  // namespace mireudam::app
