/*
 * Builds the Content-Security-Policy text for the page and puts the style nonce into its HTML. The
 * policy is parsed into an ordered list of directives, changed there and joined again.
 * served_policy and with_style_nonce must get the same nonce, or the browser refuses the styles
 * that carry it.
 */
#include "shell/internal/content_policy.h"

#include <string>
#include <vector>

namespace mireudam::shell {
namespace {

struct Directive {
  std::string name;
  std::string sources;  // the text after the name, without surrounding blanks
};

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Splits at semicolons, then at the first space: "img-src 'self' data:;; sandbox" gives img-src
// with "'self' data:" and sandbox with no sources; the empty part is skipped.
std::vector<Directive> parse_policy(std::string_view policy) {
  std::vector<Directive> directives;
  while (!policy.empty()) {
    const std::size_t end = policy.find(';');
    std::string_view part = trim_blanks(policy.substr(0, end));
    policy = end == std::string_view::npos ? std::string_view() : policy.substr(end + 1);
    if (part.empty()) continue;
    const std::size_t space = part.find(' ');
    Directive directive{std::string(part.substr(0, space)), {}};
    if (space != std::string_view::npos) directive.sources = trim_blanks(part.substr(space + 1));
    directives.push_back(std::move(directive));
  }
  return directives;
}

// Adds a missing directive with 'self'. The returned reference lasts only until the next call,
// since push_back may move the vector's elements.
Directive& directive_named(std::vector<Directive>& directives, std::string_view name) {
  for (Directive& directive : directives) {
    if (directive.name == name) return directive;
  }
  directives.push_back(Directive{std::string(name), "'self'"});
  return directives.back();
}

void add_source(Directive& directive, std::string_view source) {
  if (!directive.sources.empty()) directive.sources += ' ';
  directive.sources += source;
}

}  // namespace

std::string served_policy(std::string_view policy, std::string_view nonce,
                          std::span<const std::string_view> script_hashes) {
  std::vector<Directive> directives = parse_policy(policy);
  // Replaces whatever sources the policy listed, while style-src and script-src are only added to.
  directive_named(directives, "connect-src").sources = "'self'";
  add_source(directive_named(directives, "style-src"), "'nonce-" + std::string(nonce) + "'");
  // Looked up last, so no later insertion can invalidate this reference.
  Directive& scripts = directive_named(directives, "script-src");
  for (std::string_view hash : script_hashes) add_source(scripts, hash);
  // The PDF library's picture decoders are WebAssembly; compiling them needs this, while eval and
  // new Function stay refused.
  add_source(scripts, "'wasm-unsafe-eval'");

  std::string text;
  for (const Directive& directive : directives) {
    if (!text.empty()) text += "; ";
    text += directive.name;
    if (!directive.sources.empty()) text += ' ' + directive.sources;
  }
  return text;
}

std::string with_style_nonce(std::string_view html, std::string_view nonce) {
  std::string out;
  out.reserve(html.size());
  for (;;) {
    const std::size_t at = html.find(kStyleNoncePlaceholder);
    if (at == std::string_view::npos) break;
    out += html.substr(0, at);
    out += nonce;
    // The search goes on behind the placeholder just replaced, so the inserted nonce is not
    // scanned again.
    html.remove_prefix(at + kStyleNoncePlaceholder.size());
  }
  out += html;
  return out;
}

}  // namespace mireudam::shell
