// upload_begin, upload_chunk, upload_range and upload_discard: a file sent from the page in
// pieces into the upload store (storage/upload_store.h). upload_chunk alone takes its piece as
// the raw request body, with the token in "x-token" and the piece's offset in "x-offset".
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "commands/all_commands.h"
#include "commands/registration.h"
#include "state/app_state.h"
#include "storage/upload_store.h"

namespace mireudam::commands {

using dispatch::CommandBytes;
using dispatch::CommandContext;
using dispatch::CommandDone;
using dispatch::CommandResult;
using dispatch::Pool;

namespace {

constexpr std::string_view kBadPiece = "파일 조각이 올바르지 않아요.";

// Header values may hold printable ASCII and tabs only.
bool is_plain_header_text(std::string_view value) {
  for (const char c : value) {
    const auto code = static_cast<unsigned char>(c);
    if (code != '\t' && (code < 32 || code > 126)) return false;
  }
  return true;
}

// Decimal digits after at most one leading "+", within 64 bits; nothing else (no spaces, no
// sign but the one plus, no hexadecimal).
std::optional<std::uint64_t> read_offset(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

struct PieceHeaders {
  std::string token;
  std::uint64_t offset = 0;
};

// The checks made before anything is looked up or touched.
std::optional<PieceHeaders> read_piece_headers(const CommandContext& call) {
  if (call.has_json_body()) return std::nullopt;
  auto token = call.header("x-token");
  auto offset_text = call.header("x-offset");
  if (!token || !offset_text) return std::nullopt;
  if (!is_plain_header_text(*token) || !is_plain_header_text(*offset_text)) return std::nullopt;
  auto offset = read_offset(*offset_text);
  if (!offset) return std::nullopt;
  return PieceHeaders{std::string(*token), *offset};
}

}  // namespace

void register_upload_commands(dispatch::CommandRegistry& registry) {
  registry.add("upload_begin", Pool::kFast, [](CommandContext& call) -> CommandResult<> {
    auto state = app_state(call);
    if (!state) return fail(state.error());
    auto token = (*state)->uploads().create_upload();
    if (!token) return fail(std::move(token).error());
    return nlohmann::ordered_json(std::move(*token));
  });
  registry.add("upload_chunk", Pool::kBlocking, [](CommandContext& call) -> CommandResult<> {
    auto headers = read_piece_headers(call);
    if (!headers) return fail(std::string(kBadPiece));
    auto state = app_state(call);
    if (!state) return fail(state.error());
    auto length =
        (*state)->uploads().append_upload_chunk(headers->token, headers->offset, call.raw_body());
    if (!length) return fail(std::move(length).error());
    return nlohmann::ordered_json(*length);
  });
  registry.add("upload_range", Pool::kBlocking, [](CommandContext& call) -> CommandBytes<> {
    auto state = app_state(call);
    if (!state) return fail(state.error());
    auto token = call.required<std::string>("token");
    if (!token) return fail(token.error());
    auto offset = call.required<std::uint64_t>("offset");
    if (!offset) return fail(offset.error());
    auto length = call.required<std::uint64_t>("length");
    if (!length) return fail(length.error());
    auto bytes = (*state)->uploads().read_upload_range(*token, *offset, *length);
    if (!bytes) return fail(std::move(bytes).error());
    return dispatch::RawBytes{std::move(*bytes)};
  });
  registry.add("upload_discard", Pool::kFast, [](CommandContext& call) -> CommandDone<> {
    auto state = app_state(call);
    if (!state) return fail(state.error());
    auto token = call.required<std::string>("token");
    if (!token) return fail(token.error());
    (*state)->uploads().discard_upload(*token);
    return {};
  });
}

}  // namespace mireudam::commands
