// The application state: the one shared object every command body receives. Built once at start
// by open_app_state, after the data root has been resolved and locked, and kept until the process
// ends; registered with the dispatcher only when the start succeeded. Its members are fixed after
// construction; everything that changes lives behind the locks of the parts that own it (the
// record store's reader-writer lock first of all).
// Thread-safe to share between all command tasks.
#pragma once

#include <filesystem>
#include <memory>

#include "storage/data_paths.h"
#include "dispatch/desktop.h"
#include "dispatch/event_sink.h"
#include "storage/record_store_load.h"
#include "util/result.h"

namespace mireudam::storage {
class RecordStore;
class RecordStoreRead;
}  // namespace mireudam::storage

namespace mireudam::domain {
class MemoShortcut;
}

namespace mireudam::update {
class Updater;
}

namespace mireudam::app {

class AppState {
 public:
  AppState(storage::DataPaths paths, std::shared_ptr<storage::RecordStore> store,
           dispatch::EventSink& events, domain::MemoShortcut& memo_shortcut,
           dispatch::Desktop& desktop = dispatch::no_desktop(), update::Updater* updater = nullptr);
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

  // Where events for the page go.
  dispatch::EventSink& events() const { return events_; }
  // The quick-note shortcut of the desktop shell; a do-nothing switch when there is none.
  domain::MemoShortcut& memo_shortcut() const { return memo_shortcut_; }
  // The desktop shell's window functions; one that has no windows when there is none.
  dispatch::Desktop& desktop() const { return desktop_; }
  // The one updater of the process, behind the update commands; null when start-up was given
  // none (tests).
  update::Updater* updater() const { return updater_; }

 private:
  // Fixed after construction
  const storage::DataPaths paths_;
  const std::shared_ptr<storage::RecordStore> store_;
  const std::shared_ptr<const storage::RecordStoreRead> store_read_;  // the same object as store_
  dispatch::EventSink& events_;
  domain::MemoShortcut& memo_shortcut_;
  dispatch::Desktop& desktop_;
  update::Updater* const updater_;
  // Still to come with their owners, in this order: the live scan sessions behind their mutex,
  // the AI runtime's once-set cell, the chat jobs' cancellation tokens behind their mutex.
};

// What open_app_state works with besides the folder record. Null members take the program's own;
// whatever is handed in must outlive the state.
struct AppStateServices {
  storage::StoreServices store;  // the store's load and its file writer; its clock also dates
                                 // the opened copies
  domain::MemoShortcut* memo_shortcut = nullptr;  // none: no global-shortcut facility runs
  dispatch::Desktop* desktop = nullptr;             // none: no desktop windows
  update::Updater* updater = nullptr;               // none: the update commands refuse
  std::filesystem::path temp_folder;      // of the opened copies; empty: the system's own
};

// Opens the data folder. First the left-overs of earlier runs go, whatever happens next: the
// "run-" entries of the AI work folder (when it cannot be emptied, or there is none, the warning
// "AI 작업 폴더를 완전히 비우지 못했습니다: {}"), the uploads folder, opened copies older than a
// day. Then the record store loads and the state is built. Fails only with the store load's
// sentence; then nothing else is built.
Result<std::unique_ptr<AppState>> open_app_state(storage::DataPaths paths, dispatch::EventSink& events,
                                                 const AppStateServices& services = {});

}  // namespace mireudam::app
