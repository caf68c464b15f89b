// ocr_available: whether the OCR engine can read Korean on this PC. Never fails: an error of the
// check, or a check that throws, answers false.
#include <exception>
#include <functional>
#include <utility>

#include "commands/all_commands.h"
#include "ocr/ocr_reading.h"
#include "platform/ocr_engine.h"

namespace mireudam::commands {

using dispatch::CommandContext;
using dispatch::CommandResult;
using dispatch::Pool;

OcrCheck ocr_check_of(platform::OcrEngine* engine) {
  return [engine] {
    return ocr::ocr_engine_available(engine != nullptr ? *engine : platform::system_ocr_engine());
  };
}

void register_ocr_commands(dispatch::CommandRegistry& registry, OcrCheck check) {
  if (!check) check = ocr_check_of(nullptr);
  registry.add("ocr_available", Pool::kBlocking,
               [check = std::move(check)](CommandContext&) -> CommandResult<> {
                 try {
                   auto available = check();
                   return nlohmann::ordered_json(available && *available);
                 } catch (const std::exception&) {
                   return nlohmann::ordered_json(false);
                 } catch (...) {
                   return nlohmann::ordered_json(false);
                 }
               });
}

}  // namespace mireudam::commands
