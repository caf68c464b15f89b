// Sentences that every office reader shares. Constants only; any thread.
#pragma once

namespace mireudam::office {

// A package or a table past the reading limits: nothing of it is kept.
inline constexpr const char* kTooLargeSentence = "파일이 너무 커서 열지 않았어요.";

}  // namespace mireudam::office
