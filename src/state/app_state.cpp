#include "state/app_state.h"

#include <utility>

#include "ai/runtime/ai_runtime.h"
#include "ai/runtime/program_services.h"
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
      ai_runtime_(std::make_unique<ai::AiRuntimeSlot>(ai::program_ai_runtime_services())) {}

AppState::~AppState() = default;

}  // namespace mireudam::state
