/*
 * Converts student records between JSON and structs in both directions. Reading runs through
 * static key tables: the Student table hands the keyword list to read_keywords, which calls
 * read_keyword for each element, and takes in the metadata keys from the RecordMeta table. Writing
 * has two separate paths, student_json building a tree and append_student_text streaming into a
 * string. Both spell out the student's keys by hand, so a change to a key, its place or its
 * omission rule has to be made in both, and in the tables where reading is affected.
 */
#include "storage/records/student_record.h"

#include <nlohmann/json.hpp>

#include "json/compact_writer.h"
#include "text/utf8.h"

namespace mireudam::storage {
namespace {

// The object form of a keyword (`text` required, `sectionKey` and `noteId` optional).
struct KeywordFull {
  std::string text;
  std::optional<std::string> section_key;
  std::optional<std::string> note_id;
};

// The table is built on the first call and shared from then on; a function-local static is
// initialized once even with several threads, and it outlives the returned reference.
const json::StructReader<KeywordFull>& describe(std::type_identity<KeywordFull>) {
  static const auto reader = json::StructReader<KeywordFull>("KeywordFull")
                                 .required("text", &KeywordFull::text)
                                 .optional("sectionKey", &KeywordFull::section_key)
                                 .optional("noteId", &KeywordFull::note_id);
  return reader;
}

// Only a wholly blank value becomes none. Other values pass through untrimmed: "  " is dropped,
// while " n1 " keeps both spaces.
std::optional<std::string> unless_blank(std::optional<std::string> value) {
  if (value && text::trim_white_space(*value).empty()) return std::nullopt;
  return value;
}

// Entries gather in a local vector that is moved into `out` only after the array has ended, so a
// failure halfway leaves out.keywords as it was. An empty array gives an empty list.
json::ReadResult<void> read_keywords(json::Source& source, Student& out) {
  auto kind = source.peek();
  if (!kind) return fail(std::move(kind).error());
  // Tested before begin_array so that a string, number or null is reported as a wrong type, naming
  // the sequence that was expected.
  if (*kind != json::ValueKind::kArray) return fail(source.invalid_type("a sequence"));
  if (auto open = source.begin_array(); !open) return open;
  std::vector<StudentKeyword> keywords;
  for (;;) {
    auto more = source.next_element();
    if (!more) return fail(std::move(more).error());
    // The result has three outcomes: an error, returned above; false at the end of the array; true
    // when another entry waits to be read.
    if (!*more) break;
    StudentKeyword keyword;
    if (auto done = read_keyword(source, keyword); !done) return done;
    keywords.push_back(std::move(keyword));
  }
  out.keywords = std::move(keywords);
  return {};
}

}  // namespace

json::ReadResult<void> read_keyword(json::Source& source, StudentKeyword& out) {
  // The entry is taken whole first, so a syntax error inside it is reported as such; only a
  // well-formed entry that fits neither form gets the untagged message.
  auto item = source.capture();
  if (!item) return fail(std::move(item).error());
  // `entry` refers to an object reached through `item`, so `item` has to stay alive until the last
  // read from it.
  json::Source& entry = **item;
  auto kind = entry.peek();
  if (!kind) return fail(std::move(kind).error());
  if (*kind == json::ValueKind::kString) {
    auto text = entry.read_string();
    if (!text) return fail(std::move(text).error());
    // The bare form carries text alone, kept exactly as read. It is not written back in that form:
    // "calm" comes out of the writers as {"text":"calm"}.
    out = StudentKeyword{std::move(*text), std::nullopt, std::nullopt};
    return {};
  }
  if (*kind == json::ValueKind::kObject) {
    KeywordFull full;
    // The error of a failed read is dropped on purpose of the shared message below, which number,
    // null and array entries reach as well. Reading into `full` keeps `out` unchanged on failure.
    if (describe(std::type_identity<KeywordFull>{}).read_into(entry, full)) {
      // StudentKeyword is filled by position, note before section, the reverse of KeywordFull.
      // Both members have the same type, so swapping them would still compile and silently
      // exchange the two.
      out = StudentKeyword{std::move(full.text), unless_blank(std::move(full.note_id)),
                           unless_blank(std::move(full.section_key))};
      return {};
    }
  }
  return fail(source.data_error("data did not match any variant of untagged enum KeywordRepr"));
}

const json::StructReader<StudentInterview>& describe(std::type_identity<StudentInterview>) {
  static const auto reader = json::StructReader<StudentInterview>("StudentInterview", 2)
                                 .required("sessionId", &StudentInterview::session_id)
                                 .required("traits", &StudentInterview::traits);
  return reader;
}

// The metadata keys lie beside the student's own keys in one flat object, not under a key of their
// own, which is why that table is merged into this one.
const json::StructReader<Student>& describe(std::type_identity<Student>) {
  static const auto reader =
      json::StructReader<Student>("Student")
          .required("key", &Student::key)
          .required("name", &Student::name)
          .required("schoolYear", &Student::school_year)
          .required("grade", &Student::grade)
          .required("ban", &Student::ban)
          .required("no", &Student::no)
          .defaulted("formerNames", &Student::former_names)
          .custom("keywords", json::Presence::kDefaulted, read_keywords)
          .optional("previousStudentId", &Student::previous_student_id)
          .optional("interview", &Student::interview)
          .merged(&Student::meta, describe(std::type_identity<RecordMeta>{}));
  return reader;
}

json::ReadResult<Student> read_student_record(std::string_view text) {
  return json::read_text<Student>(text);
}

// Elements reach read_keyword through the Reader specialization for StudentKeyword, so arguments
// get the same treatment as files, including a blank noteId turning into none.
json::ReadResult<std::optional<std::vector<StudentKeyword>>> read_keyword_list(
    const nlohmann::json& value) {
  return json::read_value<std::optional<std::vector<StudentKeyword>>>(value);
}

json::ReadResult<std::optional<StudentInterview>> read_student_interview(
    const nlohmann::json& value) {
  return json::read_value<std::optional<StudentInterview>>(value);
}

// An ordered_json object keeps insertion order, so the order of these statements is the key order
// of the output, with the metadata first.
nlohmann::ordered_json student_json(const Student& record) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  write_record_meta(out, record.meta);
  out["key"] = record.key;
  out["name"] = record.name;
  out["schoolYear"] = record.school_year;
  out["grade"] = record.grade;
  out["ban"] = record.ban;
  out["no"] = record.no;
  if (!record.former_names.empty()) out["formerNames"] = record.former_names;
  if (!record.keywords.empty()) {
    nlohmann::ordered_json keywords = nlohmann::ordered_json::array();
    for (const auto& keyword : record.keywords) {
      nlohmann::ordered_json item = nlohmann::ordered_json::object();
      item["text"] = keyword.text;
      if (keyword.note_id) item["noteId"] = *keyword.note_id;
      if (keyword.section_key) item["sectionKey"] = *keyword.section_key;
      keywords.push_back(std::move(item));
    }
    out["keywords"] = std::move(keywords);
  }
  if (record.previous_student_id) out["previousStudentId"] = *record.previous_student_id;
  if (record.interview) {
    nlohmann::ordered_json interview = nlohmann::ordered_json::object();
    interview["sessionId"] = record.interview->session_id;
    interview["traits"] = record.interview->traits;
    out["interview"] = std::move(interview);
  }
  return out;
}

void append_student_text(std::string& out, const Student& record) {
  json::CompactWriter json(out);
  // The key parameter binds to a char array, so a string literal fits and a std::string does not.
  // The array length is deduced at each call.
  const auto text = [&]<std::size_t N>(const char (&key)[N], std::string_view value) {
    json.key(key);
    json.string(value);
  };
  // Taking 64 bits lets one helper serve the 32-bit fields, such as school_year, without loss.
  const auto number = [&]<std::size_t N>(const char (&key)[N], std::uint64_t value) {
    json.key(key);
    json.number(value);
  };
  json.begin_object();
  // These keys are listed by hand, whereas student_json leaves them to write_record_meta. The two
  // have to agree in names, order and the omission of an absent deletedAt, or the two output forms
  // drift apart.
  const RecordMeta& meta = record.meta;
  text("id", meta.id);
  text("createdAt", meta.created_at);
  text("updatedAt", meta.updated_at);
  number("rev", meta.rev);
  text("updatedBy", meta.updated_by);
  if (meta.deleted_at) text("deletedAt", *meta.deleted_at);
  text("key", record.key);
  text("name", record.name);
  number("schoolYear", record.school_year);
  number("grade", record.grade);
  number("ban", record.ban);
  number("no", record.no);
  if (!record.former_names.empty()) {
    json.key("formerNames");
    json.strings(record.former_names);
  }
  if (!record.keywords.empty()) {
    json.key("keywords");
    json.begin_array();
    for (const StudentKeyword& keyword : record.keywords) {
      // item() comes before each element's object, as key() comes before each member's value.
      json.item();
      json.begin_object();
      text("text", keyword.text);
      if (keyword.note_id) text("noteId", *keyword.note_id);
      if (keyword.section_key) text("sectionKey", *keyword.section_key);
      json.end_object();
    }
    json.end_array();
  }
  if (record.previous_student_id) text("previousStudentId", *record.previous_student_id);
  if (record.interview) {
    json.key("interview");
    json.begin_object();
    text("sessionId", record.interview->session_id);
    json.key("traits");
    json.strings(record.interview->traits);
    json.end_object();
  }
  json.end_object();
}

// nlohmann::json keeps object keys sorted, so the conversion discards the written order and leaves
// a value that compares by content.
nlohmann::json student_to_value(const Student& record) {
  return nlohmann::json(student_json(record));
}

}  // namespace mireudam::storage
