// Any bytes: a package that reads writes back and reads again to the same parts.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "office/package/internal/zip_package.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace mireudam::office;
  const auto parts = read_package(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!parts) return 0;
  // Folder entries come back as folders without content; other names must survive unchanged.
  std::vector<PackagePart> kept;
  for (const PackagePart& part : *parts) {
    if (part.name.empty() || part.name.back() == '/' || part.name.back() == '\\') continue;
    kept.push_back(part);
  }
  const auto written = write_zip_package(kept);
  if (!written) return 0;  // two entries of one name, which libzip refuses to write
  const auto again = read_package(*written);
  if (!again || again->size() != kept.size()) std::abort();
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if ((*again)[i].name != kept[i].name || (*again)[i].bytes != kept[i].bytes) std::abort();
  }
  return 0;
}
