/*
 * Logs that a scan command ended in an exception and builds the sentence the command answers with
 * instead.
 */
#include "scan/service/scan_runner.h"

#include <fmt/format.h>

#include "base/log.h"
#include "text/utf8.h"

namespace mireudam::scan {
namespace {

constexpr std::string_view kTarget = "mireudam::scan::runner";

}  // namespace

std::string stopped_sentence(std::string_view command, std::string_view location,
                             const char* what) {
  log::error(kTarget, "스캔 작업이 예외로 끝났습니다",
             {{"command", command}, {"location", location}});
  // A null what is not passed on to the converter; null and empty text both end in the fallback
  // below.
  std::string text = what != nullptr ? text::to_utf8_lossy(what) : std::string();
  if (text.empty()) text = "알 수 없는 오류";
  return fmt::format("작업이 멈췄습니다: {}", text);
}

}  // namespace mireudam::scan
