// The tool lists offered to the AI, compared definition by definition with goldens written by
// hand from the tables of tool names, descriptions and schemas (one compact definition a line).
#include "chat/tools/tool_catalogue.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "json/json_write.h"

namespace mireudam::chat::tools {
namespace {

// Checks the tool definitions offered for each kind of conversation against golden files, then a
// few hints and schemas on their own. A case's flags become a tool context, from which the
// definitions and the enabled names are built; both are compared with the golden lines by index,
// so order counts as much as content. A golden file that can't be opened fails here and gives no
// lines, which the size check in the calling test then catches.
std::vector<std::string> golden_lines(const std::string& name) {
  std::ifstream in(std::string(MIREUDAM_FIXTURES) + "/chat/tools/" + name, std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// At most one of the three branches matches, so the target holds the one alternative for the kind.
// The subject class is set only on request; without it the context stands for a homeroom
// conversation.
ToolContext context_of(ToolTargetKind kind, bool subject, bool web, bool claude_web) {
  ToolContextInput input;
  if (kind == ToolTargetKind::kStudent) input.target = StudentToolTarget{};
  if (kind == ToolTargetKind::kRoom) input.target = RoomToolTarget{};
  if (kind == ToolTargetKind::kGeneral) input.target = GeneralToolTarget{};
  if (subject) {
    storage::Class the_class;
    the_class.kind = storage::ClassKind::kSubject;
    the_class.subject = "수학";
    input.subject_class = the_class;
  }
  input.web = web;
  input.claude_web = claude_web;
  return make_tool_context(std::move(input));
}

// One conversation and what it must be offered. The count is kept apart from the golden file so
// that a file that lost or gained a line fails, even if the catalogue changed in the same way.
struct CatalogueCase {
  const char* name;
  ToolTargetKind kind;
  bool subject;
  bool web;
  bool claude_web;
  const char* golden;
  std::size_t count;
};

// Web alone changes nothing: that row shares its golden file with the plain general one. With
// claude_web also set the list grows from 6 to 7, the extra tool being permit.
constexpr CatalogueCase kCases[] = {
    {"student homeroom", ToolTargetKind::kStudent, false, false, false, "student_homeroom.jsonl",
     9},
    {"student subject", ToolTargetKind::kStudent, true, false, false, "student_subject.jsonl", 9},
    {"room homeroom", ToolTargetKind::kRoom, false, false, false, "room_homeroom.jsonl", 11},
    {"room subject", ToolTargetKind::kRoom, true, false, false, "room_subject.jsonl", 11},
    {"general", ToolTargetKind::kGeneral, false, false, false, "general.jsonl", 6},
    {"general, web with Codex", ToolTargetKind::kGeneral, false, true, false, "general.jsonl", 6},
    {"general, web with Claude Code", ToolTargetKind::kGeneral, false, true, true,
     "general_claude_web.jsonl", 7},
};

TEST(ToolCatalogueTest, EachConversationIsOfferedExactlyItsToolsInOrder) {
  for (const CatalogueCase& c : kCases) {
    SCOPED_TRACE(c.name);
    const ToolContext context = context_of(c.kind, c.subject, c.web, c.claude_web);
    const std::vector<nlohmann::json> definitions = agent_tool_definitions(context);
    const std::vector<std::string> golden = golden_lines(c.golden);
    // The three size checks are fatal because the loop below indexes all three lists up to the
    // count.
    ASSERT_EQ(definitions.size(), c.count);
    ASSERT_EQ(golden.size(), c.count);
    const std::vector<std::string> names = enabled_tool_names(context);
    ASSERT_EQ(names.size(), c.count);
    for (std::size_t i = 0; i < c.count; ++i) {
      const std::string text = json::to_compact_text(definitions[i]);
      EXPECT_EQ(text, golden[i]) << "definition " << i;
      // Searching backwards from position 0 can match only at the start, so this is a prefix test.
      // It holds because the compact text sorts its keys and description comes before inputSchema
      // and name.
      EXPECT_EQ(text.rfind("{\"description\":", 0), 0u);
      EXPECT_NE(text.find("\"inputSchema\":{\"properties\":"), std::string::npos);
      EXPECT_EQ(names[i], definitions[i].at("name").get<std::string>());
    }
    // The names are searched apart from the goldens, so permit slipping into a conversation
    // without claude_web is caught even if its golden file had it too.
    const bool has_permit = std::find(names.begin(), names.end(), "permit") != names.end();
    EXPECT_EQ(has_permit, c.claude_web);
  }
}

// A single section is named outright, while several are joined with a middle dot and offered as a
// choice. The enum keeps the order it is given, club before behavior here, although object keys
// are sorted.
TEST(ToolCatalogueTest, SectionHintsAndSchemasFollowTheSectionList) {
  EXPECT_EQ(section_hint({"subject_detail"}), "section은 subject_detail.");
  EXPECT_EQ(section_hint({"behavior", "autonomy", "career", "club"}),
            "section은 behavior·autonomy·career·club 중 가장 맞는 것.");
  EXPECT_EQ(json::to_compact_text(section_property({"club", "behavior"})),
            R"({"enum":["club","behavior"],"type":"string"})");
  // Required names keep the given order, not the order of the sorted properties.
  EXPECT_EQ(json::to_compact_text(object_schema(nlohmann::json::object(), {"b", "a"})),
            R"({"properties":{},"required":["b","a"],"type":"object"})");

  const auto subject = agent_tool_definitions(ToolTargetKind::kStudent, true, false);
  // Tools are picked by position, and the name is asserted first so that a reordered list stops
  // the test instead of checking another tool's schema.
  const nlohmann::json& save_fact = subject[2];
  ASSERT_EQ(save_fact.at("name"), "save_fact");
  const std::string description = save_fact.at("description").get<std::string>();
  const std::string hint = "section은 subject_detail.";
  // Compares only the tail of the description, since the hint is appended after the tool's own
  // sentence.
  EXPECT_EQ(description.substr(description.size() - hint.size()), hint);
  EXPECT_EQ(save_fact.at("inputSchema").at("properties").at("section").at("enum"),
            nlohmann::json::array({"subject_detail"}));

  const auto room = agent_tool_definitions(ToolTargetKind::kRoom, false, false);
  const nlohmann::json& write_draft = room[4];
  ASSERT_EQ(write_draft.at("name"), "write_draft");
  EXPECT_EQ(write_draft.at("inputSchema").at("required"),
            nlohmann::json::array({"student", "section", "text"}));
  // In write_draft the student property carries no description, whereas the next tools checked do,
  // one at the top level and one inside the items of a list. The three places are built
  // differently and must stay so to match the goldens.
  EXPECT_FALSE(
      write_draft.at("inputSchema").at("properties").at("student").contains("description"));
  EXPECT_EQ(room[2].at("inputSchema").at("properties").at("student").at("description"),
            "학생07 같은 이름");
  EXPECT_EQ(room[3]
                .at("inputSchema")
                .at("properties")
                .at("facts")
                .at("items")
                .at("properties")
                .at("student")
                .at("description"),
            "학생07 같은 이름");
}

}  // namespace
}  // namespace mireudam::chat::tools
