// The AI-tell score of a draft: six signals of machine prose (praise adjectives, stock connecting
// phrases, bare competency names, forecasts, sentences that could describe anyone, sentences of
// nearly one length), each adding its catalog weight when it fires, and the warning text. The
// patterns go through the process-wide pattern cache. Pure apart from that cache; any thread.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "storage/check_rules.h"

namespace mireudam::ai::checks {

enum class AiTellKind { kAdjective, kCliche, kCompetency, kSpeculation, kVague, kUniform };

// "adjective", "cliche", ... as written in a check result.
std::string_view ai_tell_kind_name(AiTellKind kind);

struct AiTellSignal {
  AiTellKind kind = AiTellKind::kAdjective;
  std::uint32_t count = 0;               // what it counts depends on the kind
  std::vector<std::uint32_t> sentences;  // 1-based, ascending
  std::vector<std::string> terms;        // first-seen order, no repeats

  bool operator==(const AiTellSignal&) const = default;
};

struct AiTell {
  std::uint32_t score = 0;            // 0 to 100
  std::vector<AiTellSignal> signals;  // the signals that fired, in kind order

  bool operator==(const AiTell&) const = default;
};

// Scores the sentences (sentence k is number k); `specific` holds each sentence's flag, a missing
// flag counting as not specific. No sentences give score 0 and no signals.
AiTell ai_tell(const std::vector<std::string>& sentences, const std::vector<bool>& specific,
               const storage::AiTellRules& rules);

// "AI 티 {score}점: {label(numbers번)}, .... 평가하는 말 대신 ..."
std::string ai_tell_message(const AiTell& tell);

// {score, signals: [{kind, count, sentences, terms}]}.
nlohmann::ordered_json ai_tell_json(const AiTell& tell);

}  // namespace mireudam::ai::checks
