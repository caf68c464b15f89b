// Any bytes: a Word document that reads takes the three edits, writes back and reads again.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "office/docx/docx_document.h"
#include "office/docx/docx_edits.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace mireudam::office;
  auto document = read_docx(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!document) return 0;
  (void)lines_to_text(*document);
  if (!docx_insert_after(*document, "a", "삽입\n줄")) std::abort();
  if (!docx_append(*document, "끝\t탭")) std::abort();
  if (!docx_replace_text(*document, "e", "E\nF")) std::abort();
  const auto bytes = docx_to_bytes(*document);
  if (!bytes) return 0;  // names libzip refuses to write twice
  if (!read_docx(*bytes)) std::abort();
  return 0;
}
