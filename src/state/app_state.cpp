#include "state/app_state.h"

#include <utility>

#include "ai/runtime/ai_runtime.h"
#include "ai/runtime/program_services.h"
#include "chat/chat_jobs.h"
#include "platform/desktop_files.h"
#include "platform/environment.h"
#include "storage/record_store.h"
#include "storage/upload_store.h"
#include "trial/restart.h"

namespace mireudam::state {

AppState::AppState(storage::DataPaths paths, std::shared_ptr<storage::RecordStore> store,
                   std::unique_ptr<storage::UploadStore> uploads, dispatch::EventSink& events,
                   domain::MemoShortcut& memo_shortcut, dispatch::Desktop& desktop,
                   FileServices files, const ai::AiRuntimeServices* ai_services)
    : paths_(std::move(paths)),
      store_(std::move(store)),
      store_read_(store_),
      uploads_(std::move(uploads)),
      events_(events),
      memo_shortcut_(memo_shortcut),
      desktop_(desktop),
      files_(std::move(files)),
      process_(std::make_unique<trial::ProcessControl>()),
      ai_runtime_(std::make_unique<ai::AiRuntimeSlot>(
          ai_services != nullptr ? *ai_services : ai::program_ai_runtime_services())),
      chat_jobs_(std::make_unique<chat::ChatJobRegistry>()) {}

AppState::~AppState() = default;

Result<std::filesystem::path, platform::OsError> AppState::temp_folder() const {
  if (!files_.temp_folder.empty()) return files_.temp_folder;
  return platform::system_temp_folder();
}

platform::FileOpener& AppState::file_opener() const {
  return files_.opener != nullptr ? *files_.opener : platform::no_file_opener();
}

platform::FilePicker& AppState::file_picker() const {
  return files_.picker != nullptr ? *files_.picker : platform::no_file_picker();
}

}  // namespace mireudam::state
