// Automatic update: the program keeps itself up to date from the maker's update server. A loop
// checks 30 s after start and then every six hours while automatic update is on; the page can
// check at once. A newer version is downloaded in the background (one download at a time), its
// minisign signature verified, the installer kept in the private temporary folder, and the page
// told with "update:ready". Installing is always the teacher's decision: the kept installer is
// read, verified again and started from exactly the verified bytes, and the program is asked to
// end.
//
// Every log line uses the target "mireudam::update". Checks never fail towards the caller: a
// failure becomes the status's problem sentence and its cause goes to the log.
//
// Thread-safe: the loop, any number of checks and the download tasks share one Updater.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "update/update_state.h"
#include "update/updater.h"
#include "platform/os_error.h"
#include "util/result.h"

namespace mireudam::net {
class Client;
}
namespace mireudam::platform {
class Sleeper;
}
namespace mireudam::util {
class Clock;
}

namespace mireudam::dispatch {
class EventSink;
}
namespace mireudam::storage {
struct DataPaths;
class RecordStore;
}

namespace mireudam::update {

inline constexpr std::string_view kUpdateProblemSentence =
    "새 버전을 확인하지 못했어요. 인터넷 연결을 확인해 주세요.";
inline constexpr std::string_view kNothingWaitingSentence =
    "받아 둔 새 버전이 없어요. 「새 버전 확인」을 눌러 주세요.";
inline constexpr std::string_view kInstallerGoneSentence =
    "받아 둔 설치 파일이 없어졌어요. 웹사이트에서 직접 받아 주세요.";
inline constexpr std::string_view kBadSignatureSentence =
    "받은 파일의 서명이 맞지 않아 설치하지 않았어요. 웹사이트에서 직접 받아 주세요.";
inline constexpr std::string_view kInstallFailedSentence =
    "업데이트를 시작하지 못했어요. 웹사이트에서 직접 받아 주세요.";

// The manifest's key for this platform.
inline constexpr std::string_view kUpdatePlatform = "linux-x86_64";

// The result of one check.
struct UpdateStatus {
  std::string current;
  std::optional<std::string> latest;  // none when the check failed
  bool available = false;
  std::optional<std::string> notes;
  bool required = false;
  bool ready = false;
  std::string checked_at;
  std::optional<std::string> problem;
};

// Keys in order: current, latest, available, notes, required, ready, checkedAt, problem; absent
// values and false flags (but `available`) are omitted.
nlohmann::ordered_json update_status_json(const UpdateStatus& status);

// What a check found.
struct CheckFailed {
  std::string problem;  // the sentence for the page
};
struct NothingNewer {};
using CheckOutcome = std::variant<CheckFailed, NothingNewer, UpdateOffer>;

// The status for `outcome`, with `ready` false and `checked_at` from `now`.
UpdateStatus make_update_status(std::string_view current, const CheckOutcome& outcome,
                                std::string checked_at);

// True when update_channel.txt is a regular file in the root, else in the data folder; links
// and folders do not count.
bool update_channel_is_beta(const storage::DataPaths& paths);

// The manifest addresses for `address` (trimmed; https only); on the beta channel beta.json
// beside it. Fails with "업데이트 주소가 없어요.", "업데이트 주소가 올바르지 않아요: {}" or
// "업데이트 주소는 https여야 해요.".
Result<std::vector<std::string>> manifest_endpoints(std::string_view address, bool beta);

// Keeps `bytes` as Mireudam_<version>_x86_64-setup.run in `<temp>/mireudam-update`, deleting the
// other kept installers of that folder (and nothing else). Gives the kept file's path.
Result<std::filesystem::path, platform::OsError> save_installer(
    const std::filesystem::path& temp_folder, std::string_view version, std::string_view bytes);

// The kept installer's bytes: up to five reads with 400 ms pauses, none after "not found".
Result<std::string, platform::OsError> read_installer(const std::filesystem::path& path,
                                                      platform::Sleeper& sleeper);

struct UpdateTimings {
  std::chrono::milliseconds first_check{30'000};
  std::chrono::milliseconds period{21'600'000};
};

// What the updater works with. Null members and empty functions take the program's own.
struct UpdaterServices {
  const net::Client* client = nullptr;
  dispatch::EventSink* events = nullptr;  // where "update:ready" goes; none: not sent
  platform::Sleeper* sleeper = nullptr;
  const util::Clock* clock = nullptr;
  std::filesystem::path temp_folder;  // empty: the private temporary folder
  std::string current_version;        // empty: the program's version
  // Starts the verified installer bytes with these arguments.
  std::function<Result<void, platform::OsError>(std::string_view, std::span<const std::string>)>
      start_installer;
};

class Updater {
 public:
  Updater(update::UpdaterConfiguration configuration, UpdaterServices services);
  // Stops the downloads under way and waits for them.
  ~Updater();
  Updater(const Updater&) = delete;
  Updater& operator=(const Updater&) = delete;

  // The record store of the opened data folder (null: start-up failed), for the automatic-update
  // setting and the update channel; set once, before commands run.
  void attach_store(storage::RecordStore* store);
  // How the program is asked to end once the installer has started; set by the setup step.
  void set_exit_request(std::function<void(int)> request_exit);

  UpdateState& state() { return *state_; }
  // The same state, for registering it with the shell.
  const std::shared_ptr<UpdateState>& shared_state() const { return state_; }

  // False without an application state; else the settings' autoUpdate (absent: on).
  bool auto_update_enabled() const;
  // Sleeps `first_check`, then checks (when enabled) and sleeps `period`, until `stop`.
  void run_loop(std::stop_token stop, UpdateTimings timings = {});

  // The check of update_check; starts the download of a newer version that is not yet waiting.
  UpdateStatus check();
  // update_status: a copy of the waiting update.
  std::optional<ReadyUpdate> waiting();
  // update_install: fails with one of the fixed sentences.
  Result<void> install();

  // Blocks until every download started so far has ended (for tests and shutdown).
  void wait_for_downloads();

 private:
  CheckOutcome fetch_offer();
  void start_download(UpdateOffer offer);
  void download(const UpdateOffer& offer, std::stop_token stop);

  // Fixed after construction
  const update::UpdaterConfiguration configuration_;
  std::unique_ptr<net::Client> own_client_;  // when none was handed in
  const net::Client& client_;
  dispatch::EventSink* const events_;
  platform::Sleeper& sleeper_;
  const util::Clock& clock_;
  const std::filesystem::path temp_folder_;  // empty: could not be had
  const std::string current_;
  const std::function<Result<void, platform::OsError>(std::string_view,
                                                      std::span<const std::string>)>
      start_installer_;
  const std::shared_ptr<UpdateState> state_;

  mutable std::mutex wiring_mu_;
  storage::RecordStore* store_ = nullptr;           // Guarded by wiring_mu_
  std::function<void(int)> request_exit_;    // Guarded by wiring_mu_

  std::mutex tasks_mu_;
  std::vector<std::jthread> tasks_;  // Guarded by tasks_mu_
};

}  // namespace mireudam::update
