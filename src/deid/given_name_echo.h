// Given names masked with a label that also stands for their person's full name (the request's
// own student "학생A", a class's number aliases): from the label alone the restore cannot tell an
// answer's 「학생A 축제」 that echoes the 「가을 축제」 of the texts from one that names the student.
// What followed each such replacement in the masked texts is kept with its given_name row (its
// contexts); where an answer's label is followed by the same, the given name comes back as it was
// written instead of the full name. A context that also followed another use of the label in the
// same call tells nothing and is not kept. Pure; any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "deid/replacement.h"
#include "deid/replacement_state.h"

namespace mireudam::deid {

// Contexts kept per row at most.
inline constexpr std::size_t kEchoContextLimit = 16;

// The context of a label followed by `after` (masked text): the characters glued to the label (at
// most four), then, after spaces or tabs, the first two characters of the next word on the line.
// None when it holds fewer than two letters or digits: an answer's 「학생A는.」 would match far
// too much.
std::optional<std::string> echo_context(std::string_view after);

// After mask_texts has written its texts: the contexts of the rows of state.echo_rows, from the
// places `spots` (per text) of every token.
void note_echo_contexts(ReplacementState& state, const std::vector<std::string>& texts,
                        const std::vector<std::vector<TokenSpot>>& spots);

// Adds `contexts` to `into` (each once, up to the limit).
void merge_echo_contexts(std::vector<std::string>& into, const std::vector<std::string>& contexts);

// The given name to write for the label `key` followed by `after` in an answer: the original of
// the given_name rows (replaced at least once) that hold a context `after` begins with; none when
// no row does or rows of two originals do.
std::optional<std::string> echoed_given_name(std::span<const Replacement> rows,
                                             std::string_view key, std::string_view after);

}  // namespace mireudam::deid
