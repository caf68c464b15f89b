/*
 * Reads and writes the scan members of a material: the confirmed batch of pages and the state of a
 * scan still in progress. Coordinates are 32-bit floats and pass through a shortest-text step, so
 * that writing them does not add digits. Plain structs are read through tables, while `ScanAssign`
 * has a hand-written reader because the keys it needs depend on its tag. Where a writer leaves out
 * an empty or unset member, the matching table accepts the absent key.
 */
#include "storage/records/scan_fields.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "json/json_member_read.h"

namespace mireudam::storage {

using nlohmann::ordered_json;

// Tries one significant digit, then two and so on, and stops at the first text that reads back as
// the same float. For 0.1f the first try, "0.1", already does. Nine digits are enough to tell any
// two 32-bit floats apart, so the last round fits every finite value. Infinity and NaN have no
// JSON number and give no text.
std::optional<std::string> shortest_float_text(float value) {
  if (!std::isfinite(value)) return std::nullopt;
  char text[32];
  for (int precision = 1; precision <= 9; ++precision) {
    std::snprintf(text, sizeof(text), "%.*g", precision, static_cast<double>(value));
    if (std::strtof(text, nullptr) == value) break;
  }
  return std::string(text);
}

// The number its shortest text reads as, which nlohmann prints back as that text.
ordered_json float_json(float value) {
  // Widening the float directly would print 0.1f as 0.10000000149011612. Going through the text
  // gives the double nearest to 0.1, which prints as 0.1. A value that is not finite becomes null.
  auto text = shortest_float_text(value);
  if (!text) return nullptr;
  return std::strtod(text->c_str(), nullptr);
}

namespace {

ordered_json boxes_json(const std::vector<RelBox>& boxes) {
  ordered_json out = ordered_json::array();
  for (const RelBox& box : boxes) out.push_back(rel_box_json(box));
  return out;
}

ordered_json batch_page_json(const ScanBatchPage& page) {
  ordered_json out = ordered_json::object();
  out["n"] = page.n;
  if (page.student_id) out["studentId"] = *page.student_id;
  // Written only when it is true: unset and false both leave the key out, so a false value reads
  // back as unset.
  if (page.excluded == true) out["excluded"] = true;
  out["painted"] = page.painted;
  // This list and `marks` are omitted when empty, and the reader fills in an empty list for the
  // absent key. `painted` has no such default and is therefore written each time.
  if (!page.stamped.empty()) out["stamped"] = page.stamped;
  if (!page.marks.empty()) out["marks"] = boxes_json(page.marks);
  return out;
}

// Writes only the members that belong to the kind, so a student id left in an assignment of kind
// `kOrder` does not reach the file. With `per` 2 and nobody absent the result is
// `{"kind":"order","per":2,"absent":[]}`; the empty list must stay, because the reader requires
// `absent` for this kind.
ordered_json assign_json(const ScanAssign& assign) {
  ordered_json out = ordered_json::object();
  switch (assign.kind) {
    case ScanAssignKind::kOne:
      out["kind"] = "one";
      out["studentId"] = assign.student_id;
      break;
    case ScanAssignKind::kOrder:
      out["kind"] = "order";
      out["per"] = assign.per;
      out["absent"] = assign.absent;
      break;
    case ScanAssignKind::kClassWide:
      out["kind"] = "class-wide";
      break;
    case ScanAssignKind::kUnknown:
      out["kind"] = "unknown";
      break;
  }
  return out;
}

// `exclude` is written even when false, although the reader would accept its absence; only the
// student id can be missing from the output.
ordered_json choice_json(const ScanChoice& choice) {
  ordered_json out = ordered_json::object();
  out["index"] = choice.index;
  if (choice.student_id) out["studentId"] = *choice.student_id;
  out["exclude"] = choice.exclude;
  return out;
}

}  // namespace

// Each coordinate goes through `float_json`, so a box that is read and saved again keeps its short
// decimal texts.
ordered_json rel_box_json(const RelBox& box) {
  ordered_json out = ordered_json::object();
  out["x"] = float_json(box.x);
  out["y"] = float_json(box.y);
  out["w"] = float_json(box.w);
  out["h"] = float_json(box.h);
  return out;
}

// `pages` is written even when there are none, since its key is required on reading. The pages
// keep the order of the vector.
ordered_json scan_batch_json(const ScanBatch& batch) {
  ordered_json out = ordered_json::object();
  ordered_json pages = ordered_json::array();
  for (const ScanBatchPage& page : batch.pages) pages.push_back(batch_page_json(page));
  out["pages"] = std::move(pages);
  if (batch.form_id) out["formId"] = *batch.form_id;
  out["confirmedAt"] = batch.confirmed_at;
  return out;
}

// Unlike a batch page, the state writes its lists even when they are empty, so its seven keys are
// present in each output.
ordered_json scan_state_json(const ScanState& state) {
  ordered_json out = ordered_json::object();
  out["assign"] = assign_json(state.assign);
  out["step"] = json::enum_name(state.step);
  out["startedAt"] = state.started_at;
  out["pending"] = state.pending;
  out["students"] = state.students;
  ordered_json choices = ordered_json::array();
  for (const ScanChoice& choice : state.choices) choices.push_back(choice_json(choice));
  out["choices"] = std::move(choices);
  ordered_json marks = ordered_json::array();
  for (const ScanPageMarks& page : state.marks) {
    // Each inner pair begins with a string, so nlohmann builds an object from the braces and not
    // an array of arrays: page 3 without boxes becomes `{"page":3,"marks":[]}`.
    marks.push_back({{"page", page.page}, {"marks", boxes_json(page.marks)}});
  }
  out["marks"] = std::move(marks);
  return out;
}

// All four numbers are required; a box that lacks one is refused, not completed with a zero.
const json::StructReader<RelBox>& describe(std::type_identity<RelBox>) {
  static const auto reader = json::StructReader<RelBox>("RelBox")
                                 .required("x", &RelBox::x)
                                 .required("y", &RelBox::y)
                                 .required("w", &RelBox::w)
                                 .required("h", &RelBox::h);
  return reader;
}

// The entries mirror `batch_page_json`: what it may leave out is `optional` or `defaulted` here,
// and what it writes each time is required.
const json::StructReader<ScanBatchPage>& describe(std::type_identity<ScanBatchPage>) {
  static const auto reader = json::StructReader<ScanBatchPage>("ScanBatchPage")
                                 .required("n", &ScanBatchPage::n)
                                 .optional("studentId", &ScanBatchPage::student_id)
                                 .optional("excluded", &ScanBatchPage::excluded)
                                 .required("painted", &ScanBatchPage::painted)
                                 .defaulted("stamped", &ScanBatchPage::stamped)
                                 .defaulted("marks", &ScanBatchPage::marks);
  return reader;
}

const json::StructReader<ScanBatch>& describe(std::type_identity<ScanBatch>) {
  static const auto reader = json::StructReader<ScanBatch>("ScanBatch")
                                 .required("pages", &ScanBatch::pages)
                                 .optional("formId", &ScanBatch::form_id)
                                 .required("confirmedAt", &ScanBatch::confirmed_at);
  return reader;
}

const json::StructReader<ScanChoice>& describe(std::type_identity<ScanChoice>) {
  static const auto reader = json::StructReader<ScanChoice>("ScanChoice")
                                 .required("index", &ScanChoice::index)
                                 .optional("studentId", &ScanChoice::student_id)
                                 .defaulted("exclude", &ScanChoice::exclude);
  return reader;
}

// `marks` is required here, though it may be absent from a batch page, because the state's writer
// puts it into each entry even when it is empty.
const json::StructReader<ScanPageMarks>& describe(std::type_identity<ScanPageMarks>) {
  static const auto reader = json::StructReader<ScanPageMarks>("ScanPageMarks")
                                 .required("page", &ScanPageMarks::page)
                                 .required("marks", &ScanPageMarks::marks);
  return reader;
}

// Only `assign`, `step` and `startedAt` must be present; a state holding just these is read with
// four empty lists.
const json::StructReader<ScanState>& describe(std::type_identity<ScanState>) {
  static const auto reader = json::StructReader<ScanState>("ScanState")
                                 .required("assign", &ScanState::assign)
                                 .required("step", &ScanState::step)
                                 .required("startedAt", &ScanState::started_at)
                                 .defaulted("pending", &ScanState::pending)
                                 .defaulted("students", &ScanState::students)
                                 .defaulted("choices", &ScanState::choices)
                                 .defaulted("marks", &ScanState::marks);
  return reader;
}

}  // namespace mireudam::storage

namespace mireudam::json {

// Collects the members before looking at the tag, since `kind` may come last. A known key is read
// as its own type even if the tag turns out not to use it, so a `per` of the wrong type is an
// error under "unknown" as well.
ReadResult<void> Reader<storage::ScanAssign>::read(Source& source, storage::ScanAssign& out) {
  auto kind = source.peek();
  if (!kind) return fail(std::move(kind).error());
  if (*kind != ValueKind::kObject) return fail(source.invalid_type(expected()));
  if (auto open = source.begin_object(); !open) return open;
  std::optional<std::string> tag;
  std::optional<std::string> student_id;
  std::optional<std::uint32_t> per;
  std::optional<std::vector<std::string>> absent;
  for (;;) {
    auto key = source.next_key();
    if (!key) return fail(std::move(key).error());
    if (!*key) break;
    const std::string& name = **key;
    ReadResult<void> done;
    if (name == "kind") {
      done = read_member_once(source, tag, name);
    } else if (name == "studentId") {
      done = read_member_once(source, student_id, name);
    } else if (name == "per") {
      done = read_member_once(source, per, name);
    } else if (name == "absent") {
      done = read_member_once(source, absent, name);
    } else {
      done = source.skip();
    }
    if (!done) return done;
  }
  if (!tag) return fail(source.data_error("missing field `kind`"));
  // Starts from a fresh value, so members that do not belong to the tag keep their defaults:
  // `{"kind":"class-wide","per":2}` drops the 2.
  storage::ScanAssign read;
  if (*tag == "one") {
    if (!student_id) return fail(source.data_error("missing field `studentId`"));
    read.kind = storage::ScanAssignKind::kOne;
    read.student_id = std::move(*student_id);
  } else if (*tag == "order") {
    // `per` is tested before `absent`, so when both are missing the message names `per`. An empty
    // `absent` list passes, since only presence is tested.
    if (!per) return fail(source.data_error("missing field `per`"));
    if (!absent) return fail(source.data_error("missing field `absent`"));
    read.kind = storage::ScanAssignKind::kOrder;
    read.per = *per;
    read.absent = std::move(*absent);
  } else if (*tag == "class-wide") {
    read.kind = storage::ScanAssignKind::kClassWide;
  } else if (*tag == "unknown") {
    read.kind = storage::ScanAssignKind::kUnknown;
  } else {
    return fail(source.data_error("unknown variant `" + *tag +
                                  "`, expected one of `one`, `order`, `class-wide`, `unknown`"));
  }
  // The one place where `out` changes; each failure above leaves the caller's value untouched.
  out = std::move(read);
  return {};
}

}  // namespace mireudam::json
