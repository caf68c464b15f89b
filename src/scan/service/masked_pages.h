// The masked picture of one finished page, for the pages sent to an AI and the previews: the page
// store's entry for the page, else the material's older scan folder (`<id>.scan/p007.jpg`: "p",
// the page number with at least three digits, ".jpg"), which is only ever read. Page 0 is the
// kept result's entry, never a picture, so it is looked for in the scan folder alone. Neither the
// store, the folder nor its file is reached through a link. Any thread; no lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "storage/records/material_record.h"
#include "util/result.h"

namespace mireudam::scan {

// "가린 쪽 그림이 없어요. 다시 살펴봐 주세요."
extern const std::string_view kNoMaskedPage;

// The page's JPEG bytes, or kNoMaskedPage. The material is one already looked up in the store.
Result<std::string> read_masked_page(const std::filesystem::path& data_dir,
                                     const storage::Material& material, std::uint32_t page);

}  // namespace mireudam::scan
