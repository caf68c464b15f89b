// scan_page's body: one page of a photo or scan read in its upright orientation, its names found
// and painted, a class sheet's name column matched to the roster, the names of roster students
// stamped with their alias, and the page kept in the material's session as its page file and
// what was learned of it. The turn is hinted by the pages before it; the picture is read once in
// the orientation of the first labelled page when that suffices, else in four turns at once.
// Store reads never happen under the sessions mutex, and the reading runs without it; the JPEG
// is encoded and the page file written while it is held. Any thread (the blocking pool).
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "deid/mask_terms.h"
#include "deid/picture_masking.h"
#include "json/json_read.h"
#include "ocr/ocr_types.h"
#include "ocr/picture_codec.h"
#include "scan/scan_services.h"
#include "scan/session/page_files.h"
#include "scan/session/scan_session.h"
#include "scan/session/scan_sessions.h"
#include "storage/record_store.h"
#include "storage/records/material_record.h"
#include "util/result.h"

namespace mireudam::scan {

// "쪽 그림이 올바르지 않습니다."
extern const std::string_view kBadPagePicture;
// The longest `image` text taken (24 MiB).
inline constexpr std::size_t kMaxPageImageText = 25'165'824;
// "top blob (edge)": the reason of the hidden areas of writing near the page's edges.
inline constexpr const char* kEdgeBlob = "top blob (edge)";

struct ScanPageInput {
  std::string id;
  std::uint32_t page = 0;
  std::uint32_t total = 0;
  std::string image;
  std::vector<storage::PagePart> parts;
};
const json::StructReader<ScanPageInput>& describe(std::type_identity<ScanPageInput>);

struct ScanPageAnswer {
  std::uint32_t page = 0;
  std::uint32_t turned = 0;  // degrees
  bool header = false;
  std::uint32_t spots = 0;
  bool unreadable = false;
};
nlohmann::ordered_json scan_page_answer_json(const ScanPageAnswer& answer);

// Rows [top, bottom) of the picture as received.
struct Band {
  std::uint32_t top = 0;
  std::uint32_t bottom = 0;

  bool operator==(const Band&) const = default;
};

// One band when 1.2 × width ≥ height, else (0, round(0.53 H)) and (round(0.47 H), H).
std::vector<Band> default_page_bands(std::uint32_t width, std::uint32_t height);
// Each part with its bottom cut to the height, kept only while its top lies above it.
std::vector<Band> clamp_page_bands(const std::vector<storage::PagePart>& parts,
                                   std::uint32_t height);

// All words of the first reading with `turns`, line by line; empty when there is none.
std::vector<ocr::OcrWord> words_of_turn(const std::vector<ocr::TurnReading>& readings,
                                        std::uint8_t turns);

// Reads a decoded picture: its orientation, its names, its page reading. Fails with the first
// turn's failure text or "글자 인식이 실패했습니다" when no turn was read, or with the name
// search's text or "사진에서 글자를 읽지 못해 보내지 않았어요. 똑바로, 또렷하게 찍은 사진으로 다시
// 넣어 주세요." when the names could not be searched.
Result<ReadPage> read_page_picture(const ScanServices& services, const ocr::RgbPicture& picture,
                                   const std::vector<Band>& bands,
                                   const deid::PictureMaskTerms& terms, std::uint8_t hint_turn,
                                   std::optional<std::uint8_t> known_turn);

// Keeps the read page in the session under `page` (replacing an entry of that number, whose file
// then goes): the upright picture as JPEG and the black runs of the masked one into one page
// file, both pictures dropped. Fails with the encoder's sentence or page_file_failure; nothing is
// stored then.
Result<void> store_scan_page(ScanSession& session, std::uint32_t page, ReadPage read,
                             const ScanPageArea& area);

struct ScanPageContext {
  storage::RecordStore& store;
  ScanSessions& sessions;
  const ScanServices& services;
  const ScanPageArea& pages;
};

// Steps in order, the first failure ends it; a failure before the page is stored changes
// nothing (for page 1 the session is emptied before the store).
Result<ScanPageAnswer> read_scan_page(const ScanPageContext& context, const ScanPageInput& input);

}  // namespace mireudam::scan
