// The clipboard bridge: the copy-and-paste provider. The sealed prompt goes onto the system
// clipboard, the chosen chat site opens in the default browser, and the answer is read back from
// the clipboard later. Also the two clipboard accesses that the paste command uses directly.
// Thread rule: a bridge is read-only after construction; the backend and the opener guard
// themselves.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clipboard.h"
#include "providers/ai_error.h"
#include "providers/internal/manifest.h"
#include "providers/internal/provider_manifest_source.h"
#include "providers/provider.h"
#include "util/clock.h"
#include "util/result.h"

namespace mireudam::ai {

// Opens an address in the default browser; the failure's text on failure.
using UrlOpener = std::function<Result<void>(std::string_view url)>;

// UNKNOWN "클립보드를 쓸 수 없습니다. …", the access's failure text as detail, retryable, retry.
AiError clipboard_failure(std::string detail);

// The backend's write and read as AI errors. An access that throws gives the detail "clipboard
// thread panicked"; a clipboard without text reads as "".
Result<void, AiError> write_clipboard_text(platform::ClipboardBackend& backend,
                                           std::string_view text);
Result<std::string, AiError> read_clipboard_text(platform::ClipboardBackend& backend);

// The lower-case hosts of the sites whose trimmed address is none of the built-in document's
// (an address that does not read as a URL with a host is named as its trimmed text), each once,
// in order of first appearance. An unreadable built-in document makes every site count.
std::vector<std::string> unknown_clipboard_hosts(
    const std::vector<ClipboardSite>& sites,
    const BuiltinManifestBytes& builtin = embedded_providers_json);

class ClipboardBridge final : public Provider, public Roundtrip {
 public:
  // `chosen_site_id` empty and no opener: the registry's bridge, which never opens a site.
  ClipboardBridge(const ClipboardManifest& section, std::string chosen_site_id,
                  platform::ClipboardBackend& backend, std::optional<UrlOpener> opener,
                  bool override_active, const util::Clock& clock = util::system_clock(),
                  BuiltinManifestBytes builtin = embedded_providers_json);

  storage::ProviderId id() const override { return storage::ProviderId::kClipboard; }
  ProviderMode mode() const override { return ProviderMode::kRoundtrip; }
  ProviderStatus status(bool refresh) const override;
  const SyncRun* as_sync() const override { return nullptr; }
  const Roundtrip* as_roundtrip() const override { return this; }

  // Seals the prompt (the system prompt is not used) and writes it; with `open_site` then opens
  // the chosen site, or the first one. A site that cannot be opened leaves the prompt copied.
  Result<void, AiError> send(const RunRequest& request, bool open_site) const override;
  Result<std::string, AiError> receive() const override;

 private:
  Result<void, AiError> open_chosen_site() const;

  std::string name_;
  std::vector<ClipboardSite> sites_;
  ProviderMode section_mode_;  // kept as read; the bridge always reports round trip
  std::string chosen_site_id_;
  platform::ClipboardBackend& backend_;
  std::optional<UrlOpener> opener_;
  bool override_active_;
  const util::Clock& clock_;
  BuiltinManifestBytes builtin_;
};

}  // namespace mireudam::ai
