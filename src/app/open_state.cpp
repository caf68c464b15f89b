#include "app/open_state.h"

#include <fmt/format.h>

#include <string_view>
#include <utility>

#include "base/log.h"
#include "domain/memo_shortcut.h"
#include "platform/environment.h"
#include "providers/ai_work_folder.h"
#include "storage/record_store.h"
#include "storage/startup_sweeps.h"
#include "storage/upload_store.h"

namespace mireudam::app {

namespace {

constexpr std::string_view kTarget = "mireudam::app_state";

void sweep_left_overs(const storage::DataPaths& paths, const AppStateServices& services) {
  // A failure is only logged, so the other sweeps and the start go on.
  if (auto cleared = ai::clear_ai_work_folder(paths.ai_work_dir); !cleared) {
    log::warn(kTarget, fmt::format("AI 작업 폴더를 완전히 비우지 못했습니다: {}", cleared.error()));
  }
  storage::clear_uploads_folder(paths.root);
  // The same choice of clock as the store's services offer, so a test clock also decides which
  // opened copies count as old.
  const util::Clock& clock =
      services.store.clock != nullptr ? *services.store.clock : util::system_clock();
  // A folder handed in replaces the system's. When neither is known, this sweep is left out.
  if (!services.temp_folder.empty()) {
    storage::clear_open_copies(services.temp_folder, clock);
  } else if (auto temp_folder = platform::system_temp_folder()) {
    storage::clear_open_copies(*temp_folder, clock);
  }
}

}  // namespace

Result<std::unique_ptr<state::AppState>> open_app_state(storage::DataPaths paths, dispatch::EventSink& events,
                                                 const AppStateServices& services) {
  sweep_left_overs(paths, services);
  auto loaded = storage::load_record_store(paths, services.store);
  if (!loaded) return fail(std::move(loaded).error());
  std::shared_ptr<storage::RecordStore> store = std::move(*loaded);
  // Logged while paths is still whole; it is moved into the state below.
  log::info(kTarget, "자료 폴더 열림",
            {{"data_dir", paths.data_dir}, {"portable", paths.portable}});
  domain::MemoShortcut& memo_shortcut =
      services.memo_shortcut != nullptr ? *services.memo_shortcut : domain::no_memo_shortcut();
  dispatch::Desktop& desktop = services.desktop != nullptr ? *services.desktop : dispatch::no_desktop();
  platform::FileSystem& files =
      services.store.files != nullptr ? *services.store.files : platform::local_file_system();
  // Must come before the state is built, because it reads paths.root and the store's context, and
  // both paths and store are moved away there. Sharing the store's clock and random source keeps
  // uploads under the same test control as records.
  auto uploads = std::make_unique<storage::UploadStore>(paths.root, files, store->context().clock,
                                                        store->context().random);
  return std::make_unique<state::AppState>(std::move(paths), std::move(store), std::move(uploads),
                                           events, memo_shortcut, desktop,
                                           state::FileServices{services.file_opener,
                                                               services.file_picker,
                                                               services.temp_folder,
                                                               services.file_open_wait,
                                                               services.folder_open_wait},
                                           services.ai_runtime, services.connect, services.scan);
}

}  // namespace mireudam::app
