/*
 * Finds the one value a small text file holds. The bytes are first brought to UTF-8, then walked
 * line by line until a line still has text after trimming and unquoting. `read_config_line` adds
 * the disk access and hands the bytes to `config_line_of`, which does the rest without touching
 * the file.
 */
#include "storage/config_line.h"

#include <fmt/format.h>

#include "platform/file_access.h"
#include "text/utf8.h"

namespace mireudam::storage {
namespace {

// UTF-16 little-endian to UTF-8; a trailing odd byte is ignored, an unpaired surrogate becomes
// U+FFFD.
std::string utf16le_to_utf8(std::string_view bytes) {
  // The casts to unsigned char matter where char is signed: a byte of 0x80 or more would otherwise
  // widen to a negative number and fill the upper bits of the unit.
  std::string out;
  const std::size_t units = bytes.size() / 2;
  auto unit_at = [&bytes](std::size_t i) {
    return static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                 (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  };
  for (std::size_t i = 0; i < units; ++i) {
    const char16_t unit = unit_at(i);
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units) {
      const char16_t low = unit_at(i + 1);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // For example, the units D83D DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        text::append_utf8(out, 0x10000 + ((char32_t{unit} - 0xD800) << 10) + (low - 0xDC00));
        ++i;
        continue;
      }
    }
    if (unit >= 0xD800 && unit <= 0xDFFF) {
      text::append_utf8(out, text::kReplacementCharacter);
    } else {
      text::append_utf8(out, unit);
    }
  }
  return out;
}

// Quotes need not be paired: every one at either end goes, while those inside the text stay.
std::string_view strip_quotes(std::string_view text) {
  while (!text.empty() && text.front() == '"') text.remove_prefix(1);
  while (!text.empty() && text.back() == '"') text.remove_suffix(1);
  return text;
}

}  // namespace

Result<std::optional<std::string>> config_line_of(std::string_view bytes,
                                                  const std::filesystem::path& path) {
  std::string text;
  // The byte FF never occurs in valid UTF-8, so this test cannot claim a UTF-8 file.
  if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE') {
    text = utf16le_to_utf8(bytes.substr(2));
  } else {
    const std::string_view body = text::strip_utf8_bom(bytes);
    if (!text::is_valid_utf8(body)) {
      return fail(fmt::format(
          "{}을(를) UTF-8로 저장해 주세요(텍스트 편집기: 다른 이름으로 저장 → 인코딩 UTF-8).",
          path.string()));
    }
    text = std::string(body);
  }
  std::string_view rest = text;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    // Without the npos case, `end + 1` would wrap to 0 and the last line would be read forever.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = text::trim_white_space(line);
    if (line.empty() || line.front() == '#') continue;
    // The second trim removes blanks that stood inside the quotes. A line of quotes alone ends up
    // empty and the search goes on.
    const std::string_view value = text::trim_white_space(strip_quotes(line));
    if (!value.empty()) return std::optional<std::string>(std::string(value));
  }
  return std::optional<std::string>();
}

// A missing file is a normal result with no value; other read errors fail.
Result<std::optional<std::string>> read_config_line(const std::filesystem::path& path) {
  auto bytes = platform::read_file(path);
  if (!bytes) {
    if (platform::is_not_found_error(bytes.error())) return std::optional<std::string>();
    return fail(
        fmt::format("{}을(를) 읽을 수 없습니다: {}", path.string(), bytes.error().describe()));
  }
  return config_line_of(*bytes, path);
}

}  // namespace mireudam::storage
