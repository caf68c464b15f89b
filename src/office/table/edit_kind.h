// What the agent's editing tools may do with a file, by its extension, and the text of an
// editable file read back after it was made or edited. Pure; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mireudam::office {

struct EditKind {
  enum class Kind { Sheet, Csv, Doc, ReadOnly };
  Kind kind = Kind::ReadOnly;
  std::string message;  // ReadOnly only: why the file is only read
};

// The kind of an extension (without its dot, any letter case).
EditKind edit_kind(std::string_view extension);
// The text of a workbook, CSV table or Word document; none for a read-only kind or a file that
// cannot be read (its error is not passed on).
std::optional<std::string> editable_file_text(std::string_view extension, std::string_view bytes);

}  // namespace mireudam::office
