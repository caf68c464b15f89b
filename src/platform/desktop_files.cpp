/*
 * Supplies an opener and a picker that refuse each request, so a caller has a valid object to call
 * even with no desktop, and builds the strings that a file dialog and an opener take. The string
 * builders go through their input one char at a time using the ASCII helpers, so the locale has no
 * influence on them.
 */
#include "platform/desktop_files.h"

#include <fmt/format.h>

namespace mireudam::platform {
namespace {

// Without a desktop nothing can be shown; the commands turn the refusal into their own sentence.
class NoFileOpener final : public FileOpener {
 public:
  Result<void> open_file_url(const std::string&) override {
    return fail(std::string("데스크톱 창에서만 할 수 있어요."));
  }
};

class NoFilePicker final : public FilePicker {
 public:
  Result<std::optional<std::vector<std::optional<std::filesystem::path>>>> pick_files(
      const FilePickRequest&) override {
    return fail(std::string("데스크톱 창에서만 할 수 있어요."));
  }
};

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

char to_lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char to_upper_ascii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The slash stays because it separates path segments. The percent sign is not in the set, so a
// name containing %20 becomes %2520 and decodes back to itself.
bool stays_in_url(char c) {
  return is_ascii_letter(c) || (c >= '0' && c <= '9') || c == '/' || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

}  // namespace

FileOpener& no_file_opener() {
  // Built on the first call and shared by all callers, which is fine because it has no state.
  static NoFileOpener opener;
  return opener;
}

FilePicker& no_file_picker() {
  static NoFilePicker picker;
  return picker;
}

std::string case_insensitive_pattern(std::string_view extension) {
  if (extension == "*") return "*";
  std::string pattern = "*.";
  for (char c : extension) {
    if (is_ascii_letter(c)) {
      pattern += '[';
      pattern += to_lower_ascii(c);
      pattern += to_upper_ascii(c);
      pattern += ']';
    } else {
      pattern += c;
    }
  }
  return pattern;
}

std::string file_url(const std::filesystem::path& path) {
  std::string url = "file://";
  for (char c : path.native()) {
    if (stays_in_url(c)) {
      url += c;
    } else {
      // Where char is signed, the cast brings the byte back to 0 to 255: a space gives %20, the
      // byte 0xED gives %ED.
      url += fmt::format("%{:02X}", static_cast<unsigned char>(c));
    }
  }
  return url;
}

}  // namespace mireudam::platform
