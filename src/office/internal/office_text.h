// Small text helpers the office readers share. Pure; any thread.
#pragma once

#include <string_view>

namespace mireudam::office {

// `text` without Unicode white space at its end.
std::string_view trim_end(std::string_view text);

}  // namespace mireudam::office
