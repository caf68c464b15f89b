// Small optional text files that name one thing on their first meaningful line: data_dir.txt in
// the program folder (another data root) and ai-sandbox.txt in the data root (the AI work
// folder). The file is UTF-8 (a leading byte-order mark allowed) or UTF-16 little-endian with its
// byte-order mark, as Windows editors save it. Lines that are blank or begin with "#" are
// comments; double quotes around the value are removed. Any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace mireudam::storage {

// The first meaningful line of the file `path`, or nothing when the file is missing or has none.
// Fails with "{path}을(를) 읽을 수 없습니다: {error}" when it cannot be read, and with
// "{path}을(를) UTF-8로 저장해 주세요(텍스트 편집기: 다른 이름으로 저장 → 인코딩 UTF-8)." when
// it is neither UTF-16 with a byte-order mark nor valid UTF-8.
Result<std::optional<std::string>> read_config_line(const std::filesystem::path& path);

// The rule above applied to the file's bytes; `path` only names the file in the sentence.
Result<std::optional<std::string>> config_line_of(std::string_view bytes,
                                                  const std::filesystem::path& path);

}  // namespace mireudam::storage
