/*
 * Calls the runtime's opener and folds a missing opener, a returned error and a standard exception
 * into one optional text.
 */
#include "providers/open_in_browser.h"

#include <exception>

#include "providers/ai_runtime.h"

namespace mireudam::ai {

std::optional<std::string> open_in_browser(const AiRuntime& runtime, std::string_view url) {
  const auto& opener = runtime.url_opener();
  if (!opener) return std::string("브라우저를 열 수 없는 환경입니다");
  try {
    if (auto opened = opener(url); !opened) return std::move(opened).error();
  } catch (const std::exception& error) {
    // Copied because what() belongs to the exception, which ends with this handler.
    return std::string(error.what());
  }
  return std::nullopt;
}

}  // namespace mireudam::ai
