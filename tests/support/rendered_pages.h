// The rendered pages of the OCR fixtures (tests/fixtures/ocr/pages/) as the scan tests read them:
// a file's bytes, a decoded page, its sidecar, the real engine on Debian's Korean data, and the
// class of roster.json as masking terms. One engine per test program, any thread.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "deid/mask_terms.h"
#include "ocr/picture_codec.h"
#include "platform/ocr_engine.h"

namespace mireudam::test {

std::string file_bytes(const std::filesystem::path& path);

// `name`.jpg and `name`.json of `pages`; an empty picture when the JPEG cannot be decoded.
ocr::RgbPicture rendered_page(const std::filesystem::path& pages, const std::string& name);
nlohmann::json rendered_sidecar(const std::filesystem::path& pages, const std::string& name);

platform::OcrEngine& rendered_page_engine();

// The students of `pages`/roster.json with their numbers in order, codes, teacher and school.
deid::ClassMaskTerms rendered_roster_terms(const std::filesystem::path& pages);

}  // namespace mireudam::test
