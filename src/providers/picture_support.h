// Whether a provider can be handed pictures: the prepared requests and the transcriptions ask it
// before they build anything, and the provider status carries the answer. Pure.
#pragma once

#include <optional>
#include <string>

#include "storage/settings_enums.h"

namespace mireudam::ai {
class AiRuntime;
}  // namespace mireudam::ai

namespace mireudam::ai::pipeline {

enum class PictureAnswer { kYes, kNo, kUndetermined };
struct PictureSupport {
  PictureAnswer answer = PictureAnswer::kUndetermined;
  std::optional<std::string> note;

  bool operator==(const PictureSupport&) const = default;
};

// The two command-line tools: yes. The clipboard: no, with the note that says to connect a
// service. The HTTP services: what is known of the chosen model (check_picture_model): yes, no
// with the note that suggests models that read pictures, or undetermined.
PictureSupport check_picture_support(const AiRuntime& runtime, storage::ProviderId provider);

}  // namespace mireudam::ai::pipeline
