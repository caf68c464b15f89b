// The printed labels of a page found in its text lines (a label split into syllables put back
// from runs of up to three words), strong hits (exact, not bare) told from weak ones, and the
// page's orientation chosen by how many strong labels each reading holds. Pure functions; any
// thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ocr/ocr_types.h"
#include "scan/fields/label_words.h"
#include "scan/fields/text_lines.h"

namespace mireudam::scan {

struct LabelHit {
  std::string text;         // the run's word texts joined with nothing between
  std::string_view label;   // the vocabulary word
  float x = 0;
  float y = 0;
  float w = 0;
  float h = 0;
  std::uint64_t line = 0;   // index in the lines searched
  std::uint64_t first = 0;  // the run's first word in the line
  std::uint64_t count = 0;  // words in the run, 1 to 3
  bool fuzzy = false;
  bool bare = false;
  bool presenter_line = false;  // set later by the page field scan
  bool in_ruled_row = false;    // set later by the page field scan
  LabelKind kind = LabelKind::Name;
};

struct LabelScan {
  std::vector<LabelHit> hits;    // strong hits and weak ones on their lines, covered ones dropped
  std::vector<LabelHit> strong;  // exact, not bare, in discovery order
};

LabelScan find_label_words(const std::vector<TextLine>& lines);

// The strong labels of a reading other than private-information ones (texts put in NFC first).
std::uint64_t count_label_hits(const std::vector<ocr::OcrWord>& words);

struct OrientationCandidate {
  std::vector<ocr::OcrWord> words;
  std::uint8_t orientation = 0;  // quarter turns clockwise
  std::int64_t score = 0;        // the reading's score
};

// The orientation with the most labels (ties: the higher score, then the smaller orientation);
// none when no reading has a label.
std::optional<std::uint8_t> score_label_layout(const std::vector<OrientationCandidate>& candidates);

}  // namespace mireudam::scan
