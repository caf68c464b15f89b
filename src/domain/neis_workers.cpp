/*
 * Loads an Excel workbook for recognition, or fills texts into its bytes and writes the result to
 * another path. Both workers run the trial-mode folder check first, then load the file through
 * read_excel_source and pass its bytes to the office library. The fill checks the destination
 * between loading and filling, and writes only once the filled bytes exist. The store supplies
 * just its paths and its file writer; no record is touched. The readers parse the command input
 * and the JSON functions shape the answers.
 */
#include "domain/neis_workers.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <system_error>

#include "base/log.h"
#include "office/office_errors.h"
#include "platform/file_access.h"
#include "storage/data_export.h"
#include "storage/data_paths.h"
#include "storage/record_store.h"

namespace mireudam::office {

const json::StructReader<NeisCell>& describe(std::type_identity<NeisCell>) {
  // Built on the first call and kept until the process ends, so the returned reference stays
  // valid; C++ makes this first initialisation thread-safe.
  static const auto reader = json::StructReader<NeisCell>("NeisCell")
                                 .required("row", &NeisCell::row)
                                 .required("text", &NeisCell::text);
  return reader;
}

}  // namespace mireudam::office

namespace mireudam::domain {

const json::StructReader<NeisFillInput>& describe(std::type_identity<NeisFillInput>) {
  static const auto reader = json::StructReader<NeisFillInput>("NeisFillInput")
                                 .required("source", &NeisFillInput::source)
                                 .required("dest", &NeisFillInput::dest)
                                 .required("kind", &NeisFillInput::kind)
                                 .required("cells", &NeisFillInput::cells);
  return reader;
}

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTarget = "mireudam::domain::neis";
// 512 << 20 is 536,870,912 bytes; the test is a strict "greater than", so a file of exactly this
// size is still read.
constexpr std::uint64_t kMaxSourceBytes = 512ull << 20;

// The extension of a file name, lower-cased (ASCII): after its last "."; a name whose only "."
// is its first character has none.
std::optional<std::string> extension_of(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  // The last dot of ".." is at position 1, so the dot == 0 test does not catch it and it needs its
  // own. "report." passes and yields an empty extension, not an absent one.
  if (dot == std::string::npos || dot == 0 || name == "..") return std::nullopt;
  std::string extension = name.substr(dot + 1);
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return extension;
}

// Lower-cases beyond ASCII for the path comparison in check_dest. The root locale keeps the result
// the same whatever language the machine is set to.
std::string lower_text(const std::string& text) {
  icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
  unicode.toLower(icu::Locale::getRoot());
  std::string out;
  unicode.toUTF8String(out);
  return out;
}

// Follows links and removes dot segments, which needs the path to exist; a failure becomes nullopt
// instead of an exception. check_dest therefore resolves the destination's parent, since the
// destination itself may not exist yet.
std::optional<fs::path> resolved_path(const fs::path& path) {
  std::error_code error;
  fs::path resolved = fs::canonical(path, error);
  if (error) return std::nullopt;
  return resolved;
}

// Expects a source that read_excel_source has already accepted, with its extension lower-cased.
// The first failing check decides the sentence: extension, folder, data root, then whether the
// destination is the source.
Result<void> check_dest(const NeisFillInput& input, const std::string& source_extension,
                        const fs::path& root) {
  const fs::path dest(input.dest);
  const std::string file_name = dest.filename().string();
  const auto extension = extension_of(file_name);
  // Both sides are lower-cased: for a source "a.XLSX" the name "b.xlsx" passes, while "b.xlsm" or
  // a name without an extension fails.
  if (!extension || *extension != source_extension) {
    return fail("원본과 같은 엑셀 형식으로 저장해 주세요.");
  }
  const fs::path parent = dest.parent_path();
  std::error_code error;
  // The error_code overload makes a missing or unreadable folder count as "not a directory" rather
  // than throw.
  if (!dest.is_absolute() || parent.empty() || file_name.empty() ||
      !fs::is_directory(parent, error)) {
    return fail("저장할 폴더를 찾을 수 없습니다: " + input.dest);
  }
  if (auto outside = storage::check_export_destination(root, parent); !outside) return outside;
  const auto canonical_parent = resolved_path(parent);
  const auto canonical_source = resolved_path(input.source);
  // Comparing resolved paths finds the source behind a link or under another letter case, such as
  // "Book.xlsx" and "book.xlsx". If either path cannot be resolved this is false, and the
  // component comparison below still catches the same path written twice.
  const bool same_file = canonical_source && canonical_parent &&
                         lower_text(canonical_source->string()) ==
                             lower_text((*canonical_parent / file_name).string());
  const fs::path source(input.source);
  if (same_file || std::equal(source.begin(), source.end(), dest.begin(), dest.end())) {
    return fail("원본 파일은 그대로 두어요. 다른 이름으로 저장해 주세요.");
  }
  return {};
}

}  // namespace

Result<std::string> read_excel_source(const std::string& path) {
  const fs::path file(path);
  const auto extension = extension_of(file.filename().string());
  // A relative path is refused because its meaning would depend on the process's working
  // directory.
  if (!file.is_absolute() || !extension || (*extension != "xlsx" && *extension != "xlsm")) {
    return fail("엑셀 파일(.xlsx)을 골라 주세요.");
  }
  constexpr const char* kCannotRead =
      "파일을 열지 못했어요. 엑셀에서 열려 있으면 닫고 다시 해 주세요.";
  // The size is asked first so that an oversized file is refused before its bytes are loaded into
  // memory.
  const auto size = platform::file_size(file);
  if (!size) return fail(kCannotRead);
  if (*size > kMaxSourceBytes) return fail(office::kTooLargeSentence);
  auto bytes = platform::read_file(file);
  if (!bytes) return fail(kCannotRead);
  return std::move(*bytes);
}

Result<office::NeisSheet> neis_read_worker(const storage::RecordStore& store,
                                          const std::string& path) {
  // In trial mode no workbook is read from the real data folder.
  const storage::DataPaths& paths = store.paths();
  // Must stay ahead of read_excel_source, so that a refused path is never opened.
  if (auto allowed = storage::refuse_real_folder_in_trial(paths, storage::real_data_root(paths),
                                                          path);
      !allowed) {
    return fail(std::move(allowed).error());
  }
  auto bytes = read_excel_source(path);
  if (!bytes) return fail(std::move(bytes).error());
  auto sheet = office::read_neis_workbook(*bytes);
  if (!sheet) return fail(std::move(sheet).error());
  // The log line carries the kind and the row count only, leaving out the path and the student
  // names.
  log::info(
      kTarget, "나이스 양식 읽음",
      {{"kind", std::string(office::neis_kind_name(sheet->kind))}, {"rows", sheet->rows.size()}});
  return sheet;
}

Result<NeisFillResult> neis_fill_worker(const storage::RecordStore& store,
                                        const NeisFillInput& input) {
  const storage::DataPaths& paths = store.paths();
  // Here the guard looks at the destination, the path that will be written; check_dest later
  // applies the export rule to its folder as well.
  if (auto allowed = storage::refuse_real_folder_in_trial(paths, storage::real_data_root(paths),
                                                          input.dest);
      !allowed) {
    return fail(std::move(allowed).error());
  }
  auto source = read_excel_source(input.source);
  if (!source) return fail(std::move(source).error());
  // Dereferencing is valid here because read_excel_source succeeds only for a path that has an
  // extension.
  const std::string source_extension = *extension_of(fs::path(input.source).filename().string());
  if (auto checked = check_dest(input, source_extension, store.paths().root); !checked) {
    return fail(std::move(checked).error());
  }
  auto filled = office::fill_neis_workbook(*source, input.kind, input.cells);
  if (!filled) return fail(std::move(filled).error());
  // Unlike the read failures, this sentence includes the writer's own description of the error.
  if (auto written = store.context().writer.write(input.dest, filled->bytes); !written) {
    return fail("파일을 저장할 수 없습니다: " + written.error().describe());
  }
  log::info(kTarget, "나이스 양식 채움",
            {{"kind", std::string(office::neis_kind_name(input.kind))},
             {"filled", filled->filled},
             {"skipped", filled->skipped}});
  return NeisFillResult{filled->filled, filled->skipped};
}

nlohmann::ordered_json neis_sheet_json(const office::NeisSheet& sheet) {
  nlohmann::ordered_json value;
  // The JSON carries the kind's tag, while the log lines use neis_kind_name.
  value["kind"] = std::string(office::neis_kind_tag(sheet.kind));
  value["sheet"] = sheet.sheet;
  value["column"] = sheet.column;
  // Set to an array before the loop so that a sheet without students gives [] instead of null.
  value["rows"] = nlohmann::ordered_json::array();
  for (const office::NeisRow& row : sheet.rows) {
    nlohmann::ordered_json item;
    item["row"] = row.row;
    item["year"] = row.year;
    item["semester"] = row.semester;
    item["grade"] = row.grade;
    item["ban"] = row.ban;
    item["no"] = row.no;
    item["subject"] = row.subject;
    item["splitNo"] = row.split_no;
    item["name"] = row.name;
    item["status"] = row.status;
    item["club"] = row.club;
    value["rows"].push_back(std::move(item));
  }
  return value;
}

nlohmann::ordered_json neis_fill_result_json(const NeisFillResult& result) {
  nlohmann::ordered_json value;
  value["filled"] = result.filled;
  value["skipped"] = result.skipped;
  return value;
}

}  // namespace mireudam::domain
