/*
 * Finds the words that recur at the top of a session's pages. Pages with a student label are
 * preferred, and the leading pages stand in when there are none. Their top words are tallied,
 * those reaching the required share are kept, and the most frequent are returned first.
 */
#include "scan/form/form_anchors.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string_view>
#include <utility>

namespace mireudam::scan {
namespace {

constexpr std::size_t kLeadingPages = 3;
constexpr float kAnchorShare = 0.6f;
constexpr std::size_t kMostAnchors = 12;

}  // namespace

// The references point into `session`, so they are valid only while its entries live.
std::vector<std::reference_wrapper<const ScanPageEntry>> session_pages(const ScanSession& session) {
  std::vector<std::reference_wrapper<const ScanPageEntry>> pages;
  pages.reserve(session.pages.size());
  for (const auto& [number, entry] : session.pages) pages.emplace_back(entry);
  return pages;
}

std::vector<std::string> leading_page_words(const ScanSession& session) {
  std::vector<std::string> words;
  std::size_t taken = 0;
  for (const auto& [number, entry] : session.pages) {
    // The count is compared before it grows, so the loop stops on reaching the fourth page.
    if (taken++ == kLeadingPages) break;
    words.insert(words.end(), entry.reading.top_texts.begin(), entry.reading.top_texts.end());
  }
  return words;
}

std::vector<std::string> form_anchors(const ScanSession& session) {
  const auto pages = session_pages(session);
  std::vector<std::reference_wrapper<const ScanPageEntry>> chosen;
  for (const ScanPageEntry& page : pages) {
    if (page.reading.has_student_label) chosen.emplace_back(page);
  }
  if (chosen.empty()) {
    chosen.assign(pages.begin(), pages.begin() + static_cast<std::ptrdiff_t>(
                                                      std::min(pages.size(), kLeadingPages)));
  }
  // The keys are views of strings held by the session, so tallying copies no text.
  std::map<std::string_view, std::uint64_t> tally;
  for (const ScanPageEntry& page : chosen) {
    for (const std::string& word : page.reading.top_texts) ++tally[word];
  }
  // Four chosen pages need 2.4, so a word must be counted three times. With no pages the tally is
  // empty and so is the result.
  const float needed = kAnchorShare * static_cast<float>(chosen.size());
  std::vector<std::pair<std::string_view, std::uint64_t>> kept;
  for (const auto& [word, count] : tally) {
    if (static_cast<float>(count) >= needed) kept.emplace_back(word, count);
  }
  // The tally is in byte order already; the stable sort keeps it among equal counts.
  std::stable_sort(kept.begin(), kept.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  std::vector<std::string> anchors;
  // The cap applies after sorting, so the rarest words are cut; among equal counts, those later in
  // byte order go first.
  for (std::size_t i = 0; i < kept.size() && i < kMostAnchors; ++i) {
    anchors.emplace_back(kept[i].first);
  }
  return anchors;
}

}  // namespace mireudam::scan
