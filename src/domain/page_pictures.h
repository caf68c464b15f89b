// The pictures of one material page on their way to an AI: how the page is cut into parts, what
// the picture preparation gives back (the parts as base64 JPEG and, after a name search, the
// painted boxes with what was read inside them) and a stored page of a confirmed scan batch. The
// transcription and the picture and scan areas both see these; they hold no behaviour. Plain
// value types.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "json/json_read.h"
#include "storage/records/material_record.h"

namespace mireudam::domain {

// The refusals a page picture meets on its way out, shared by the preparation and the
// transcription: "보낼 그림이 올바르지 않습니다(쪽 그림 JPEG 한 장, 조각 8개까지, 24MB까지)." and
// "이 쪽은 보내지 않았어요. 보내기 전에 PC 안에서 글자를 읽어 이름을 가려야 하는데, 그러지
// 못했습니다. 다시 해 보거나 사진을 다시 넣어 주세요."
extern const std::string_view kInvalidPagePicture;
extern const std::string_view kPageMaskingFailed;

// Rows `top` (inclusive) to `bottom` (exclusive) of a page picture, sent as a picture of its own
// (the material record's input type, read by its reader).
using PagePart = storage::PagePart;

// An area painted black before sending, in pixel rows of the page, with the texts read inside it.
struct MaskedBox {
  std::uint32_t top = 0;
  std::uint32_t height = 0;
  std::vector<std::string> texts;

  bool operator==(const MaskedBox&) const = default;
};

struct PreparedPictures {
  std::vector<std::string> parts;               // one standard base64 JPEG per part, in order
  std::optional<std::vector<MaskedBox>> boxes;  // only after a name search
};

// A page of a material's confirmed scan batch, as the page store keeps it: already masked.
struct ScannedPage {
  std::string jpeg;  // the masked page picture
  std::vector<PagePart> parts;
  std::optional<std::string> student_id;  // whose answer sheet the page is
  std::vector<std::string> stamped_ids;   // students whose labels stand in for their names
  std::uint32_t painted = 0;              // areas painted on the page
};

}  // namespace mireudam::domain
