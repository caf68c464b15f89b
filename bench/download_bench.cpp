// Throughput of a verified download, printed: 256 MiB served by a loopback HTTPS server (the
// tests' release server with their certificate authority), once through download_verified_file
// into a file and once fetched by the bare HTTP client into memory and hashed. Target: the
// verified download reaches at least 80 % of the bare fetch-and-hash.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "aisetup/internal/download_client.h"
#include "support/command_harness.h"
#include "support/fake_release_server.h"
#include "support/test_ca.h"
#include "util/sha256.h"

namespace {

constexpr std::size_t kBytes = std::size_t{256} << 20;

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
  using namespace mireudam;
  std::string body(kBytes, '\0');
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>((i * 131) >> 3);
  const std::string sha = util::sha256_hex(body);
  mireudam::testing::FakeReleaseServer server;
  server.answer("/file", mireudam::testing::ReleaseAnswer::ok(std::move(body)));
  mireudam::testing::TempDir temp;
  const ai::setup::DownloadClient client =
      ai::setup::build_download_client(mireudam::testing::test_ca().ca_file());

  auto start = std::chrono::steady_clock::now();
  const ai::setup::DownloadTarget target{server.url("/file"), sha, temp.path() / "file",
                                         std::nullopt, ai::setup::kDownloadCap};
  const auto done = ai::setup::download_verified_file(client, target, nullptr, {});
  const double verified = seconds_since(start);
  if (!done) {
    std::fprintf(stderr, "download failed: %s\n", done.error().message.c_str());
    return 1;
  }

  start = std::chrono::steady_clock::now();
  net::Request request;
  request.url = server.url("/file");
  request.deadline = std::chrono::minutes(20);
  request.max_body_bytes = kBytes + 1;
  const auto fetched = client.client.send(request);
  const bool same = fetched && util::sha256_hex(fetched->body) == sha;
  const double bare = seconds_since(start);
  if (!same) {
    std::fprintf(stderr, "bare fetch failed\n");
    return 1;
  }
  const double mib = static_cast<double>(kBytes) / (1 << 20);
  const double ratio = bare / verified;
  std::printf("verified download: %.1f MiB/s\nbare fetch and hash: %.1f MiB/s\nratio: %.2f\n",
              mib / verified, mib / bare, ratio);
  return ratio >= 0.8 ? 0 : 1;
}
