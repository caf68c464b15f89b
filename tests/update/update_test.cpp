// The update check, download and install against a loopback HTTPS server with a certificate
// authority, keys and signatures made here (openssl and minisign), and a fake installer start.
#include "update/update.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "net/http_client.h"
#include "base/log_capture.h"
#include "platform/sleeper.h"
#include "support/command_harness.h"
#include "support/test_ca.h"
#include "util/base64.h"
#include "util/clock.h"

namespace mireudam::update {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Binary mode keeps the bytes as they are on disk, which signatures and comparisons need. A file
// that cannot be opened gives an empty string, not an error.
std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces what the file held. The temporary stream closes at the end of the statement, so a
// command or read that follows sees the full text.
void write_text(const std::filesystem::path& path, std::string_view text) {
  std::ofstream(path, std::ios::binary) << text;
}

// ASSERT_EQ can only stand in a function returning void. On a failed command it records the
// failure and leaves this function, but the caller goes on.
void run(const std::string& command) {
  ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command;
}

// Made once for every test: two signing keys (the certificates are the shared test CA's).
class Keys {
 public:
  Keys() {
    // The opening quote is closed after each file name, so a good key is written to
    // '<dir>/good.pub' even if the folder path has spaces. -W makes keys without a password, so no
    // command waits for input.
    const std::string q = "'" + dir_.path().string() + "/";
    for (const char* name : {"good", "other"}) {
      run(std::string("minisign -G -W -f -p ") + q + name + ".pub' -s " + q + name + ".key'");
    }
  }
  std::filesystem::path file(std::string_view name) const { return dir_.path() / name; }
  // Encodes the whole .pub file, its comment line included, because that is the form the updater
  // is configured with.
  std::string pubkey(const char* name) const {
    return util::base64_encode(read_text(file(std::string(name) + ".pub")));
  }
  // The manifest form of a signature of `bytes` made with `key` for a file named as the
  // installer of `version`.
  std::string sign(std::string_view bytes, const char* key, std::string_view version) const {
    // The path below depends on the version alone, so two calls for one version would overwrite
    // each other's file and signature. The mutex is mutable because keys() hands out a const
    // object.
    std::lock_guard lock(mu_);
    // minisign puts the file name in the trusted comment by default, so the version in this name
    // becomes part of what is signed.
    const auto path = file("Mireudam_" + std::string(version) + "_x86_64-setup.run");
    write_text(path, bytes);
    run("minisign -S -s '" + file(std::string(key) + ".key").string() + "' -m '" + path.string() +
        "'");
    return util::base64_encode(read_text(path.string() + ".minisig"));
  }

 private:
  testing::TempDir dir_;
  mutable std::mutex mu_;
};

// The static is made on the first call and then shared, so the key pairs are generated once per
// test process. Its initialization is thread-safe.
const Keys& keys() {
  static const Keys made;
  return made;
}

// The update server. The installer answer can be held back until the test lets it go.
class UpdateServer {
 public:
  UpdateServer()
      : server_(testing::test_ca().server_certificate().c_str(), testing::test_ca().server_key().c_str()) {
    // The pattern allows any leading folders, so /latest.json and /stable/beta.json reach the same
    // handler and get the same answer. Which one was asked for shows only in requested_.
    server_.Get(R"(.*/(latest|beta)\.json)", [this](const httplib::Request& request,
                                                httplib::Response& response) {
      std::lock_guard lock(mu_);
      requested_.push_back(request.path);
      response.status = manifest_status_;
      if (manifest_status_ == 200) response.set_content(manifest_, "application/json");
    });
    server_.Get("/installer", [this](const httplib::Request& request, httplib::Response& response) {
      std::unique_lock lock(mu_);
      // Counted before the wait, so a download that is still held back is already in downloads().
      ++downloads_;
      accept_ = request.get_header_value("Accept");
      // Waiting gives up mu_, so manifest requests and the test's own calls go on while an
      // installer is held. The predicate also covers a release that came before the wait.
      released_.wait(lock, [this] { return !hold_installer_; });
      response.set_content(installer_, "application/octet-stream");
    });
    // The port is known before the listening thread starts, so url() is usable as soon as the
    // constructor returns.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~UpdateServer() {
    // A handler still waiting on released_ would keep the server from finishing, and the join
    // below would hang. It has to be let go before stop().
    release_installer();
    server_.stop();
    thread_.join();
  }

  std::string url(std::string_view path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + std::string(path);
  }
  // Called with a status alone, the manifest is null and the stored body is empty. The body is
  // sent only with status 200.
  void answer_manifest(int status, nlohmann::json manifest = nullptr) {
    std::lock_guard lock(mu_);
    manifest_status_ = status;
    manifest_ = manifest.is_null() ? "" : manifest.dump();
  }
  // Offers `version` with `installer`, signed as given.
  void offer(std::string_view version, std::string installer, std::string signature,
             nlohmann::json extra = nlohmann::json::object()) {
    nlohmann::json manifest = {
        {"version", version},
        {"platforms",
         {{"linux-x86_64", {{"url", url("/installer")}, {"signature", std::move(signature)}}}}}};
    // Adds the extra fields at the top level, next to "version". A key given in both takes its
    // value from `extra`.
    manifest.update(extra);
    {
      // This scope must end before answer_manifest(), which locks the same non-recursive mutex.
      // Storing the installer first means that a client that sees the new manifest cannot be given
      // the previous installer.
      std::lock_guard lock(mu_);
      installer_ = std::move(installer);
    }
    answer_manifest(200, manifest);
  }
  void hold_installer() {
    std::lock_guard lock(mu_);
    hold_installer_ = true;
  }
  void release_installer() {
    {
      // The flag changes under the mutex, so a handler cannot test the old value and then miss the
      // notification.
      std::lock_guard lock(mu_);
      hold_installer_ = false;
    }
    released_.notify_all();
  }
  int downloads() const {
    std::lock_guard lock(mu_);
    return downloads_;
  }
  std::string accept() const {
    std::lock_guard lock(mu_);
    return accept_;
  }
  std::vector<std::string> requested() const {
    std::lock_guard lock(mu_);
    return requested_;
  }

 private:
  httplib::SSLServer server_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mu_;
  std::condition_variable released_;
  // Guarded by mu_
  int manifest_status_ = 404;
  std::string manifest_;
  std::string installer_;
  bool hold_installer_ = false;
  int downloads_ = 0;
  std::string accept_;
  std::vector<std::string> requested_;
};

// Holds copies of what the updater passed to the installer start. The callback receives only
// views, which need not stay valid after it returns.
struct StartedInstaller {
  std::string bytes;
  std::vector<std::string> arguments;
};

// Each updater gets plain pointers to the members of this fixture. The tests keep their updaters
// in local variables, so these are gone before the fixture is.
class UpdateTest : public ::testing::Test {
 protected:
  // `key` picks the public key the updater verifies with. The running version is 0.8.8, so an
  // offer of 0.9.0 counts as newer and one of 0.8.8 does not.
  std::unique_ptr<update::Updater> make_updater(std::string manifest_url, const char* key = "good") {
    update::UpdaterServices services;
    services.client = &client_;
    services.events = &events_;
    services.sleeper = &sleeper_;
    services.clock = &clock_;
    services.temp_folder = temp_.path();
    services.current_version = "0.8.8";
    services.start_installer = [this](std::string_view bytes,
                                      std::span<const std::string> arguments)
        -> Result<void, platform::OsError> {
      std::lock_guard lock(mu_);
      // A set error is returned before anything is recorded, so started_ lists only starts that
      // succeeded.
      if (start_error_) return fail(*start_error_);
      started_.push_back({std::string(bytes), {arguments.begin(), arguments.end()}});
      return {};
    };
    auto updater = std::make_unique<update::Updater>(
        update::UpdaterConfiguration{std::move(manifest_url), keys().pubkey(key), "passive"},
        std::move(services));
    // Records the exit code instead of ending the test process.
    updater->set_exit_request([this](int code) { exit_codes_.push_back(code); });
    return updater;
  }
  // Where the updater keeps a downloaded installer: for 0.9.0,
  // mireudam-update/Mireudam_0.9.0_x86_64-setup.run under the temporary folder.
  std::filesystem::path kept(std::string_view version) const {
    return temp_.path() / "mireudam-update" /
           ("Mireudam_" + std::string(version) + "_x86_64-setup.run");
  }
  // An updater that has downloaded and kept 0.9.0.
  std::unique_ptr<update::Updater> with_waiting_update(UpdateServer& server, const std::string& bytes) {
    server.offer("0.9.0", bytes, keys().sign(bytes, "good", "0.9.0"));
    auto updater = make_updater(server.url("/latest.json"));
    EXPECT_TRUE(updater->check().available);
    // check() only begins the download, so waiting() may still be false until this returns.
    updater->wait_for_downloads();
    EXPECT_TRUE(updater->waiting());
    return updater;
  }

  // The client is given the test CA file, so it can verify the certificate of UpdateServer.
  net::Client client_{net::ClientOptions{testing::test_ca().ca_file(), "Mireudam-test"}};
  testing::RecordingEventSink events_;
  platform::RecordingSleeper sleeper_;
  util::FakeClock clock_;
  testing::TempDir temp_;
  std::mutex mu_;
  std::vector<StartedInstaller> started_;
  std::optional<platform::OsError> start_error_;
  std::vector<int> exit_codes_;
};

TEST_F(UpdateTest, ManifestAnswersGiveTheStatusTheTeacherSees) {
  UpdateServer server;
  auto updater = make_updater(server.url("/latest.json"));
  // Both answers mean that no newer version is published, so the running version is reported as
  // the latest and there is no problem.
  for (int status : {404, 204}) {
    server.answer_manifest(status);
    const update::UpdateStatus checked = updater->check();
    EXPECT_EQ(checked.latest, "0.8.8") << status;
    EXPECT_FALSE(checked.available) << status;
    EXPECT_FALSE(checked.problem) << status;
  }
  // A failing or refusing server never looks like "up to date".
  for (int status : {503, 401}) {
    server.answer_manifest(status);
    const update::UpdateStatus checked = updater->check();
    EXPECT_FALSE(checked.latest) << status;
    EXPECT_EQ(checked.problem, std::string(update::kUpdateProblemSentence)) << status;
  }
  // A manifest that arrives with status 200 but has no version is reported with the same sentence
  // as a server failure.
  server.answer_manifest(200, {{"platforms", nlohmann::json::object()}});
  EXPECT_EQ(updater->check().problem, std::string(update::kUpdateProblemSentence));

  // Nothing is expected to listen on port 1, so this stands for a server that cannot be reached.
  auto down = make_updater("https://127.0.0.1:1/latest.json");
  const update::UpdateStatus unreachable = down->check();
  EXPECT_FALSE(unreachable.latest);
  EXPECT_FALSE(unreachable.available);
  EXPECT_EQ(unreachable.problem, std::string(update::kUpdateProblemSentence));

  // The download is held so that it cannot complete while the status is examined. The made-up
  // signature does not matter, since check() does not wait for it to be verified.
  server.hold_installer();
  // The leading "v" is dropped, giving 0.9.0, and notes of nothing but spaces count as no notes.
  server.offer("v0.9.0", "x", "sig", {{"notes", "   "}});
  const update::UpdateStatus offered = updater->check();
  EXPECT_EQ(offered.latest, "0.9.0");
  EXPECT_TRUE(offered.available);
  EXPECT_FALSE(offered.notes);
  // Comparing the text fixes the key order too, and shows that absent notes and problem and the
  // false ready and required flags are left out.
  EXPECT_EQ(update::update_status_json(offered).dump(),
            R"({"current":"0.8.8","latest":"0.9.0","available":true,"checkedAt":")" +
                offered.checked_at + R"("})");
  // The updater was declared after the server and is destroyed first, so the download is let go
  // here and not left to the server's destructor.
  server.release_installer();
}

TEST(UpdateStatusTest, RequiredOnlyWhenNewerAndNotesKeptAsWritten) {
  const auto status_of = [](std::string version, bool required, std::optional<std::string> notes) {
    // Builds the status directly from an offer, with no server, to compare versions against a
    // running 0.8.8.
    return update::make_update_status("0.8.8", update::UpdateOffer{version, notes, "u", "s", required}, "t");
  };
  EXPECT_TRUE(status_of("0.9.0", true, " 고침 \n").required);
  EXPECT_EQ(status_of("0.9.0", true, " 고침 \n").notes, " 고침 \n");
  // An update marked required does not apply when the same version is already running.
  EXPECT_FALSE(status_of("0.8.8", true, std::nullopt).required);
  // A pre-release ranks below its release, so 0.8.8-beta is older than 0.8.8. The next line's
  // "0.9" has only two parts and is not a version at all, so it is never offered.
  EXPECT_FALSE(status_of("0.8.8-beta", true, std::nullopt).available);
  EXPECT_FALSE(status_of("0.9", true, std::nullopt).available);
}

TEST_F(UpdateTest, TwoChecksAtOnceDownloadOnceAndALaterCheckFindsItReady) {
  UpdateServer server;
  const std::string installer = "installer 0.9.0";
  server.offer("0.9.0", installer, keys().sign(installer, "good", "0.9.0"),
               {{"notes", "새 기능"}, {"required", true}});
  // Keeps the first download open while the second check runs. Without this it might finish early,
  // and the checks would not overlap it.
  server.hold_installer();
  auto updater = make_updater(server.url("/latest.json"));
  auto first = std::async(std::launch::async, [&] { return updater->check(); });
  auto second = std::async(std::launch::async, [&] { return updater->check(); });
  // Both results arrive while the installer is still held, which shows that check() returns
  // without waiting for the download. If it did wait, get() would hang.
  EXPECT_TRUE(first.get().available);
  EXPECT_TRUE(second.get().available);
  server.release_installer();
  updater->wait_for_downloads();

  EXPECT_EQ(server.downloads(), 1);
  EXPECT_EQ(server.accept(), "application/octet-stream");
  EXPECT_EQ(read_text(kept("0.9.0")), installer);
  const update::UpdateStatus later = updater->check();
  EXPECT_TRUE(later.ready);
  EXPECT_TRUE(later.required);
  // Gives a wrongly started second download time to show up in the count below.
  updater->wait_for_downloads();
  EXPECT_EQ(server.downloads(), 1);
  const auto sent = events_.events();
  // Three checks were made, but the update is announced once, when it has been downloaded.
  ASSERT_EQ(sent.size(), 1U);
  EXPECT_EQ(sent[0].event, "update:ready");
  EXPECT_EQ(sent[0].payload, R"({"version":"0.9.0","notes":"새 기능","required":true})");
}

TEST_F(UpdateTest, AnInstallerThatFailsItsSignatureIsNotKept) {
  const std::string installer = "installer 0.9.0";
  struct Case {
    const char* name;
    std::string signature;
    const char* logged;
  };
  // Each signature differs from a good one in a single respect. The second, for example, has the
  // right key and bytes but was made for a file named 0.9.1.
  const Case cases[] = {
      {"another key", keys().sign(installer, "other", "0.9.0"), "다른 키로 만든 서명입니다"},
      {"another version", keys().sign(installer, "good", "0.9.1"), "다른 버전의 서명입니다"},
      {"other bytes", keys().sign("tampered", "good", "0.9.0"), "서명이 파일과 맞지 않습니다"},
      {"not base64", "@@@", "서명이 base64 글이 아닙니다"},
  };
  for (const Case& c : cases) {
    // A new server and updater for each case keep one refusal from affecting the next. The
    // temporary folder and event sink are shared, so the last line of the test covers all four
    // cases.
    UpdateServer server;
    server.offer("0.9.0", installer, c.signature);
    auto updater = make_updater(server.url("/latest.json"));
    log::ScopedCapture logs;
    // The signature is tested after the download, so the offer itself still counts as available.
    // The refusal shows in the log and in the absence of a kept file.
    EXPECT_TRUE(updater->check().available) << c.name;
    updater->wait_for_downloads();
    EXPECT_FALSE(updater->waiting()) << c.name;
    EXPECT_FALSE(std::filesystem::exists(kept("0.9.0"))) << c.name;
    EXPECT_TRUE(logs.contains("새 버전을 받지 못함(다음 확인 때 다시)")) << c.name;
    EXPECT_TRUE(logs.contains(c.logged)) << c.name << ::testing::PrintToString(logs.lines());
  }
  EXPECT_TRUE(events_.events().empty());
}

TEST_F(UpdateTest, KeepingAnInstallerRemovesOnlyOlderInstallers) {
  const auto folder = temp_.path() / "mireudam-update";
  std::filesystem::create_directories(folder);
  // The first name is a full installer name and must go. The other two share only its beginning or
  // its ending and must stay.
  for (const char* name : {"Mireudam_0.8.7_x86_64-setup.run", "Mireudam_notes.txt", "other.run"}) {
    write_text(folder / name, "old");
  }
  auto saved = update::save_installer(temp_.path(), "0.8.9", "new");
  ASSERT_TRUE(saved);
  EXPECT_EQ(*saved, kept("0.8.9"));
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no fixed order, and ElementsAre compares by position.
  std::sort(names.begin(), names.end());
  EXPECT_THAT(names, ElementsAre("Mireudam_0.8.9_x86_64-setup.run", "Mireudam_notes.txt",
                                 "other.run"));
}

TEST_F(UpdateTest, InstallStartsExactlyTheVerifiedBytes) {
  auto idle = make_updater("https://127.0.0.1:1/latest.json");
  log::ScopedCapture quiet;
  EXPECT_EQ(idle->install().error(), std::string(update::kNothingWaitingSentence));
  // With nothing downloaded, install() gives its error without logging.
  EXPECT_TRUE(quiet.lines().empty());

  UpdateServer server;
  const std::string installer = "#!/bin/sh\necho 0.9.0\n";
  auto updater = with_waiting_update(server, installer);
  ASSERT_TRUE(updater->install());
  ASSERT_EQ(started_.size(), 1U);
  EXPECT_EQ(started_[0].bytes, installer);
  EXPECT_THAT(started_[0].arguments, ElementsAre("--passive"));
  // A successful start is followed by one request to exit with code 0.
  EXPECT_THAT(exit_codes_, ElementsAre(0));
}

TEST_F(UpdateTest, InstallFailuresLeaveTheUpdateWaiting) {
  UpdateServer server;
  auto updater = with_waiting_update(server, "installer 0.9.0");

  // install() verifies the file again, so a change made after the download is caught although the
  // download itself passed.
  write_text(kept("0.9.0"), "changed after download");
  EXPECT_EQ(updater->install().error(), std::string(update::kBadSignatureSentence));

  start_error_ = platform::OsError{8, "Exec format error"};
  // Puts the signed bytes back, so this attempt passes verification and fails only at the start.
  write_text(kept("0.9.0"), "installer 0.9.0");
  EXPECT_EQ(updater->install().error(), std::string(update::kInstallFailedSentence));

  std::filesystem::remove(kept("0.9.0"));
  log::ScopedCapture logs;
  EXPECT_EQ(updater->install().error(), std::string(update::kInstallerGoneSentence));
  EXPECT_TRUE(sleeper_.sleeps().empty());  // "not found" is not retried
  EXPECT_TRUE(logs.contains("받아 둔 설치 파일을 읽지 못함"));

  // A file that cannot be read for another reason is tried five times.
  std::filesystem::create_directory(kept("0.9.0"));
  // A folder now has the installer's name, so the path exists but cannot be read as a file. No
  // sleeps were recorded before this call, so all five belong to it.
  EXPECT_EQ(updater->install().error(), std::string(update::kInstallerGoneSentence));
  EXPECT_EQ(sleeper_.sleeps().size(), 5U);

  // None of the four failed attempts dropped the update or asked the program to exit, so the user
  // can try again.
  EXPECT_TRUE(updater->waiting());
  EXPECT_TRUE(started_.empty());
  EXPECT_TRUE(exit_codes_.empty());
}

TEST(UpdateChannelTest, TheBetaManifestNeedsARegularChannelFile) {
  testing::TempDir root;
  storage::DataPaths paths;
  paths.root = root.path();
  paths.data_dir = root.path() / "data";
  std::filesystem::create_directories(paths.data_dir);
  EXPECT_FALSE(update::update_channel_is_beta(paths));
  // This is both in the wrong folder and a directory, so it must not switch the channel.
  std::filesystem::create_directory(paths.root / "update_channel.txt");
  EXPECT_FALSE(update::update_channel_is_beta(paths));
  // The link's target does not exist. A link in the right place does not count as a channel file.
  std::filesystem::create_symlink(paths.root / "elsewhere", paths.data_dir / "update_channel.txt");
  EXPECT_FALSE(update::update_channel_is_beta(paths));
  // Writing through the link would create its target and leave the link in place, so it is removed
  // first.
  std::filesystem::remove(paths.data_dir / "update_channel.txt");
  // The file is empty: its presence selects the beta channel, not its content.
  write_text(paths.data_dir / "update_channel.txt", "");
  EXPECT_TRUE(update::update_channel_is_beta(paths));

  // Surrounding spaces are trimmed and the last part of the path is replaced, so
  // .../stable/latest.json becomes .../stable/beta.json.
  EXPECT_THAT(*update::manifest_endpoints(" https://u.example/stable/latest.json ", true),
              ElementsAre("https://u.example/stable/beta.json"));
  EXPECT_THAT(*update::manifest_endpoints("https://u.example/stable/latest.json", false),
              ElementsAre("https://u.example/stable/latest.json"));
  EXPECT_EQ(update::manifest_endpoints("  ", false).error(), "업데이트 주소가 없어요.");
  EXPECT_EQ(update::manifest_endpoints("http://u.example/latest.json", false).error(),
            "업데이트 주소는 https여야 해요.");
  EXPECT_THAT(update::manifest_endpoints("https://exa mple/latest.json", false).error(),
              HasSubstr("업데이트 주소가 올바르지 않아요: "));
}

TEST_F(UpdateTest, TheChannelFileInTheDataFolderSelectsTheBetaManifest) {
  UpdateServer server;
  server.answer_manifest(404);
  // Declared before the updater, so the store outlives the pointer handed to attach_store().
  testing::CommandHarness harness;
  auto updater = make_updater(server.url("/stable/latest.json"));
  updater->attach_store(&harness.state().store());
  EXPECT_TRUE(updater->auto_update_enabled());
  EXPECT_FALSE(updater->check().problem);
  // Written between two checks of the same updater: the channel is looked up at each check, so a
  // restart is not needed.
  write_text(harness.root() / "data" / "update_channel.txt", "");
  EXPECT_FALSE(updater->check().problem);  // no beta manifest yet: nothing newer
  EXPECT_THAT(server.requested(), ElementsAre("/stable/latest.json", "/stable/beta.json"));
}

TEST(UpdateLoopTest, ChecksOnlyWhileEnabledAndStopsWhenAsked) {
  // Without an application state automatic checks are off: the loop only sleeps.
  update::UpdaterServices services;
  services.current_version = "0.8.8";
  update::Updater updater(update::UpdaterConfiguration{"https://127.0.0.1:1/latest.json", "", "passive"},
                  std::move(services));
  EXPECT_FALSE(updater.auto_update_enabled());
  std::stop_source stop;
  log::ScopedCapture logs;
  std::jthread loop([&] {
    // With delays of one millisecond the loop has time for many rounds in the 50 ms below. A check
    // would fail at this address and leave a line in the log.
    updater.run_loop(stop.get_token(), {std::chrono::milliseconds(1), std::chrono::milliseconds(1)});
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  stop.request_stop();
  // The join returns only if the loop obeys the stop request, and it ends the logging before the
  // log is examined.
  loop.join();
  EXPECT_FALSE(logs.contains("새 버전 확인 안 됨"));
}

}  // namespace
}  // namespace mireudam::update
