// Sentences that every office reader shares. Constants only; any thread.
#pragma once

namespace mireudam::office {

// A package or a table past the reading limits: nothing of it is kept.
inline constexpr const char* kTooLargeSentence = "파일이 너무 커서 열지 않았어요.";

// A sheet past the table limits: refused before any of its rows is built. A NEIS form holds a
// class or a year group, a few thousand rows of about a dozen columns.
inline constexpr const char* kSheetTooLargeSentence = "엑셀 파일이 너무 커서 열지 않았어요.";
inline constexpr unsigned kMaxSheetRows = 20'000;
inline constexpr unsigned kMaxSheetCells = 400'000;

}  // namespace mireudam::office
