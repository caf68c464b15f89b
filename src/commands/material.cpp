// The material commands: material_list (a class folder's files), material_add (a new file from
// an upload or from its bytes), material_text, material_original (raw bytes), material_delete and
// material_range (a byte range of the newest original, at most 16 MiB per answer) and
// material_preview (the text as an AI would receive it for a chat target).
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "commands/all_commands.h"
#include "commands/registration.h"
#include "domain/material_inputs.h"
#include "domain/material_preview.h"
#include "domain/material_workers.h"
#include "platform/file_range.h"
#include "state/app_state.h"
#include "storage/material_texts.h"
#include "storage/upload_store.h"

namespace mireudam::commands {

using dispatch::CommandBytes;
using dispatch::CommandContext;
using dispatch::CommandResult;
using dispatch::Pool;
using dispatch::Required;

void register_material_commands(dispatch::CommandRegistry& registry) {
  add_plain(registry, "material_list", Pool::kFast, domain::material_list_worker,
                     dispatch::json_list(storage::material_json), Required<std::string>{"classId"});
  registry.add("material_add", Pool::kBlocking, [](CommandContext& call) -> CommandResult<> {
    auto state = app_state(call);
    if (!state) return fail(state.error());
    auto input = call.required<storage::MaterialAddInput>("input");
    if (!input) return fail(input.error());
    auto upload = call.optional<std::string>("upload");
    if (!upload) return fail(upload.error());
    auto personal = call.optional<bool>("personal");
    if (!personal) return fail(personal.error());
    std::optional<storage::UploadAdopter> adopter;
    if (*upload) adopter = (*state)->uploads().adopter(**upload);
    auto saved = domain::import_material((*state)->store(), *input,
                                         adopter ? &*adopter : nullptr, *personal);
    if (!saved) return fail(std::move(saved).error());
    return storage::material_json(*saved);
  });
  add_plain(registry, "material_text", Pool::kFast, storage::read_material_text,
                     [](const std::string& text) { return nlohmann::ordered_json(text); },
                     Required<std::string>{"id"});
  registry.add("material_original", Pool::kBlocking, [](CommandContext& call) -> CommandBytes<> {
    auto state = app_state(call);
    if (!state) return fail(state.error());
    auto id = call.required<std::string>("id");
    if (!id) return fail(id.error());
    auto bytes = domain::read_material_original((*state)->store(), *id);
    if (!bytes) return fail(std::move(bytes).error());
    return dispatch::RawBytes{std::move(*bytes)};
  });
  add_done(registry, "material_delete", Pool::kFast, domain::material_delete_worker,
                    Required<std::string>{"id"});
  add_plain(registry, "material_preview", Pool::kFast, domain::material_preview_worker,
                     domain::material_preview_json, Required<std::string>{"id"},
                     Required<storage::ChatTarget>{"target"});
  registry.add("material_range", Pool::kBlocking, [](CommandContext& call) -> CommandBytes<> {
    auto state = app_state(call);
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

// ---------------------------------------------------------------------------------------------
// material_transcribe: an AI reads a photo's or a scan's pages into the material's text. It runs
// on the Long pool (it waits on an AI for minutes); its pages and its picture work go to the
// dispatcher's Long and Blocking pools. A failure answers the AI error value.

#include "chat/transcription/material_transcribe.h"
#include "commands/ai_command_error.h"
#include "commands/chat_entry_of.h"
#include "ocr/page_sending.h"
#include "platform/ocr_engine.h"
#include "scan/fields/form_value_boxes.h"
#include "scan/service/send_scanned_page.h"

namespace mireudam::commands {

namespace {

// The program's picture services: the OCR check and the page preparation read with `engine`, so
// that what the transcription decides and what ocr_available answers never disagree; a stored page
// of a confirmed scan comes from the scan area's masked pages.
chat::TranscriptionServices program_transcription_services(chat::TranscriptionServices given,
                                                           platform::OcrEngine* engine) {
  if (!given.ocr_available) given.ocr_available = ocr_check_of(engine);
  if (!given.prepare) {
    given.prepare = [engine](const std::string& image, const std::vector<domain::PagePart>& parts,
                             const deid::PictureMaskTerms* terms)
        -> Result<domain::PreparedPictures, ai::AiError> {
      // The platform's engine is made on first use: most runs never read a page.
      platform::OcrEngine& reader = engine != nullptr ? *engine : platform::system_ocr_engine();
      // A name or number written by hand beside its printed label is painted as well.
      static const ocr::FormFieldFinder form_fields = scan::form_value_boxes;
      auto prepared = ocr::prepare_page_for_sending(reader, image, parts, terms, &form_fields);
      if (!prepared) return fail(std::move(prepared).error());
      domain::PreparedPictures pictures;
      pictures.parts = std::move(prepared->parts);
      if (prepared->boxes) {
        // The parts were checked to end at the page's height.
        pictures.boxes = ocr::masked_rows(*prepared->boxes, parts.back().bottom);
      }
      return pictures;
    };
  }
  if (!given.scanned_page) {
    given.scanned_page = [](const storage::RecordStore& store, const storage::Material& material,
                            std::uint32_t page) -> Result<domain::ScannedPage, std::string> {
      return scan::send_scanned_page(material, store, page);
    };
  }
  return given;
}

std::function<void(std::function<void()>)> on_pool(const dispatch::TaskPoster& pools,
                                                    dispatch::Pool pool) {
  if (!pools) return {};
  return [pools, pool](std::function<void()> task) { pools(pool, std::move(task)); };
}

}  // namespace

void register_material_transcribe_command(dispatch::CommandRegistry& registry,
                                          const chat::TranscriptionServices& services,
                                          platform::OcrEngine* ocr_engine) {
  registry.add("material_transcribe", Pool::kLong,
               [services = program_transcription_services(services, ocr_engine)](
                   CommandContext& call) -> CommandResult<ai::AiError> {
                 auto state = app_state(call);
                 if (!state) return fail(state.error());
                 auto input = call.required<chat::MaterialTranscribeInput>("input");
                 if (!input) return fail(input.error());
                 chat::TranscriptionServices run = services;
                 const dispatch::TaskPoster pools = call.pools();
                 if (!run.run_page) run.run_page = on_pool(pools, Pool::kLong);
                 if (!run.run_blocking) run.run_blocking = on_pool(pools, Pool::kBlocking);
                 auto reply = chat::material_transcribe_body(chat_entry_of(**state), run, *input);
                 if (!reply) return fail(std::move(reply).error());
                 return std::move(*reply);
               });
}

}  // namespace mireudam::commands
