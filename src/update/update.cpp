/*
 * Carries an update from the manifest request to the started installer. check() asks fetch_offer()
 * for the manifest, turns the outcome into a status and, when the newer version is neither waiting
 * nor blocked by a transfer under way, hands the offer to a background task. That task downloads,
 * verifies and saves the installer, then fills the shared ready record, which waiting() copies and
 * install() reads. The downloading field admits one transfer at a time and is reset when the
 * task's work ends. install() needs a filled ready record, while the store and the exit callback
 * may be absent.
 */
#include "update/update.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <condition_variable>
#include <nlohmann/json.hpp>
#include <system_error>

#include "net/http_client.h"
#include "storage/data_paths.h"
#include "dispatch/event_sink.h"
#include "base/log.h"
#include "base/version.h"
#include "platform/directory_listing.h"
#include "platform/environment.h"
#include "platform/file_access.h"
#include "platform/program_start.h"
#include "platform/sleeper.h"
#include "base/atomic_writer.h"
#include "storage/record_store.h"
#include "util/clock.h"
#include "json/json_read.h"
#include "util/minisign.h"
#include "util/semver.h"
#include "text/utf8.h"
#include "util/timestamp.h"

namespace mireudam::update {
namespace {

constexpr std::string_view kTarget = "mireudam::update";
// The folder name, prefix and suffix serve both to name a new installer and to find older ones for
// deletion. After a change here, installers kept under the previous names are no longer found by
// the cleanup in save_installer().
constexpr std::string_view kInstallerFolder = "mireudam-update";
constexpr std::string_view kInstallerPrefix = "Mireudam_";
constexpr std::string_view kInstallerSuffix = "-setup.run";
constexpr std::chrono::milliseconds kManifestDeadline{30'000};
constexpr std::chrono::milliseconds kDownloadDeadline{30 * 60'000};
constexpr int kInstallerReads = 5;
constexpr std::chrono::milliseconds kInstallerReadPause{400};

std::string installer_name(std::string_view version) {
  return fmt::format("{}{}_x86_64{}", kInstallerPrefix, version, kInstallerSuffix);
}

// Trimmed of white space and of one leading "v".
std::string plain_version(std::string_view text) {
  std::string_view trimmed = text::trim_white_space(text);
  // Only one lower-case letter is dropped: " v1.4.0 " becomes "1.4.0", while "V1.4.0" keeps its
  // letter.
  if (trimmed.starts_with('v')) trimmed.remove_prefix(1);
  return std::string(trimmed);
}

// Notes made of nothing but white space count as absent; other notes come back untrimmed.
std::optional<std::string> unless_blank(const std::optional<std::string>& notes) {
  if (!notes || text::trim_white_space(*notes).empty()) return std::nullopt;
  return notes;
}

// symlink_status does not follow links, so a link to a regular file gives false. A missing path or
// a failed query gives false too, since the error_code overload reports the error without
// throwing.
bool is_plain_file(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::symlink_status(path, error).type() ==
         std::filesystem::file_type::regular;
}

struct CurlUrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// A failure that is only "no address gave a manifest", with the status each one answered.
struct NoManifest {
  std::vector<long> statuses;
};

// The manifest's offer when its version is newer than `current` and it has an entry for this
// platform; none when it is not newer.
Result<std::optional<UpdateOffer>> read_manifest(std::string_view text, std::string_view current) {
  auto parsed = json::parse_text(text);
  if (!parsed) return fail(fmt::format("매니페스트를 읽을 수 없습니다: {}", parsed.error().text()));
  const nlohmann::json& manifest = *parsed;
  if (!manifest.is_object()) return fail("매니페스트가 JSON 객체가 아닙니다");
  const auto version = manifest.find("version");
  if (version == manifest.end() || !version->is_string()) {
    return fail("매니페스트에 version이 없습니다");
  }
  UpdateOffer offer;
  offer.version = plain_version(version->get<std::string>());
  const auto offered = util::parse_semver(offer.version);
  if (!offered) {
    return fail(fmt::format("매니페스트의 버전이 올바르지 않습니다: {}", offer.version));
  }
  const auto running = util::parse_semver(current);
  if (!running) return fail(fmt::format("실행 중인 버전이 올바르지 않습니다: {}", current));
  // Equal versions are not newer: with 1.4.0 running, "v1.4.0" gives an empty optional inside a
  // successful result. This test comes before the platform checks, so a manifest that is not newer
  // is accepted even without an entry for this platform.
  if (!(*offered > *running)) return std::optional<UpdateOffer>();

  if (const auto notes = manifest.find("notes"); notes != manifest.end() && notes->is_string()) {
    offer.notes = notes->get<std::string>();
  }
  const auto required = manifest.find("required");
  // Only JSON true makes the update required; the string "true", a number or a missing key gives
  // false instead of an error. Notes of another type are likewise ignored.
  offer.required = required != manifest.end() && required->is_boolean() && required->get<bool>();
  const auto platforms = manifest.find("platforms");
  if (platforms == manifest.end() || !platforms->is_object()) {
    return fail("매니페스트에 platforms가 없습니다");
  }
  const auto entry = platforms->find(std::string(kUpdatePlatform));
  if (entry == platforms->end() || !entry->is_object()) {
    return fail(fmt::format("매니페스트에 {} 항목이 없습니다", kUpdatePlatform));
  }
  const auto url = entry->find("url");
  const auto signature = entry->find("signature");
  // The types are tested before get<std::string>(), which throws on a value that is not a string;
  // a wrong type thus ends as a failed result.
  if (url == entry->end() || !url->is_string() || signature == entry->end() ||
      !signature->is_string()) {
    return fail(fmt::format("매니페스트의 {} 항목에 url 또는 signature가 없습니다", kUpdatePlatform));
  }
  offer.url = url->get<std::string>();
  offer.signature = signature->get<std::string>();
  return std::optional<UpdateOffer>(std::move(offer));
}

// Verifies `bytes` against the offer's signature and the configured key.
Result<void, util::minisign::SignatureError> verify_installer(
    std::string_view bytes, const UpdateOffer& offer,
    const update::UpdaterConfiguration& configuration) {
  // The key is parsed on each call, after the download and again before the install. A key that
  // does not parse comes back in the same error type as a bad signature, so both callers have a
  // single failure path.
  auto key = util::minisign::parse_public_key(configuration.pubkey);
  if (!key) {
    // A configuration fault, not the file's; still nothing unverified is ever kept or run.
    return fail(util::minisign::SignatureError{util::minisign::SignatureProblem::kInvalid,
                                               "공개 키를 읽을 수 없습니다: " + key.error()});
  }
  return util::minisign::verify(bytes, offer.signature, *key, offer.version);
}

}  // namespace

nlohmann::ordered_json ready_update_json(const ReadyUpdate& ready) {
  // ordered_json keeps insertion order, so the order of these assignments is the order of the
  // keys.
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  object["version"] = ready.version;
  if (ready.notes) object["notes"] = *ready.notes;
  if (ready.required) object["required"] = true;
  return object;
}

nlohmann::ordered_json update_status_json(const UpdateStatus& status) {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  object["current"] = status.current;
  if (status.latest) object["latest"] = *status.latest;
  object["available"] = status.available;
  if (status.notes) object["notes"] = *status.notes;
  if (status.required) object["required"] = true;
  if (status.ready) object["ready"] = true;
  object["checkedAt"] = status.checked_at;
  if (status.problem) object["problem"] = *status.problem;
  return object;
}

UpdateStatus make_update_status(std::string_view current, const CheckOutcome& outcome,
                                std::string checked_at) {
  UpdateStatus status;
  status.current = std::string(current);
  status.checked_at = std::move(checked_at);
  // A failed check leaves latest empty and available false, so the page can tell it from an
  // up-to-date program.
  if (const auto* failed = std::get_if<CheckFailed>(&outcome)) {
    status.problem = failed->problem;
  } else if (std::holds_alternative<NothingNewer>(outcome)) {
    // The running version is reported as the latest, so latest is present after a check that
    // succeeded.
    status.latest = status.current;
  } else {
    const auto& offer = std::get<UpdateOffer>(outcome);
    status.latest = plain_version(offer.version);
    const auto running = util::parse_semver(current);
    const auto offered = util::parse_semver(*status.latest);
    // The comparison does not rely on read_manifest() having filtered the offer. With 1.4.0
    // running, 1.5.0 is available and 1.4.0 is not; a version that does not parse, on either side,
    // gives false, which also clears required below.
    status.available = running && offered && *offered > *running;
    status.notes = unless_blank(offer.notes);
    status.required = status.available && offer.required;
  }
  return status;
}

bool update_channel_is_beta(const storage::DataPaths& paths) {
  constexpr std::string_view kChannelFile = "update_channel.txt";
  // An empty folder path is skipped, since joining it with the file name would give a relative
  // path and test the working directory instead.
  if (!paths.root.empty() && is_plain_file(paths.root / kChannelFile)) return true;
  return !paths.data_dir.empty() && is_plain_file(paths.data_dir / kChannelFile);
}

Result<std::vector<std::string>> manifest_endpoints(std::string_view address, bool beta) {
  const std::string trimmed(text::trim_white_space(address));
  if (trimmed.empty()) return fail("업데이트 주소가 없어요.");
  std::unique_ptr<CURLU, CurlUrlDeleter> url(curl_url());
  if (!url) return fail(fmt::format("업데이트 주소가 올바르지 않아요: {}", "메모리가 부족합니다"));
  const auto parse_error = [](CURLUcode code) {
    return fmt::format("업데이트 주소가 올바르지 않아요: {}", curl_url_strerror(code));
  };
  // With flags 0 libcurl guesses no scheme, so an address without one fails here rather than being
  // completed.
  if (const CURLUcode code = curl_url_set(url.get(), CURLUPART_URL, trimmed.c_str(), 0);
      code != CURLUE_OK) {
    return fail(parse_error(code));
  }
  char* scheme = nullptr;
  if (const CURLUcode code = curl_url_get(url.get(), CURLUPART_SCHEME, &scheme, 0);
      code != CURLUE_OK) {
    return fail(parse_error(code));
  }
  // The answer is kept in a bool because the view points into scheme, which curl_free releases
  // next. Freeing before the test covers the early return as well.
  const bool https = std::string_view(scheme) == "https";
  curl_free(scheme);
  if (!https) return fail("업데이트 주소는 https여야 해요.");
  // For example, /stable/latest.json becomes /stable/beta.json on the same host. The relative name
  // keeps the scheme, so the https test above still holds for the result.
  if (beta) {
    // Relative resolution against the address: the last path segment becomes beta.json.
    if (const CURLUcode code = curl_url_set(url.get(), CURLUPART_URL, "beta.json", 0);
        code != CURLUE_OK) {
      return fail(parse_error(code));
    }
  }
  char* text = nullptr;
  if (const CURLUcode code = curl_url_get(url.get(), CURLUPART_URL, &text, 0); code != CURLUE_OK) {
    return fail(parse_error(code));
  }
  // The list holds exactly one address on either channel, so the beta channel does not fall back
  // to the stable manifest. The text is copied before curl_free releases it.
  std::vector<std::string> endpoints{std::string(text)};
  curl_free(text);
  return endpoints;
}

Result<std::filesystem::path, platform::OsError> save_installer(
    const std::filesystem::path& temp_folder, std::string_view version, std::string_view bytes) {
  platform::FileSystem& files = platform::local_file_system();
  const std::filesystem::path folder = temp_folder / kInstallerFolder;
  if (auto made = files.create_directories(folder); !made) return fail(made.error());
  auto entries = platform::list_directory(folder);
  if (!entries) return fail(entries.error());
  const std::string name = installer_name(version);
  for (const platform::DirectoryEntry& entry : *entries) {
    // Both ends of the name must match, so unrelated files in the folder stay. Saving 1.5.0
    // removes a kept 1.4.0 installer, while a file already named for 1.5.0 is left for the atomic
    // write to replace.
    if (entry.name != name && entry.name.starts_with(kInstallerPrefix) &&
        entry.name.ends_with(kInstallerSuffix)) {
      (void)files.remove_file(entry.path);  // a file that stays is replaced next time
    }
  }
  const std::filesystem::path path = folder / name;
  if (auto written = base::atomic_write(path, bytes); !written) return fail(written.error());
  return path;
}

Result<std::string, platform::OsError> read_installer(const std::filesystem::path& path,
                                                      platform::Sleeper& sleeper) {
  platform::OsError last;
  // An error that persists costs five pauses of 400 ms, about 2 s in all, and the last error is
  // the one returned. install() holds ready_mu meanwhile, so waiting() blocks for that time.
  for (int attempt = 0; attempt < kInstallerReads; ++attempt) {
    auto bytes = platform::read_file(path);
    if (bytes) return std::move(bytes).value();
    last = bytes.error();
    // Waiting does not bring back a missing file, so only other errors, which may pass, are tried
    // again.
    if (platform::is_not_found_error(last)) break;
    sleeper.sleep_for(kInstallerReadPause);
  }
  return fail(std::move(last));
}

// Members are initialised in the order the class declares them, so own_client_ must stay declared
// before client_, which may refer to it. Services handed in by pointer are not owned and must
// outlive the updater.
Updater::Updater(update::UpdaterConfiguration configuration, UpdaterServices services)
    : configuration_(std::move(configuration)),
      own_client_(services.client ? nullptr : std::make_unique<net::Client>()),
      client_(services.client ? *services.client : *own_client_),
      events_(services.events),
      sleeper_(services.sleeper ? *services.sleeper : platform::system_sleeper()),
      clock_(services.clock ? *services.clock : util::system_clock()),
      temp_folder_([&] {
        if (!services.temp_folder.empty()) return services.temp_folder;
        // Failing to find a folder does not fail construction: the path stays empty, checks still
        // work, and download() reports the problem before it saves anything.
        auto folder = platform::system_temp_folder();
        return folder ? *folder : std::filesystem::path();
      }()),
      current_(services.current_version.empty() ? std::string(kVersion)
                                                : services.current_version),
      start_installer_(services.start_installer
                           ? std::move(services.start_installer)
                           : [](std::string_view bytes, std::span<const std::string> arguments) {
                               return platform::start_program_from_bytes(bytes, arguments,
                                                                         "mireudam-setup");
                             }),
      state_(std::make_shared<UpdateState>()) {}

// All tasks are asked to stop before the first is joined, so the transfers wind down together
// rather than one after another. A thread inside run_loop() is not among these tasks and must have
// ended before the updater is destroyed.
Updater::~Updater() {
  {
    std::lock_guard lock(tasks_mu_);
    for (std::jthread& task : tasks_) task.request_stop();
  }
  wait_for_downloads();
}

void Updater::attach_store(storage::RecordStore* store) {
  std::lock_guard lock(wiring_mu_);
  store_ = store;
}

void Updater::set_exit_request(std::function<void(int)> request_exit) {
  std::lock_guard lock(wiring_mu_);
  request_exit_ = std::move(request_exit);
}

bool Updater::auto_update_enabled() const {
  storage::RecordStore* store = nullptr;
  {
    // The pointer is copied and the lock released before the store's own read guard is taken, so
    // the two are not nested here.
    std::lock_guard lock(wiring_mu_);
    store = store_;
  }
  if (store == nullptr) return false;
  const auto guard = store->read();
  const auto& workbench = guard->settings.workbench;
  // Settings without a workbench section count as on.
  return !workbench || workbench->auto_update;
}

void Updater::run_loop(std::stop_token stop, UpdateTimings timings) {
  // The mutex and condition variable are local because nobody notifies them: only the timeout or
  // the stop token ends the wait. The predicate stays false, so the result is true after a full
  // sleep and false once a stop was requested.
  const auto sleep = [&stop](std::chrono::milliseconds duration) {
    std::mutex mu;
    std::condition_variable_any woken;
    std::unique_lock lock(mu);
    return !woken.wait_for(lock, stop, duration, [] { return false; }) && !stop.stop_requested();
  };
  if (!sleep(timings.first_check)) return;
  while (true) {
    // The setting is read in each round, so a change takes effect at the next period without
    // restarting the loop.
    if (auto_update_enabled()) {
      const UpdateStatus status = check();
      log::debug(kTarget, "새 버전 자동 확인", {{"available", status.available}});
    }
    if (!sleep(timings.period)) return;
  }
}

CheckOutcome Updater::fetch_offer() {
  bool beta = false;
  {
    std::lock_guard lock(wiring_mu_);
    // The channel is looked up at each check, so adding or removing the channel file works without
    // a restart. Without a store the stable manifest is used.
    if (store_ != nullptr) beta = update_channel_is_beta(store_->paths());
  }
  auto endpoints = manifest_endpoints(configuration_.manifest_url, beta);
  if (!endpoints) {
    log::info(kTarget, fmt::format("새 버전 확인 안 됨: {}", endpoints.error()));
    return CheckFailed{std::string(kUpdateProblemSentence)};
  }
  std::vector<long> statuses;
  std::optional<std::string> last_error;
  for (const std::string& endpoint : *endpoints) {
    net::Request request;
    request.url = endpoint;
    request.headers = {{"Accept", "application/json"}};
    request.deadline = kManifestDeadline;
    // 1 << 20 is 1,048,576 bytes, a limit of 1 MiB for the manifest body.
    request.max_body_bytes = 1 << 20;
    auto response = client_.send(request);
    if (!response) {
      last_error = fmt::format("{}: {}", endpoint, response.error().text);
      continue;
    }
    // The server may answer 204, no content, to say that there is no newer version; no manifest is
    // parsed then.
    if (response->status == 204) return NothingNewer{};
    if (response->status < 200 || response->status > 299) {
      statuses.push_back(response->status);
      last_error = fmt::format("{}: HTTP {}", endpoint, response->status);
      continue;
    }
    auto offer = read_manifest(response->body, current_);
    // A manifest that arrived but cannot be used ends the check as failed; the loop does not go on
    // to another address.
    if (!offer) {
      log::info(kTarget, fmt::format("새 버전 확인 안 됨: {}", offer.error()));
      return CheckFailed{std::string(kUpdateProblemSentence)};
    }
    if (!*offer) return NothingNewer{};
    return std::move(**offer);
  }
  log::info(kTarget,
            fmt::format("새 버전 확인 안 됨: {}", last_error.value_or("매니페스트 주소가 없습니다")));
  // Only "not there" means nothing newer (a beta manifest that does not exist); a server that
  // fails or refuses must never look like "up to date".
  const bool all_missing = statuses.size() == endpoints->size() &&
                           std::all_of(statuses.begin(), statuses.end(),
                                       [](long status) { return status == 404; });
  // With one address, a 404 gives one status for one endpoint and counts as nothing newer. A 500
  // fails the comparison, and a transport error adds no status, so 0 differs from 1 and the check
  // is reported as failed.
  if (all_missing) return NothingNewer{};
  return CheckFailed{std::string(kUpdateProblemSentence)};
}

UpdateStatus Updater::check() {
  const CheckOutcome outcome = fetch_offer();
  UpdateStatus status = make_update_status(current_, outcome, util::now_timestamp(clock_));
  if (!status.available) return status;
  // std::get cannot throw here, because make_update_status() sets available only for an outcome
  // that holds an offer.
  const auto& offer = std::get<UpdateOffer>(outcome);
  {
    std::lock_guard lock(state_->ready_mu);
    if (state_->ready_update && state_->ready_update->version == offer.version) {
      status.ready = true;
      return status;
    }
  }
  {
    std::lock_guard lock(state_->downloading_mu);
    // Testing and setting the field under one lock lets only one of several simultaneous checks
    // start a transfer. If 1.5.0 appears while 1.4.0 is still downloading, this check returns with
    // ready false and a later one picks 1.5.0 up.
    if (state_->downloading) return status;
    state_->downloading = offer.version;
  }
  start_download(offer);
  return status;
}

void Updater::start_download(UpdateOffer offer) {
  std::lock_guard lock(tasks_mu_);
  // One download at a time and a handful in a process's life: the ended ones are joined when
  // the updater goes, which also stops one under way.
  tasks_.emplace_back(
      [this, offer = std::move(offer)](std::stop_token stop) { download(offer, stop); });
}

void Updater::download(const UpdateOffer& offer, std::stop_token stop) {
  log::info(kTarget, "새 버전 내려받기 시작", {{"version", offer.version}});
  const auto failed = [&](std::string_view error) {
    log::info(kTarget, fmt::format("새 버전을 받지 못함(다음 확인 때 다시): {}", error));
  };
  // The body is a lambda called at once, so each early return still reaches the reset of
  // downloading below. Without that reset, one failed download would block later ones for the life
  // of the process.
  [&] {
    net::Request request;
    request.url = offer.url;
    request.headers = {{"Accept", "application/octet-stream"}};
    request.deadline = kDownloadDeadline;
    request.stop = stop;
    auto response = client_.send(request);
    if (!response) return failed(response.error().text);
    if (response->status < 200 || response->status > 299) {
      return failed(fmt::format("HTTP {}", response->status));
    }
    // Verification comes before saving, so bytes that fail it do not reach the installer folder or
    // displace the installer already kept there.
    if (auto verified = verify_installer(response->body, offer, configuration_); !verified) {
      return failed(verified.error().text);
    }
    if (temp_folder_.empty()) return failed("임시 폴더를 알 수 없습니다");
    auto kept = save_installer(temp_folder_, offer.version, response->body);
    if (!kept) return failed(kept.error().describe());

    ReadyUpdate ready{offer, *kept, offer.version, unless_blank(offer.notes), offer.required};
    log::info(kTarget, "새 버전 받음, 서명 확인됨", {{"version", offer.version}});
    // The payload is built before ready is moved into the shared state.
    const nlohmann::ordered_json payload = ready_update_json(ready);
    {
      std::lock_guard lock(state_->ready_mu);
      state_->ready_update = std::move(ready);
    }
    // The event goes out after the record is stored and ready_mu released, so a receiver that
    // calls waiting() at once finds the new version and does not deadlock.
    if (events_ != nullptr) emit(*events_, "update:ready", payload);
  }();
  std::lock_guard lock(state_->downloading_mu);
  state_->downloading.reset();
}

// The copy stays valid when a later download replaces the record.
std::optional<ReadyUpdate> Updater::waiting() {
  std::lock_guard lock(state_->ready_mu);
  return state_->ready_update;
}

Result<void> Updater::install() {
  // Held throughout, so a download that ends meanwhile cannot swap the record underneath.
  std::lock_guard lock(state_->ready_mu);
  if (!state_->ready_update) return fail(std::string(kNothingWaitingSentence));
  // The reference stays valid because ready_mu is held to the end. The record is not cleared, so
  // an install that fails can be tried again.
  const ReadyUpdate& ready = *state_->ready_update;
  auto bytes = read_installer(ready.installer, sleeper_);
  if (!bytes) {
    log::warn(kTarget, fmt::format("받아 둔 설치 파일을 읽지 못함: {}", bytes.error().describe()));
    return fail(std::string(kInstallerGoneSentence));
  }
  log::info(kTarget, "새 버전 설치 시작", {{"version", ready.version}});
  // The file may have changed on disk since the download, so the bytes just read are checked
  // again, against the signature kept with the offer.
  if (auto verified = verify_installer(*bytes, ready.update, configuration_); !verified) {
    log::warn(kTarget, fmt::format("업데이트 설치를 시작하지 못함: {}", verified.error().text));
    return fail(std::string(kBadSignatureSentence));
  }
  // The install mode "passive" becomes the single argument "--passive".
  const std::vector<std::string> arguments{"--" + configuration_.install_mode};
  // The very bytes that were just verified are what runs.
  if (auto started = start_installer_(*bytes, arguments); !started) {
    log::warn(kTarget,
              fmt::format("업데이트 설치를 시작하지 못함: {}", started.error().describe()));
    return fail(std::string(kInstallFailedSentence));
  }
  // The callback is copied so that it runs without wiring_mu_. ready_mu is still held, so the
  // callback must not call waiting() or install() on this thread. With no callback set, the
  // installer has started and the result is still success.
  std::function<void(int)> request_exit;
  {
    std::lock_guard wiring(wiring_mu_);
    request_exit = request_exit_;
  }
  if (request_exit) request_exit(0);
  return {};
}

void Updater::wait_for_downloads() {
  // The tasks are moved out under the lock and joined without it, so start_download() is not
  // blocked by a long transfer. Downloads started after the swap are not waited for.
  std::vector<std::jthread> tasks;
  {
    std::lock_guard lock(tasks_mu_);
    tasks.swap(tasks_);
  }
  for (std::jthread& task : tasks) task.join();
}

}  // namespace mireudam::update
