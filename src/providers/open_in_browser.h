// The one way the AI features open a web address in the default browser: the shell's opener
// (the desktop's default handler, or the headless seam), handed to the runtime at start. The
// connect guide pages, the clipboard bridge's chat site and the OpenRouter sign-in use it; each
// caller words its own failure.
// Thread rule: any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mireudam::ai {

class AiRuntime;

// Nothing when the address was handed to the opener, else the opener's error text ("브라우저를
// 열 수 없는 환경입니다" when there is no opener). Never throws.
std::optional<std::string> open_in_browser(const AiRuntime& runtime, std::string_view url);

}  // namespace mireudam::ai
