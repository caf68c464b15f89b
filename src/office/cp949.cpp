#include "office/internal/cp949.h"

#include <iconv.h>

#include <cerrno>

namespace mireudam::office {

std::optional<std::string> cp949_to_utf8(std::string_view bytes) {
  // Never //IGNORE or //TRANSLIT: a byte that is not code page 949 must fail the read.
  iconv_t converter = iconv_open("UTF-8", "CP949");
  if (converter == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string out(bytes.size() * 3 / 2 + 16, '\0');
  char* in = const_cast<char*>(bytes.data());
  std::size_t in_left = bytes.size();
  char* next = out.data();
  std::size_t out_left = out.size();
  bool ok = true;
  while (in_left > 0) {
    if (iconv(converter, &in, &in_left, &next, &out_left) != static_cast<std::size_t>(-1)) continue;
    if (errno != E2BIG) {
      ok = false;  // EILSEQ, or EINVAL: a sequence cut off at the end
      break;
    }
    const std::size_t used = static_cast<std::size_t>(next - out.data());
    out.resize(out.size() * 2);
    next = out.data() + used;
    out_left = out.size() - used;
  }
  iconv_close(converter);
  if (!ok) return std::nullopt;
  out.resize(static_cast<std::size_t>(next - out.data()));
  return out;
}

}  // namespace mireudam::office
