// Saving a CSV text where the teacher chose, outside the data root: the file gets a UTF-8
// byte-order mark (so spreadsheet programs read the Korean right) and is replaced whole or not
// at all through the atomic writer (0600; a link at the destination is replaced, never written
// through). Takes no lock. Thread-safe.
#pragma once

#include <filesystem>
#include <string_view>

#include "util/result.h"

namespace mireudam::base {
class AtomicWriter;
}

namespace mireudam::storage {

// Checks in order, each failure one sentence with nothing written:
//   the name ends in ".csv" (any case)               "CSV 파일(.csv)로만 저장할 수 있습니다."
//   an absolute path whose folder exists              "저장할 폴더를 찾을 수 없습니다: {path}"
//   that folder lies outside the data root (as
//   written, then with links resolved)                "파일은 프로그램 자료 폴더 밖에 저장해
//   주세요."
// then writes EF BB BF and the text (a byte-order mark it begins with dropped); a failed write is
// "파일을 저장할 수 없습니다: {}" with the system's text.
Result<void> save_csv_text(const base::AtomicWriter& writer, const std::filesystem::path& data_root,
                           const std::filesystem::path& destination, std::string_view text);

}  // namespace mireudam::storage
