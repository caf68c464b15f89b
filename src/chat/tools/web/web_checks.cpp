/*
 * Refuses web text that names a student, the teacher or the school, and records searches that have
 * already run. check_web_text looks for student names in a decoded copy without white space, then
 * masks the text and searches the masked result in the same way for the teacher and the school.
 * record_web_activity puts its queries through that check before it adds results to the context's
 * lists. The decoded copies serve for matching only; what is returned is the masked text.
 */
#include "chat/tools/web/web_checks.h"

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

#include "chat/tools/web/web_links.h"
#include "deid/name_rules.h"
#include "storage/record_store.h"
#include "text/utf8.h"

namespace mireudam::chat::tools {

const std::string_view kWebNameRefusal =
    "학생 이름이 들어 있어 이 검색은 막았습니다. 이름 없이 다시 찾아보세요.";

namespace {

constexpr std::size_t kSourcesPerSearch = 5;

// -1 marks a character that is no hexadecimal digit, since 0 is itself a digit's value.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%" and two hexadecimal digits become the byte, "+" a space; read as UTF-8 (U+FFFD for what
// is not).
std::string url_decoded(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      bytes.push_back(' ');
      continue;
    }
    // Needs two characters after the percent sign, so "100%" keeps its last byte. "%4B" gives 4 *
    // 16 + 11 = 75, the letter K; a sequence with a bad digit falls through and is copied as it
    // stands.
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hex_value(text[i + 1]);
      const int low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        bytes.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    bytes.push_back(text[i]);
  }
  return text::to_utf8_lossy(bytes);
}

std::string compact(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const text::Utf8Char c = text::decode_utf8_at(text, pos);
    if (!text::is_unicode_white_space(c.value)) out.append(text.substr(pos, c.length));
    pos += c.length;
  }
  return out;
}

bool names_a_student(const ToolContext& context, const std::string& compact_text) {
  for (const storage::StudentNameEntry& entry : context.store->student_name_list()) {
    if (name_in_compact_text(compact_text, entry.name)) return true;
    for (const std::string& former : entry.former_names) {
      if (name_in_compact_text(compact_text, former)) return true;
    }
  }
  return false;
}

// The teacher's and the school's names are masked where they are written plainly; a form the
// masking cannot read (percent-encoded, "+" for its spaces) is still there once decoded.
bool names_teacher_or_school(const ToolContext& context, const std::string& compact_text) {
  const storage::Settings settings = context.store->settings_snapshot();
  if (name_in_compact_text(compact_text, settings.profile.teacher_name)) return true;
  for (const std::string& school : deid::school_name_mask_variants(settings.profile.school_name)) {
    if (name_in_compact_text(compact_text, school)) return true;
  }
  return false;
}

}  // namespace

bool name_in_compact_text(std::string_view compact_text, std::string_view name) {
  const std::string compact_name = compact(name);
  // Counts characters, not bytes: a single Korean syllable takes three bytes in UTF-8 and would
  // match inside many ordinary words. The test also stops an empty name, which find would report
  // as present in every text.
  if (text::count_chars(compact_name) < 2) return false;
  return compact_text.find(compact_name) != std::string_view::npos;
}

Result<std::string, std::string> check_web_text(ToolContext& context, std::string_view text) {
  const std::string refusal(kWebNameRefusal);
  // Without a store no name can be looked up, so the text is refused rather than let through.
  if (context.store == nullptr) return fail(refusal);
  // Comes before the masking: a name that the masking had already replaced could no longer be
  // found here, and the text would pass instead of being refused.
  if (names_a_student(context, compact(url_decoded(text)))) return fail(refusal);
  if (text.empty()) return std::string();
  auto masked = context.masking->mask_for_chat(std::string(text));
  if (!masked) return fail(refusal);
  if (names_teacher_or_school(context, compact(url_decoded(masked->text)))) return fail(refusal);
  return std::move(masked->text);
}

std::optional<std::string> record_web_activity(ToolContext& context,
                                               const std::vector<std::string>& queries,
                                               const std::vector<storage::WebSource>& results) {
  for (const std::string& query : queries) {
    auto checked = check_web_text(context, query);
    if (!checked) return checked.error();
    context.steps.push_back("웹 검색: " + *checked);
  }
  // The limit counts positions in `results`, not sources added: if one of the first five is
  // already listed, at most four join and the sixth is not taken in its place.
  for (std::size_t i = 0; i < results.size() && i < kSourcesPerSearch; ++i) {
    if (source_listed(context.sources, results[i].url)) continue;
    // Works on a copy, so the host put in for a blank title does not reach the web results below.
    storage::WebSource source = results[i];
    if (text::is_blank(source.title)) source.title = url_host(source.url);
    context.sources.push_back(std::move(source));
  }
  for (const storage::WebSource& result : results) {
    if (!source_listed(context.web_results, result.url)) context.web_results.push_back(result);
  }
  return std::nullopt;
}

bool source_listed(const std::vector<storage::WebSource>& sources, std::string_view url) {
  for (const storage::WebSource& source : sources) {
    if (source.url == url) return true;
  }
  return false;
}

nlohmann::json permit_deny_json(std::string_view message) {
  return {{"behavior", "deny"}, {"message", std::string(message)}};
}

}  // namespace mireudam::chat::tools
