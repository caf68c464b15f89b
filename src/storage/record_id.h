// The record id rule: 1 to 64 characters, each an ASCII letter, digit, "_" or "-". An id names
// the record's file, so it is checked before any path is built from it. Ids are case-sensitive and
// compared byte by byte. Pure function; any thread.
#pragma once

#include <cstddef>
#include <string_view>

namespace mireudam::storage {

inline constexpr std::size_t kMaxRecordIdLength = 64;

bool is_valid_record_id(std::string_view id);

}  // namespace mireudam::storage
