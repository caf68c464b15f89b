// What earlier runs may have left in the data root and the temporary folder, swept away once
// at start before the store loads: the uploads folder (pieces of files the page was sending
// when the program ended) and copies of materials opened in other programs that are more than
// a day old. Neither sweep ever stops the start.
// One thread: the start-up sequence, before any command is served.
#pragma once

#include <filesystem>
#include <string_view>

#include "util/clock.h"

namespace mireudam::storage {

// The folder of opened copies inside the system's temporary folder.
inline constexpr std::string_view kOpenCopiesFolderName = "MireuDam-open";

// Deletes <root>/uploads with everything in it when it is a real folder (a link is left alone).
// A failure is logged as the warning "올리던 파일을 지우지 못했습니다: {}" with the OS error.
void clear_uploads_folder(const std::filesystem::path& root);

// Removes from <temp_folder>/MireuDam-open every entry last modified more than 24 hours before
// the clock's now, with everything inside it. A folder that cannot be listed, entries that
// cannot be read or removed, and entries dated in the future are passed over; nothing is logged.
void clear_open_copies(const std::filesystem::path& temp_folder, const util::Clock& clock);

}  // namespace mireudam::storage
