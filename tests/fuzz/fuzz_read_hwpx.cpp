// Any bytes: reading the text of an HWPX package never crashes nor runs unbounded.
#include <cstdint>
#include <string_view>

#include "office/hwpx/hwpx_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)mireudam::office::read_hwpx_text(
      std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
