/*
 * Reads rule files into LintRuleSet values, writes rules and lint results back as JSON, and totals
 * issues by severity. A read goes from the text source through DuplicateKeyGuard into the readers
 * built by the two describe functions, with read_severity and read_filter turning written names
 * into enumerators. The writers spell out the same keys by hand, so a key added or renamed in
 * describe must be changed in the matching writer too, or a rule will not survive being read and
 * written back.
 */
#include "lint/lint_rules.h"

#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <unordered_set>

namespace mireudam::lint {
namespace {

using json::ReadResult;
using json::Source;

// Refuses a key given twice in any object of the document, including objects inside values the
// format does not name (the structure readers only check the keys they own). Everything else is
// passed to the wrapped source.
class DuplicateKeyGuard final : public Source {
 public:
  explicit DuplicateKeyGuard(Source& inner) : inner_(inner) {}

  ReadResult<json::ValueKind> peek() override { return inner_.peek(); }
  ReadResult<void> read_null() override { return inner_.read_null(); }
  ReadResult<bool> read_bool() override { return inner_.read_bool(); }
  ReadResult<json::Number> read_number() override { return inner_.read_number(); }
  ReadResult<std::string> read_string() override { return inner_.read_string(); }
  ReadResult<void> begin_array() override { return inner_.begin_array(); }
  ReadResult<bool> next_element() override { return inner_.next_element(); }

  ReadResult<void> begin_object() override {
    auto done = inner_.begin_object();
    // Pushed after the wrapped source has entered the object, so a failed begin_object leaves the
    // stack as it was.
    if (done) open_objects_.emplace_back();
    return done;
  }

  ReadResult<std::optional<std::string>> next_key() override {
    auto key = inner_.next_key();
    if (!key) return key;
    // An empty key marks the end of the object. Its set is dropped and the enclosing object's keys
    // become current again, so {"a":{"a":1},"b":2} passes: the two "a" keys land in different
    // sets.
    if (!*key) {
      open_objects_.pop_back();
      return key;
    }
    // insert reports false for a key already in the set. back() needs an open object, so
    // begin_object must have succeeded before the first next_key.
    if (!open_objects_.back().insert(**key).second) {
      return fail(inner_.key_error("duplicate field `" + **key + "`"));
    }
    return key;
  }

  // Walks the value through this guard so that nested objects are checked too.
  ReadResult<void> skip() override { return json::walk_value(*this); }

  // The rule file's readers merge nothing, so nothing is captured; a captured value would be read
  // without the duplicate check.
  ReadResult<std::unique_ptr<Source>> capture() override { return inner_.capture(); }
  // The guard keeps no position of its own, so errors are built by the wrapped source.
  json::ReadError error_here(json::ErrorKind kind, std::string message) const override {
    return inner_.error_here(kind, std::move(message));
  }
  json::ReadError key_error(std::string message) const override {
    return inner_.key_error(std::move(message));
  }
  bool positioned() const override { return inner_.positioned(); }

 private:
  // Not owned: the wrapped source must outlive the guard.
  Source& inner_;
  // One set of seen keys per open object, innermost last.
  std::vector<std::unordered_set<std::string>> open_objects_;
};

// Reads an enumeration that is written as one of `names` and nothing else (no object form).
template <class E, std::size_t N>
ReadResult<void> read_name(Source& source,
                           const std::array<std::pair<E, std::string_view>, N>& names, E& out) {
  auto kind = source.peek();
  if (!kind) return fail(std::move(kind).error());
  // Checked before read_string so that a number or object is reported as a wrong type for a
  // variant name.
  if (*kind != json::ValueKind::kString) return fail(source.invalid_type("variant identifier"));
  auto text = source.read_string();
  if (!text) return fail(std::move(text).error());
  std::vector<std::string_view> known;
  for (const auto& [value, name] : names) {
    if (name == *text) {
      // `out` is written on a match and otherwise left alone. The comparison is exact, so "Error"
      // does not match "error".
      out = value;
      return {};
    }
    // Collects the names that did not match. When the loop runs to its end the list is complete,
    // so the message for "warning" as a severity can offer both error and warn.
    known.push_back(name);
  }
  return fail(source.data_error("unknown variant `" + *text + "`, expected " +
                                json::expected_names(known)));
}

// Used for reading, while severity_name does the writing. A further severity needs an entry here
// and a branch there, because severity_name writes "warn" for whatever is not kError.
constexpr std::array<std::pair<LintSeverity, std::string_view>, 2> kSeverityNames{
    {{LintSeverity::kError, "error"}, {LintSeverity::kWarn, "warn"}}};
constexpr std::array<std::pair<LintFilter, std::string_view>, 1> kFilterNames{
    {{LintFilter::kNotNominalEnding, "not_nominal_ending"}}};

ReadResult<void> read_severity(Source& source, LintRule& rule) {
  return read_name(source, kSeverityNames, rule.severity);
}

ReadResult<void> read_filter(Source& source, LintRule& rule) {
  auto kind = source.peek();
  if (!kind) return fail(std::move(kind).error());
  // A null clears the filter, as if the key were absent, and still has to be consumed with
  // read_null before the reader can go on.
  if (*kind == json::ValueKind::kNull) {
    rule.filter.reset();
    return source.read_null();
  }
  // Read into a local first, so a name that is refused leaves rule.filter unchanged.
  LintFilter filter{};
  if (auto done = read_name(source, kFilterNames, filter); !done) return done;
  rule.filter = filter;
  return {};
}

// Adds one but stays at 4294967295 instead of wrapping to 0, which would make a huge result look
// free of errors.
std::uint32_t saturating_add(std::uint32_t count) {
  return count == std::numeric_limits<std::uint32_t>::max() ? count : count + 1;
}

// Writes the key whenever a value is present, even an empty list or false. An empty `sections`
// list therefore comes out as [] and stays distinct from an absent one.
template <class T>
void put_optional(nlohmann::ordered_json& out, const char* key, const std::optional<T>& value) {
  if (value) out[key] = *value;
}

}  // namespace

// The argument carries no data and just selects the overload. The reader is a function-local
// static, built once on the first call, and C++ makes that initialisation safe when several
// threads arrive together. severity and filter go through custom functions because they are stored
// as enumerators but written as names.
const json::StructReader<LintRule>& describe(std::type_identity<LintRule>) {
  static const auto reader = json::StructReader<LintRule>("LintRule")
                                 .required("id", &LintRule::id)
                                 .required("category", &LintRule::category)
                                 .required("pattern", &LintRule::pattern)
                                 .optional("aliases", &LintRule::aliases)
                                 .custom("severity", json::Presence::kRequired, read_severity)
                                 .optional("replacement", &LintRule::replacement)
                                 .required("source", &LintRule::source)
                                 .optional("note", &LintRule::note)
                                 .optional("sections", &LintRule::sections)
                                 .optional("subjectsAllowed", &LintRule::subjects_allowed)
                                 .optional("exceptions", &LintRule::exceptions)
                                 .optional("allow", &LintRule::allow)
                                 .optional("ignoreCase", &LintRule::ignore_case)
                                 .optional("word", &LintRule::word)
                                 .optional("group", &LintRule::group)
                                 .custom("filter", json::Presence::kOptional, read_filter)
                                 .optional("disabled", &LintRule::disabled);
  return reader;
}

// Built once like the reader for LintRule. All three keys are required, so a file without "rules"
// fails rather than giving an empty set.
const json::StructReader<LintRuleSet>& describe(std::type_identity<LintRuleSet>) {
  static const auto reader = json::StructReader<LintRuleSet>("LintRuleSet")
                                 .required("schemaVersion", &LintRuleSet::schema_version)
                                 .required("schoolYear", &LintRuleSet::school_year)
                                 .required("rules", &LintRuleSet::rules);
  return reader;
}

std::string_view severity_name(LintSeverity severity) {
  return severity == LintSeverity::kError ? "error" : "warn";
}

// The argument is ignored because LintFilter has a single enumerator. A second one needs a choice
// here and an entry in kFilterNames.
std::string_view filter_name(LintFilter) { return "not_nominal_ending"; }

// Takes the issues by value and keeps their order. Severities error, warn, error give errors = 2
// and warnings = 1.
LintResult make_lint_result(std::vector<LintIssue> issues) {
  LintResult result;
  for (const LintIssue& issue : issues) {
    if (issue.severity == LintSeverity::kError) {
      result.errors = saturating_add(result.errors);
    } else {
      result.warnings = saturating_add(result.warnings);
    }
  }
  // Moved last, since the loop above still needs the contents.
  result.issues = std::move(issues);
  return result;
}

json::ReadResult<LintRuleSet> read_lint_rule_set(std::string_view text) {
  auto inner = json::text_source(text);
  // The guard refers to *inner, which is declared first and so is destroyed after it.
  DuplicateKeyGuard guarded(*inner);
  LintRuleSet set;
  if (auto done = json::Reader<LintRuleSet>::read(guarded, set); !done) {
    return fail(std::move(done).error());
  }
  // Runs once the object has been read. A failure here also fails the whole read, and the set
  // already filled is discarded.
  if (auto done = json::finish_text(*inner); !done) return fail(std::move(done).error());
  return set;
}

// ordered_json keeps insertion order, so the order of these statements is the order of the keys in
// the output.
nlohmann::ordered_json lint_rule_json(const LintRule& rule) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["id"] = rule.id;
  out["category"] = rule.category;
  out["pattern"] = rule.pattern;
  put_optional(out, "aliases", rule.aliases);
  out["severity"] = std::string(severity_name(rule.severity));
  put_optional(out, "replacement", rule.replacement);
  out["source"] = rule.source;
  put_optional(out, "note", rule.note);
  put_optional(out, "sections", rule.sections);
  put_optional(out, "subjectsAllowed", rule.subjects_allowed);
  put_optional(out, "exceptions", rule.exceptions);
  put_optional(out, "allow", rule.allow);
  put_optional(out, "ignoreCase", rule.ignore_case);
  put_optional(out, "word", rule.word);
  put_optional(out, "group", rule.group);
  // Not left to put_optional, because nlohmann::json writes a plain enumeration as its integer by
  // default.
  if (rule.filter) out["filter"] = std::string(filter_name(*rule.filter));
  put_optional(out, "disabled", rule.disabled);
  return out;
}

nlohmann::ordered_json lint_rule_set_json(const LintRuleSet& set) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["schemaVersion"] = set.schema_version;
  out["schoolYear"] = set.school_year;
  // Starts as an array because a default-constructed value is null; a set without rules is written
  // as [].
  nlohmann::ordered_json rules = nlohmann::ordered_json::array();
  for (const LintRule& rule : set.rules) rules.push_back(lint_rule_json(rule));
  out["rules"] = std::move(rules);
  return out;
}

nlohmann::ordered_json lint_issue_json(const LintIssue& issue) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["ruleId"] = issue.rule_id;
  out["category"] = issue.category;
  out["severity"] = std::string(severity_name(issue.severity));
  out["start"] = issue.start;
  out["end"] = issue.end;
  out["matched"] = issue.matched;
  out["message"] = issue.message;
  put_optional(out, "replacement", issue.replacement);
  out["source"] = issue.source;
  return out;
}

// The counts are copied from the result, not taken again from the issues, so a caller that edits
// `issues` must keep them in step.
nlohmann::ordered_json lint_result_json(const LintResult& result) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  nlohmann::ordered_json issues = nlohmann::ordered_json::array();
  for (const LintIssue& issue : result.issues) issues.push_back(lint_issue_json(issue));
  out["issues"] = std::move(issues);
  out["errors"] = result.errors;
  out["warnings"] = result.warnings;
  return out;
}

}  // namespace mireudam::lint
