// What the tests of the agent's editing tools share on top of the agent fixture: files added to
// the store and the turn at test time, stored drafts, tool calls through the real executor with
// every answer, log line and step scanned for names, the stored bytes of a version, a workbook
// with formula cells made by hand, and LibreOffice reading a file back as CSV or text.
// One test thread.
#pragma once

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "chat/tools/tool_context.h"
#include "office/xlsx/xlsx_writers.h"
#include "providers/http/tool_shapes.h"
#include "storage/records/material_record.h"
#include "support/agent_fixture.h"

namespace mireudam::chat::tools::test {

class FileEditFixture : public AgentFixture {
 protected:
  // Adds a file to H1's folder (or `folder`) and to the turn; answers its label.
  std::string add_file(ToolContext& context, std::string name, storage::MaterialKind kind,
                       std::string text, const std::string& bytes,
                       std::optional<storage::FileFolder> folder = {},
                       std::optional<bool> personal = {});
  std::string add_workbook(ToolContext& context, const office::TextRows& rows,
                           std::optional<storage::FileFolder> folder = {});
  std::string add_csv(ToolContext& context, const std::string& csv,
                      std::optional<bool> personal = {});

  // The draft of the section with `text` as its current text, under the key the chat reads.
  void put_draft(const std::string& student_id, const std::string& section_key,
                 const std::string& text, std::optional<std::string> class_id = {});
  // A conversation record, so that a chat folder can hold files.
  void put_conversation(const std::string& id);

  // The call through the executor; no roster name in its answer, its log line or the steps.
  ai::ToolOutcome call(ToolContext& context, const std::string& tool, const nlohmann::json& args);
  nlohmann::json answer(ToolContext& context, const std::string& tool, const nlohmann::json& args);
  // A failing call: its sentence; no step was added and no file listed.
  std::string error_of(ToolContext& context, const std::string& tool, const nlohmann::json& args);

  storage::Material material_of(const ToolContext& context, const std::string& label) const;
  std::string version_bytes(const std::string& material_id, std::uint32_t n) const;
  // Every file of the data folder's materials, for "nothing changed" checks.
  std::map<std::string, std::string> material_files() const;

  // LibreOffice's reading of `bytes` (a file named `name`): CSV rows for a workbook or CSV,
  // lines for a Word file. None (with the test skipped by the caller) without soffice.
  std::optional<std::vector<std::vector<std::string>>> libreoffice_rows(const std::string& name,
                                                                        const std::string& bytes);
  std::optional<std::string> libreoffice_text(const std::string& name, const std::string& bytes);
};

// A workbook of `rows` whose cells at `refs` (numbers in `rows`) hold a formula and no value.
std::string workbook_with_formulas(const office::TextRows& rows,
                                   const std::vector<std::string>& refs);

// The XML of cell `ref` in the first sheet of the workbook, or "".
std::string cell_xml(const std::string& workbook, const std::string& ref);

// Splits LibreOffice's CSV (comma, double quotes) into rows of cells.
std::vector<std::vector<std::string>> parse_csv_rows(const std::string& text);

}  // namespace mireudam::chat::tools::test
