// Scan sessions made up for the page analysis tests: pages drawn as pictures and stored as real
// page files, each entry filled by the test with what a reading would have found (fields, labels,
// words, stamps, class-table rows, marks, flags); head-page boxes carrying a code of k short
// vertical strokes; and a handwriting scorer behind the recogniser's seam that counts those strokes
// and scores each candidate text from a table. One test thread, apart from the scorer
// (thread-safe).
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "domain/material_class.h"
#include "ocr/gray_picture.h"
#include "ocr/ocr_types.h"
#include "ocr/picture_codec.h"
#include "scan/handocr/handwriting_model.h"
#include "scan/session/page_analysis.h"
#include "scan/session/page_files.h"
#include "scan/session/scan_session.h"
#include "support/command_harness.h"
#include "util/clock.h"
#include "util/random_source.h"

namespace mireudam::scan::test {

inline constexpr std::uint32_t kPageWidth = 400;
inline constexpr std::uint32_t kPageHeight = 560;
// Where the head pages' name and number boxes sit, in pixels and as fractions of the page.
inline constexpr ocr::Box kNameBox{40, 40, 200, 48};
inline constexpr ocr::Box kNumberBox{260, 40, 120, 48};
storage::RelBox relative(const ocr::Box& box);

// A white page of kPageWidth × kPageHeight.
ocr::RgbPicture blank_page();
// `strokes` short vertical bars inside `box` of `picture`, from its left.
void draw_code(ocr::RgbPicture& picture, const ocr::Box& box, int strokes);
// A head page with the given codes in the name and number boxes (0: the box left empty).
ocr::RgbPicture coded_page(int name_strokes, int number_strokes);
// The bars a prepared crop shows along its middle row.
int count_strokes(const ocr::GrayPicture& crop);

// A field found by the reading, for a page reading's name or number box.
ValueBox field_at(const ocr::Box& box, LabelKind kind);

class AnalysisSession {
 public:
  AnalysisSession();
  // The next page (numbers from 1) with `picture` stored as its page file, of its size.
  ScanPageEntry& add_page(const ocr::RgbPicture& picture);
  ScanPageEntry& add_page() { return add_page(blank_page()); }
  // The same picture stored for an existing entry.
  void store_picture(ScanPageEntry& entry, const ocr::RgbPicture& picture);

  ScanSession session;

 private:
  mireudam::testing::TempDir temp_;
  ScanPageArea area_;
};

// Students s1 … sn, grade 1, class 3, numbers 1 … n, each with a name of their own.
std::vector<domain::ScanRosterRow> roster_of(std::size_t count);

// Scores by stroke codes: a text whose code the crop shows scores 0, a known text of another code
// −6 (other_score), an unknown text −∞. Logs the code of every crop it is asked about, in order.
class StrokeScorer final : public handocr::HandwritingModel {
 public:
  // Names code i + 1 for roster row i; numbers the two-digit number text, code i + 1 as well.
  explicit StrokeScorer(const std::vector<domain::ScanRosterRow>& roster);
  std::map<std::string, int> codes;
  double other_score = -6.0;  // for a known text of another code
  bool fails = false;         // answers "손글씨 인식이 멈췄습니다"

  Result<std::vector<double>> recognize(const ocr::GrayPicture& crop,
                                        const std::vector<std::string>& candidates) const override;
  std::vector<int> asked() const;

 private:
  mutable std::mutex mu_;
  mutable std::vector<int> asked_;
};

// An input for `roster` with fake clock and random source.
struct InputParts {
  util::FakeClock clock;
  util::FakeRandom random;
  AnalysisInput input;
  explicit InputParts(std::vector<domain::ScanRosterRow> roster);
};

}  // namespace mireudam::scan::test
