#include "state/app_state.h"

#include <utility>

#include "storage/record_store.h"
#include "trial/restart.h"

namespace mireudam::state {

AppState::AppState(storage::DataPaths paths, std::shared_ptr<storage::RecordStore> store,
                   dispatch::EventSink& events, domain::MemoShortcut& memo_shortcut,
                   dispatch::Desktop& desktop)
    : paths_(std::move(paths)),
      store_(std::move(store)),
      store_read_(store_),
      events_(events),
      memo_shortcut_(memo_shortcut),
      desktop_(desktop),
      process_(std::make_unique<trial::ProcessControl>()) {}

AppState::~AppState() = default;

}  // namespace mireudam::state
