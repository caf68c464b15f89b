// Opening the application state at start: the sweep of what earlier runs left behind, the load
// of the record store and the state built over it. Called once by start-up (app/startup.cpp) and
// by the test harness, on one thread.
#pragma once

#include <filesystem>
#include <memory>

#include "state/app_state.h"
#include "storage/record_store_load.h"
#include "util/result.h"

namespace mireudam::app {

// What open_app_state works with besides the folder record. Null members take the program's own;
// whatever is handed in must outlive the state.
struct AppStateServices {
  storage::StoreServices store;  // the store's load and its file writer; its clock also dates
                                 // the opened copies
  domain::MemoShortcut* memo_shortcut = nullptr;  // none: no global-shortcut facility runs
  dispatch::Desktop* desktop = nullptr;             // none: no desktop windows
  std::filesystem::path temp_folder;      // of the opened copies; empty: the system's own
  platform::FileOpener* file_opener = nullptr;  // none: files cannot be opened in other programs
  platform::FilePicker* file_picker = nullptr;  // none: no open-file dialog
  std::chrono::milliseconds file_open_wait = std::chrono::seconds(20);
  std::chrono::milliseconds folder_open_wait = std::chrono::seconds(5);
  const ai::AiRuntimeServices* ai_runtime = nullptr;  // none: the program's providers and keyring
  const state::ConnectServices* connect = nullptr;     // none: the system's terminal and tools
  const scan::ScanServices* scan = nullptr;  // none: the program's OCR engine and checks
};

// Opens the data folder. First the left-overs of earlier runs go, whatever happens next: the
// "run-" entries of the AI work folder (when it cannot be emptied, or there is none, the warning
// "AI 작업 폴더를 완전히 비우지 못했습니다: {}"), the uploads folder, opened copies older than a
// day. Then the record store loads and the state is built. Fails only with the store load's
// sentence; then nothing else is built.
Result<std::unique_ptr<state::AppState>> open_app_state(storage::DataPaths paths, dispatch::EventSink& events,
                                                 const AppStateServices& services = {});


}  // namespace mireudam::app
