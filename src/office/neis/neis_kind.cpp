/*
 * Looks up a record area's tag, variant name and text header in one constant table. Lookups by
 * kind use the enum's value as an index, and the way back from a tag compares it with each row.
 */
#include "office/neis/neis_kind.h"

#include <array>

namespace mireudam::office {
namespace {

struct KindNames {
  NeisKind kind;
  std::string_view tag;
  std::string_view name;
  std::string_view header;
};

// Rows stand in the order of the NeisKind enumerators, because names_of indexes by value: Career
// is 2 and takes row 2.
constexpr std::array<KindNames, 5> kKinds = {{
    {NeisKind::Subject, "subject", "Subject", "세부능력및특기사항"},
    {NeisKind::Autonomy, "autonomy", "Autonomy", "특기사항"},
    {NeisKind::Career, "career", "Career", "특기사항"},
    {NeisKind::Behavior, "behavior", "Behavior", "행동특성및종합의견"},
    {NeisKind::Club, "club", "Club", "특기사항"},
}};

const KindNames& names_of(NeisKind kind) { return kKinds[static_cast<std::size_t>(kind)]; }

}  // namespace

std::string_view neis_kind_tag(NeisKind kind) { return names_of(kind).tag; }
std::string_view neis_kind_name(NeisKind kind) { return names_of(kind).name; }
std::string_view neis_text_header(NeisKind kind) { return names_of(kind).header; }

std::optional<NeisKind> neis_kind_from_tag(std::string_view tag) {
  for (const KindNames& names : kKinds) {
    if (names.tag == tag) return names.kind;
  }
  return std::nullopt;
}

}  // namespace mireudam::office
