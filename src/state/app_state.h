// The application state: the one shared object every command body receives, the program's
// dispatch::CommandEnvironment. Built once at start by open_app_state (app/open_state.h), after
// the data root has been resolved and locked, and kept until the process ends; registered with
// the dispatcher only when the start succeeded. It sits above every area and below the commands
// and shells, which may include it; the areas never do. Its members are fixed after
// construction; everything that changes lives behind the locks of the parts that own it (the
// record store's reader-writer lock first of all).
// Thread-safe to share between all command tasks.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>

#include "dispatch/command_environment.h"
#include "dispatch/desktop.h"
#include "dispatch/event_sink.h"
#include "platform/os_error.h"
#include "storage/data_paths.h"
#include "util/result.h"

namespace mireudam::storage {
class RecordStore;
class RecordStoreRead;
class UploadStore;
}  // namespace mireudam::storage

namespace mireudam::domain {
class MemoShortcut;
}
namespace mireudam::chat {
class ChatJobRegistry;
}
namespace mireudam::platform {
class FileOpener;
class FilePicker;
}  // namespace mireudam::platform
namespace mireudam::trial {
class ProcessControl;
}

namespace mireudam::scan {
class ScanSessions;
struct ScanServices;
struct ScanPageArea;
}

namespace mireudam::ai {
class AiRuntimeSlot;
struct AiRuntimeServices;
class ConsoleHub;
}

namespace mireudam::state {

class BackgroundTasks;
struct ConnectServices;

// The desktop's file services and where the copies opened in other programs go.
struct FileServices {
  platform::FileOpener* opener = nullptr;  // none: no program can be started for a file
  platform::FilePicker* picker = nullptr;  // none: no open-file dialog
  std::filesystem::path temp_folder;       // empty: the system's private temporary folder
  std::chrono::milliseconds open_wait = std::chrono::seconds(20);  // for the program to start
  std::chrono::milliseconds folder_wait = std::chrono::seconds(5);  // for a folder to be shown
};

class AppState final : public dispatch::CommandEnvironment {
 public:
  AppState(storage::DataPaths paths, std::shared_ptr<storage::RecordStore> store,
           std::unique_ptr<storage::UploadStore> uploads, dispatch::EventSink& events,
           domain::MemoShortcut& memo_shortcut, dispatch::Desktop& desktop = dispatch::no_desktop(),
           FileServices files = {}, const ai::AiRuntimeServices* ai_services = nullptr,
           const ConnectServices* connect = nullptr, const scan::ScanServices* scan = nullptr);
  ~AppState() override;
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  const storage::DataPaths& paths() const { return paths_; }

  // The record store with its own lock (see storage/record_store.h for how to take it).
  storage::RecordStore& store() const { return *store_; }
  // The same store, seen through the read-only record interface.
  const storage::RecordStoreRead& store_read() const { return *store_read_; }
  // Shared references, for work that keeps the store past its call.
  const std::shared_ptr<storage::RecordStore>& shared_store() const { return store_; }
  const std::shared_ptr<const storage::RecordStoreRead>& shared_store_read() const {
    return store_read_;
  }

  // The files the page is sending in pieces (storage/upload_store.h).
  storage::UploadStore& uploads() const { return *uploads_; }

  // Where events for the page go.
  dispatch::EventSink& events() const override { return events_; }
  // The quick-note shortcut of the desktop shell; a do-nothing switch when there is none.
  domain::MemoShortcut& memo_shortcut() const { return memo_shortcut_; }
  // The desktop shell's window functions; one that has no windows when there is none.
  dispatch::Desktop& desktop() const override { return desktop_; }
  // The desktop's opener of files and its open-file dialog; ones that refuse when there is none.
  platform::FileOpener& file_opener() const;
  platform::FilePicker& file_picker() const;
  // The private temporary folder that holds the opened copies, or the OS error why there is none.
  Result<std::filesystem::path, platform::OsError> temp_folder() const;
  // How long file_open waits for the program to be started.
  std::chrono::milliseconds file_open_wait() const { return files_.open_wait; }
  // How long open_path waits for the file manager to show a folder.
  std::chrono::milliseconds folder_open_wait() const { return files_.folder_wait; }
  // The running program's executable and the shell's exit, for the mode-switch restart; the
  // setup step hands the exit over once the event loop runs.
  trial::ProcessControl& process() const { return *process_; }
  // The AI runtime's slot (made with the program's runtime services unless others were handed
  // in): empty until the first AI use (ai::ensure_ai_runtime fills it with
  // paths() and shared_store_read()), then kept for the life of the process.
  ai::AiRuntimeSlot& ai_runtime_slot() const { return *ai_runtime_; }
  // The AI jobs running in the chat workspace, one per job key (chat/chat_jobs.h); empty at start.
  chat::ChatJobRegistry& chat_jobs() const { return *chat_jobs_; }
  // The connect windows of the AI tools (at most one per provider and action), ending with
  // "ai:connect-done".
  const std::shared_ptr<ai::ConsoleHub>& consoles() const { return consoles_; }
  // The terminal, environment, setup flow and Windows reading the connection commands use.
  const ConnectServices& connect_services() const { return *connect_; }
  // Work started by a command and not awaited; stopped and waited for when the state ends.
  BackgroundTasks& background() const { return *background_; }
  // The live scan sessions behind their one mutex (scan/session/scan_sessions.h); empty at start.
  // Scan commands take a copy of the handle.
  const std::shared_ptr<scan::ScanSessions>& scan_sessions() const { return scan_sessions_; }
  // The OCR engine, the checks and the form reading of the scan commands.
  const scan::ScanServices& scan_services() const { return *scan_services_; }
  // This run's scan folder for the pages of the live sessions (made at start, after the folders
  // of ended runs were removed), or why there is none.
  const scan::ScanPageArea& scan_pages() const { return *scan_pages_; }

 private:
  // Fixed after construction
  const storage::DataPaths paths_;
  const std::shared_ptr<storage::RecordStore> store_;
  const std::shared_ptr<const storage::RecordStoreRead> store_read_;  // the same object as store_
  const std::unique_ptr<storage::UploadStore> uploads_;
  dispatch::EventSink& events_;
  domain::MemoShortcut& memo_shortcut_;
  dispatch::Desktop& desktop_;
  const FileServices files_;
  const std::unique_ptr<trial::ProcessControl> process_;
  const std::unique_ptr<ai::AiRuntimeSlot> ai_runtime_;
  const std::unique_ptr<chat::ChatJobRegistry> chat_jobs_;
  const std::unique_ptr<const ConnectServices> connect_;
  const std::shared_ptr<ai::ConsoleHub> consoles_;
  const std::shared_ptr<scan::ScanSessions> scan_sessions_;
  const std::unique_ptr<const scan::ScanServices> scan_services_;
  const std::unique_ptr<const scan::ScanPageArea> scan_pages_;
  // Last, so that it is destroyed first: its tasks end while everything they use still exists.
  const std::unique_ptr<BackgroundTasks> background_;
};

}  // namespace mireudam::state
