// How the agent's file tools keep an edit: never over the teacher's file, always as the next
// version of the same material, written once at the end of a call that changed something; the
// turn's cached copy then follows the new version. Also the one rule for the teacher's "not
// personal" mark of an edited file: a file that now holds record texts or students' names is
// personal again before the version is stored.
// Thread rule: the agent run's task; each store change takes the store's write lock for itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "chat/tools/tool_context.h"
#include "storage/records/material_record.h"
#include "util/result.h"

namespace mireudam::chat::tools {

// Stores the bytes and the text as the next version of the material at `index` with `label` as
// its note; then the turn's cached record and text become the new ones (the text the AI may see is
// made again on the next read), the material joins the changed files and the step "파일 고침:
// {name} · {label}" is added. Answers the new version's number; the store's sentence on failure,
// with the cache, the files and the steps as they were.
Result<std::uint32_t> save_edit_as_version(ToolContext& context, std::size_t index,
                                           std::string_view bytes, std::string_view text,
                                           std::string_view label);

// Whether the text holds the name or a former name of a student of the run's table.
bool holds_student_name(const ToolContext& context, std::string_view text);

// When `material` (as read at the start of the call) is marked not personal, marks it personal
// in the store and in the turn's cache (whose text for the AI is then made again, masked). The
// store's sentence on failure; nothing to do otherwise.
Result<void> make_personal_again(ToolContext& context, std::size_t index,
                                 const storage::Material& material);

}  // namespace mireudam::chat::tools
