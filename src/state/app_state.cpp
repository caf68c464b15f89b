/*
 * Assembles the program's shared state from the store, the event sink, the desktop's services and
 * optional service sets, using the program's defaults for each set passed as null. make_consoles
 * connects the console hub to the AI runtime slot, the process control and the events. Its
 * callbacks ask the slot for the runtime on each call, so the hub can be built before any runtime
 * exists. The small accessors at the end choose between a configured file service and the
 * platform's fallback.
 */
#include "state/app_state.h"

#include <utility>

#include "aisetup/login_console.h"
#include "chat/chat_jobs.h"
#include "platform/desktop_files.h"
#include "platform/environment.h"
#include "providers/ai_runtime.h"
#include "providers/open_in_browser.h"
#include "providers/program_services.h"
#include "scan/scan_services.h"
#include "scan/session/page_files.h"
#include "scan/session/scan_sessions.h"
#include "state/background_tasks.h"
#include "state/connect_services.h"
#include "storage/record_store.h"
#include "storage/upload_store.h"
#include "trial/restart.h"

namespace mireudam::state {
namespace {

// The connect windows' services: the runtime is reached through its slot, since the connect
// commands build it before they open anything.
std::shared_ptr<ai::ConsoleHub> make_consoles(const ConnectServices& connect,
                                              const ai::AiRuntimeSlot& slot,
                                              const trial::ProcessControl& process,
                                              std::filesystem::path private_folder,
                                              dispatch::EventSink& events) {
  ai::ConsoleServices services;
  // An executable path that cannot be found becomes an empty path, so building the state does not
  // fail over it.
  services.executable = process.executable().value_or(std::filesystem::path());
  // Copied here and moved on the next line; the two must stay in this order, or the status folder
  // would be taken from a moved-from path.
  services.status_folder = private_folder;
  services.fallback_work_dir = std::move(private_folder);
  services.environment =
      connect.environment != nullptr ? connect.environment : &ai::process_environment();
  // Assigned only when one is given, so an empty launcher does not overwrite what ConsoleServices
  // starts with.
  if (connect.console_launcher) services.launcher = connect.console_launcher;
  services.wrapper_start_grace = connect.console_start_grace;
  // A pointer of its own for the callback below: `services` is moved into the hub at the end, so
  // the callback must not refer to it. The slot, the environment and the event sink are held by
  // address and must outlive the hub.
  const ai::EnvironmentSource* environment = services.environment;
  services.snapshot = [&slot, environment] {
    const std::shared_ptr<ai::AiRuntime> runtime = slot.get();
    // Before the runtime is built there is no manifest to read the tool entries from, so the
    // snapshot is empty. The local shared_ptr keeps the runtime alive during the search, even if
    // the slot lets go of it.
    if (!runtime) return ai::ToolsSnapshot{};
    const ai::LocatorContext context{*environment};
    return ai::locate_tools_snapshot(context, runtime->manifest().providers.claude_cli,
                                     runtime->manifest().providers.codex_cli);
  };
  services.open_page = [&slot](const std::string& url) -> Result<void, std::string> {
    const std::shared_ptr<ai::AiRuntime> runtime = slot.get();
    if (!runtime) return fail(std::string("브라우저를 열 수 없는 환경입니다"));
    // open_in_browser reports failure by returning a value, so a set result is the error text and
    // an empty one means success.
    if (auto failed = ai::open_in_browser(*runtime, url)) return fail(std::move(*failed));
    return {};
  };
  services.forget_status = [&slot](storage::ProviderId provider) {
    if (const std::shared_ptr<ai::AiRuntime> runtime = slot.get()) {
      runtime->forget_provider_status(provider);
    }
  };
  services.events = &events;
  return std::make_shared<ai::ConsoleHub>(std::move(services));
}

}  // namespace

// Members are initialised in the order the class declares them, not the order written here.
// consoles_ reads connect_, ai_runtime_, process_, events_ and, through temp_folder(), files_;
// scan_pages_ reads files_ and store_. Those must be declared ahead of them. store_read_ and
// scan_pages_ use the member store_, because the parameter has been moved from. The connect and
// scan sets are copied, so the caller's own structs may go afterwards, but whatever their pointers
// name must stay. Without a temporary folder the consoles get an empty path, while the scan page
// area is handed the error itself.
AppState::AppState(storage::DataPaths paths, std::shared_ptr<storage::RecordStore> store,
                   std::unique_ptr<storage::UploadStore> uploads, dispatch::EventSink& events,
                   domain::MemoShortcut& memo_shortcut, dispatch::Desktop& desktop,
                   FileServices files, const ai::AiRuntimeServices* ai_services,
                   const ConnectServices* connect, const scan::ScanServices* scan)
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
      chat_jobs_(std::make_unique<chat::ChatJobRegistry>()),
      connect_(std::make_unique<const ConnectServices>(connect != nullptr ? *connect
                                                                          : ConnectServices{})),
      consoles_(make_consoles(*connect_, *ai_runtime_, *process_,
                              temp_folder().value_or(std::filesystem::path()), events_)),
      scan_sessions_(std::make_shared<scan::ScanSessions>()),
      scan_services_(std::make_unique<const scan::ScanServices>(
          scan != nullptr ? *scan : scan::ScanServices{.form = scan::program_form_reading()})),
      scan_pages_(std::make_unique<const scan::ScanPageArea>(scan::open_scan_page_area(
          temp_folder(), store_->context().writer.file_system()))),
      background_(std::make_unique<BackgroundTasks>()) {}

// Defaulted here, where the includes make the types held by unique_ptr complete, as deleting them
// requires.
AppState::~AppState() = default;

Result<std::filesystem::path, platform::OsError> AppState::temp_folder() const {
  // A configured folder wins and is returned without checking that it exists; only the system's
  // lookup can fail.
  if (!files_.temp_folder.empty()) return files_.temp_folder;
  return platform::system_temp_folder();
}

platform::FileOpener& AppState::file_opener() const {
  // The fallback object lets callers use the reference without a null test when the shell supplied
  // no opener.
  return files_.opener != nullptr ? *files_.opener : platform::no_file_opener();
}

platform::FilePicker& AppState::file_picker() const {
  return files_.picker != nullptr ? *files_.picker : platform::no_file_picker();
}

}  // namespace mireudam::state
