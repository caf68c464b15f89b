#include "ai/stream_json.h"

#include <nlohmann/json.hpp>

#include <cstdint>

namespace mireudam::ai {

std::optional<std::string> pick_result_model(const nlohmann::json& result) {
  if (!result.is_object()) return std::nullopt;
  const auto usage = result.find("modelUsage");
  if (usage == result.end() || !usage->is_object()) return std::nullopt;
  std::optional<std::string> best;
  std::uint64_t best_score = 0;
  // nlohmann keeps object members in ascending byte order of their names; a later member wins a
  // tie, so equal scores give the greatest name.
  for (const auto& [name, figures] : usage->items()) {
    if (name.size() < 7 || !name.starts_with("claude-")) continue;
    std::uint64_t score = 0;
    if (figures.is_object()) {
      const auto tokens = figures.find("outputTokens");
      if (tokens != figures.end() && tokens->is_number_unsigned()) {
        score = tokens->get<std::uint64_t>();
      } else if (tokens != figures.end() && tokens->is_number_integer() &&
                 tokens->get<std::int64_t>() >= 0) {
        score = static_cast<std::uint64_t>(tokens->get<std::int64_t>());
      }
    }
    if (!best || score >= best_score) {
      best = name;
      best_score = score;
    }
  }
  return best;
}

}  // namespace mireudam::ai
