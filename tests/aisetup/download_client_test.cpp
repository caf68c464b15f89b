/*
 * Runs the downloader against local servers and checks what lands on disk, what progress is
 * reported and which error comes back. A test scripts an answer for a path, builds a target from
 * the fixture's URL, hash and destination, and calls either the single-address download or the one
 * with a second address. Failures are judged by their message, their kind and, where it matters,
 * the unreachable flag. The fixture's client is built with the test authority's file; a client
 * built without it rejects the same server during the handshake.
 */
#include "aisetup/internal/download_client.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "base/log_capture.h"
#include "support/command_harness.h"
#include "support/fake_ai_server.h"
#include "support/fake_release_server.h"
#include "support/test_ca.h"
#include "util/sha256.h"

namespace mireudam::ai::setup {
namespace {

namespace fs = std::filesystem;
using testing::FakeReleaseServer;
using testing::ReleaseAnswer;

std::string file_bytes(std::size_t size) {
  std::string bytes(size, '\0');
  // The i / 7 term keeps the pattern from repeating every 256 bytes, as i * 131 alone would: byte
  // 256 is 36 where byte 0 is 0. A block written at the wrong offset therefore changes the
  // content.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
  return bytes;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Collects the percentages and finishing reports a download makes.
struct ProgressLog {
  std::mutex mu;
  std::vector<int> values;  // -1 for kFinishing
  // The callback holds a pointer to this log, so the log has to outlive the download. Values are
  // appended under the lock; the tests read them without it, after the download call has returned.
  InstallProgressCallback callback() {
    return [this](const InstallProgress& report) {
      std::lock_guard lock(mu);
      values.push_back(report.kind == InstallProgressKind::kFinishing ? -1 : report.percent);
    };
  }
};

class DownloadTest : public ::testing::Test {
 protected:
  DownloadClient client_ = build_download_client(testing::test_ca().ca_file());
  FakeReleaseServer server_;
  testing::TempDir temp_;
  const std::string body_ = file_bytes(200 * 1024);
  // Computed from body_, so it has to stay declared after it: members are initialised in
  // declaration order.
  const std::string sha_ = util::sha256_hex(body_);
  fs::path destination() const { return temp_.path() / "downloads" / "1.2.3" / "claude"; }
  // An empty sha stands for the correct hash of body_, so a test cannot pass an empty hash through
  // this helper.
  DownloadTarget target(const std::string& path, std::string sha = "") const {
    return DownloadTarget{server_.url(path), sha.empty() ? sha_ : sha, destination(), std::nullopt};
  }
};

TEST_F(DownloadTest, StatusTable) {
  struct Case {
    const char* name;
    ReleaseAnswer answer;
    const char* suffix;  // after the address
    SetupFailure failure;
  };
  // Kept in a named string because the table stores its c_str(), which has to stay valid for the
  // whole loop.
  const std::string rate = ": HTTP 403: 요청 한도를 다 써서 잠시 막혔습니다. 잠시 뒤 다시 해 주세요";
  // A 403 counts as a spent quota only when the remaining count is a single 0 after trimming: " 0
  // " gives kInstallFailed and the longer text, while "00" or no header at all is a network block.
  // A 404 is an install failure, not a block.
  const Case kCases[] = {
      {"rate limit", ReleaseAnswer::with(403, "limit body", {{"x-ratelimit-remaining", " 0 "}}), rate.c_str(),
       SetupFailure::kInstallFailed},
      {"403 with 00", ReleaseAnswer::with(403, "blocked", {{"x-ratelimit-remaining", "00"}}), ": HTTP 403",
       SetupFailure::kNetworkBlocked},
      {"403 bare", ReleaseAnswer::with(403, "blocked"), ": HTTP 403", SetupFailure::kNetworkBlocked},
      {"407", ReleaseAnswer::with(407, "proxy"), ": HTTP 407", SetupFailure::kNetworkBlocked},
      {"451", ReleaseAnswer::with(451, ""), ": HTTP 451", SetupFailure::kNetworkBlocked},
      {"404", ReleaseAnswer::with(404, "missing"), ": HTTP 404", SetupFailure::kInstallFailed},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    server_.answer("/file", c.answer);
    const auto done = download_verified_file(client_, target("/file"), nullptr, {});
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().message, server_.url("/file") + c.suffix);
    EXPECT_EQ(done.error().failure, c.failure);
    EXPECT_FALSE(fs::exists(destination()));
  }
}

TEST_F(DownloadTest, ProgressIsReportedOnlyWithATotalAndOnlyRising) {
  server_.answer("/chunked", ReleaseAnswer::chunked_ok(body_));
  ProgressLog silent;
  ASSERT_TRUE(download_verified_file(client_, target("/chunked"), silent.callback(), {}));
  // A chunked answer carries no length, so there is no total to take a percentage of and the
  // callback is never called.
  EXPECT_TRUE(silent.values.empty());
  EXPECT_EQ(read_file(destination()), body_);

  server_.answer("/sized", ReleaseAnswer::ok(body_));
  ProgressLog sized;
  ASSERT_TRUE(download_verified_file(client_, target("/sized"), sized.callback(), {}));
  ASSERT_FALSE(sized.values.empty());
  EXPECT_EQ(sized.values.front(), 0);
  EXPECT_EQ(sized.values.back(), 100);
  for (std::size_t i = 1; i < sized.values.size(); ++i) {
    // The comparison is strict, so a repeated percentage fails as well. A finishing report would
    // also fail here, because it is logged as -1.
    EXPECT_GT(sized.values[i], sized.values[i - 1]);
  }
  // A chunked answer with a size hint reports against the hint.
  ProgressLog hinted;
  DownloadTarget with_hint = target("/chunked");
  with_hint.size_hint = body_.size();
  ASSERT_TRUE(download_verified_file(client_, with_hint, hinted.callback(), {}));
  EXPECT_EQ(hinted.values.back(), 100);
}

TEST_F(DownloadTest, AFileThatFailsItsHashIsDeletedAndTheAddressNamed) {
  server_.answer("/file", ReleaseAnswer::ok(body_));
  // Sixty-four hex letters are a well-formed hash, so the failure comes from comparing the
  // downloaded bytes and not from parsing the value.
  const auto wrong = download_verified_file(client_, target("/file", std::string(64, 'a')),
                                            nullptr, {});
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().message, server_.url("/file") + ": SHA-256이 맞지 않습니다");
  EXPECT_FALSE(fs::exists(destination()));
  EXPECT_TRUE(fs::is_directory(destination().parent_path()));

  std::string upper = sha_;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Surrounding whitespace, the sha256: prefix and upper-case digits are all normalised before the
  // comparison, so this value equals sha_.
  EXPECT_TRUE(download_verified_file(client_, target("/file", " sha256:" + upper + "\n"), nullptr,
                                     {}));
  EXPECT_EQ(read_file(destination()), body_);
}

TEST_F(DownloadTest, RefusalsThatSendNothing) {
  server_.answer("/file", ReleaseAnswer::ok(body_));
  const auto malformed = download_verified_file(client_, target("/file", "sha256:abc"), nullptr, {});
  ASSERT_FALSE(malformed);
  // The message names no address, unlike the failures of a request, because the hash is rejected
  // before one is made.
  EXPECT_EQ(malformed.error().message, "SHA-256 값이 없습니다");

  FakeReleaseServer plain(FakeReleaseServer::Scheme::kHttp);
  plain.answer("/file", ReleaseAnswer::ok(body_));
  DownloadTarget in_clear = target("/file");
  in_clear.url = plain.url("/file");
  const auto refused = download_verified_file(client_, in_clear, nullptr, {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().failure, SetupFailure::kInstallFailed);
  // Covers the malformed hash. The clear-text URL points at the other server, whose empty request
  // list is checked further down and covers both that URL and the redirect.
  EXPECT_TRUE(server_.requested().empty());

  // A redirect to plain http is not followed.
  server_.answer("/moved", ReleaseAnswer::redirect(plain.url("/file")));
  const auto redirected = download_verified_file(client_, target("/moved"), nullptr, {});
  EXPECT_FALSE(redirected);
  EXPECT_TRUE(plain.requested().empty());
  EXPECT_FALSE(fs::exists(destination()));
}

TEST_F(DownloadTest, AServerOutsideTheTrustedAuthoritiesIsANetworkBlock) {
  server_.answer("/file", ReleaseAnswer::ok(body_));
  const DownloadClient system_trust = build_download_client();
  const auto done = download_verified_file(system_trust, target("/file"), nullptr, {});
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().failure, SetupFailure::kNetworkBlocked);
  EXPECT_TRUE(done.error().message.starts_with(server_.url("/file") + ": "));
}

// Only a refused connection (or a name that does not resolve) marks the network unreachable: a
// server that answers, even with a block, or a failed handshake says the network is there.
TEST_F(DownloadTest, OnlyARefusedConnectionMarksTheNetworkUnreachable) {
  const std::string refused =
      "https://127.0.0.1:" + std::to_string(testing::unused_loopback_port()) + "/file";
  const auto closed = download_verified_file(
      client_, DownloadTarget{refused, sha_, destination(), std::nullopt}, nullptr, {});
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().failure, SetupFailure::kNetworkBlocked);
  EXPECT_TRUE(closed.error().unreachable);

  server_.answer("/file", ReleaseAnswer::with(403, ""));
  const auto forbidden = download_verified_file(client_, target("/file"), nullptr, {});
  ASSERT_FALSE(forbidden);
  EXPECT_EQ(forbidden.error().failure, SetupFailure::kNetworkBlocked);
  EXPECT_FALSE(forbidden.error().unreachable);

  server_.answer("/file", ReleaseAnswer::ok(body_));
  const auto untrusted = download_verified_file(build_download_client(), target("/file"), nullptr, {});
  ASSERT_FALSE(untrusted);
  EXPECT_FALSE(untrusted.error().unreachable);

  // Both addresses of an asset must be unreachable for the asset to be.
  const ReleaseAsset one_answers{std::nullopt, refused, sha_, server_.url("/missing")};
  server_.answer("/missing", ReleaseAnswer::with(404, ""));
  // The first address refuses the connection and the second answers 404. That one answer shows the
  // network is there, so the flag must stay false even though the asset cannot be had.
  const auto mixed = download_asset_with_fallback(client_, one_answers, destination(), nullptr, {});
  ASSERT_FALSE(mixed);
  EXPECT_FALSE(mixed.error().unreachable);
  const ReleaseAsset neither{std::nullopt, refused, sha_, refused};
  const auto none = download_asset_with_fallback(client_, neither, destination(), nullptr, {});
  ASSERT_FALSE(none);
  EXPECT_TRUE(none.error().unreachable);
}

TEST_F(DownloadTest, TheCapIsCheckedBeforeWriting) {
  server_.answer("/file", ReleaseAnswer::ok(body_));
  DownloadTarget exact = target("/file");
  // The cap is inclusive: a body of 204800 bytes passes with a cap of 204800 and is refused with
  // 204799.
  exact.cap = body_.size();
  EXPECT_TRUE(download_verified_file(client_, exact, nullptr, {}));
  DownloadTarget over = exact;
  over.cap = body_.size() - 1;
  const auto done = download_verified_file(client_, over, nullptr, {});
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().message, server_.url("/file") + ": 파일이 너무 큽니다");
  // The run with the exact cap left a file at this path, so the check also shows that a refused
  // download does not leave the earlier copy behind.
  EXPECT_FALSE(fs::exists(destination()));
}

TEST_F(DownloadTest, ALinkPlantedAtTheDestinationIsNotFollowed) {
  server_.answer("/file", ReleaseAnswer::ok(body_));
  const fs::path victim = temp_.path() / "victim";
  std::ofstream(victim) << "keep";
  fs::create_directories(destination().parent_path());
  // If the destination were opened through the link, the body would overwrite victim. The download
  // has to fail instead, although the server's answer and the hash are both good.
  fs::create_symlink(victim, destination());
  EXPECT_FALSE(download_verified_file(client_, target("/file"), nullptr, {}));
  EXPECT_EQ(read_file(victim), "keep");
}

TEST_F(DownloadTest, TheSecondAddressStartsAfterAFailedFirst) {
  FakeReleaseServer github;
  // The first server breaks off at 0.4 of the body, so the fallback starts after progress has
  // already been reported.
  server_.answer("/file", ReleaseAnswer::cut(body_, 0.4));
  github.answer("/file", ReleaseAnswer::ok(body_));
  const ReleaseAsset asset{std::nullopt, server_.url("/file"), sha_, github.url("/file")};
  ProgressLog progress;
  log::ScopedCapture capture;
  ASSERT_TRUE(download_asset_with_fallback(client_, asset, destination(), progress.callback(), {}));
  EXPECT_TRUE(capture.contains("GitHub에서 다시 받음"));
  EXPECT_TRUE(capture.contains(server_.url("/file")));
  EXPECT_EQ(read_file(destination()), body_);
  ASSERT_FALSE(progress.values.empty());
  EXPECT_EQ(progress.values.back(), 100);
  // The log spans both attempts, so the second may not report a percentage at or below one already
  // reached. Reporting 0 again after the switch would fail here.
  for (std::size_t i = 1; i < progress.values.size(); ++i) {
    EXPECT_GT(progress.values[i], progress.values[i - 1]);
  }

  github.answer("/file", ReleaseAnswer::with(404, ""));
  const auto both = download_asset_with_fallback(client_, asset, destination(), nullptr, {});
  ASSERT_FALSE(both);
  EXPECT_TRUE(both.error().message.ends_with(" / " + github.url("/file") + ": HTTP 404"));
  EXPECT_TRUE(both.error().message.starts_with(server_.url("/file") + ": "));
  // The kind comes from the first failure, the broken transfer: a 404 alone is kInstallFailed, as
  // the status table shows.
  EXPECT_EQ(both.error().failure, SetupFailure::kNetworkBlocked);
}

TEST_F(DownloadTest, CancellingDuringTheFirstBodyTriesNoSecondAddress) {
  FakeReleaseServer github;
  server_.answer("/file", ReleaseAnswer::cut(body_, 0.4, true));
  github.answer("/file", ReleaseAnswer::ok(body_));
  const ReleaseAsset asset{std::nullopt, server_.url("/file"), sha_, github.url("/file")};
  std::stop_source stop;
  // Thirty percent lies below the point where the first body is cut, so the stop is requested from
  // inside that transfer. The lambda refers to stop, which has to outlive the call.
  const InstallProgressCallback cancel_at_30 = [&stop](const InstallProgress& report) {
    if (report.percent >= 30) stop.request_stop();
  };
  const auto done =
      download_asset_with_fallback(client_, asset, destination(), cancel_at_30, stop.get_token());
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().message, "취소했습니다");
  // A cancelled first attempt must not be handled like an ordinary failure, or the second address
  // would be asked for a file nobody wants any more.
  EXPECT_TRUE(github.requested().empty());
  EXPECT_FALSE(fs::exists(destination()));
}

}  // namespace
}  // namespace mireudam::ai::setup
