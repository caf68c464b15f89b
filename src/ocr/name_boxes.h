// Finding the names on a page from its OCR readings and painting them black: every roster name,
// given name, teacher, school form, student number and personal number among the read lines, in
// every orientation the page was read in. A page whose text was not read well enough is told
// apart, so that it is never passed off as masked. Pure functions; any thread (the masking terms
// are only read).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "deid/picture_masking.h"
#include "domain/page_pictures.h"
#include "ocr/ocr_types.h"
#include "ocr/picture_codec.h"
#include "util/result.h"

namespace mireudam::ocr {

struct NameBox {
  std::vector<std::string> texts;  // as found in the normalised text, first found first
  float x = 0;
  float y = 0;
  float w = 0;
  float h = 0;
};

struct NameBoxes {
  std::vector<NameBox> boxes;
  std::optional<RgbPicture> painted;  // the page with the boxes painted; none when none found
  bool unreadable = false;            // outside sending mode: a part was not read well enough
};

// Why no boxes came back: the page was not read well enough to be masked (sending mode), or the
// recognition failure handed in (possibly empty).
struct NameSearchFailure {
  bool unreadable_page = false;
  std::string text;
};

enum class NameSearchMode {
  kSending,   // a part not read well enough ends the search
  kAnalysis,  // it only sets `unreadable`
};

Result<NameBoxes, NameSearchFailure> find_names_in_ocr(
    const RgbPicture& page, const std::vector<TurnReading>& readings,
    const std::optional<std::string>& recognition_failure,
    const std::vector<domain::PagePart>& parts, const deid::PictureMaskTerms& terms,
    NameSearchMode mode);
// The same with the page's row_ink_profile measured once by the caller, who searches one page
// more than once.
Result<NameBoxes, NameSearchFailure> find_names_in_ocr(
    const RgbPicture& page, const std::vector<std::uint64_t>& row_ink,
    const std::vector<TurnReading>& readings,
    const std::optional<std::string>& recognition_failure,
    const std::vector<domain::PagePart>& parts, const deid::PictureMaskTerms& terms,
    NameSearchMode mode);

struct JoinedWords {
  std::string text;
  std::vector<std::pair<std::size_t, std::size_t>> spans;  // [start, end) bytes of each word
};

// The texts with one space between neighbours; glued: no space between two code words.
JoinedWords join_ocr_words(const std::vector<std::string>& texts, bool glued);

// The text a hit of the name search covers: bytes [start, end) of `text`, or empty when the span
// leaves the text or starts or ends inside a character (the hit still gives its box).
std::string ocr_hit_text(std::string_view text, std::size_t start, std::size_t end);

// A text made only of ASCII letters and digits, full-width digits and letters, and the dashes,
// dots, brackets, plus, at, low line and percent signs numbers are written with.
bool is_code_word(std::string_view text);

// A box on the picture turned by `turn` quarter turns (and read at `angle` degrees) as the upright
// box around it on the page of `width` × `height`.
Box box_to_page(const Box& box, float angle, std::uint8_t turn, std::uint32_t width,
                std::uint32_t height);

// Line by line, the words of `reading` whose centre on the page lies in `part`; lines without
// such words are left out.
std::vector<std::vector<OcrWord>> words_in_part(const OcrReading& reading, std::uint8_t turn,
                                                std::uint32_t width, std::uint32_t height,
                                                const domain::PagePart& part);

// Paints each box, widened by max(0.2 × h, 2) and turned by `angle` about the picture's centre,
// black; nothing outside the picture.
void paint_ocr_boxes(RgbPicture& picture, const std::vector<Box>& boxes, float angle);

}  // namespace mireudam::ocr
