/*
 * Checks, writes and reads the form values of a scan. The two form types read through field
 * tables, but the header page rule has a hand-written reader, since its shape depends on its kind
 * and it may come as an object or an array. That reader peeks at the value, branches to one of two
 * helpers, and both share the kind parser and its error wording. The helpers fill a local value
 * and assign the result last, so a failed read leaves the caller's value as it was.
 */
#include "storage/records/form_template.h"

#include <cmath>
#include <memory>
#include <nlohmann/json.hpp>
#include <utility>

namespace mireudam::storage {

using nlohmann::ordered_json;

// The slack of 0.0001 lets a box that reaches the far edge pass when rounding puts the float sum
// just above 1. With x 0.25 and w 0.75 the right edge is 1 and passes; with x 0.5 and w 0.6 it is
// about 1.1 and fails. The minimum sizes are strict, so a w equal to the limit is refused.
bool is_usable_box(const RelBox& box) {
  if (!std::isfinite(box.x) || !std::isfinite(box.y) || !std::isfinite(box.w) ||
      !std::isfinite(box.h)) {
    return false;
  }
  const float right = box.x + box.w;
  const float bottom = box.y + box.h;
  return box.x >= 0.0F && box.y >= 0.0F && box.w > 0.005F && box.h > 0.003F && right <= 1.0001F &&
         bottom <= 1.0001F;
}

// Writes n for the every kind alone, and as it stands, a 0 included. A new kind needs a case here,
// in read_kind and in the kKinds text.
ordered_json header_pages_json(const HeaderPages& rule) {
  ordered_json out = ordered_json::object();
  switch (rule.kind) {
    case HeaderPagesKind::kAll:
      out["kind"] = "all";
      break;
    case HeaderPagesKind::kOdd:
      out["kind"] = "odd";
      break;
    case HeaderPagesKind::kEvery:
      out["kind"] = "every";
      out["n"] = rule.n;
      break;
  }
  return out;
}

ordered_json form_template_json(const FormTemplate& form) {
  ordered_json out = ordered_json::object();
  out["id"] = form.id;
  out["name"] = form.name;
  out["anchors"] = form.anchors;
  // An unset box leaves its key out instead of writing null, whereas anchors is written even when
  // empty.
  if (form.name_box) out["nameBox"] = rel_box_json(*form.name_box);
  if (form.number_box) out["numberBox"] = rel_box_json(*form.number_box);
  out["headerPages"] = header_pages_json(form.header_pages);
  out["savedAt"] = form.saved_at;
  return out;
}

const json::StructReader<DrawnForm>& describe(std::type_identity<DrawnForm>) {
  // Every key is optional, so the array form is named outright: up to three values.
  static const auto reader = json::StructReader<DrawnForm>("DrawnForm", 3)
                                 .optional("nameBox", &DrawnForm::name_box)
                                 .optional("numberBox", &DrawnForm::number_box)
                                 .optional("headerPages", &DrawnForm::header_pages)
                                 .short_arrays();
  return reader;
}

const json::StructReader<FormTemplate>& describe(std::type_identity<FormTemplate>) {
  // The array form carries no names, so the order of these calls is what ties a value to its
  // member; keep it when adding one. The headerPages value goes through the Reader specialization
  // below.
  static const auto reader = json::StructReader<FormTemplate>("FormTemplate")
                                 .required("id", &FormTemplate::id)
                                 .required("name", &FormTemplate::name)
                                 .defaulted("anchors", &FormTemplate::anchors)
                                 .optional("nameBox", &FormTemplate::name_box)
                                 .optional("numberBox", &FormTemplate::number_box)
                                 .required("headerPages", &FormTemplate::header_pages)
                                 .defaulted("savedAt", &FormTemplate::saved_at);
  return reader;
}

}  // namespace mireudam::storage

namespace mireudam::json {
namespace {

constexpr std::string_view kKinds = "one of `all`, `odd`, `every`";

// The kind's text: a string naming one of the three kinds; every other value is refused with a
// message that names them.
ReadResult<storage::HeaderPagesKind> read_kind(Source& source) {
  // Looks at the value's type before reading it, so a number or an object is refused with the
  // message that lists the kinds.
  auto kind = source.peek();
  if (!kind) return fail(std::move(kind).error());
  if (*kind != ValueKind::kString) return fail(source.invalid_type(kKinds));
  auto text = source.read_string();
  if (!text) return fail(std::move(text).error());
  // Names must match exactly: "odd" is accepted, "Odd" falls through to the unknown variant error.
  if (*text == "all") return storage::HeaderPagesKind::kAll;
  if (*text == "odd") return storage::HeaderPagesKind::kOdd;
  if (*text == "every") return storage::HeaderPagesKind::kEvery;
  return fail(
      source.data_error("unknown variant `" + *text + "`, expected " + std::string(kKinds)));
}

// Accepts ["all"], ["odd"] and ["every", 2]. An empty array, ["every"] without its number and
// ["odd", 3] with one too many each fail with their own message.
ReadResult<void> read_from_array(Source& source, storage::HeaderPages& out) {
  if (auto open = source.begin_array(); !open) return open;
  auto more = source.next_element();
  if (!more) return fail(std::move(more).error());
  if (!*more) return fail(source.data_error("invalid length 0, expected " + std::string(kKinds)));
  auto kind = read_kind(source);
  if (!kind) return fail(std::move(kind).error());
  // The count starts at 0 and stays so for all and odd, which lets equality compare n without
  // looking at the kind.
  storage::HeaderPages read{*kind, 0};
  if (*kind == storage::HeaderPagesKind::kEvery) {
    more = source.next_element();
    if (!more) return fail(std::move(more).error());
    if (!*more) return fail(source.data_error("missing field `n`"));
    if (auto n = Reader<std::uint32_t>::read(source, read.n); !n) return n;
  }
  // Asks once more after the last expected value, since extra elements can be noticed only this
  // way.
  more = source.next_element();
  if (!more) return fail(std::move(more).error());
  if (*more) {
    return fail(source.data_error("invalid length, expected fewer elements in array"));
  }
  out = read;
  return {};
}

// Two passes, so that `kind` may stand anywhere: the `n` entries are taken aside while the object
// is read and read as the variant's field once the kind is known.
ReadResult<void> read_from_object(Source& source, storage::HeaderPages& out) {
  if (auto open = source.begin_object(); !open) return open;
  std::optional<storage::HeaderPagesKind> kind;
  std::vector<std::unique_ptr<Source>> counts;
  for (;;) {
    auto key = source.next_key();
    if (!key) return fail(std::move(key).error());
    if (!*key) break;
    if (**key == "kind") {
      // Checked before the value is read, so a second kind is reported as a duplicate whatever its
      // value is.
      if (kind) {
        return fail(source.key_error("duplicate field `kind`, expected " + std::string(kKinds)));
      }
      auto read = read_kind(source);
      if (!read) return fail(std::move(read).error());
      kind = *read;
    } else if (**key == "n") {
      // The kind may not be known yet, so the value is set aside unparsed. For
      // {"n":2,"kind":"every"} the 2 waits here until the loop ends and is then read as the count.
      auto captured = source.capture();
      if (!captured) return fail(std::move(captured).error());
      counts.push_back(std::move(*captured));
    } else if (auto skipped = source.skip(); !skipped) {
      return skipped;
    }
  }
  if (!kind) {
    return fail(source.data_error("missing field `kind`, expected " + std::string(kKinds)));
  }
  storage::HeaderPages read{*kind, 0};
  // The captured values are examined only for the every kind; for all and odd they are dropped
  // unread.
  if (*kind == storage::HeaderPagesKind::kEvery) {
    if (counts.empty()) return fail(source.data_error("missing field `n`"));
    // Raised on the second captured value's own source, not on the enclosing object, so the error
    // belongs to the repeated entry.
    if (counts.size() > 1) return fail(counts[1]->data_error("duplicate field `n`"));
    if (auto n = Reader<std::uint32_t>::read(*counts.front(), read.n); !n) return n;
  }
  out = read;
  return {};
}

}  // namespace

// Peeking does not consume the value, so the chosen helper still finds its opening bracket. A bare
// string such as "all" is refused: the kind has to be inside an object or an array.
ReadResult<void> Reader<storage::HeaderPages>::read(Source& source, storage::HeaderPages& out) {
  auto kind = source.peek();
  if (!kind) return fail(std::move(kind).error());
  if (*kind == ValueKind::kObject) return read_from_object(source, out);
  if (*kind == ValueKind::kArray) return read_from_array(source, out);
  return fail(source.invalid_type(expected()));
}

}  // namespace mireudam::json
