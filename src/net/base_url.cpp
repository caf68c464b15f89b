/*
 * Decides whether a server address is acceptable: https to any host, http to a loopback host, or
 * no address at all. parse_url splits off the scheme and authority, and read_host brings the host
 * into one normal form, filling `ipv4` or `ipv6` when it is an address. The loopback test works on
 * that form, not on the typed text, so normalising has to come first. Failures travel up as none
 * or false until parse_base_url turns them into a message.
 */
#include "net/base_url.h"

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "text/utf8.h"

// The address is read the way web browsers read URLs, as far as the decision needs: the scheme,
// the host between the slashes and the port. "http:host", backslashes for slashes, user names
// before an "@", percent-escaped host letters and numeric IPv4 forms ("0x7f.1") are understood,
// so a host cannot be disguised as a loopback one or hidden behind one.

namespace mireudam::net {
namespace {

bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

int hex_value(char c) {
  if (is_ascii_digit(c)) return c - '0';
  const char lower = ascii_lower(c);
  if (lower >= 'a' && lower <= 'f') return lower - 'a' + 10;
  return -1;
}

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

bool is_special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
         scheme == "ftp";
}

// The prefix picks the base: "0x7f" is 127, "010" is 8, "10" is ten. A bare "0x" leaves no digits
// and reads as 0, while "08" gives none because 8 is no octal digit.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view part) {
  int base = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    base = 16;
    part.remove_prefix(2);
  } else if (part.size() >= 2 && part[0] == '0') {
    base = 8;
    part.remove_prefix(1);
  }
  std::uint64_t value = 0;
  for (char c : part) {
    const int digit = hex_value(c);
    if (digit < 0 || digit >= base) return std::nullopt;
    value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
    // Checked after each digit, so the value is below 2^32 before the next multiplication and
    // cannot wrap, however long the text.
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  return value;
}

std::vector<std::string_view> split_labels(std::string_view host) {
  std::vector<std::string_view> labels;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = host.find('.', start);
    labels.push_back(host.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  // One trailing dot is ignored: "127.0.0.1." has four labels, but "a.." keeps an empty last one.
  // The size test leaves at least one label, which ends_in_number relies on for back().
  if (labels.size() > 1 && labels.back().empty()) labels.pop_back();
  return labels;
}

// Whether the host's last label is a number, which makes the whole host an IPv4 address.
bool ends_in_number(std::string_view host) {
  const std::string_view last = split_labels(host).back();
  if (last.empty()) return false;
  bool digits = true;
  for (char c : last) digits = digits && is_ascii_digit(c);
  if (digits) return true;
  if (last.size() < 2 || last[0] != '0' || (last[1] != 'x' && last[1] != 'X')) return false;
  for (char c : last.substr(2)) {
    if (hex_value(c) < 0) return false;
  }
  return true;
}

// Each label but the last fills one byte from the top; the last fills all bytes that remain.
// "127.1" gives 127 << 24, then 1 under a limit of 1 << 24, so 127.0.0.1. A lone "2130706433" is
// the same address.
std::optional<std::uint32_t> parse_ipv4(std::string_view host) {
  const std::vector<std::string_view> labels = split_labels(host);
  if (labels.size() > 4) return std::nullopt;
  std::uint64_t address = 0;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    if (labels[i].empty()) return std::nullopt;
    auto number = parse_ipv4_number(labels[i]);
    if (!number) return std::nullopt;
    if (i + 1 < labels.size()) {
      if (*number > 255) return std::nullopt;
      address |= *number << (8 * (3 - i));
    } else {
      if (*number >= (1ull << (8 * (4 - i)))) return std::nullopt;
      address |= *number;
    }
  }
  return static_cast<std::uint32_t>(address);
}

// The eight pieces of an IPv6 address written without its brackets.
std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view text) {
  std::array<std::uint32_t, 8> pieces{};
  std::size_t piece = 0;
  std::optional<std::size_t> compress;
  std::size_t p = 0;
  // Reads as NUL past the end, which is no hex digit, colon or dot, so looking ahead needs no
  // bounds checks.
  auto at = [&](std::size_t i) { return i < text.size() ? text[i] : '\0'; };
  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    // The gap of "::" counts as one piece for now, and `compress` holds the index just after it.
    // The pieces are spread out once the text has been read.
    compress = ++piece;
  }
  while (p < text.size()) {
    // Keeps the writes to pieces[piece] inside the array and refuses a ninth piece.
    if (piece == 8) return std::nullopt;
    if (at(p) == ':') {
      // A second "::" would leave the length of both gaps open.
      if (compress) return std::nullopt;
      ++p;
      compress = ++piece;
      continue;
    }
    std::uint32_t value = 0;
    std::size_t length = 0;
    while (length < 4 && hex_value(at(p)) >= 0) {
      value = value * 16 + static_cast<std::uint32_t>(hex_value(at(p)));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      // An IPv4 address in the last two pieces.
      if (length == 0 || piece > 6) return std::nullopt;
      // The digits were read as hexadecimal; step back and read them again as decimal.
      p -= length;
      int numbers = 0;
      while (p < text.size()) {
        if (numbers > 0) {
          if (at(p) != '.' || numbers >= 4) return std::nullopt;
          ++p;
        }
        if (!is_ascii_digit(at(p))) return std::nullopt;
        std::optional<std::uint32_t> number;
        while (is_ascii_digit(at(p))) {
          const std::uint32_t digit = static_cast<std::uint32_t>(at(p) - '0');
          // No digit may follow a leading zero: "0" passes, "01" does not.
          if (number && *number == 0) return std::nullopt;
          number = number ? *number * 10 + digit : digit;
          if (*number > 255) return std::nullopt;
          ++p;
        }
        pieces[piece] = pieces[piece] * 0x100 + *number;
        ++numbers;
        if (numbers == 2 || numbers == 4) ++piece;
      }
      if (numbers != 4) return std::nullopt;
      break;
    }
    if (at(p) == ':') {
      ++p;
      // A single colon at the end is refused; in "1::" another colon follows, and the next pass
      // takes it as the gap.
      if (p >= text.size()) return std::nullopt;
    } else if (p < text.size()) {
      return std::nullopt;
    }
    pieces[piece++] = value;
  }
  if (compress) {
    // Moves the pieces after the gap to the end, last one first. For "::1", `compress` is 1 and
    // `piece` is 2, so one swap takes the 1 from index 1 to index 7 and leaves zeros between.
    std::size_t swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(pieces[piece], pieces[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }
  std::array<std::uint16_t, 8> address{};
  // Loses nothing: a piece is at most four hex digits, or 255 * 256 + 255 = 65535 from the IPv4
  // form.
  for (std::size_t i = 0; i < 8; ++i) address[i] = static_cast<std::uint16_t>(pieces[i]);
  return address;
}

// Decodes once, and fails on a '%' without two hex digits after it. "%2531" becomes "%31", whose
// '%' read_host then refuses.
std::optional<std::string> percent_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hex_value(text[i + 1]);
    const int low = hex_value(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return out;
}

bool is_forbidden_host_char(unsigned char c) {
  if (c <= 0x20 || c == 0x7F) return true;
  constexpr std::string_view kForbidden = "#%/:<>?@[\\]^|";
  return kForbidden.find(static_cast<char>(c)) != std::string_view::npos;
}

// Lower-case hexadecimal pieces, the first longest run of two or more zero pieces as "::".
std::string ipv6_text(const std::array<std::uint16_t, 8>& pieces) {
  std::size_t run_start = 8;
  // Starting at 1 means a single zero piece is never shortened, and the strict comparison below
  // keeps the first of equally long runs.
  std::size_t run_length = 1;
  for (std::size_t i = 0; i < 8;) {
    std::size_t end = i;
    while (end < 8 && pieces[end] == 0) ++end;
    if (end - i > run_length) {
      run_start = i;
      run_length = end - i;
    }
    i = end == i ? i + 1 : end;
  }
  std::string out = "[";
  for (std::size_t i = 0; i < 8; ++i) {
    if (i == run_start) {
      // A piece before the run has already written its own colon, so one more makes "::"; at index
      // 0 both are needed. The address with just a final 1 gives "[::1]".
      out += i == 0 ? "::" : ":";
      i += run_length - 1;
      continue;
    }
    out += fmt::format("{:x}", pieces[i]);
    if (i < 7) out += ':';
  }
  return out + "]";
}

std::string ipv4_text(std::uint32_t address) {
  return fmt::format("{}.{}.{}.{}", address >> 24, (address >> 16) & 0xFF, (address >> 8) & 0xFF,
                     address & 0xFF);
}

// Reads the host (and checks the port) of the authority `hostport`; false when it is no host.
bool read_host(std::string_view hostport, ParsedUrl& url) {
  std::string_view host = hostport;
  std::string_view port;
  if (hostport.starts_with('[')) {
    const std::size_t close = hostport.find(']');
    if (close == std::string_view::npos) return false;
    host = hostport.substr(0, close + 1);
    const std::string_view rest = hostport.substr(close + 1);
    if (!rest.empty() && rest[0] != ':') return false;
    if (!rest.empty()) port = rest.substr(1);
  } else if (const std::size_t colon = hostport.find(':'); colon != std::string_view::npos) {
    host = hostport.substr(0, colon);
    port = hostport.substr(colon + 1);
  }
  std::uint32_t port_number = 0;
  for (char c : port) {
    if (!is_ascii_digit(c)) return false;
    port_number = port_number * 10 + static_cast<std::uint32_t>(c - '0');
    // Testing inside the loop stops the number before it can overflow. The port is checked but not
    // stored, and an empty one, as in "host:", passes.
    if (port_number > 65535) return false;
  }
  if (host.empty()) return false;
  if (host.starts_with('[')) {
    if (!host.ends_with(']')) return false;
    url.ipv6 = parse_ipv6(host.substr(1, host.size() - 2));
    if (!url.ipv6) return false;
    url.host = ipv6_text(*url.ipv6);
    return true;
  }
  auto decoded = percent_decode(host);
  if (!decoded || decoded->empty()) return false;
  for (char c : *decoded) {
    if (is_forbidden_host_char(static_cast<unsigned char>(c))) return false;
  }
  url.host = lower_ascii(*decoded);
  if (ends_in_number(url.host)) {
    url.ipv4 = parse_ipv4(url.host);
    if (!url.ipv4) return false;
    url.host = ipv4_text(*url.ipv4);
  }
  return true;
}

}  // namespace

std::optional<ParsedUrl> parse_url(std::string_view text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0 || !is_ascii_alpha(text[0])) {
    return std::nullopt;
  }
  for (char c : text.substr(0, colon)) {
    if (!is_ascii_alpha(c) && !is_ascii_digit(c) && c != '+' && c != '-' && c != '.') {
      return std::nullopt;
    }
  }
  ParsedUrl url;
  url.scheme = lower_ascii(text.substr(0, colon));
  std::string_view rest = text.substr(colon + 1);
  const bool special = is_special_scheme(url.scheme);
  std::string_view terminators = "/?#";
  if (special) {
    terminators = "/\\?#";
    while (!rest.empty() && (rest[0] == '/' || rest[0] == '\\')) rest.remove_prefix(1);
  } else {
    // Other schemes have a host only after "//".
    if (!rest.starts_with("//")) return std::nullopt;
    rest.remove_prefix(2);
  }
  std::string_view authority = rest.substr(0, rest.find_first_of(terminators));
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  if (!read_host(authority, url)) return std::nullopt;
  return url;
}

bool is_loopback_host(const ParsedUrl& url) {
  // Relies on the host being lower-cased and free of escapes. An exact match: "localhost." or a
  // name below it is not loopback. For addresses, all of 127.x.x.x counts, but just ::1 in IPv6.
  if (url.host == "localhost") return true;
  if (url.ipv4) return (*url.ipv4 >> 24) == 127;
  if (url.ipv6) return *url.ipv6 == std::array<std::uint16_t, 8>{0, 0, 0, 0, 0, 0, 0, 1};
  return false;
}

std::optional<std::string> parse_trimmed_url(std::string_view text) {
  auto url = parse_url(text::trim_white_space(text));
  if (!url) return std::nullopt;
  // Hands back the normalised host alone, without scheme or port; an IPv6 host keeps its brackets.
  return std::move(url->host);
}

Result<void> parse_base_url(std::string_view text) {
  const std::string_view trimmed = text::trim_white_space(text);
  // Blank text is a success, so callers must not take success to mean that an address is present.
  if (trimmed.empty()) return {};
  auto url = parse_url(trimmed);
  if (!url) return fail(fmt::format("AI 서버 주소가 올바르지 않습니다: {}", trimmed));
  if (url->scheme == "https") return {};
  if (url->scheme == "http" && is_loopback_host(*url)) return {};
  // Every other scheme ends here too, "ftp" and "ws" included, even for a loopback host. The
  // message names the host that was understood, which can differ from what was typed.
  return fail(fmt::format(
      "AI 서버 주소는 https://로 시작해야 합니다(이 PC 안의 http://127.0.0.1·http://localhost만 "
      "예외). API 키가 암호화되지 않은 채 {} 로 전송될 수 있어 막았습니다.",
      url->host));
}

}  // namespace mireudam::net
