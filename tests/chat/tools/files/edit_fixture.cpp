/*
 * Puts files, drafts and conversations into a store and runs agent tool calls against it, so that
 * a test can compare what is stored before and after. add_file enters a material both in the store
 * and in the turn's list, and the label it returns is the handle for later calls and for
 * material_of. Tool calls go through call; answer and error_of add the expectation of success or
 * refusal. The free functions work on bytes alone: they plant formulas in a workbook, cut out one
 * cell's XML and split CSV.
 */
#include "chat/tools/files/edit_fixture.h"

#include <gtest/gtest.h>

#include <utility>

#include "chat/tools/tool_executor.h"
#include "domain/draft_workers.h"
#include "domain/material_workers.h"
#include "office/libreoffice.h"
#include "storage/material_store.h"
#include "storage/record_files.h"
#include "support/folder_snapshot.h"
#include "support/raw_zip.h"
#include "support/zip_contents.h"
#include "util/base64.h"

namespace mireudam::chat::tools::test {

using nlohmann::json;

std::string FileEditFixture::add_file(ToolContext& context, std::string name,
                                      storage::MaterialKind kind, std::string text,
                                      const std::string& bytes,
                                      std::optional<storage::FileFolder> folder,
                                      std::optional<bool> personal) {
  storage::MaterialAddInput input;
  input.class_id = kHomeroom;
  input.name = std::move(name);
  input.kind = kind;
  // Copied, not moved, because the turn's entry below needs the same text again.
  input.text = text;
  // The size is that of the raw bytes, not of the longer base64 text stored next to it.
  input.size = bytes.size();
  input.bytes = util::base64_encode(bytes);
  input.folder = std::move(folder);
  auto added = domain::import_material(*store_, input, nullptr, personal);
  EXPECT_TRUE(added) << added.error();
  // EXPECT_TRUE does not stop the function, so this return keeps a failed result from being
  // dereferenced; the test then goes on with an empty label.
  if (!added) return "";
  // Numbered from the count before the push: with two materials in the turn, the new one becomes
  // 자료3.
  const std::string label = "자료" + std::to_string(context.materials.size() + 1);
  context.materials.push_back({{label, *added, text}, std::nullopt});
  return label;
}

// The file name is fixed, and tests compare it literally in the step line "파일 고침: 명렬표.xlsx".
std::string FileEditFixture::add_workbook(ToolContext& context, const office::TextRows& rows,
                                          std::optional<storage::FileFolder> folder) {
  auto bytes = office::build_simple_xlsx(rows);
  EXPECT_TRUE(bytes);
  return add_file(context, "명렬표.xlsx", storage::MaterialKind::kSheet, "명렬표", *bytes,
                  std::move(folder));
}

std::string FileEditFixture::add_csv(ToolContext& context, const std::string& csv,
                                     std::optional<bool> personal) {
  return add_file(context, "명단.csv", storage::MaterialKind::kSheet, "명단", csv, std::nullopt,
                  personal);
}

void FileEditFixture::put_draft(const std::string& student_id, const std::string& section_key,
                                const std::string& text, std::optional<std::string> class_id) {
  // A given class goes straight into the key; otherwise the domain function picks the key for the
  // section. The draft below takes its class from this key, so record and key agree.
  const storage::DraftKey key =
      class_id ? storage::DraftKey{student_id, section_key, class_id}
               : domain::draft_key_for_section(*store_, student_id, section_key);
  storage::Draft draft = storage::test::make_draft("D" + student_id + section_key, student_id,
                                                   section_key, key.class_id);
  draft.current = text;
  draft.status = storage::DraftStatus::kWriting;
  auto locked = store_->write();
  // ASSERT_TRUE needs a void function and leaves only this helper, not the test that called it.
  ASSERT_TRUE(storage::persist_draft_record(locked.state(), draft));
}

void FileEditFixture::put_conversation(const std::string& id) {
  storage::Conversation chat;
  chat.meta = storage::test::meta_of(id);
  chat.class_id = kHomeroom;
  auto locked = store_->write();
  ASSERT_TRUE(storage::persist_chat_record(locked.state(), chat));
}

ai::ToolOutcome FileEditFixture::call(ToolContext& context, const std::string& tool,
                                      const json& args) {
  auto outcome = tool_executor(context, agent_tool_table(), tool, args);
  EXPECT_TRUE(outcome);
  // An executor that fails outright gives an empty outcome here. A tool's refusal is different: it
  // is a valid outcome with is_error set.
  if (!outcome) return {};
  EXPECT_EQ(agent_names_in(outcome->text), std::vector<std::string>{}) << outcome->text;
  // Reads the last log line, so the executor must have logged the call by now.
  EXPECT_EQ(agent_names_in(context.tool_log.back()), std::vector<std::string>{});
  for (const std::string& step : context.steps) {
    EXPECT_EQ(agent_names_in(step), std::vector<std::string>{}) << step;
  }
  return *outcome;
}

json FileEditFixture::answer(ToolContext& context, const std::string& tool, const json& args) {
  const ai::ToolOutcome outcome = call(context, tool, args);
  EXPECT_FALSE(outcome.is_error) << outcome.text;
  // Text that is no JSON gives a discarded value here instead of an exception.
  return json::parse(outcome.text, nullptr, false);
}

std::string FileEditFixture::error_of(ToolContext& context, const std::string& tool,
                                      const json& args) {
  // Both counts are taken before the call, so steps and files from earlier edits in the same turn
  // do not disturb the comparison.
  const std::size_t steps = context.steps.size();
  const std::size_t files = context.files.size();
  const ai::ToolOutcome outcome = call(context, tool, args);
  EXPECT_TRUE(outcome.is_error) << outcome.text;
  EXPECT_EQ(context.steps.size(), steps);
  EXPECT_EQ(context.files.size(), files);
  return outcome.text;
}

storage::Material FileEditFixture::material_of(const ToolContext& context,
                                               const std::string& label) const {
  for (const ToolMaterial& material : context.materials) {
    if (material.labelled.label != label) continue;
    // The label only supplies the id; the record is read again from the store, so a test sees what
    // was saved and not the turn's own copy.
    auto stored = storage::get_material(*store_, material.labelled.material.meta.id);
    EXPECT_TRUE(stored) << label;
    if (stored) return *stored;
  }
  ADD_FAILURE() << "no file " << label;
  return {};
}

std::string FileEditFixture::version_bytes(const std::string& material_id, std::uint32_t n) const {
  auto original = domain::require_material_original(*store_, material_id, n);
  EXPECT_TRUE(original) << (original ? "" : original.error());
  return original ? original->bytes : "";
}

std::map<std::string, std::string> FileEditFixture::material_files() const {
  return testing::snapshot_tree(data_dir() / "materials");
}

std::optional<std::vector<std::vector<std::string>>> FileEditFixture::libreoffice_rows(
    const std::string& name, const std::string& bytes) {
  auto text = libreoffice_text(name, bytes);
  if (!text) return std::nullopt;
  return parse_csv_rows(*text);
}

std::optional<std::string> FileEditFixture::libreoffice_text(const std::string& name,
                                                             const std::string& bytes) {
  // Checked before anything is written, so without soffice no work folder appears.
  if (!testing::find_soffice()) return std::nullopt;
  const std::filesystem::path work = root_.path() / "libreoffice";
  // The output has its own folder because a CSV input and its converted CSV have the same name and
  // would collide.
  std::filesystem::create_directories(work / "out");
  const std::filesystem::path file = work / name;
  testing::write_file_bytes(file, bytes);
  const bool document = file.extension() == ".docx";
  const std::string format = document ? "txt:Text (encoded):UTF8" : testing::csv_format();
  EXPECT_TRUE(testing::libreoffice_convert({file}, format, work / "out", work));
  // The result is named after the input's stem: v2.xlsx gives out/v2.csv, and a Word file gives
  // .txt.
  const std::filesystem::path out =
      work / "out" / (file.stem().string() + (document ? ".txt" : ".csv"));
  std::string text = testing::read_file_bytes(out);
  // Removed so that a later call with the same name cannot pick up this result.
  std::filesystem::remove(out);
  // A UTF-8 byte order mark would otherwise stick to the first cell and break comparisons.
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
  return text;
}

std::string workbook_with_formulas(const office::TextRows& rows,
                                   const std::vector<std::string>& refs) {
  auto plain = office::build_simple_xlsx(rows);
  EXPECT_TRUE(plain);
  auto entries = testing::read_zip_bytes(*plain);
  EXPECT_TRUE(entries);
  std::vector<testing::RawZipEntry> out;
  for (const auto& entry : *entries) {
    std::string content = entry.content;
    if (entry.name.find("worksheets/sheet") != std::string::npos) {
      for (const std::string& ref : refs) {
        // The cell keeps no value, so its text is blank.
        const std::string from = "<c r=\"" + ref + "\"><v>";
        const std::size_t at = content.find(from);
        const std::size_t end = content.find("</c>", at);
        EXPECT_NE(at, std::string::npos) << ref;
        if (at != std::string::npos && end != std::string::npos) {
          // The 4 is the length of "</c>". For C2 holding 5, <c r="C2"><v>5</v></c> becomes <c
          // r="C2"><f>1+1</f></c>.
          content.replace(at, end + 4 - at, "<c r=\"" + ref + "\"><f>1+1</f></c>");
        }
      }
    }
    out.emplace_back(entry.name, content);
  }
  return testing::raw_zip(out);
}

std::string cell_xml(const std::string& workbook, const std::string& ref) {
  auto entries = testing::read_zip_bytes(workbook);
  if (!entries) return "";
  for (const auto& entry : *entries) {
    if (entry.name.find("worksheets/sheet") == std::string::npos) continue;
    // The closing quote belongs to the search, so C2 does not match C21.
    const std::size_t at = entry.content.find("<c r=\"" + ref + "\"");
    if (at == std::string::npos) return "";
    const std::size_t self_closed = entry.content.find("/>", at);
    const std::size_t closed = entry.content.find("</c>", at);
    const std::size_t open_end = entry.content.find('>', at);
    // The cell closes itself only if the slash stands directly before the first '>' after it, as
    // in <c r="C2"/>. A "/>" further on belongs to another element, and the cell then runs to its
    // "</c>".
    if (self_closed != std::string::npos && self_closed + 1 == open_end) {
      return entry.content.substr(at, self_closed + 2 - at);
    }
    return closed == std::string::npos ? "" : entry.content.substr(at, closed + 4 - at);
  }
  return "";
}

// Walks the text once with a single quoted flag. Inside quotes, commas and line breaks are cell
// text; outside them they end a cell or a row. A blank line gives a row with one empty cell.
std::vector<std::vector<std::string>> parse_csv_rows(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> row;
  std::string cell;
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      // A doubled quote inside quotes is one literal quote, so "a""b" in quotes reads as a"b; the
      // extra step skips the second one.
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        cell += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        cell += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      row.push_back(std::move(cell));
      cell.clear();
    } else if (c == '\n' || c == '\r') {
      // CR LF counts as one line end; without the skip each such line would be followed by an
      // empty row.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      row.push_back(std::move(cell));
      cell.clear();
      rows.push_back(std::move(row));
      row.clear();
    } else {
      cell += c;
    }
  }
  // Keeps a last line that has no line end. Text that does end in one leaves both empty here, so
  // no extra row appears.
  if (!cell.empty() || !row.empty()) {
    row.push_back(std::move(cell));
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace mireudam::chat::tools::test
