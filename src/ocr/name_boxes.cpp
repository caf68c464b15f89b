/*
 * Searches the OCR readings of one page, taken at different quarter turns, for terms to mask, and
 * returns their boxes on the page with a copy in which they are painted black. It first checks
 * that each page part holding ink was covered by some reading, then whether a reported recognition
 * failure must stand, and only then searches. Hits are found line by line in a reading's own
 * coordinates; box_to_page carries them to the page, where boxes from different turns are merged,
 * while painting works in the turned picture. Word indexes and byte ranges must stay in step
 * throughout.
 */
#include "ocr/name_boxes.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <tuple>

#include "deid/text_fold.h"
#include "ocr/ocr_reading.h"
#include "ocr/page_ink.h"
#include "ocr/quarter_turns.h"
#include "text/char_classes.h"
#include "text/utf8.h"

namespace mireudam::ocr {
namespace {

constexpr std::uint64_t kLittleInk = 50;
constexpr std::uint64_t kFewMainCharacters = 8;
constexpr std::size_t kLongestCodeRun = 8;
constexpr float kDegree = 0.017453292f;
// The separators numbers and codes are written with (47 bytes of UTF-8).
constexpr std::u32string_view kCodeSeparators =
    U"-\u2010\u2011\u2012\u2013\u2014\u2015\u2212\uFF0D.\uFF0E()\uFF08\uFF09+\uFF0B@\uFF20_%";

struct Hit {
  std::size_t first = 0;
  std::size_t last = 0;
  std::string text;
};

struct Point {
  float x = 0;
  float y = 0;
};

// Rotates p about centre by the angle whose sine and cosine are s and c. With s = 1 and c = 0, a
// point 10 to the right of the centre lands 10 further along y.
Point turn_about(Point p, Point centre, float s, float c) {
  return {centre.x + c * (p.x - centre.x) - s * (p.y - centre.y),
          centre.y + s * (p.x - centre.x) + c * (p.y - centre.y)};
}

std::size_t letters_or_digits(std::string_view word) {
  std::size_t count = 0;
  for (const char32_t c : text::to_code_points(word)) count += text::is_alphanumeric(c) ? 1 : 0;
  return count;
}

// What a set of words explains of the ink: 0.4 × Σ letters × h² over the counted words.
double explained_ink(const std::vector<std::vector<OcrWord>>& lines) {
  double sum = 0;
  for (const auto& line : lines) {
    for (const OcrWord& word : line) {
      if (!word.counted) continue;
      // A three-letter word 20 high adds 3 × 20 × 20 = 1200, which the factor below turns into
      // 480.
      sum += static_cast<double>(letters_or_digits(word.text)) * word.h * word.h;
    }
  }
  return 0.4 * sum;
}

// Fewer than a tenth of the characters may be of the other kind: 9 main and 1 other fail, since 1
// is not below 1.0. No characters at all pass, so callers must test for that themselves.
bool looks_like_text(const HangulCount& count) {
  return count.other == 0 ||
         static_cast<double>(count.other) < 0.1 * static_cast<double>(count.main + count.other);
}

HangulCount count_words(const std::vector<std::vector<OcrWord>>& lines) {
  std::vector<OcrLine> as_lines;
  for (const auto& words : lines) as_lines.push_back(OcrLine{words});
  return count_ocr_hangul(as_lines);
}

// With fewer than 8 main characters the count proves little, so the words must also explain half
// the ink. Against an ink of 1000, three letters 20 high explain 480 and fail; four explain 640
// and go on to the character test.
bool reading_covers(const std::vector<std::vector<OcrWord>>& words, std::uint64_t ink) {
  const HangulCount count = count_words(words);
  if (count.main < kFewMainCharacters && ink > 0) {
    const double coverage = explained_ink(words) / static_cast<double>(ink);
    if (std::min(coverage, 1.0) < 0.5) return false;
  }
  return looks_like_text(count);
}

std::vector<std::vector<OcrWord>> all_words(const OcrReading& reading) {
  std::vector<std::vector<OcrWord>> lines;
  for (const OcrLine& line : reading.lines) lines.push_back(line.words);
  return lines;
}

// Whether the recognition failure must stand: the best reading does not explain the page.
bool failure_stands(const OcrReading& best, std::uint64_t page_ink) {
  // Stricter than reading_covers: a reading without characters fails outright, and the ink must be
  // half explained however many characters there are. Only a nearly blank page passes unexamined.
  if (page_ink < kLittleInk) return false;
  const auto words = all_words(best);
  const HangulCount count = count_words(words);
  if (count.main + count.other == 0) return true;
  if (count.other > 0 &&
      static_cast<double>(count.other) >= 0.1 * static_cast<double>(count.main + count.other)) {
    return true;
  }
  const double coverage = explained_ink(words) / static_cast<double>(page_ink);
  return std::min(coverage, 1.0) < 0.5;
}

// The hits of one candidate text whose words start at `first_word` of the line.
void add_hits(const deid::PictureMaskTerms& terms, const JoinedWords& candidate,
              std::size_t first_word, std::vector<Hit>& hits) {
  // Maps each byte range found in the joined text back to the words it overlaps. In "Kim Lee" the
  // words span 0–3 and 4–7, so the range 2–5 touches both, while 3–4 holds just the space and is
  // dropped. first_word shifts the indexes when the candidate starts inside the line.
  for (const auto& [start, end] : deid::mask_ocr_lines(terms, candidate.text)) {
    std::optional<std::size_t> first;
    std::optional<std::size_t> last;
    for (std::size_t i = 0; i < candidate.spans.size(); ++i) {
      const auto [s, e] = candidate.spans[i];
      if (s < end && start < e) {
        if (!first) first = i;
        last = i;
      }
    }
    if (!first) continue;
    hits.push_back(Hit{first_word + *first, first_word + *last,
                       ocr_hit_text(candidate.text, start, end)});
  }
}

struct LineBox {
  Box box;
  std::vector<std::string> texts;
};

void add_text(std::vector<std::string>& texts, const std::string& text) {
  if (std::find(texts.begin(), texts.end(), text) == texts.end()) texts.push_back(text);
}

std::vector<LineBox> boxes_of_line(const OcrLine& line, const deid::PictureMaskTerms& terms) {
  std::vector<std::string> texts;
  for (const OcrWord& word : line.words) {
    // One text per word, even if it comes out empty, so that an index into texts is also an index
    // into line.words.
    texts.emplace_back(text::trim_white_space(deid::normalize_for_masking(word.text)));
  }
  std::vector<Hit> hits;
  const JoinedWords spaced = join_ocr_words(texts, false);
  const JoinedWords glued = join_ocr_words(texts, true);
  if (glued.text != spaced.text) add_hits(terms, glued, 0, hits);
  add_hits(terms, spaced, 0, hits);
  // Also searches shorter stretches of neighbouring code words, each glued into a text of its own.
  // From "010", "1234", "5678" come the windows 0–1, 0–2 and 1–2. The run limit keeps the number
  // of windows per start small.
  for (std::size_t i = 0; i < texts.size(); ++i) {
    std::size_t run = 0;
    while (i + run < texts.size() && run < kLongestCodeRun && is_code_word(texts[i + run])) ++run;
    for (std::size_t k = 2; k <= run; ++k) {
      const std::vector<std::string> window(texts.begin() + static_cast<std::ptrdiff_t>(i),
                                            texts.begin() + static_cast<std::ptrdiff_t>(i + k));
      add_hits(terms, join_ocr_words(window, true), i, hits);
    }
  }
  // The grouping below looks only at the last group, so hits must come in order of their first
  // word. Hits on words 0–1, 1–3 and 5–5 become the groups 0–3 and 5–5; groups that merely adjoin
  // stay apart.
  std::sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) {
    return std::tie(a.first, a.last, a.text) < std::tie(b.first, b.last, b.text);
  });
  struct Group {
    std::size_t first, last;
    std::vector<std::string> texts;
  };
  std::vector<Group> groups;
  for (const Hit& hit : hits) {
    if (!groups.empty() && hit.first <= groups.back().last) {
      groups.back().last = std::max(groups.back().last, hit.last);
      add_text(groups.back().texts, hit.text);
    } else {
      groups.push_back(Group{hit.first, hit.last, {hit.text}});
    }
  }
  std::vector<LineBox> boxes;
  for (Group& group : groups) {
    float left = INFINITY, top = INFINITY, right = -INFINITY, bottom = -INFINITY;
    for (std::size_t i = group.first; i <= group.last; ++i) {
      const OcrWord& word = line.words[i];
      left = std::min(left, word.x);
      top = std::min(top, word.y);
      right = std::max(right, word.x + word.w);
      bottom = std::max(bottom, word.y + word.h);
    }
    boxes.push_back(LineBox{Box{left, top, right - left, bottom - top}, std::move(group.texts)});
  }
  return boxes;
}

bool overlaps_more_than_half(const Box& a, const NameBox& b) {
  const float w = std::min(a.x + a.w, b.x + b.w) - std::max(a.x, b.x);
  const float h = std::min(a.y + a.h, b.y + b.h) - std::max(a.y, b.y);
  if (!(w > 0) || !(h > 0)) return false;
  // Measured against the smaller box, so a small box lying inside a large one counts as the same
  // place.
  return w * h > 0.5f * std::min(a.w * a.h, b.w * b.h);
}

// The same name is often found in more than one turn. The first box that matches keeps its
// position and size and only gains the new texts; painting is unaffected, as it uses each turn's
// own boxes.
void merge_box(std::vector<NameBox>& boxes, const Box& page_box, const LineBox& found) {
  for (NameBox& box : boxes) {
    if (!overlaps_more_than_half(page_box, box)) continue;
    for (const std::string& text : found.texts) add_text(box.texts, text);
    return;
  }
  boxes.push_back(NameBox{found.texts, page_box.x, page_box.y, page_box.w, page_box.h});
}

// The page is copied on the first call only, so paint from earlier turns stays. Boxes are in the
// turned reading's coordinates, so the copy is turned by k, painted, and turned back by 4 − k
// further quarters.
void paint_reading(const RgbPicture& page, std::optional<RgbPicture>& painted,
                   const TurnReading& turn, const std::vector<Box>& boxes) {
  if (!painted) painted = page;
  const std::uint8_t k = turn.turn % 4;
  if (k == 0) {
    paint_ocr_boxes(*painted, boxes, turn.reading.angle);
    return;
  }
  RgbPicture turned = rotate_quarter_turns(*painted, k);
  paint_ocr_boxes(turned, boxes, turn.reading.angle);
  *painted = rotate_quarter_turns(turned, static_cast<std::uint8_t>(4 - k));
}

}  // namespace

// Cuts out a byte range only if both ends fall between UTF-8 characters; continuation bytes have
// the form 10xxxxxx. In "가나", 0–3 gives "가", while 0–2 gives an empty string.
std::string ocr_hit_text(std::string_view text, std::size_t start, std::size_t end) {
  const auto on_boundary = [&](std::size_t pos) {
    return pos == text.size() ||
           (pos < text.size() && (static_cast<unsigned char>(text[pos]) & 0xC0) != 0x80);
  };
  if (start > end || end > text.size() || !on_boundary(start) || !on_boundary(end)) return {};
  return std::string(text.substr(start, end - start));
}

Result<NameBoxes, NameSearchFailure> find_names_in_ocr(
    const RgbPicture& page, const std::vector<TurnReading>& readings,
    const std::optional<std::string>& recognition_failure,
    const std::vector<domain::PagePart>& parts, const deid::PictureMaskTerms& terms,
    NameSearchMode mode) {
  if (readings.empty()) return fail(NameSearchFailure{false, recognition_failure.value_or("")});
  return find_names_in_ocr(page, row_ink_profile(page), readings, recognition_failure, parts,
                           terms, mode);
}

Result<NameBoxes, NameSearchFailure> find_names_in_ocr(
    const RgbPicture& page, const std::vector<std::uint64_t>& ink,
    const std::vector<TurnReading>& readings,
    const std::optional<std::string>& recognition_failure,
    const std::vector<domain::PagePart>& parts, const deid::PictureMaskTerms& terms,
    NameSearchMode mode) {
  if (readings.empty()) return fail(NameSearchFailure{false, recognition_failure.value_or("")});
  assert(ink.size() == page.height);
  const TurnReading* best = &readings.front();
  std::int64_t best_score = reading_score(best->reading);
  for (const TurnReading& turn : readings) {
    const std::int64_t score = reading_score(turn.reading);
    // On equal scores the earlier reading stays the best.
    if (score > best_score) {
      best = &turn;
      best_score = score;
    }
  }
  NameBoxes result;
  for (const domain::PagePart& part : parts) {
    std::uint64_t part_ink = 0;
    if (part.top <= part.bottom && part.bottom <= page.height) {
      for (std::uint32_t y = part.top; y < part.bottom; ++y) part_ink += ink[y];
    }
    // A part with hardly any ink needs no reading. Otherwise one single reading must cover it;
    // what different turns explain is not added up.
    bool read = part_ink < kLittleInk;
    for (std::size_t i = 0; !read && i < readings.size(); ++i) {
      read = reading_covers(
          words_in_part(readings[i].reading, readings[i].turn, page.width, page.height, part),
          part_ink);
    }
    if (read) continue;
    // When sending, one unread part ends the search, ahead of any recognition failure. In other
    // modes the result is marked and the search goes on.
    if (mode == NameSearchMode::kSending) return fail(NameSearchFailure{true, {}});
    result.unreadable = true;
  }
  if (recognition_failure) {
    std::uint64_t page_ink = 0;
    for (const std::uint64_t row : ink) page_ink += row;
    // A failure is dropped when the best reading explains the page well enough after all.
    if (failure_stands(best->reading, page_ink)) {
      return fail(NameSearchFailure{false, *recognition_failure});
    }
  }
  for (const TurnReading& turn : readings) {
    std::vector<LineBox> found;
    for (const OcrLine& line : turn.reading.lines) {
      for (LineBox& box : boxes_of_line(line, terms)) found.push_back(std::move(box));
    }
    if (found.empty()) continue;
    std::vector<Box> on_reading;
    for (const LineBox& box : found) {
      merge_box(result.boxes,
                box_to_page(box.box, turn.reading.angle, turn.turn, page.width, page.height),
                box);
      on_reading.push_back(box.box);
    }
    paint_reading(page, result.painted, turn, on_reading);
  }
  return result;
}

// Records the byte range of each word as it joins them, for add_hits to map hits back. Glued,
// "010", "1234", "번" become "0101234 번" with spans 0–3, 3–7 and 8–11: only the space between two
// code words is left out.
JoinedWords join_ocr_words(const std::vector<std::string>& texts, bool glued) {
  JoinedWords joined;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0 && !(glued && is_code_word(texts[i - 1]) && is_code_word(texts[i]))) {
      joined.text += ' ';
    }
    const std::size_t start = joined.text.size();
    joined.text += texts[i];
    joined.spans.emplace_back(start, joined.text.size());
  }
  return joined;
}

bool is_code_word(std::string_view text) {
  if (text.empty()) return false;
  for (const char32_t c : text::to_code_points(text)) {
    const bool code = (c >= U'0' && c <= U'9') || (c >= U'A' && c <= U'Z') ||
                      (c >= U'a' && c <= U'z') || (c >= U'\uFF10' && c <= U'\uFF19') ||
                      (c >= U'\uFF21' && c <= U'\uFF5A') ||
                      kCodeSeparators.find(c) != std::u32string_view::npos;
    if (!code) return false;
  }
  return true;
}

// Straightens the box about the centre of the turned picture, then undoes the quarter turns and
// takes the upright rectangle around the corners. On a page 100 wide and 200 high, with turn 1 and
// angle 0, a box at (10, 20) sized 30 × 5 becomes one at (20, 160) sized 5 × 30.
Box box_to_page(const Box& box, float angle, std::uint8_t turn, std::uint32_t width,
                std::uint32_t height) {
  const auto W = static_cast<float>(width);
  const auto H = static_cast<float>(height);
  const std::uint8_t k = turn % 4;
  const Point centre = (k == 1 || k == 3) ? Point{H / 2, W / 2} : Point{W / 2, H / 2};
  const float a = angle * kDegree;
  const float s = std::sin(a);
  const float c = std::cos(a);
  const Point corners[] = {{box.x, box.y},
                           {box.x + box.w, box.y},
                           {box.x + box.w, box.y + box.h},
                           {box.x, box.y + box.h}};
  float left = INFINITY, top = INFINITY, right = -INFINITY, bottom = -INFINITY;
  for (const Point corner : corners) {
    const Point t = turn_about(corner, centre, s, c);
    Point p = t;
    if (k == 1) p = {t.y, H - t.x};
    if (k == 2) p = {W - t.x, H - t.y};
    if (k == 3) p = {W - t.y, t.x};
    left = std::min(left, p.x);
    top = std::min(top, p.y);
    right = std::max(right, p.x);
    bottom = std::max(bottom, p.y);
  }
  return Box{left, top, right - left, bottom - top};
}

// A word belongs to the part that holds its vertical centre on the page. The bottom is exclusive,
// so a centre at 100 falls in the part 100–200, not in 0–100. Words are returned in reading
// coordinates, so h is still the letter height when the text runs sideways on the page.
std::vector<std::vector<OcrWord>> words_in_part(const OcrReading& reading, std::uint8_t turn,
                                                std::uint32_t width, std::uint32_t height,
                                                const domain::PagePart& part) {
  std::vector<std::vector<OcrWord>> lines;
  const auto top = static_cast<float>(part.top);
  const auto bottom = static_cast<float>(part.bottom);
  for (const OcrLine& line : reading.lines) {
    std::vector<OcrWord> words;
    for (const OcrWord& word : line.words) {
      const Box page =
          box_to_page(Box{word.x, word.y, word.w, word.h}, reading.angle, turn, width, height);
      const float centre = page.y + page.h * 0.5f;
      if (top <= centre && centre < bottom) words.push_back(word);
    }
    if (!words.empty()) lines.push_back(std::move(words));
  }
  return lines;
}

void paint_ocr_boxes(RgbPicture& picture, const std::vector<Box>& boxes, float angle) {
  const auto W = static_cast<float>(picture.width);
  const auto H = static_cast<float>(picture.height);
  const Point centre{W / 2, H / 2};
  const float a = angle * kDegree;
  const float s = std::sin(a);
  const float c = std::cos(a);
  for (const Box& box : boxes) {
    // Widens the box by a fifth of its height, at least 2 pixels: 4 for a height of 20, 2 for a
    // height of 5.
    const float m = std::max(0.2f * box.h, 2.0f);
    const Point p[4] = {turn_about({box.x - m, box.y - m}, centre, s, c),
                        turn_about({box.x + box.w + m, box.y - m}, centre, s, c),
                        turn_about({box.x + box.w + m, box.y + box.h + m}, centre, s, c),
                        turn_about({box.x - m, box.y + box.h + m}, centre, s, c)};
    float min_x = INFINITY, min_y = INFINITY, max_x = -INFINITY, max_y = -INFINITY;
    for (const Point q : p) {
      min_x = std::min(min_x, q.x);
      min_y = std::min(min_y, q.y);
      max_x = std::max(max_x, q.x);
      max_y = std::max(max_y, q.y);
    }
    // Converting a value that is not finite to an integer is undefined. If all corners are NaN,
    // they lose each comparison and the starting infinities remain to be caught here.
    if (!std::isfinite(min_x) || !std::isfinite(min_y) || !std::isfinite(max_x) ||
        !std::isfinite(max_y)) {
      continue;
    }
    const auto x0 = static_cast<std::uint32_t>(std::clamp(std::floor(min_x), 0.0f, W));
    const auto x1 = static_cast<std::uint32_t>(std::clamp(std::ceil(max_x), 0.0f, W));
    const auto y0 = static_cast<std::uint32_t>(std::clamp(std::floor(min_y), 0.0f, H));
    const auto y1 = static_cast<std::uint32_t>(std::clamp(std::ceil(max_y), 0.0f, H));
    for (std::uint32_t j = y0; j < y1; ++j) {
      for (std::uint32_t i = x0; i < x1; ++i) {
        const float px = static_cast<float>(i) + 0.5f;
        const float py = static_cast<float>(j) + 0.5f;
        bool inside = true;
        for (int e = 0; e < 4 && inside; ++e) {
          const Point pa = p[e];
          const Point pb = p[(e + 1) % 4];
          // A pixel is painted when its centre lies on the inner side of all four edges. The sign
          // relies on the corner order in p: top left, top right, bottom right, bottom left.
          inside = (py - pa.y) * (pb.x - pa.x) - (px - pa.x) * (pb.y - pa.y) >= 0;
        }
        if (!inside) continue;
        std::uint8_t* pixel =
            picture.pixels.data() + (static_cast<std::size_t>(j) * picture.width + i) * 3;
        pixel[0] = pixel[1] = pixel[2] = 0;
      }
    }
  }
}

}  // namespace mireudam::ocr
