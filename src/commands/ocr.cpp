// ocr_available: whether the OCR engine can read Korean on this PC. Never fails: an error of the
// check, or a check that throws, answers false.
#include <exception>
#include <functional>
#include <utility>

#include "commands/all_commands.h"
#include "platform/ocr_engine.h"

namespace mireudam::commands {

using dispatch::CommandContext;
using dispatch::CommandResult;
using dispatch::Pool;

void register_ocr_commands(dispatch::CommandRegistry& registry, OcrCheck check) {
  if (!check) check = [] { return platform::ocr_engine_available(); };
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
