/*
 * Fetches JSON listings and downloads files whose SHA-256 must match before they are kept. Short
 * requests go through send_get, which returns the whole body, while file downloads stream through
 * a Download object that writes, hashes and reports progress chunk by chunk. A download that fails
 * removes the file it created, so a second address can be tried with the same destination. Network
 * errors and HTTP statuses are sorted into a blocked network or a failed install, and callers
 * carry that kind onward.
 */
#include "aisetup/internal/download_client.h"

#include <fmt/format.h>

#include <charconv>
#include <memory>
#include <mutex>
#include <system_error>
#include <utility>

#include "base/log.h"
#include "base/version.h"
#include "json/json_read.h"
#include "platform/file_access.h"
#include "platform/file_system.h"
#include "text/utf8.h"
#include "util/sha256.h"

namespace mireudam::ai::setup {
namespace {

constexpr std::string_view kTarget = "mireudam::aisetup";
constexpr std::string_view kCancelled = "취소했습니다";
// Wide enough for a byte count times 100.
__extension__ using WideCount = unsigned __int128;

// Returns a view into the given text, so the text must outlive the result. Blank-only input gives
// an empty view.
std::string_view trim_ascii(std::string_view text) {
  constexpr std::string_view kBlank = " \t\n\f\r";
  const std::size_t first = text.find_first_not_of(kBlank);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlank) - first + 1);
}

bool is_https(std::string_view url) {
  constexpr std::string_view kScheme = "https://";
  if (url.size() < kScheme.size()) return false;
  for (std::size_t i = 0; i < kScheme.size(); ++i) {
    const char c = url[i] >= 'A' && url[i] <= 'Z' ? static_cast<char>(url[i] - 'A' + 'a') : url[i];
    if (c != kScheme[i]) return false;
  }
  return true;
}

// An empty result means the address may be used; otherwise it holds the error to return.
std::optional<InstallError> refuse_plain_address(std::string_view url) {
  if (is_https(url)) return std::nullopt;
  return install_failed(fmt::format("{}: https 주소만 받습니다", url));
}

net::Request get_request(const DownloadClient& client, std::string_view url) {
  net::Request request;
  request.method = "GET";
  request.url = std::string(url);
  request.deadline = client.request_timeout;
  request.connect_timeout = client.connect_timeout;
  request.follow_redirects = true;
  return request;
}

InstallError request_error(std::string_view url, const net::Error& error) {
  return InstallError{fmt::format("{}: {}", url, error.text), request_failure_kind(error),
                      error.unreachable};
}

// One GET whose whole exchange ends by `limit`; a call that runs into a shorter limit than the
// client's own is reported as that limit passing.
Result<net::Response, InstallError> send_get(const DownloadClient& client, std::string_view url,
                                             std::chrono::milliseconds limit) {
  if (auto refused = refuse_plain_address(url)) return fail(std::move(*refused));
  net::Request request = get_request(client, url);
  // Remembered so that a timeout can be told apart: only a limit shorter than the client's own
  // gets the plain message about time running out.
  const bool own_limit = limit < client.request_timeout;
  if (own_limit) request.deadline = limit;
  auto response = client.client.send(std::move(request));
  if (!response) {
    if (own_limit && response.error().kind == net::ErrorKind::kTimeout) {
      return fail(InstallError{fmt::format("{}: 시간 초과", url), SetupFailure::kNetworkBlocked});
    }
    return fail(request_error(url, response.error()));
  }
  if (response->status < 200 || response->status > 299) return fail(status_error(url, *response));
  return std::move(*response);
}

// Gives a length only if the whole header is one number that fits 64 bits. "1024" gives 1024,
// while "10, 10", an empty value or an overflowing number gives nothing.
std::optional<std::uint64_t> exact_length(const net::Response& response) {
  const auto header = response.header("content-length");
  if (!header) return std::nullopt;
  const std::string_view digits = trim_ascii(*header);
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size() || digits.empty()) {
    return std::nullopt;
  }
  return value;
}

// One download in progress: the open file, the running hash and the progress.
class Download {
 public:
  // Keeps references to the target and the progress callback, so both must outlive this object.
  // The expected hash has to be in lower case, because finish compares it as text.
  Download(const DownloadTarget& target, std::string expected,
           const InstallProgressCallback& progress)
      : target_(target), expected_(std::move(expected)), progress_(progress) {}
  ~Download() { discard(); }

  // Returning false ends the transfer, and the reason is left in failure_ for the caller to pick
  // up.
  bool on_head(const net::Response& response) {
    if (response.status < 200 || response.status > 299) {
      failure_ = status_error(target_.url, response);
      return false;
    }
    total_ = exact_length(response);
    // A missing or zero length falls back to the size hint. If that is zero too, the total is
    // cleared, which keeps report_progress from dividing by zero and means no percentages are
    // sent.
    if (!total_ || *total_ == 0) total_ = target_.size_hint;
    if (total_ && *total_ == 0) total_.reset();
    if (total_ && progress_) {
      progress_(InstallProgress{InstallProgressKind::kDownloading, 0});
      last_percent_ = 0;
    }
    return open_file();
  }

  // Relies on on_head having opened the file.
  bool on_body(std::string_view chunk) {
    received_ += chunk.size();
    // Counted before writing, so the chunk that goes past the cap does not reach the disk. A file
    // of exactly the cap's size is accepted.
    if (received_ > target_.cap) {
      failure_ = install_failed(fmt::format("{}: 파일이 너무 큽니다", target_.url));
      return false;
    }
    hash_.update(chunk);
    if (auto written = file_->write_all(chunk); !written) {
      failure_ = install_failed(written.error().text);
      return false;
    }
    report_progress();
    return true;
  }

  // After the transfer: the file is complete and matches, or it is gone.
  Result<void, InstallError> finish() {
    // No open file means that on_head did not get to create one. An empty file is made then, and
    // its hash must match like any other.
    if (!file_ && !open_file()) return fail(take_failure());
    if (hash_.hex_digest() != expected_) {
      discard();
      return fail(install_failed(fmt::format("{}: SHA-256이 맞지 않습니다", target_.url)));
    }
    // The file is closed first; clearing created_ then stops the destructor from deleting the
    // finished download.
    file_.reset();
    created_ = false;  // kept from here on
    return {};
  }

  std::optional<InstallError>& failure() { return failure_; }
  // Removes the partial file before giving out the recorded reason, or a general one if none was
  // recorded.
  InstallError take_failure() {
    discard();
    return failure_.value_or(install_failed("다운로드가 끝나지 않았습니다"));
  }
  // Can be called repeatedly. Closes the file before removing it, and removes only what this
  // object created, so a destination it could not open is left alone.
  void discard() {
    file_.reset();
    if (created_) {
      std::error_code ignored;
      std::filesystem::remove(target_.destination, ignored);
      created_ = false;
    }
  }

 private:
  // Creates missing parent folders first. created_ is set only after the file was really made,
  // because discard deletes on the strength of it.
  bool open_file() {
    const std::filesystem::path folder = target_.destination.parent_path();
    if (!folder.empty()) {
      if (auto made = platform::local_file_system().create_directories(folder); !made) {
        failure_ = install_failed(made.error().text);
        return false;
      }
    }
    auto file = platform::create_file_no_follow(target_.destination);
    if (!file) {
      failure_ = install_failed(file.error().text);
      return false;
    }
    file_.emplace(std::move(*file));
    created_ = true;
    return true;
  }

  void report_progress() {
    if (!total_ || !progress_) return;
    // Servers may send more than the announced total, so the count is capped and the percentage
    // stays at 100 or below.
    const WideCount done = std::min<std::uint64_t>(received_, *total_);
    const int percent = static_cast<int>(done * 100 / *total_);
    // Reports whole steps only. With a total of 200 bytes, byte 1 is still 0 percent and stays
    // silent, while byte 2 gives 1 percent and is reported.
    if (percent <= last_percent_) return;
    last_percent_ = percent;
    progress_(InstallProgress{InstallProgressKind::kDownloading, percent});
  }

  const DownloadTarget& target_;
  const std::string expected_;
  const InstallProgressCallback& progress_;
  std::optional<InstallError> failure_;
  std::optional<platform::AppendFile> file_;
  // True while the destination is a file of ours that must be deleted unless finish accepts it.
  bool created_ = false;
  util::Sha256 hash_;
  std::uint64_t received_ = 0;
  std::optional<std::uint64_t> total_;
  int last_percent_ = -1;
};

}  // namespace

DownloadClient build_download_client(std::optional<std::filesystem::path> ca_file) {
  net::ClientOptions options;
  options.ca_file = std::move(ca_file);
  options.user_agent = fmt::format("Mireudam/{}", kVersion);
  return DownloadClient{net::Client(std::move(options))};
}

// Accepts 64 hex digits in either case, with surrounding white space and an optional lower-case
// "sha256:" prefix, and returns them in lower case. Any other length or character gives nothing.
std::optional<std::string> normalize_sha256_text(std::string_view text) {
  std::string_view rest = text::trim_white_space(text);
  if (rest.starts_with("sha256:")) rest.remove_prefix(7);
  if (rest.size() != 64) return std::nullopt;
  std::string out;
  out.reserve(64);
  for (const char c : rest) {
    if (c >= '0' && c <= '9') {
      out.push_back(c);
    } else if ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) {
      // Setting bit 0x20 turns an upper-case ASCII letter into lower case, 'A' (0x41) into 'a'
      // (0x61), and leaves lower case unchanged.
      out.push_back(static_cast<char>(c | 0x20));
    } else {
      return std::nullopt;
    }
  }
  return out;
}

// Failures to connect, in TLS or in transport, and timeouts, count as a blocked network; an
// invalid request, a cancel or an oversized answer counts as a failed install.
SetupFailure request_failure_kind(const net::Error& error) {
  switch (error.kind) {
    case net::ErrorKind::kConnect:
    case net::ErrorKind::kTimeout:
    case net::ErrorKind::kTls:
    case net::ErrorKind::kTransport:
      return SetupFailure::kNetworkBlocked;
    case net::ErrorKind::kInvalidRequest:
    case net::ErrorKind::kCancelled:
    case net::ErrorKind::kTooLarge:
      return SetupFailure::kInstallFailed;
  }
  return SetupFailure::kInstallFailed;
}

InstallError status_error(std::string_view url, const net::Response& response) {
  const std::string message = fmt::format("{}: HTTP {}", url, response.status);
  // GitHub also answers 403 when the rate limit is used up. The header tells the two apart, so the
  // user is asked to wait instead of being told that the network is blocked.
  if (response.status == 403) {
    const auto remaining = response.header("x-ratelimit-remaining");
    if (remaining && trim_ascii(*remaining) == "0") {
      return install_failed(
          fmt::format("{}: 요청 한도를 다 써서 잠시 막혔습니다. 잠시 뒤 다시 해 주세요", message));
    }
  }
  // These are the statuses a filtering network or proxy may answer with; others, such as 404 or
  // 500, are plain install failures.
  if (response.status == 403 || response.status == 407 || response.status == 451) {
    return InstallError{message, SetupFailure::kNetworkBlocked};
  }
  return install_failed(message);
}

Result<net::Response, InstallError> send_download_request(const DownloadClient& client,
                                                          std::string_view url) {
  return send_get(client, url, client.request_timeout);
}

Result<nlohmann::json, InstallError> fetch_json(const DownloadClient& client,
                                                std::string_view url) {
  return fetch_json_within(client, url, client.request_timeout);
}

Result<nlohmann::json, InstallError> fetch_json_within(const DownloadClient& client,
                                                       std::string_view url,
                                                       std::chrono::milliseconds limit) {
  auto response = send_get(client, url, limit);
  if (!response) return fail(std::move(response).error());
  auto parsed = json::parse_text(response->body);
  if (!parsed) {
    return fail(install_failed(fmt::format("{}: {}", url, json::json_error_text(parsed.error()))));
  }
  return std::move(*parsed);
}

// A hash is required: without a usable one nothing is requested. On success the destination holds
// the verified file, and on failure the partial file is gone.
Result<void, InstallError> download_verified_file(const DownloadClient& client,
                                                  const DownloadTarget& target,
                                                  const InstallProgressCallback& progress,
                                                  std::stop_token stop) {
  auto expected = normalize_sha256_text(target.expected_sha256);
  if (!expected) return fail(install_failed("SHA-256 값이 없습니다"));
  if (auto refused = refuse_plain_address(target.url)) return fail(std::move(*refused));

  Download download(target, std::move(*expected), progress);
  net::Request request = get_request(client, target.url);
  request.stop = stop;
  // Both callbacks refer to the local download object, so they are valid only until this function
  // returns.
  request.on_head = [&download](const net::Response& head) { return download.on_head(head); };
  request.on_body = [&download](std::string_view chunk) { return download.on_body(chunk); };
  auto response = client.client.send(request);
  // Tested before the response, because a callback that stopped the transfer has recorded the
  // actual reason, which says more than the resulting transfer error.
  if (download.failure()) return fail(download.take_failure());
  if (!response) {
    download.discard();
    if (stop.stop_requested()) return fail(install_failed(std::string(kCancelled)));
    return fail(request_error(target.url, response.error()));
  }
  if (response->status < 200 || response->status > 299) {
    download.discard();
    return fail(status_error(target.url, *response));
  }
  return download.finish();
}

// Drops download percentages that do not exceed the highest one so far. If a first attempt reached
// 60, the second stays silent until 61. Other kinds of report pass through. The callback given
// must not be empty, since it is called without a test.
InstallProgressCallback keep_progress_rising(InstallProgressCallback progress) {
  struct Last {
    std::mutex mu;
    std::optional<int> percent;  // guarded by mu
  };
  // Shared ownership lets copies of the returned callback compare against the same last
  // percentage.
  auto last = std::make_shared<Last>();
  return [last, progress = std::move(progress)](const InstallProgress& report) {
    if (report.kind == InstallProgressKind::kDownloading) {
      std::lock_guard lock(last->mu);
      if (last->percent && report.percent <= *last->percent) return;
      last->percent = report.percent;
    }
    progress(report);
  };
}

Result<void, InstallError> download_asset_with_fallback(const DownloadClient& client,
                                                        const ReleaseAsset& asset,
                                                        const std::filesystem::path& destination,
                                                        const InstallProgressCallback& progress,
                                                        std::stop_token stop, std::uint64_t cap) {
  // One filter serves both attempts, so the bar does not fall back to zero when the second address
  // starts over.
  const InstallProgressCallback rising = progress ? keep_progress_rising(progress) : nullptr;
  DownloadTarget target{asset.url, asset.sha256, destination, asset.size, cap};
  auto first = download_verified_file(client, target, rising, stop);
  // The fallback is skipped after a cancel, which would otherwise start a new download. Both
  // addresses must deliver the same hash.
  if (first || !asset.fallback_url || stop.stop_requested()) return first;
  log::info(kTarget, "GitHub에서 다시 받음", {{"detail", first.error().message}});
  target.url = *asset.fallback_url;
  auto second = download_verified_file(client, target, rising, stop);
  if (second) return second;
  // The first error decides the kind of failure, and the result counts as unreachable only if both
  // addresses were.
  return fail(InstallError{first.error().message + " / " + second.error().message,
                           first.error().failure,
                           first.error().unreachable && second.error().unreachable});
}

}  // namespace mireudam::ai::setup
