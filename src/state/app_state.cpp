#include "state/app_state.h"

#include <utility>

#include "chat/chat_jobs.h"
#include "storage/record_store.h"
#include "storage/upload_store.h"
#include "trial/restart.h"

namespace mireudam::state {

AppState::AppState(storage::DataPaths paths, std::shared_ptr<storage::RecordStore> store,
                   std::unique_ptr<storage::UploadStore> uploads, dispatch::EventSink& events,
                   domain::MemoShortcut& memo_shortcut, dispatch::Desktop& desktop)
    : paths_(std::move(paths)),
      store_(std::move(store)),
      store_read_(store_),
      uploads_(std::move(uploads)),
      events_(events),
      memo_shortcut_(memo_shortcut),
      desktop_(desktop),
      process_(std::make_unique<trial::ProcessControl>()),
      chat_jobs_(std::make_unique<chat::ChatJobRegistry>()) {}

AppState::~AppState() = default;

}  // namespace mireudam::state
