// The material commands: material_range (a byte range of a material's newest original, at most
// 16 MiB per answer).
#include <cstdint>
#include <string>
#include <utility>

#include "commands/all_commands.h"
#include "domain/material_workers.h"
#include "platform/file_range.h"
#include "state/app_state.h"

namespace mireudam::commands {

using dispatch::CommandBytes;
using dispatch::CommandContext;
using dispatch::Pool;

void register_material_commands(dispatch::CommandRegistry& registry) {
  registry.add("material_range", Pool::kBlocking, [](CommandContext& call) -> CommandBytes<> {
    auto state = call.state();
    if (!state) return fail(state.error());
    auto id = call.required<std::string>("id");
    if (!id) return fail(id.error());
    auto offset = call.required<std::uint64_t>("offset");
    if (!offset) return fail(offset.error());
    auto length = call.required<std::uint64_t>("length");
    if (!length) return fail(length.error());
    auto original = domain::material_original_path((*state)->store(), *id, std::nullopt);
    if (!original) return fail(std::move(original).error());
    auto bytes = platform::read_file_range(original->path, *offset, *length);
    if (!bytes) return fail(bytes.error().describe());
    return dispatch::RawBytes{std::move(*bytes)};
  });
}

}  // namespace mireudam::commands
