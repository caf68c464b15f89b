/*
 * Does the text side of the browser login: it makes the one-time secrets, writes the authorisation
 * address, reads the browser's callback request and writes the HTTP answer. It opens no socket and
 * keeps no state; randomness comes from the caller's source. The path from make_callback_path goes
 * out inside the callback address and must be handed unchanged to parse_callback_request, which
 * compares it byte for byte. The verifier of the PKCE pair stays with the caller for the later
 * exchange, while its challenge goes into the address.
 */
#include "aisetup/internal/openrouter_callback.h"

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <vector>

#include "text/utf8.h"
#include "util/base64.h"
#include "util/sha256.h"

namespace mireudam::ai::setup {
namespace {

std::string form_encode(std::string_view text) {
  std::string out;
  for (const char c : text) {
    // Formatting needs the unsigned value: where char is signed, a byte from 0x80 up would print
    // as a negative number.
    const unsigned char byte = static_cast<unsigned char>(c);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' ||
        c == '-' || c == '.' || c == '_') {
      out.push_back(c);
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out += fmt::format("%{:02X}", byte);
    }
  }
  return out;
}

// The -1 lets form_decode test both digits before it computes a byte from them.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "+" is a space and %XX its byte; a broken escape stays as written. Invalid UTF-8 is replaced.
std::string form_decode(std::string_view text) {
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      bytes.push_back(' ');
    } else if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
               hex_value(text[i + 2]) >= 0) {
      // "%2F" gives 2 * 16 + 15 = 47, the slash. The bound above keeps both digits inside the
      // text, so a closing "%4" is copied as it is.
      bytes.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 2;
    } else {
      bytes.push_back(text[i]);
    }
  }
  // The repair waits until the bytes are complete, because one character may be spread over
  // several escapes.
  return text::to_utf8_lossy(bytes);
}

// Empty pieces are kept: "a&&b" gives "a", "" and "b", and an empty text gives one empty piece.
// The pieces are views into `text`, which must outlive them.
std::vector<std::string_view> split_at(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  std::size_t at = 0;
  while (at <= text.size()) {
    std::size_t end = text.find(separator, at);
    if (end == std::string_view::npos) end = text.size();
    pieces.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return pieces;
}

// The byte length of the white-space character at `at`, or 0: the shortest piece there that
// trims to nothing is one whole white-space character.
std::size_t white_space_at(std::string_view text, std::size_t at) {
  // Three bytes are enough, as no Unicode white-space character is longer in UTF-8.
  for (std::size_t length = 1; length <= 3 && at + length <= text.size(); ++length) {
    if (text::trim_white_space(text.substr(at, length)).empty()) return length;
  }
  return 0;
}

// The words of the request line, split at Unicode white space.
std::vector<std::string_view> words_of(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t at = 0;
  while (at < line.size()) {
    if (const std::size_t space = white_space_at(line, at); space > 0) {
      at += space;
      continue;
    }
    std::size_t end = at;
    while (end < line.size() && white_space_at(line, end) == 0) ++end;
    words.push_back(line.substr(at, end - at));
    at = end;
  }
  return words;
}

}  // namespace

std::string pkce_challenge(std::string_view verifier) {
  // S256 encodes the 32 raw digest bytes, not their 64 hex digits, so the hex is turned back into
  // bytes first.
  const std::string hex = util::sha256_hex(verifier);
  std::string digest;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    digest.push_back(static_cast<char>(hex_value(hex[i]) * 16 + hex_value(hex[i + 1])));
  }
  return util::base64url_encode(digest);
}

PkcePair make_pkce_pair(util::RandomSource& random) {
  std::array<std::uint8_t, 32> bytes{};
  random.fill(bytes);
  PkcePair pair;
  pair.verifier =
      util::base64url_encode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  // Hashes the encoded text, since that text is what the exchange later sends for comparison.
  pair.challenge = pkce_challenge(pair.verifier);
  return pair;
}

std::string make_callback_path(util::RandomSource& random) {
  // 16 bytes become 32 hex digits, so the path has 37 characters and needs no escaping.
  std::array<std::uint8_t, 16> bytes{};
  random.fill(bytes);
  std::string path = "/mrd/";
  for (const std::uint8_t byte : bytes) path += fmt::format("{:02x}", byte);
  return path;
}

std::string build_authorize_url(std::string_view page, std::string_view callback_url,
                                std::string_view challenge) {
  const char joiner = page.find('?') == std::string_view::npos ? '?' : '&';
  return fmt::format("{}{}callback_url={}&code_challenge={}&code_challenge_method=S256", page,
                     joiner, form_encode(callback_url), form_encode(challenge));
}

CallbackOutcome parse_callback_request(std::string_view request, std::string_view callback_path) {
  std::string_view line = request.substr(0, request.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  const auto words = words_of(line);
  // The method and target are enough; the HTTP version is not checked.
  if (words.size() < 2 || words[0] != "GET") return NotOurs{};
  std::string_view target = words[1];
  if (!target.starts_with('/')) return NotOurs{};
  target = target.substr(0, target.find('#'));
  const std::size_t question = target.find('?');
  const std::string_view path = target.substr(0, question);
  // The path is compared without decoding, so an escaped spelling of it does not match.
  if (path != callback_path) return NotOurs{};
  const std::string_view query =
      question == std::string_view::npos ? std::string_view() : target.substr(question + 1);
  std::optional<std::string> code;
  std::optional<std::string> error;
  for (const std::string_view piece : split_at(query, '&')) {
    if (piece.empty()) continue;
    const std::size_t equals = piece.find('=');
    const std::string key = form_decode(piece.substr(0, equals));
    const std::string value =
        equals == std::string_view::npos ? std::string() : form_decode(piece.substr(equals + 1));
    if (key == "code" && !value.empty()) code = value;
    // The last one wins: "error=denied&error_description=No" reports "No".
    if (key == "error" || key == "error_description") error = value;
  }
  // A code outranks an error in the same query. With neither, the fallback text is used.
  if (code) return CallbackCode{*code};
  return CallbackDenied{error.value_or("code 없음")};
}

std::string login_reply_bytes(std::string_view status, std::string_view body) {
  // Content-Length counts the bytes of the body, not its characters.
  return fmt::format(
      "HTTP/1.1 {}\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: {}\r\n"
      "Connection: close\r\nCache-Control: no-store\r\n\r\n{}",
      status, body.size(), body);
}

}  // namespace mireudam::ai::setup
