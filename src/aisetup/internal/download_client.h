// The download layer of the tool installs: one HTTPS client with fixed settings, a GET whose
// status check tells a network block from other failures, JSON fetches, and a streamed, hashed,
// capped file download that may be repeated once from a second address. Only https addresses are
// used, for the first address and for every redirect, with certificate checks on. A file that
// exists after a download has always passed its SHA-256 check.
// Thread rule: the functions may run concurrently; each call blocks its thread.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "aisetup/internal/install_error.h"
#include "net/http_client.h"
#include "util/result.h"

namespace mireudam::ai::setup {

inline constexpr std::uint64_t kDownloadCap = 629'145'600;  // 600 MiB

struct DownloadClient {
  net::Client client;
  std::chrono::milliseconds connect_timeout{20'000};
  std::chrono::milliseconds request_timeout{1'200'000};
};

// User agent "Mireudam/{version}", connect timeout 20 s, whole request 1,200 s, redirects
// followed to https only; `ca_file` replaces the system's authorities (tests).
DownloadClient build_download_client(std::optional<std::filesystem::path> ca_file = std::nullopt);

// One file of a release.
struct ReleaseAsset {
  std::optional<std::uint64_t> size;  // the progress total when the server sends no length
  std::string url;
  std::string sha256;  // 64 lower-case hexadecimal digits
  std::optional<std::string> fallback_url;
};

// The canonical form of a SHA-256 text: trimmed, a leading "sha256:" dropped, 64 hexadecimal
// digits lower-cased; nothing for anything else.
std::optional<std::string> normalize_sha256_text(std::string_view text);

// The failure kind of a request that got no answer: networkBlocked for connection failures,
// time-outs, TLS and transfer failures, else installFailed.
SetupFailure request_failure_kind(const net::Error& error);
// The error of a non-2xx answer: "{url}: HTTP {status}", with the rate-limit sentence around it
// for a 403 whose x-ratelimit-remaining is exactly "0"; 403, 407 and 451 are networkBlocked.
InstallError status_error(std::string_view url, const net::Response& response);

// One GET; the answer when its status is 2xx, else the error.
Result<net::Response, InstallError> send_download_request(const DownloadClient& client,
                                                          std::string_view url);

// The body of a successful GET parsed as one JSON value.
Result<nlohmann::json, InstallError> fetch_json(const DownloadClient& client,
                                                std::string_view url);
// The same, the whole exchange limited to `limit`: past it "{url}: 시간 초과" (networkBlocked).
Result<nlohmann::json, InstallError> fetch_json_within(const DownloadClient& client,
                                                       std::string_view url,
                                                       std::chrono::milliseconds limit);

struct DownloadTarget {
  std::string url;
  std::string expected_sha256;
  std::filesystem::path destination;
  std::optional<std::uint64_t> size_hint;
  std::uint64_t cap = kDownloadCap;
};

// Streams the body into `destination` (its folder made when missing) while hashing it; succeeds
// only when the hash matches. Every failure after the file was created deletes it.
Result<void, InstallError> download_verified_file(const DownloadClient& client,
                                                  const DownloadTarget& target,
                                                  const InstallProgressCallback& progress,
                                                  std::stop_token stop);

// A progress callback that forwards a percentage only when it rises; kFinishing passes through.
InstallProgressCallback keep_progress_rising(InstallProgressCallback progress);

// `asset` from its url, and once more from its fallback_url when that failed and `stop` has not
// fired; both failing joins the two messages with " / " and keeps the first kind.
Result<void, InstallError> download_asset_with_fallback(const DownloadClient& client,
                                                        const ReleaseAsset& asset,
                                                        const std::filesystem::path& destination,
                                                        const InstallProgressCallback& progress,
                                                        std::stop_token stop,
                                                        std::uint64_t cap = kDownloadCap);

}  // namespace mireudam::ai::setup
