// AiLogStatus: the status of one line of the monthly AI usage log. Plain enumeration.
#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "json/json_read.h"

namespace mireudam::ai {

enum class AiLogStatus {
  kPrepared,   // a request was prepared and sealed
  kSent,       // a clipboard prompt was put on the clipboard
  kCompleted,  // an answer was read
  kFailed,     // the request ended with an error code
  kCancelled,  // the teacher cancelled the request
};

}  // namespace mireudam::ai

namespace mireudam::json {

template <>
struct EnumNames<ai::AiLogStatus> {
  static constexpr std::array<std::pair<ai::AiLogStatus, std::string_view>, 5> kNames{{
      {ai::AiLogStatus::kPrepared, "prepared"},
      {ai::AiLogStatus::kSent, "sent"},
      {ai::AiLogStatus::kCompleted, "completed"},
      {ai::AiLogStatus::kFailed, "failed"},
      {ai::AiLogStatus::kCancelled, "cancelled"},
  }};
};

}  // namespace mireudam::json
