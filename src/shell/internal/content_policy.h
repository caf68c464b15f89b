// The content security policy of the served pages. The configured policy names the command
// bridge as a connection target of its own; the page reaches the bridge on its own origin here,
// so the served policy allows connections to 'self' only. Every HTML response adds a fresh style
// nonce to style-src (replacing each nonce placeholder of the file) and the hash of every script
// file to script-src. Pure functions: any thread.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace mireudam::shell {

// The policy as configured for the program (151 characters).
inline constexpr std::string_view kConfiguredPolicy =
    "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; "
    "worker-src 'self' blob:; connect-src ipc: http://ipc.localhost 'self'";

// What an HTML file carries where the style nonce goes (`<style nonce="…">`).
inline constexpr std::string_view kStyleNoncePlaceholder = "__MRD_STYLE_NONCE__";

// The policy of one HTML response: `policy` with connect-src set to 'self', "'nonce-<nonce>'"
// added to style-src, and `script_hashes` added to script-src (created as "script-src 'self'"
// followed by the hashes when the policy has none). A directive that is missing and needed for
// the nonce is created as "style-src 'self' 'nonce-…'".
std::string served_policy(std::string_view policy, std::string_view nonce,
                          std::span<const std::string_view> script_hashes);

// `html` with every nonce placeholder replaced by `nonce`.
std::string with_style_nonce(std::string_view html, std::string_view nonce);

}  // namespace mireudam::shell
