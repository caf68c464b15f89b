// The record areas of the workbooks NEIS hands out, with their tags (as the page sends them),
// their variant names (as log lines show them) and the header of their text column.
#pragma once

#include <optional>
#include <string_view>

namespace mireudam::office {

enum class NeisKind { Subject, Autonomy, Career, Behavior, Club };

// "subject", "autonomy", "career", "behavior", "club".
std::string_view neis_kind_tag(NeisKind kind);
// "Subject", "Autonomy", …
std::string_view neis_kind_name(NeisKind kind);
// The kind of a tag; none for any other text.
std::optional<NeisKind> neis_kind_from_tag(std::string_view tag);
// The header key of the kind's text column ("세부능력및특기사항", "특기사항",
// "행동특성및종합의견").
std::string_view neis_text_header(NeisKind kind);

}  // namespace mireudam::office
