/*
 * Turns a computed class report into the ordered JSON object the page reads. The top-level
 * function writes the plain values and hands the lists to row writers, which run through one
 * shared loop that builds an array of objects. ordered_json keeps keys in the order they are first
 * assigned, so the order of the assignments is the order of the output, and moving a line changes
 * it.
 */
#include "drafting/checks/class_report_json.h"

#include <cmath>
#include <nlohmann/json.hpp>

namespace mireudam::ai::checks {
namespace {

using nlohmann::ordered_json;

// JSON has no form for NaN or infinity. Replacing them here puts a real null into the tree, so
// code that inspects the object sees null as well, and not just the printed text.
ordered_json number_or_null(double value) {
  if (!std::isfinite(value)) return nullptr;
  return value;
}

// Adds its two keys at the point where the writer calls it, so that call decides their place in
// the row.
template <class Row>
void put_refs(ordered_json& item, const Row& row) {
  item["students"] = row.students;
  item["studentIds"] = row.student_ids;
}

template <class Row, class Write>
ordered_json rows_json(const std::vector<Row>& rows, Write write) {
  // A default-constructed value would be null, so an empty list would print as null and not as [].
  // Starting from array() avoids that.
  ordered_json out = ordered_json::array();
  for (const Row& row : rows) {
    ordered_json item = ordered_json::object();
    write(item, row);
    out.push_back(std::move(item));
  }
  return out;
}

}  // namespace

ordered_json duplicates_json(const std::vector<DuplicateRow>& rows) {
  return rows_json(rows, [](ordered_json& item, const DuplicateRow& row) {
    item["sentence"] = row.sentence;
    put_refs(item, row);
  });
}

ordered_json similar_pairs_json(const std::vector<SimilarPair>& rows) {
  return rows_json(rows, [](ordered_json& item, const SimilarPair& row) {
    item["a"] = row.a;
    item["b"] = row.b;
    item["aId"] = row.a_id;
    item["bId"] = row.b_id;
    item["score"] = number_or_null(row.score);
    item["sentenceA"] = row.sentence_a;
    item["sentenceB"] = row.sentence_b;
  });
}

ordered_json phrases_json(const std::vector<PhraseRow>& rows) {
  return rows_json(rows, [](ordered_json& item, const PhraseRow& row) {
    item["phrase"] = row.phrase;
    put_refs(item, row);
  });
}

// Serves openers and closers alike, since both lists have the same row type.
ordered_json tokens_json(const std::vector<TokenRow>& rows) {
  return rows_json(rows, [](ordered_json& item, const TokenRow& row) {
    item["token"] = row.token;
    item["count"] = row.count;
    put_refs(item, row);
  });
}

ordered_json student_rows_json(const std::vector<StudentRow>& rows) {
  return rows_json(rows, [](ordered_json& item, const StudentRow& row) {
    item["studentId"] = row.student_id;
    item["no"] = row.no;
    item["name"] = row.name;
    item["bytes"] = row.bytes;
    item["sentences"] = row.sentences;
    item["individuality"] = row.individuality;
    // The mean is a double that may not be finite, hence the guard; the fields around it are
    // written as they are.
    item["meanSimilarity"] = number_or_null(row.mean_similarity);
    item["aiTell"] = ai_tell_json(row.ai_tell);
    item["errors"] = row.errors;
    item["warnings"] = row.warnings;
    item["generic"] = row.generic;
    item["traitLabelOnly"] = row.trait_label_only;
    item["bottom"] = row.bottom;
  });
}

ordered_json missing_json(const std::vector<MissingRow>& rows) {
  return rows_json(rows, [](ordered_json& item, const MissingRow& row) {
    item["studentId"] = row.student_id;
    item["no"] = row.no;
    item["name"] = row.name;
  });
}

ordered_json class_report_result_json(const ClassReport& report) {
  ordered_json out = ordered_json::object();
  out["classId"] = report.class_id;
  out["sectionKey"] = report.section_key;
  out["limitBytes"] = report.limit_bytes;
  out["members"] = report.members;
  out["written"] = report.written;
  out["meanJaccard"] = number_or_null(report.mean_jaccard);
  out["meanIndividuality"] = report.mean_individuality;
  out["duplicates"] = duplicates_json(report.duplicates);
  out["similar"] = similar_pairs_json(report.similar);
  out["phrases"] = phrases_json(report.phrases);
  out["openers"] = tokens_json(report.openers);
  out["closers"] = tokens_json(report.closers);
  out["traitOrders"] = trait_orders_json(report.trait_orders);
  out["students"] = student_rows_json(report.students);
  out["missing"] = missing_json(report.missing);
  out["pastReuse"] = past_reuse_json(report.past_reuse);
  // Without rules the key is still written, with an empty object, so the page can rely on its
  // being there.
  out["thresholds"] = report.rules ? thresholds_json(*report.rules) : ordered_json::object();
  return out;
}

}  // namespace mireudam::ai::checks
