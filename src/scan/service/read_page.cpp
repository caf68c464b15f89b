/*
 * Takes one page from the text of its picture to an entry in the material's scan session.
 * read_scan_page drives it: it checks the input, prepares the roster's mask terms, collects turn
 * hints from pages already in the session, has read_page_picture do the recognition, and then
 * matches names and stores the result. read_page_picture tries the known turn first, falls back to
 * four turns, and settles on the upright turn before any field is read. Calls influence each other
 * through the session: a page whose labels settled its turn supplies hints to later ones.
 */
#include "scan/service/read_page.h"

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <utility>

#include "deid/masking_error_text.h"
#include "domain/mask_context.h"
#include "domain/material_class.h"
#include "ocr/name_boxes.h"
#include "ocr/ocr_reading.h"
#include "ocr/page_ink.h"
#include "ocr/quarter_turns.h"
#include "scan/fields/label_layout.h"
#include "scan/service/scan_lifecycle.h"
#include "scan/session/page_names.h"
#include "storage/material_store.h"
#include "util/base64.h"

namespace mireudam::scan {
namespace {

constexpr std::string_view kNoTurnRead = "글자 인식이 실패했습니다";
constexpr std::string_view kNamesNotSearched =
    "사진에서 글자를 읽지 못해 보내지 않았어요. 똑바로, 또렷하게 찍은 사진으로 다시 넣어 주세요.";
constexpr std::string_view kNoKoreanOcr =
    "이 PC에서 한국어 글자를 읽을 수 없어요. 한국어 글자 인식 자료(tesseract-ocr-kor)를 설치한 뒤 "
    "미르담을 다시 켜 주세요.";

// round(value), half away from zero, saturated to the unsigned 32-bit range.
std::uint32_t round_row(float value) {
  // The negated comparison also catches NaN, which would pass a plain test for <= 0. The upper
  // limit is 2^32, the first float that no longer fits; converting it or anything larger would be
  // undefined.
  const float rounded = std::round(value);
  if (!(rounded > 0.0F)) return 0;
  if (rounded >= 4294967296.0F) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(rounded);
}

// Stops at the maximum, because signed overflow would be undefined.
std::int64_t plus_twenty(std::int64_t score) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  return score > kMax - 20 ? kMax : score + 20;
}

// The pointer goes into the caller's vector and holds while that vector is unchanged. Null means
// that the turn has no reading here.
const ocr::TurnReading* reading_of_turn(const std::vector<ocr::TurnReading>& readings,
                                        std::uint8_t turns) {
  for (const ocr::TurnReading& reading : readings) {
    if (reading.turn == turns) return &reading;
  }
  return nullptr;
}

std::vector<domain::PagePart> parts_of(const std::vector<Band>& bands) {
  std::vector<domain::PagePart> parts;
  parts.reserve(bands.size());
  for (const Band& band : bands) parts.push_back({band.top, band.bottom});
  return parts;
}

// Holds one reading after a known turn, or those the four-turn pass delivered. The name boxes and
// the painted picture are in the coordinates of the picture as received; read_page_picture turns
// them upright.
struct PageReadings {
  std::vector<ocr::TurnReading> readings;
  ocr::NameBoxes names;
  bool unreadable = false;
};

// R1: one reading in the known turn, when it reads, its names search and no band is left
// unexplained.
std::optional<PageReadings> read_known_turn(platform::OcrEngine& engine,
                                            const ocr::RgbPicture& picture,
                                            const std::vector<std::uint64_t>& ink,
                                            const std::vector<domain::PagePart>& parts,
                                            const deid::PictureMaskTerms& terms,
                                            std::uint8_t known_turn) {
  // Turn 0 reads the picture itself and saves a rotated copy. Nothing returned from this function
  // is an error for the caller: it means that the four turns have to be read after all, so failure
  // texts are dropped here.
  auto reading = known_turn == 0
                     ? ocr::ocr_recognize(engine, picture)
                     : ocr::ocr_recognize(engine, ocr::rotate_quarter_turns(picture, known_turn));
  if (!reading) return std::nullopt;
  PageReadings out;
  // The reading carries its turn with it, since choose_turn and words_of_turn look readings up by
  // that number.
  out.readings.push_back({known_turn, std::move(*reading)});
  auto names = ocr::find_names_in_ocr(picture, ink, out.readings, std::nullopt, parts, terms,
                                      ocr::NameSearchMode::kAnalysis);
  if (!names || names->unreadable) return std::nullopt;
  out.names = std::move(*names);
  return out;
}

// R2 to R5: the four turns, the name search with their failure text and, when it fails, once more
// without it (the page is then unreadable).
Result<PageReadings> read_four_turns(platform::OcrEngine& engine, const ocr::RgbPicture& picture,
                                     const std::vector<std::uint64_t>& ink,
                                     const std::vector<domain::PagePart>& parts,
                                     const deid::PictureMaskTerms& terms) {
  ocr::FourTurns turns = ocr::ocr_four_turns(engine, picture);
  // Failed turns are tolerated as long as one was read; with none, the first turn's error is the
  // most specific text there is.
  if (turns.readings.empty()) {
    return fail(turns.first_error ? *turns.first_error : std::string(kNoTurnRead));
  }
  PageReadings out;
  out.readings = std::move(turns.readings);
  // turns.first_error goes along although some turns were read, so the search knows that the set
  // may be incomplete.
  auto names = ocr::find_names_in_ocr(picture, ink, out.readings, turns.first_error, parts, terms,
                                      ocr::NameSearchMode::kAnalysis);
  if (names) {
    out.unreadable = names->unreadable;
    out.names = std::move(*names);
    return out;
  }
  // The same readings are searched as if no turn had failed. Names found this way are kept and
  // painted, while the flag set below records that the search was not complete.
  auto again = ocr::find_names_in_ocr(picture, ink, out.readings, std::nullopt, parts, terms,
                                      ocr::NameSearchMode::kAnalysis);
  if (!again) {
    return fail(again.error().text.empty() ? std::string(kNamesNotSearched) : again.error().text);
  }
  out.unreadable = true;
  out.names = std::move(*again);
  return out;
}

// R6 to R8: the turn named by the label layout, else the hint (dropped when the turn-0 reading
// scores more than 20 above the hint's reading).
std::uint8_t choose_turn(const std::vector<ocr::TurnReading>& readings, std::uint8_t hint_turn,
                         bool& layout) {
  // A turn settled by the form's labels wins outright, whatever the hint says. `layout` reports
  // that to the caller, which stores it with the page; turn_hints later accepts just such pages as
  // evidence.
  std::vector<OrientationCandidate> candidates;
  for (const ocr::TurnReading& reading : readings) {
    candidates.push_back(
        {words_of_turn(readings, reading.turn), reading.turn, ocr::reading_score(reading.reading)});
  }
  const std::optional<std::uint8_t> labelled = score_label_layout(candidates);
  layout = labelled.has_value();
  if (labelled) return *labelled;
  if (hint_turn == 0) return 0;
  const ocr::TurnReading* hinted = reading_of_turn(readings, hint_turn);
  // If the hinted turn scores 100, the bar is 120: an upright score of 120 keeps the hint and 121
  // overrules it. A hinted turn without a reading counts as the lowest possible score, so the bar
  // is the minimum plus 20.
  const std::int64_t bar = hinted != nullptr ? plus_twenty(ocr::reading_score(hinted->reading))
                                             : std::numeric_limits<std::int64_t>::min() + 20;
  const ocr::TurnReading* upright = reading_of_turn(readings, 0);
  if (upright != nullptr && bar < ocr::reading_score(upright->reading)) return 0;
  return hint_turn;
}

// R10 and R11: the page reading of the upright page, a class table's rows, the edge writing.
void read_upright_page(const FormReading& form, ScanPageEntry& entry,
                       const ocr::RgbPicture& upright, bool layout) {
  // The order matters: entry.words must be filled before the call, the field scan sets
  // entry.reading, and the table rows are then looked for in that reading. Each step of the form
  // is optional and is skipped when it is not set.
  const auto width = static_cast<float>(upright.width);
  const auto height = static_cast<float>(upright.height);
  if (form.field_scan) {
    entry.reading = form.field_scan(entry.words, upright, width, height);
  } else {
    // Without a field scan the reading still gets the page's size, so it describes the right page
    // with no fields.
    entry.reading = PageFieldScan{};
    entry.reading.width = width;
    entry.reading.height = height;
  }
  std::vector<NameCell> rows;
  if (form.table_rows) rows = form.table_rows(entry.reading, entry.words);
  if (!rows.empty()) apply_class_table(entry, rows);
  // Writing near the edges is added just for pages whose turn was not settled by labels. It goes
  // in after the field scan, which assigns the whole reading and would discard earlier additions.
  if (!layout && form.edge_writing) {
    for (const ocr::Box& box : form.edge_writing(upright)) {
      entry.reading.fields.push_back({kEdgeBlob, box, 0, 0});
    }
  }
}

// A material without a class is masked against all students, so names are still searched for when
// the class is unknown.
deid::ClassMaskTerms masking_table(const storage::RecordStore& store,
                                           const storage::Material& material) {
  if (auto the_class = domain::material_class(store, material)) {
    return domain::class_masking_table(store, *the_class);
  }
  return domain::students_masking_table(store);
}

// Broken base64 and an undecodable picture give the same sentence; the decoder's own text is not
// passed on.
Result<ocr::RgbPicture> decode_page(const std::string& image) {
  auto bytes = util::base64_decode(image);
  if (!bytes) return fail(std::string(kBadPagePicture));
  auto picture = ocr::decode_picture(*bytes);
  if (!picture) return fail(std::string(kBadPagePicture));
  return std::move(*picture);
}

// `hint` is a preference weighed in choose_turn, with 0 as the neutral value. `known` decides how
// much is read: when set, that single turn is tried before the four.
struct TurnHints {
  std::uint8_t hint = 0;
  std::optional<std::uint8_t> known;
};

// S8: under one short hold of the mutex.
Result<TurnHints> turn_hints(ScanSessions& sessions, std::string_view id, std::uint32_t page) {
  auto guard = sessions.lock();
  if (!guard) return fail(std::move(guard).error());
  TurnHints hints;
  const ScanSession* session = guard->find(id);
  // Page 1 makes read_scan_page empty the session, so the entries still in it belong to the scan
  // being replaced and say nothing about this one.
  if (page == 1 || session == nullptr) return hints;
  for (const auto& [number, entry] : session->pages) {
    // A turn that was itself taken from a hint is not passed on, so one wrong guess does not
    // spread from page to page.
    if (entry.layout != 1) continue;
    // `known` keeps the first labelled page met and `hint` the last one met before this page. For
    // page 4, meeting labelled pages 1, 3 and 5 with turns 1, 2 and 0 in that order gives known 1
    // and hint 2.
    if (!hints.known) hints.known = entry.turns;
    if (number < page) hints.hint = entry.turns;
  }
  return hints;
}

// S10: the class-table test, the roster names of the rows and the stamps.
void find_page_names(const FormReading& form, const storage::Material& material,
                     const deid::ClassMaskTerms& table, ScanPageEntry& entry) {
  using Kind = storage::ScanAssignKind;
  // With any other kind of assignment the search for a class table is left out, but the matching
  // and stamping at the end still run.
  const bool open_assignment = !material.scan_state ||
                               material.scan_state->assign.kind == Kind::kClassWide ||
                               material.scan_state->assign.kind == Kind::kUnknown;
  // Rows already found by the form's own table reading are kept; the label columns are a second
  // attempt for pages without them.
  if (open_assignment && entry.table_rows.empty() && form.label_boxes) {
    std::vector<std::vector<NameCell>> columns;
    for (const std::vector<ocr::OcrWord>& column : form.label_boxes(entry.reading, entry.words)) {
      // The reference is used up before the next emplace_back, which may move the columns and
      // leave it dangling.
      std::vector<NameCell>& cells = columns.emplace_back();
      for (const ocr::OcrWord& word : column) {
        cells.push_back({word.text, {word.x, word.y, word.w, word.h}});
      }
    }
    if (auto chosen = class_table_column(columns, table)) apply_class_table(entry, *chosen);
  }
  // Has to follow the class-table step, since that may just have given the entry the rows matched
  // here. The ids found then go into the stamping.
  const std::vector<std::optional<std::string>> ids = match_table_rows(entry, table);
  stamp_names(entry, table, ids);
}

}  // namespace

const std::string_view kBadPagePicture = "쪽 그림이 올바르지 않습니다.";

// The reader is built on the first call and shared afterwards; initialisation of a function's
// static is thread-safe.
const json::StructReader<ScanPageInput>& describe(std::type_identity<ScanPageInput>) {
  static const auto reader = json::StructReader<ScanPageInput>("ScanPageInput")
                                 .required("id", &ScanPageInput::id)
                                 .required("page", &ScanPageInput::page)
                                 .required("total", &ScanPageInput::total)
                                 .required("image", &ScanPageInput::image)
                                 .required("parts", &ScanPageInput::parts);
  return reader;
}

nlohmann::ordered_json scan_page_answer_json(const ScanPageAnswer& answer) {
  return nlohmann::ordered_json{{"page", answer.page},
                                {"turned", answer.turned},
                                {"header", answer.header},
                                {"spots", answer.spots},
                                {"unreadable", answer.unreadable}};
}

// A picture of 1000 × 1414 has 1200 < 1414 and gives rows 0 to 749 and 665 to 1414. The bands
// overlap by about 6 % of the height, so a line of writing at the middle that is no taller than
// the overlap lies whole in one of them. At 1414 × 1000 one band covers everything.
std::vector<Band> default_page_bands(std::uint32_t width, std::uint32_t height) {
  const auto w = static_cast<float>(width);
  const auto h = static_cast<float>(height);
  if (1.2F * w >= h) return {{0, height}};
  return {{0, round_row(0.53F * h)}, {round_row(0.47F * h), height}};
}

std::vector<Band> clamp_page_bands(const std::vector<storage::PagePart>& parts,
                                   std::uint32_t height) {
  std::vector<Band> bands;
  for (const storage::PagePart& part : parts) {
    // For a height of 1414, a part from 900 to 2000 becomes 900 to 1414, while one from 1500 to
    // 2000 is dropped because its top lies below the cut. Parts that are empty or upside down fail
    // the same test.
    const std::uint32_t bottom = std::min(part.bottom, height);
    if (part.top < bottom) bands.push_back({part.top, bottom});
  }
  return bands;
}

std::vector<ocr::OcrWord> words_of_turn(const std::vector<ocr::TurnReading>& readings,
                                        std::uint8_t turns) {
  std::vector<ocr::OcrWord> words;
  const ocr::TurnReading* reading = reading_of_turn(readings, turns);
  if (reading == nullptr) return words;
  for (const ocr::OcrLine& line : reading->reading.lines) {
    words.insert(words.end(), line.words.begin(), line.words.end());
  }
  return words;
}

Result<ReadPage> read_page_picture(const ScanServices& services, const ocr::RgbPicture& picture,
                                   const std::vector<Band>& bands,
                                   const deid::PictureMaskTerms& terms, std::uint8_t hint_turn,
                                   std::optional<std::uint8_t> known_turn) {
  platform::OcrEngine& engine = scan_engine(services);
  const std::vector<domain::PagePart> parts = parts_of(bands);
  // Measured once: a page the known turn does not explain is searched again after four turns.
  const std::vector<std::uint64_t> ink = ocr::row_ink_profile(picture);
  std::optional<PageReadings> read;
  // An empty result is not reported; it leads into the four turns below, whose failure does end
  // the read.
  if (known_turn) read = read_known_turn(engine, picture, ink, parts, terms, *known_turn);
  if (!read) {
    auto four = read_four_turns(engine, picture, ink, parts, terms);
    if (!four) return fail(std::move(four).error());
    read = std::move(*four);
  }
  bool layout = false;
  const std::uint8_t turns = choose_turn(read->readings, hint_turn, layout);

  ReadPage out;
  out.upright = ocr::rotate_quarter_turns(picture, turns);
  // Without a painted picture the received one stands in for it. Both pictures get the same turn,
  // so black runs taken from the masked one fit the upright one row for row.
  out.masked_upright =
      ocr::rotate_quarter_turns(read->names.painted ? *read->names.painted : picture, turns);
  ScanPageEntry& entry = out.entry;
  entry.words = words_of_turn(read->readings, turns);
  for (const ocr::NameBox& found : read->names.boxes) {
    // Boxes were found on the received picture, so its width and height, not those of the upright
    // one, go into the conversion; for an odd number of quarter turns the two are swapped.
    entry.name_boxes.push_back(
        {upright_name_box({found.x, found.y, found.w, found.h}, turns, picture.width,
                          picture.height),
         found.texts});
  }
  entry.name_box_count = static_cast<std::uint32_t>(entry.name_boxes.size());
  entry.width = out.upright.width;
  entry.height = out.upright.height;
  entry.unreadable = read->unreadable ? 1 : 0;
  entry.layout = layout ? 1 : 0;
  entry.turns = turns;
  // Comes last because it works on the words and the upright picture prepared above.
  read_upright_page(services.form, entry, out.upright, layout);
  return out;
}

Result<void> store_scan_page(ScanSession& session, std::uint32_t page, ReadPage read,
                             const ScanPageArea& area) {
  auto jpeg = ocr::encode_jpeg(read.upright);
  if (!jpeg) return fail(std::move(jpeg).error());
  // The runs must be taken before the pictures are emptied below. What is left for the write is
  // the JPEG and the runs, so the pixels of both pictures are not held during it.
  const std::vector<ocr::BlackRun> runs = ocr::find_black_runs(read.masked_upright);
  read.upright = {};
  read.masked_upright = {};
  auto file = area.write(*jpeg, runs);
  if (!file) return fail(std::move(file).error());
  read.entry.page = page;
  read.entry.file = std::move(*file);
  // The session is touched only after encoding and writing have succeeded, so a failure above
  // leaves an earlier entry of this page in place.
  session.pages.insert_or_assign(page, std::move(read.entry));
  return {};
}

Result<ScanPageAnswer> read_scan_page(const ScanPageContext& context, const ScanPageInput& input) {
  auto material = storage::get_material(context.store, input.id);
  if (!material) return fail(std::move(material).error());
  if (!scannable(*material)) return fail(std::string(kNotPagePictures));
  // The limit applies to the base64 text, before anything is decoded: 24 MiB of text hold at most
  // 18 MiB of picture bytes.
  if (input.page < 1 || input.image.size() > kMaxPageImageText) {
    return fail(std::string(kBadPagePicture));
  }
  bool readable = false;
  // An exception from the check counts as no usable recognition, so the caller gets the sentence
  // about installing it.
  try {
    readable = scan_ocr_available(context.services);
  } catch (...) {
    readable = false;
  }
  if (!readable) return fail(std::string(kNoKoreanOcr));
  // The table is needed twice: here for the mask terms and after the reading for matching the rows
  // and stamping the names.
  const deid::ClassMaskTerms table = masking_table(context.store, *material);
  auto terms = deid::picture_mask_terms(table);
  if (!terms) return fail(deid::masking_error_text(terms.error()));
  auto picture = decode_page(input.image);
  if (!picture) return fail(std::move(picture).error());
  const std::vector<Band> bands = input.parts.empty()
                                      ? default_page_bands(picture->width, picture->height)
                                      : clamp_page_bands(input.parts, picture->height);
  // The lock ends inside turn_hints, so the hints are a snapshot. Another page may be stored while
  // this one is being read, which can make them less helpful but does not affect the entry written
  // below.
  auto hints = turn_hints(context.sessions, input.id, input.page);
  if (!hints) return fail(std::move(hints).error());
  auto read = read_page_picture(context.services, *picture, bands, *terms, hints->hint,
                                hints->known);
  if (!read) return fail(std::move(read).error());
  *picture = {};
  // Works on this call's own entry and on data loaded earlier, so it can run before the lock is
  // taken again.
  find_page_names(context.services.form, *material, table, read->entry);

  // Built now because the entry is moved away when it is stored. Three quarter turns are answered
  // as 270 degrees.
  const ScanPageAnswer answer{input.page, std::uint32_t{read->entry.turns} * 90,
                              read->entry.reading.has_student_label, read->entry.name_box_count,
                              read->entry.unreadable != 0};
  auto guard = context.sessions.lock();
  if (!guard) return fail(std::move(guard).error());
  // Emptying and storing happen under the same lock, so no other call sees the session gone in
  // between.
  if (input.page == 1) guard->remove(input.id);
  // The session is looked up afresh, since it may have been changed or removed since the hints
  // were read. The reference is used only while the guard is held.
  ScanSession& session = guard->get_or_create(input.id);
  if (auto stored = store_scan_page(session, input.page, std::move(*read), context.pages);
      !stored) {
    return fail(std::move(stored).error());
  }
  return answer;
}

}  // namespace mireudam::scan
