#include "domain/import_merge.h"

#include <algorithm>
#include <string>
#include <unordered_set>

#include "domain/draft_rules.h"
#include "text/utf8.h"
#include "util/timestamp_exact.h"

namespace mireudam::domain {
namespace {

bool is_blank(const std::string& text) { return text::trim_white_space(text).empty(); }

std::string_view section_of(const storage::StudentKeyword& keyword) {
  return keyword.section_key ? std::string_view(*keyword.section_key) : "behavior";
}

}  // namespace

bool compare_record_versions(const storage::RecordMeta& a, const storage::RecordMeta& b) {
  const auto a_time = util::parse_rfc3339_exact(a.updated_at);
  const auto b_time = util::parse_rfc3339_exact(b.updated_at);
  const std::strong_ordering order =
      a_time && b_time ? *a_time <=> *b_time : a.updated_at <=> b.updated_at;
  if (order != 0) return order > 0;
  return a.rev > b.rev;
}

bool compare_timestamps(const storage::DraftVersion& a, const storage::DraftVersion& b) {
  const auto a_time = util::parse_rfc3339_exact(a.at);
  const auto b_time = util::parse_rfc3339_exact(b.at);
  if (a_time.has_value() != b_time.has_value()) return !a_time.has_value();
  if (a_time && *a_time != *b_time) return *a_time < *b_time;
  if (a.at != b.at) return a.at < b.at;
  return a.id < b.id;
}

bool merge_former_names(storage::Student& target, const storage::Student& source) {
  std::vector<std::string> candidates = source.former_names;
  candidates.push_back(source.name);
  bool appended = false;
  for (std::string& candidate : candidates) {
    if (is_blank(candidate) || candidate == target.name ||
        std::find(target.former_names.begin(), target.former_names.end(), candidate) !=
            target.former_names.end()) {
      continue;
    }
    target.former_names.push_back(std::move(candidate));
    appended = true;
  }
  return appended;
}

bool merge_keywords(storage::Student& target, const storage::Student& source) {
  bool appended = false;
  for (const storage::StudentKeyword& keyword : source.keywords) {
    if (is_blank(keyword.text)) continue;
    const bool known = std::any_of(
        target.keywords.begin(), target.keywords.end(), [&](const storage::StudentKeyword& held) {
          return held.text == keyword.text && section_of(held) == section_of(keyword);
        });
    if (known) continue;
    target.keywords.push_back(keyword);
    appended = true;
  }
  return appended;
}

std::vector<storage::DraftVersion> merge_draft_versions(
    const std::vector<storage::DraftVersion>& stored,
    const std::vector<storage::DraftVersion>& archive) {
  std::vector<std::string> protected_ids;
  if (!stored.empty()) protected_ids.push_back(stored.back().id);
  if (!archive.empty()) protected_ids.push_back(archive.back().id);
  std::vector<storage::DraftVersion> merged;
  std::unordered_set<std::string> taken;
  for (const auto* side : {&stored, &archive}) {
    for (const storage::DraftVersion& version : *side) {
      if (taken.insert(version.id).second) merged.push_back(version);
    }
  }
  std::stable_sort(merged.begin(), merged.end(), compare_timestamps);
  prune_draft_versions(merged, protected_ids);
  return merged;
}

}  // namespace mireudam::domain
