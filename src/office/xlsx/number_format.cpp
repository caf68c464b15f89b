/*
 * Shows a cell's number the way its format code asks. read_cell_formats collects one code per cell
 * style from the styles part, style_format looks up the code for a cell's style attribute, and
 * shown_number applies it. For that it picks the section for the number's sign, read_section
 * separates literal text from placeholders, and date_text or number_text builds the result. What
 * they can't show falls back to general_text.
 */
#include "office/xlsx/number_format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>

#include "office/internal/number_text.h"
#include "office/xml/internal/xml_attr.h"
#include "office/xml/internal/xml_tokens.h"

namespace mireudam::office {
namespace {

constexpr std::string_view kGeneral = "General";
constexpr double kLastSerial = 2958466.0;  // the day after 9999-12-31

// The built-in formats a cell style may name without declaring them. The locale-dependent
// dates (14, 22 and the East Asian ids) only need to be known as dates.
std::string_view builtin_format(std::uint32_t id) {
  // Ids 32 and 33 are answered here as times, before the date ranges below would claim them. Ids
  // found in neither place show as General.
  switch (id) {
    case 1:
      return "0";
    case 2:
      return "0.00";
    case 3:
      return "#,##0";
    case 4:
      return "#,##0.00";
    case 9:
      return "0%";
    case 10:
      return "0.00%";
    case 11:
      return "0.00E+00";
    case 18:
      return "h:mm AM/PM";
    case 19:
      return "h:mm:ss AM/PM";
    case 20:
      return "h:mm";
    case 21:
      return "h:mm:ss";
    case 22:
      return "yyyy-mm-dd h:mm";
    case 32:
      return "h:mm";
    case 33:
      return "h:mm:ss";
    case 37:
    case 38:
      return "#,##0;-#,##0";
    case 39:
    case 40:
      return "#,##0.00;-#,##0.00";
    case 45:
      return "mm:ss";
    case 46:
      return "[h]:mm:ss";
    case 47:
      return "mm:ss";
    case 48:
      return "##0.0E+0";
    case 49:
      return "@";
    default:
      break;
  }
  if ((id >= 14 && id <= 17) || (id >= 27 && id <= 36) || (id >= 50 && id <= 58)) {
    return "yyyy-mm-dd";
  }
  return kGeneral;
}

// Matches start and empty tags with or without a namespace prefix, but not end tags.
bool is_tag(const XmlToken& token, std::string_view name) {
  return (token.kind == XmlTokenKind::Start || token.kind == XmlTokenKind::Empty) &&
         local_name(token.name) == name;
}

bool date1904_of(std::string_view workbook_xml) {
  const auto tokens = xml_tokens(workbook_xml);
  if (!tokens) return false;
  for (const XmlToken& token : *tokens) {
    // The first workbookPr decides; without the attribute, or when the XML can't be read, the 1900
    // date system applies.
    if (!is_tag(token, "workbookPr")) continue;
    const auto flag = xml_attr(token.attrs, "date1904");
    return flag == "1" || flag == "true";
  }
  return false;
}

// One section of a format code read for showing a number.
struct Section {
  std::string prefix;          // literal text before the number
  std::string suffix;          // literal text after it
  std::string placeholders;    // the number's own characters, lower case, literals removed
  bool elapsed_hours = false;  // "[h]"
  bool condition = false;      // "[>100]" and the like
};

// Appends the literal at `at` (a quoted run, an escaped character, a padding or fill
// instruction, a bracketed colour or locale) to `out`; returns the length it spans, 0 when `at`
// holds no literal.
std::size_t literal_at(std::string_view code, std::size_t at, std::string& out, Section& section) {
  const char c = code[at];
  if (c == '"') {
    const std::size_t close = code.find('"', at + 1);
    const std::size_t end = close == std::string_view::npos ? code.size() : close + 1;
    out.append(code.substr(at + 1, (close == std::string_view::npos ? end : close) - at - 1));
    return end - at;
  }
  if (c == '\\' && at + 1 < code.size()) {
    out += code[at + 1];
    return 2;
  }
  // Both instructions take the next character with them and show nothing, so "0_)" adds no ")".
  if ((c == '_' || c == '*') && at + 1 < code.size()) return 2;
  if (c == '[') {
    const std::size_t close = code.find(']', at);
    const std::size_t end = close == std::string_view::npos ? code.size() : close + 1;
    const std::string_view inner = code.substr(at + 1, end - at - 2);
    // Text in brackets never reaches `out`; only elapsed hours and conditions leave a mark, on the
    // section.
    if (!inner.empty() && (inner[0] == 'h' || inner[0] == 'H')) section.elapsed_hours = true;
    if (!inner.empty() && (inner[0] == '<' || inner[0] == '>' || inner[0] == '=')) {
      section.condition = true;
    }
    return end - at;
  }
  return 0;
}

bool is_placeholder(char c) {
  return c == '0' || c == '#' || c == '?' || c == '.' || c == ',' || c == '/' ||
         (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '@' || c == ':';
}

// For "No. "0.00" kg" with both texts quoted, the prefix is "No. ", the placeholders are "0.00"
// and the suffix is " kg". Characters that are neither literals nor placeholders, such as "%" or a
// space, are kept as literal text too.
Section read_section(std::string_view code) {
  Section section;
  bool number_seen = false;
  for (std::size_t at = 0; at < code.size();) {
    std::string& literal = number_seen ? section.suffix : section.prefix;
    if (const std::size_t length = literal_at(code, at, literal, section); length > 0) {
      at += length;
      continue;
    }
    const char c = code[at];
    // Keeps the sign of "E+00" with the placeholders; as a literal it would end up in the prefix
    // or suffix.
    const bool exponent_sign = (c == '+' || c == '-') && !section.placeholders.empty() &&
                               section.placeholders.back() == 'e';
    if (is_placeholder(c) || exponent_sign) {
      number_seen = true;
      section.placeholders += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
      // In "yyyy-mm-dd" each hyphen first lands in the suffix and is cleared by the next letter.
      section.suffix.clear();  // text between placeholders belongs to neither end
    } else {
      literal += c;
    }
    ++at;
  }
  return section;
}

// The sections of a format code, split at ";" outside quotes and escapes.
std::vector<std::string_view> split_sections(std::string_view code) {
  std::vector<std::string_view> sections;
  std::size_t begin = 0;
  bool quoted = false;
  for (std::size_t at = 0; at < code.size(); ++at) {
    if (code[at] == '"') quoted = !quoted;
    if (!quoted && code[at] == '\\') ++at;
    if (!quoted && at < code.size() && code[at] == ';') {
      sections.push_back(code.substr(begin, at - begin));
      begin = at + 1;
    }
  }
  // The rest is added even when it is empty, so there is at least one section and callers may read
  // the first without a check.
  sections.push_back(code.substr(begin));
  return sections;
}

// The buffer holds the longest fixed form: 309 digits before the point and, with the cap in
// decimals_after_point, 30 after it. If the conversion fails, the text is empty.
std::string chars_of(double value, std::chars_format format, int precision) {
  char buffer[400];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, format, precision);
  std::string text(buffer, result.ec == std::errc() ? result.ptr : buffer);
  for (char& c : text) {
    if (c == 'e') c = 'E';
  }
  return text;
}

std::string general_text(double value) {
  // Whole numbers below 1e15 show all their digits; other values get ten significant digits, so
  // 1/3 shows as 0.3333333333. Zero is replaced by a plain 0.0 to lose the sign of a negative
  // zero.
  if (std::fabs(value) < 1e15 && value == std::floor(value)) {
    return chars_of(value == 0 ? 0.0 : value, std::chars_format::fixed, 0);
  }
  return chars_of(value, std::chars_format::general, 10);
}

// `value` (not negative) with `decimals` digits after the point, halves rounded up as a
// spreadsheet rounds them.
std::string fixed_text(double value, int decimals) {
  const double scale = std::pow(10.0, decimals);
  // std::to_chars alone would turn 2.5 into "2", since it rounds exact ties to even; rounding
  // first gives "3". For huge products the step is skipped, as a double has hardly any fraction
  // digits left there.
  if (value * scale < 1e15) value = std::round(value * scale) / scale;
  return chars_of(value, std::chars_format::fixed, decimals);
}

std::string grouped(const std::string& digits) {
  const std::size_t point = digits.find('.');
  const std::size_t integer = point == std::string::npos ? digits.size() : point;
  std::string out;
  for (std::size_t i = 0; i < integer; ++i) {
    // A comma goes in wherever the count of digits still to come is a multiple of three:
    // "1234567.5" becomes "1,234,567.5".
    if (i > 0 && (integer - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out + digits.substr(integer);
}

int decimals_after_point(std::string_view placeholders) {
  const std::size_t point = placeholders.find('.');
  if (point == std::string_view::npos) return 0;
  int count = 0;
  for (std::size_t at = point + 1; at < placeholders.size(); ++at) {
    const char c = placeholders[at];
    // Stops at the first other character, so only the run right after the point counts: "0.00"
    // gives 2.
    if (c != '0' && c != '#' && c != '?') break;
    ++count;
  }
  return std::min(count, 30);
}

bool has_any(std::string_view text, std::string_view letters) {
  return text.find_first_of(letters) != std::string_view::npos;
}

// Days since 1970-01-01 as (year, month, day), for the proleptic Gregorian calendar.
void civil_from_days(std::int64_t days, int& year, int& month, int& day) {
  // Moves day 0 to 0000-03-01. Years that start in March have their leap day at the end, so month
  // lengths follow one formula. For 1900-01-01, day -25567 becomes 693901: era 4, year 299 of the
  // era, day 306 of that year, shifted month 10, which is January of the next calendar year.
  days += 719468;
  // An era is 400 years or 146097 days. The adjustment for negative days makes the division round
  // down, not toward zero.
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t day_of_era = days - era * 146097;
  const std::int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const std::int64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const std::int64_t shifted_month = (5 * day_of_year + 2) / 153;
  day = static_cast<int>(day_of_year - (153 * shifted_month + 2) / 5 + 1);
  month = static_cast<int>(shifted_month < 10 ? shifted_month + 3 : shifted_month - 9);
  year = static_cast<int>(year_of_era + era * 400 + (month <= 2 ? 1 : 0));
}

std::string two_digits(std::int64_t n) {
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, "%02lld", static_cast<long long>(n));
  return buffer;
}

// A date serial as the date, the time or both; none before day 0 or past 9999-12-31.
std::optional<std::string> date_text(double serial, const Section& section, bool date1904) {
  // Written as a negated range so that NaN is refused as well.
  if (!(serial >= 0 && serial < kLastSerial)) return std::nullopt;
  const std::string_view p = section.placeholders;
  const bool hours = has_any(p, "h") || section.elapsed_hours;
  const bool time = hours || has_any(p, "s");
  // "m" means months only when no hours or seconds are present; beside them it means minutes, so
  // "mm:ss" shows no date.
  const bool date = has_any(p, "yd") || (has_any(p, "m") && !time);
  std::int64_t days = static_cast<std::int64_t>(std::floor(serial));
  std::int64_t seconds = std::llround((serial - static_cast<double>(days)) * 86400.0);
  // Rounding to whole seconds can reach midnight: 1.999999 gives 86400 seconds, which must become
  // day 2 at 0:00:00.
  if (seconds == 86400) {
    ++days;
    seconds = 0;
  }
  std::string out;
  if (date) {
    int year = 1900;
    int month = 2;
    int day = 29;  // serial 60: the leap day 1900 never had, which spreadsheets keep
    if (date1904 || days != 60) {
      // Before serial 60 the offset is one day smaller, because the day that never existed hasn't
      // been counted yet: serial 1 is 1900-01-01 and serial 61 is 1900-03-01. In the 1904 system
      // serial 0 is 1904-01-01.
      const std::int64_t epoch = date1904 ? -24107 : (days < 60 ? -25568 : -25569);
      civil_from_days(days + epoch, year, month, day);
    }
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", year, month, day);
    out = buffer;
  }
  if (time) {
    if (!out.empty()) out += ' ';
    if (section.elapsed_hours) {
      // Elapsed hours include the full days, so 1.5 under "[h]:mm:ss" shows 36:00:00.
      out += std::to_string(days * 24 + seconds / 3600) + ":";
    } else if (hours) {
      out += two_digits(seconds / 3600) + ":";
    }
    out += two_digits(seconds / 60 % 60);
    if (has_any(p, "s")) out += ":" + two_digits(seconds % 60);
  }
  return out;
}

// A number through a section without date parts; none when the section is beyond this reading
// (fractions, conditions), which then shows in the general format.
std::optional<std::string> number_text(double value, const Section& section) {
  const std::string_view p = section.placeholders;
  if (section.condition || p.find('/') != std::string_view::npos) return std::nullopt;
  std::string digits;
  const std::size_t exponent = p.find('e');
  if (exponent != std::string_view::npos) {
    // Only the placeholders before the "e" set the precision: 12345 under "0.00E+00" gives
    // "1.23E+04".
    digits =
        chars_of(value, std::chars_format::scientific, decimals_after_point(p.substr(0, exponent)));
  } else {
    for (char c : section.prefix + section.suffix) {
      // Percent signs are literal text, so they are looked for at both ends. 0.256 under "0.0%" is
      // scaled to 25.6 and shows as "25.6%".
      if (c == '%') value *= 100;
    }
    digits = fixed_text(value, decimals_after_point(p));
    const std::size_t point = p.find('.');
    const std::string_view integer = p.substr(0, point);
    // A comma groups thousands only when a digit placeholder follows it before the point, as in
    // "#,##0"; the one in "0," does not.
    if (integer.find(',') != std::string_view::npos &&
        integer.find_last_of("0#?") > integer.find(',')) {
      digits = grouped(digits);
    }
    if (integer.find('0') == std::string_view::npos && digits.substr(0, 2) == "0.") {
      digits.erase(0, 1);  // "#.00" shows .5
    }
  }
  return section.prefix + digits + section.suffix;
}

bool all_zero(const std::string& digits) {
  return digits.find_first_of("123456789") == std::string::npos;
}

}  // namespace

// A style's number is its position among the xf elements of cellXfs, so `codes` must get one entry
// for each of them, in document order. If the styles can't be read, the codes stay empty and every
// style shows as General.
CellFormats read_cell_formats(std::string_view styles_xml, std::string_view workbook_xml) {
  CellFormats formats;
  formats.date1904 = date1904_of(workbook_xml);
  const auto tokens = xml_tokens(styles_xml);
  if (!tokens) return formats;
  std::map<std::uint32_t, std::string> declared;
  bool in_cell_styles = false;
  for (const XmlToken& token : *tokens) {
    const std::string_view name = local_name(token.name);
    if (name == "cellXfs") {
      // Other parents in the styles part hold xf elements too; counting those would shift the
      // positions.
      in_cell_styles = token.kind == XmlTokenKind::Start;
    } else if (is_tag(token, "numFmt")) {
      const auto id = xml_attr(token.attrs, "numFmtId");
      const auto code = xml_attr(token.attrs, "formatCode");
      const auto number = id ? parse_u32(*id, false) : std::nullopt;
      // A declared code wins over the built-in one of the same id. This is a single pass, so a
      // declaration counts only for the xf elements after it.
      if (number && code) declared[*number] = *code;
    } else if (in_cell_styles && is_tag(token, "xf")) {
      const auto id = xml_attr(token.attrs, "numFmtId");
      const auto number = id ? parse_u32(*id, false) : std::nullopt;
      // An xf without a readable id still adds an entry, with format 0, which is General.
      const std::uint32_t format = number.value_or(0);
      const auto found = declared.find(format);
      formats.codes.emplace_back(found != declared.end() ? std::string_view(found->second)
                                                         : builtin_format(format));
    }
  }
  return formats;
}

std::string_view style_format(const CellFormats& formats, const std::string* style) {
  // A missing style, one that isn't a number and one past the end of the list all show as General.
  if (style == nullptr) return kGeneral;
  const auto index = parse_u32(*style, false);
  if (!index || *index >= formats.codes.size()) return kGeneral;
  return formats.codes[*index];
}

std::string shown_number(double value, std::string_view stored, std::string_view code,
                         bool date1904) {
  const std::vector<std::string_view> sections = split_sections(code);
  std::string_view chosen = sections[0];
  bool signed_by_section = false;
  // The second section is for negative numbers and the third for exact zero; an empty one leaves
  // the first in charge. Under "#,##0;-#,##0" the minus of -5 comes from the section's own prefix,
  // so none may be added later.
  if (value < 0 && sections.size() >= 2 && !sections[1].empty()) {
    chosen = sections[1];
    signed_by_section = true;
  } else if (value == 0 && sections.size() >= 3 && !sections[2].empty()) {
    chosen = sections[2];
  }
  const Section section = read_section(chosen);
  const std::string_view p = section.placeholders;
  // A section of literal text alone replaces the number: 0 under 0;-0;"none" shows none.
  if (p.empty()) return section.prefix.empty() ? general_text(value) : section.prefix;
  // Has to come before number_text, which would take the "e" in "general" for an exponent.
  if (p == "general" || p.find("general") != std::string_view::npos) {
    return section.prefix + general_text(value) + section.suffix;
  }
  // A text format shows the value as the file stores it, without rounding.
  if (p.find('@') != std::string_view::npos) return std::string(stored);
  if (has_any(p, "ydhsm") || section.elapsed_hours) {
    // A date shows in its one plain form, whatever words its format puts around it.
    return date_text(value, section, date1904).value_or(general_text(value));
  }
  const auto text = number_text(std::fabs(value), section);
  if (!text) return general_text(value);
  // A number that rounds to zero gets no minus: -0.4 under "0" shows 0, while -1.6 shows -2.
  if (value < 0 && !signed_by_section && !all_zero(*text)) return "-" + *text;
  return *text;
}

}  // namespace mireudam::office
