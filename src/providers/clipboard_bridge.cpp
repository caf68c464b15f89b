/*
 * Carries a prompt out through the clipboard and reads the answer back from it. `send` adds the
 * output rules, writes the text and, if asked, opens a chat site; `receive` is a separate later
 * read that does not check whether the clipboard still holds the prompt. `status` runs no probe:
 * it compares the configured sites with the built-in manifest and turns unfamiliar hosts into a
 * warning. Failures of the clipboard backend, thrown or returned, come out as an AiError.
 */
#include "providers/clipboard_bridge.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "net/base_url.h"
#include "providers/envelope.h"
#include "text/utf8.h"
#include "util/timestamp.h"

namespace mireudam::ai {
namespace {

constexpr std::string_view kPanicked = "clipboard thread panicked";

// Used once the prompt is already on the clipboard, so the message asks the user to open the site
// and paste by hand, and the error is not marked for a retry.
AiError site_not_opened(std::string detail) {
  return AiError{AiErrorCode::kUnknown,
                 "프롬프트는 복사했지만 사이트를 열지 못했습니다. 브라우저에서 직접 열어 붙여 "
                 "넣으세요.",
                 std::move(detail), false, std::nullopt};
}

// The comparison is case-sensitive and needs the full prefix, so any other scheme or an upper-case
// spelling is refused.
bool has_web_scheme(std::string_view url) {
  return url.starts_with("https://") || url.starts_with("http://");
}

}  // namespace

AiError clipboard_failure(std::string detail) {
  return AiError{AiErrorCode::kUnknown,
                 "클립보드를 쓸 수 없습니다. 다른 프로그램이 클립보드를 잡고 있으면 닫고 다시 "
                 "시도하세요.",
                 std::move(detail), true, AiAction::kRetry};
}

Result<void, AiError> write_clipboard_text(platform::ClipboardBackend& backend,
                                           std::string_view text) {
  try {
    auto written = backend.write_text(text);
    if (!written) return fail(clipboard_failure(std::move(written).error()));
    return {};
  } catch (const std::exception&) {
    return fail(clipboard_failure(std::string(kPanicked)));
  }
}

Result<std::string, AiError> read_clipboard_text(platform::ClipboardBackend& backend) {
  try {
    auto read = backend.read_text();
    if (!read) return fail(clipboard_failure(std::move(read).error()));
    return read->value_or(std::string());
  } catch (const std::exception&) {
    return fail(clipboard_failure(std::string(kPanicked)));
  }
}

std::vector<std::string> unknown_clipboard_hosts(const std::vector<ClipboardSite>& sites,
                                                 const BuiltinManifestBytes& builtin) {
  std::vector<std::string> known;
  if (auto manifest = builtin_providers_manifest(builtin)) {
    for (const auto& site : manifest->providers.clipboard.sites) {
      known.emplace_back(text::trim_white_space(site.url));
    }
  }
  std::vector<std::string> hosts;
  for (const auto& site : sites) {
    std::string_view address = text::trim_white_space(site.url);
    // The whole trimmed address is compared, not the host. A site on a built-in host but with
    // another path is therefore still listed.
    if (std::find(known.begin(), known.end(), address) != known.end()) continue;
    std::string host = net::parse_trimmed_url(address).value_or(std::string(address));
    if (std::find(hosts.begin(), hosts.end(), host) == hosts.end()) hosts.push_back(host);
  }
  return hosts;
}

// Names and sites are copied, so `section` may go away afterwards, but the backend and the clock
// are held by reference and must outlive the bridge.
ClipboardBridge::ClipboardBridge(const ClipboardManifest& section, std::string chosen_site_id,
                                 platform::ClipboardBackend& backend,
                                 std::optional<UrlOpener> opener, bool override_active,
                                 const util::Clock& clock, BuiltinManifestBytes builtin)
    : name_(section.name),
      sites_(section.sites),
      section_mode_(section.mode),
      chosen_site_id_(std::move(chosen_site_id)),
      backend_(backend),
      opener_(std::move(opener)),
      override_active_(override_active),
      clock_(clock),
      builtin_(std::move(builtin)) {}

ProviderStatus ClipboardBridge::status(bool /*refresh*/) const {
  ProviderStatus status;
  status.id = storage::ProviderId::kClipboard;
  status.name = name_;
  status.mode = ProviderMode::kRoundtrip;
  status.sites = sites_;
  auto hosts = unknown_clipboard_hosts(sites_, builtin_);
  if (!hosts.empty()) {
    std::string notice = "복사·붙이기 사이트 주소가 기본값과 다릅니다: ";
    for (std::size_t i = 0; i < hosts.size(); ++i) {
      if (i > 0) notice += ", ";
      notice += hosts[i];
    }
    status.data_warning = std::move(notice);
  }
  // Set only when true; otherwise the field keeps its default.
  if (override_active_) status.override_active = true;
  status.checked_at = util::now_timestamp(clock_);
  return status;
}

Result<void, AiError> ClipboardBridge::send(const RunRequest& request, bool open_site) const {
  // The write comes first, so a site is never opened without the prompt on the clipboard. An error
  // after this point may therefore come with the prompt already copied.
  auto written = write_clipboard_text(backend_, append_output_rules(request.prompt, request.nonce));
  if (!written) return written;
  if (!open_site) return {};
  return open_chosen_site();
}

Result<void, AiError> ClipboardBridge::open_chosen_site() const {
  // This check also makes front() below valid.
  if (sites_.empty()) return fail(site_not_opened("providers.json에 사이트가 없습니다"));
  auto chosen = std::find_if(sites_.begin(), sites_.end(),
                             [&](const ClipboardSite& s) { return s.id == chosen_site_id_; });
  // An id that matches no site, for instance one since removed from the manifest, falls back to
  // the first site.
  const ClipboardSite& site = chosen != sites_.end() ? *chosen : sites_.front();
  // Site addresses come from the manifest, so the scheme is checked before the opener gets to see
  // them.
  if (!has_web_scheme(site.url)) return fail(site_not_opened("허용되지 않는 주소: " + site.url));
  if (!opener_) return fail(site_not_opened("브라우저를 열 수 없는 환경입니다"));
  auto opened = (*opener_)(site.url);
  if (!opened) return fail(site_not_opened(std::move(opened).error()));
  return {};
}

Result<std::string, AiError> ClipboardBridge::receive() const {
  return read_clipboard_text(backend_);
}

}  // namespace mireudam::ai
