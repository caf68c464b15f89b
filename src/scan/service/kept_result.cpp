/*
 * Converts a kept scan result to JSON text and back, and loads it from a material's page store.
 * kept_text writes what the two describe readers accept, so a key changed on one side must change
 * on the other. load_kept chains path, entry 0 and parsing, and reduces a failure at any of them
 * to one sentence.
 */
#include "scan/service/kept_result.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <utility>

#include "json/json_write.h"
#include "scan/service/page_store.h"

namespace mireudam::scan {

using nlohmann::ordered_json;

const std::string_view kNoKeptResult = "살펴본 결과가 없어요. 「다시 읽기」로 다시 살펴봐 주세요.";

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

ordered_json kept_page_json(const KeptPage& page) {
  ordered_json out = ordered_json::object();
  out["n"] = page.n;
  out["painted"] = page.painted;
  out["stamped"] = page.stamped;
  return out;
}

}  // namespace

// Sorting comes first because std::unique removes only neighbouring repeats. With 2 name boxes, 1
// hidden box and the ids b, a, b the record holds painted 3 and stamped a, b.
KeptPage kept_page(std::uint32_t n, std::uint32_t name_boxes, std::uint32_t hidden_boxes,
                   std::vector<std::string> stamp_ids) {
  std::sort(stamp_ids.begin(), stamp_ids.end());
  stamp_ids.erase(std::unique(stamp_ids.begin(), stamp_ids.end()), stamp_ids.end());
  return KeptPage{n, static_cast<std::uint32_t>(name_boxes + hidden_boxes), std::move(stamp_ids)};
}

// ordered_json keeps keys in insertion order, so the order of these statements is the order in the
// stored text.
std::string kept_text(const Kept& kept) {
  ordered_json out = ordered_json::object();
  write_scan_report(out, kept.report);
  ordered_json pages = ordered_json::array();
  for (const KeptPage& page : kept.pages) pages.push_back(kept_page_json(page));
  out["pages"] = std::move(pages);
  // The key is written even without a form, as null, so the text has the same keys in either case.
  out["form"] = kept.form ? storage::form_template_json(*kept.form) : ordered_json(nullptr);
  out["formSavedBefore"] = kept.form_saved_before;
  return json::to_compact_text(out);
}

json::ReadResult<Kept> read_kept_text(std::string_view text) {
  // The text reader would pass over a byte-order mark; only white space may stand before the
  // value here.
  if (text.starts_with(kByteOrderMark)) {
    return fail(json::ReadError{json::ErrorKind::kSyntax, "expected value", 1, 1});
  }
  return json::read_text<Kept>(text);
}

json::ReadResult<void> read_kept_pages(json::Source& source, std::vector<KeptPage>& out) {
  return json::Reader<std::vector<KeptPage>>::read(source, out);
}

// The caller cannot tell a store that was never written from a damaged one; both lead to the same
// request to scan again.
Result<Kept> load_kept(const std::filesystem::path& data_dir, const storage::Material& material) {
  const auto path = material_page_store_path(data_dir, material);
  if (!path) return fail(std::string(kNoKeptResult));
  const auto text = read_page_store(*path, 0);
  if (!text) return fail(std::string(kNoKeptResult));
  auto kept = read_kept_text(*text);
  if (!kept) return fail(std::string(kNoKeptResult));
  return std::move(*kept);
}

const json::StructReader<KeptPage>& describe(std::type_identity<KeptPage>) {
  static const auto reader = json::StructReader<KeptPage>("KeptPage")
                                 .required("n", &KeptPage::n)
                                 .required("painted", &KeptPage::painted)
                                 .defaulted("stamped", &KeptPage::stamped)
                                 .short_arrays();
  return reader;
}

// The fields may also arrive as a plain array, matched by position, so their order here is part of
// the format. Only the trailing fields with a fallback can be left off.
const json::StructReader<Kept>& describe(std::type_identity<Kept>) {
  static const auto reader = json::StructReader<Kept>("Kept")
                                 .required("report", &Kept::report)
                                 .custom("pages", json::Presence::kRequired,
                                         [](json::Source& source, Kept& kept) {
                                           return read_kept_pages(source, kept.pages);
                                         })
                                 .optional("form", &Kept::form)
                                 .defaulted("formSavedBefore", &Kept::form_saved_before)
                                 .short_arrays();
  return reader;
}

}  // namespace mireudam::scan
