/*
 * Turns filter text into a default level plus a list of target directives and decides from them
 * whether an event passes. Parsing works through the text comma by comma and gives up at the first
 * unreadable piece, so no half-read setting comes into use; from_setting then falls back to the
 * default filter. An absent level means off, which is kept distinct from a word that could not be
 * read.
 */
#include "base/log_filter.h"

#include <array>
#include <utility>

#include "text/utf8.h"

namespace mireudam::log {
namespace {

std::string_view trim_ascii_spaces(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Only `a` is lowered, so `b` must be given in lower case: "WARN" matches "warn", but a `b` of
// "Warn" would match nothing.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != b[i]) return false;
  }
  return true;
}

// The level a word names: a level, or none for "off". Nothing when the word is no level.
std::optional<std::optional<Level>> read_level(std::string_view word) {
  static constexpr std::array<std::pair<std::string_view, Level>, 5> kLevels{{
      {"error", Level::kError},
      {"warn", Level::kWarn},
      {"info", Level::kInfo},
      {"debug", Level::kDebug},
      {"trace", Level::kTrace},
  }};
  for (const auto& [name, level] : kLevels) {
    if (equals_ignoring_ascii_case(word, name)) return std::optional<Level>(level);
  }
  if (equals_ignoring_ascii_case(word, "off")) return std::optional<Level>();
  return std::nullopt;
}

bool passes(Level level, const std::optional<Level>& most_verbose) {
  // Levels are numbered from the most severe, so smaller ones pass: with a limit of kInfo (2),
  // kWarn (1) passes and kDebug (3) does not.
  return most_verbose.has_value() && level <= *most_verbose;
}

}  // namespace

std::optional<Filter> Filter::parse(std::string_view text) {
  Filter filter;
  bool any = false;
  while (true) {
    const std::size_t comma = text.find(',');
    const std::string_view piece = trim_ascii_spaces(text.substr(0, comma));
    if (!piece.empty()) {
      const std::size_t equals = piece.find('=');
      if (equals == std::string_view::npos) {
        auto level = read_level(piece);
        if (!level) return std::nullopt;
        // A later bare level overwrites an earlier one. With target directives alone this stays
        // unset, so "mireudam=debug" turns every other target off.
        filter.default_most_verbose_ = *level;
      } else {
        const std::string_view target = trim_ascii_spaces(piece.substr(0, equals));
        auto level = read_level(trim_ascii_spaces(piece.substr(equals + 1)));
        if (target.empty() || !level) return std::nullopt;
        filter.directives_.push_back(Directive{std::string(target), *level});
      }
      any = true;
    }
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  if (!any) return std::nullopt;
  return filter;
}

// Dereferenced without a check, so kDefaultFilter must stay parseable.
Filter Filter::default_filter() { return *parse(kDefaultFilter); }

Filter Filter::from_setting(const std::optional<std::string>& value) {
  if (value && text::is_valid_utf8(*value)) {
    if (auto parsed = parse(*value)) return *std::move(parsed);
  }
  return default_filter();
}

bool Filter::allows(Level level, std::string_view target) const {
  const Directive* best = nullptr;
  for (const Directive& directive : directives_) {
    // Under "mireudam=info,mireudam::storage=debug" a target mireudam::storage::x matches both
    // directives; the one of 17 bytes beats the one of 8, so debug events pass.
    if (!target.starts_with(directive.target)) continue;
    // A later directive of the same length replaces an earlier one.
    if (best == nullptr || directive.target.size() >= best->target.size()) best = &directive;
  }
  return passes(level, best != nullptr ? best->most_verbose : default_most_verbose_);
}

}  // namespace mireudam::log
