// search_files and read_file through the executor on the agent fixture's materials and a few
// added to the turn: hits and their pages, the limits, the not-personal material answered
// unmasked only when it alone answers, paging with the continuation hint, the student's part,
// and every answer and log line scanned for the roster's names.
#include "chat/tools/read_tools.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "chat/tools/tool_executor.h"
#include "chat/tools/tool_materials.h"
#include "support/agent_fixture.h"

namespace mireudam::chat::tools {
namespace {

using nlohmann::json;
using test::agent_names_in;

// Delegates to the run's table and counts the material texts it masks.
class CountingMasking final : public ToolMasking {
 public:
  explicit CountingMasking(deid::AliasTable& table) : inner_(table) {}
  Result<deid::ChatMaskedText, deid::MaskError> mask_for_chat(const std::string& text) override {
    return inner_.mask_for_chat(text);
  }
  Result<deid::ChatMaskedText, deid::MaskError> mask_with_aliases(
      const std::string& text) override {
    ++material_masks;
    return inner_.mask_with_aliases(text);
  }
  int material_masks = 0;

 private:
  AliasTableMasking inner_;
};

// Delegates to the run's table but refuses the material texts that hold `refused`.
class RefusingOneMasking final : public ToolMasking {
 public:
  RefusingOneMasking(deid::AliasTable& table, std::string refused)
      : inner_(table), refused_(std::move(refused)) {}
  Result<deid::ChatMaskedText, deid::MaskError> mask_for_chat(const std::string& text) override {
    return inner_.mask_for_chat(text);
  }
  Result<deid::ChatMaskedText, deid::MaskError> mask_with_aliases(
      const std::string& text) override {
    if (text.find(refused_) != std::string::npos) {
      return fail(deid::MaskError::rule("가릴 수 없음"));
    }
    return inner_.mask_with_aliases(text);
  }

 private:
  AliasTableMasking inner_;
  std::string refused_;
};

class ReadToolsTest : public test::AgentFixture {
 protected:
  // The call's answer; unless `open` it and every log line must name nobody.
  ai::ToolOutcome call(ToolContext& context, const std::string& name, const json& arguments,
                       bool open = false) {
    auto outcome = tool_executor(context, agent_tool_table(), name, arguments);
    EXPECT_TRUE(outcome);
    if (!outcome) return {};
    if (!open) {
      EXPECT_EQ(agent_names_in(outcome->text), std::vector<std::string>{}) << outcome->text;
      EXPECT_EQ(agent_names_in(context.tool_log.back()), std::vector<std::string>{})
          << context.tool_log.back();
    }
    // The reading steps name the file, never a student's text (a search step shows the
    // teacher the query with the names put back).
    if (name == "read_file" && !context.steps.empty()) {
      EXPECT_EQ(agent_names_in(context.steps.back()), std::vector<std::string>{})
          << context.steps.back();
    }
    return *outcome;
  }

  // Adds a masked material of the turn with that text; answers its label.
  std::string add_material(ToolContext& context, std::string name, std::string text) {
    ToolMaterial material{context.materials.front().labelled, std::nullopt};
    material.labelled.label = "자료" + std::to_string(context.materials.size() + 1);
    material.labelled.material.name = std::move(name);
    material.labelled.material.batch.reset();
    material.labelled.material.personal.reset();
    material.labelled.text = std::move(text);
    context.materials.push_back(std::move(material));
    return context.materials.back().labelled.label;
  }

  static std::string numbered_lines(int count, std::size_t width = 0) {
    std::string text;
    for (int i = 0; i < count; ++i) {
      if (i > 0) text += '\n';
      text += "줄" + std::to_string(i) + std::string(width, '.');
    }
    return text;
  }
};

TEST_F(ReadToolsTest, SearchFindsLinesWithTheirPages) {
  ToolContext context = room_context(test::kHomeroom);
  const json hits = json::parse(call(context, "search_files", {{"query", " 미술부 "}}).text);
  EXPECT_EQ(hits, json::parse(R"([{"file":")" + label_of(test::kScanList) +
                              R"(","line":"3 )" +
                              *context.aliases->alias_of_student("S3") +
                              R"( 미술부","page":3}])"));
  // A head line is itself a hit; a line before the first head has no page.
  const json head = json::parse(call(context, "search_files", {{"query", "[3쪽]"}}).text);
  ASSERT_EQ(head.size(), 1u);
  EXPECT_EQ(head[0]["line"], "[3쪽]");
  EXPECT_EQ(head[0]["page"], 3);
  const json title = json::parse(call(context, "search_files", {{"query", "모둠 점수"}}).text);
  ASSERT_EQ(title.size(), 1u);
  EXPECT_EQ(title[0]["file"], label_of(test::kSheet));
  EXPECT_FALSE(title[0].contains("page"));
  // An unparsable page number leaves the page unknown until the next head.
  add_material(context, "쪽 번호", "[2쪽]\n[99999999999쪽]\n찾는 줄\n[4쪽]\n찾는 줄");
  const json pages = json::parse(call(context, "search_files", {{"query", "찾는"}}).text);
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_FALSE(pages[0].contains("page"));
  EXPECT_EQ(pages[1]["page"], 4);
}

TEST_F(ReadToolsTest, SearchAnswersTheNotPersonalMaterialUnmaskedOnlyAlone) {
  ToolContext context = room_context(test::kHomeroom);
  // The masked materials hold the alias, so the name finds the open material alone.
  const ai::ToolOutcome open = call(context, "search_files", {{"query", "김도윤"}}, true);
  EXPECT_FALSE(open.is_error);
  const json hits = json::parse(open.text);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0]["file"], label_of(test::kOpenNotice));
  EXPECT_EQ(hits[0]["line"], "김도윤 학생의 보호자께: 현장체험학습 안내입니다.");
  EXPECT_EQ(context.steps.back(), "자료 찾기 「김도윤」 · 1줄");
  EXPECT_FALSE(context.no_mask);

  // Hits of masked materials beside it mask the answer as a whole.
  const ai::ToolOutcome mixed = call(context, "search_files", {{"query", "학생"}});
  const json mixed_hits = json::parse(mixed.text);
  EXPECT_GT(mixed_hits.size(), 1u);
  EXPECT_NE(mixed.text.find("학생의 보호자께"), std::string::npos);
}

TEST_F(ReadToolsTest, SearchLimitsCutsAndSteps) {
  ToolContext student = student_context("S1");
  ToolContext room = room_context(test::kHomeroom);
  for (ToolContext* context : {&student, &room}) {
    std::string many;
    for (int i = 0; i < 35; ++i) many += "같은 낱말 " + std::to_string(i) + "\n";
    add_material(*context, "많은 줄", many);
  }
  EXPECT_EQ(json::parse(call(student, "search_files", {{"query", "같은 낱말"}}).text).size(), 30u);
  EXPECT_EQ(json::parse(call(room, "search_files", {{"query", "같은 낱말"}}).text).size(), 35u);

  const std::string line = "  " + std::string(150, 'a') + "긴줄" + std::string(148, 'b') + "  ";
  add_material(room, "긴 줄", line);
  const json cut = json::parse(call(room, "search_files", {{"query", "긴줄"}}).text);
  ASSERT_EQ(cut.size(), 1u);
  EXPECT_EQ(cut[0]["line"], std::string(150, 'a') + "긴줄" + std::string(48, 'b'));

  // The AI searches the alias it was shown; the teacher's step shows the name.
  const std::string alias = *room.aliases->alias_of_student("S4");
  call(room, "read_file", {{"file", label_of(test::kPagedText)}});
  const json found = json::parse(call(room, "search_files", {{"query", alias}}).text);
  EXPECT_FALSE(found.empty());
  EXPECT_EQ(room.steps.back(), "자료 찾기 「최하람」 · " + std::to_string(found.size()) + "줄");

  for (const json& arguments : {json{{"query", "  "}}, json::object(), json{{"query", nullptr}}}) {
    const ai::ToolOutcome empty = call(room, "search_files", arguments);
    EXPECT_TRUE(empty.is_error);
    EXPECT_EQ(empty.text, "query가 비었습니다.");
  }
  const ai::ToolOutcome none = call(room, "search_files", {{"query", "없는 낱말 qqq"}});
  EXPECT_FALSE(none.is_error);
  EXPECT_EQ(none.text, "찾은 줄이 없습니다.");
}

TEST_F(ReadToolsTest, AMaterialThatCannotBeMaskedIsSkippedOrRefused) {
  ToolContext context = room_context(test::kHomeroom);
  add_material(context, "가릴 수 없는 자료", "거절될 글\n같은 낱말");
  const std::string kept = add_material(context, "다른 자료", "같은 낱말");
  context.masking = std::make_unique<RefusingOneMasking>(*context.aliases, "거절될");
  const json hits = json::parse(call(context, "search_files", {{"query", "같은 낱말"}}).text);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0]["file"], kept);
  const ai::ToolOutcome refused = call(
      context, "read_file", {{"file", "자료" + std::to_string(context.materials.size() - 1)}});
  EXPECT_TRUE(refused.is_error);
  EXPECT_EQ(refused.text, kUnsentResult);
}

TEST_F(ReadToolsTest, ReadFilePagesFromTheGivenLine) {
  ToolContext context = room_context(test::kHomeroom);
  const std::string label = add_material(context, "스무 줄", numbered_lines(20));
  struct Case {
    json from;
    std::string first;
  };
  for (const Case& c : {Case{"12", "줄12\n"}, Case{-5, "줄0\n"}, Case{"abc", "줄0\n"},
                        Case{true, "줄0\n"}, Case{1e30, ""}}) {
    const ai::ToolOutcome page = call(context, "read_file", {{"file", label}, {"from", c.from}});
    EXPECT_FALSE(page.is_error) << c.from;
    EXPECT_EQ(page.text.substr(0, c.first.size()), c.first) << c.from;
  }
  EXPECT_EQ(context.steps[0], "읽음: 스무 줄 (12줄부터) · 이름 가림");
  EXPECT_EQ(context.steps[1], "읽음: 스무 줄 · 이름 가림");

  // A page cut short goes on from its hint without a gap or a repeated line.
  const std::string long_text = numbered_lines(200, 100);
  const std::string long_label = add_material(context, "긴 자료", long_text);
  std::string joined;
  std::uint64_t from = 0;
  for (int guard = 0; guard < 10; ++guard) {
    const std::string page =
        call(context, "read_file", {{"file", long_label}, {"from", from}}).text;
    const std::size_t hint = page.find("…(이어 읽으려면 from=");
    if (hint == std::string::npos) {
      joined += page;
      break;
    }
    joined += page.substr(0, hint);
    from = std::stoull(page.substr(hint + std::string("…(이어 읽으려면 from=").size()));
    EXPECT_GT(from, 0u);
  }
  EXPECT_EQ(joined, long_text + "\n");

  const std::string wide_label =
      add_material(context, "넓은 자료", std::string(12000, 'x') + "\n다음 줄");
  EXPECT_EQ(call(context, "read_file", {{"file", wide_label}}).text,
            std::string(9000, 'x') + "\n…(이어 읽으려면 from=1)");
}

TEST_F(ReadToolsTest, ReadFileLooksUpTheFileAndMasksItOnce) {
  ToolContext context = room_context(test::kHomeroom);
  for (const json& arguments :
       {json::array({1}), json{{"file", 3}}, json{{"file", "자료10"}}, json::object()}) {
    const ai::ToolOutcome missing = call(context, "read_file", arguments);
    EXPECT_TRUE(missing.is_error);
    EXPECT_EQ(missing.text, kNoSuchFile);
  }
  EXPECT_TRUE(context.steps.empty());

  auto counting = std::make_unique<CountingMasking>(*context.aliases);
  CountingMasking* counter = counting.get();
  context.masking = std::move(counting);
  const std::string label = " " + label_of(test::kPagedText).insert(6, " ") + " ";
  const ai::ToolOutcome first = call(context, "read_file", {{"file", label}});
  const ai::ToolOutcome second = call(context, "read_file", {{"file", label}});
  EXPECT_FALSE(first.is_error);
  EXPECT_EQ(first.text, second.text);
  EXPECT_EQ(counter->material_masks, 1);
  EXPECT_NE(first.text.find("[2쪽 · " + *context.aliases->alias_of_student("S4") + "]"),
            std::string::npos);

  const ai::ToolOutcome open =
      call(context, "read_file", {{"file", label_of(test::kOpenNotice)}}, true);
  EXPECT_EQ(open.text, "가정통신문\n김도윤 학생의 보호자께: 현장체험학습 안내입니다.\n");
  EXPECT_EQ(context.steps.back(), "읽음: 가정통신문.txt · 가리지 않음");
}

TEST_F(ReadToolsTest, AStudentReadsItsOwnPart) {
  ToolContext context = student_context("S1");
  const std::string scan = label_of(test::kScanList);
  const ai::ToolOutcome part = call(context, "read_file", {{"file", scan}});
  EXPECT_EQ(part.text, "[1쪽 · 학생A]\n1 학생A 과학부");
  const std::size_t index = std::stoul(scan.substr(std::string("자료").size())) - 1;
  const std::uint64_t masked = context.materials[index].tool_text->value().masked;
  EXPECT_GT(masked, 0u);
  EXPECT_EQ(context.steps.back(),
            "읽음: 반 명단 스캔 (이 학생 부분) · 이름 등 " + std::to_string(masked) + "곳 가림");

  const std::string whole = call(context, "read_file", {{"file", scan}, {"part", "all"}}).text;
  EXPECT_EQ(whole.substr(0, whole.size() - 1), context.materials[index].tool_text->value().text);
  EXPECT_EQ(context.steps.back(), "읽음: 반 명단 스캔 · 이름 등 " + std::to_string(masked) + "곳 가림");
  for (const json& part_arg : {json("ALL"), json("student"), json(1)}) {
    EXPECT_EQ(call(context, "read_file", {{"file", scan}, {"part", part_arg}}).text, part.text);
  }

  EXPECT_EQ(call(context, "read_file", {{"file", scan}, {"from", 5}}).text,
            "(이 학생 부분은 여기까지입니다.)");
  EXPECT_EQ(call(context, "read_file", {{"file", label_of(test::kTextOnly)}}).text,
            "(이 파일에는 학생A가 나오지 않습니다.)");

  // The paged text: the head-less lines naming the student with their neighbours.
  const std::string paged = call(context, "read_file", {{"file", label_of(test::kPagedText)}}).text;
  EXPECT_EQ(paged.rfind("[1쪽]\n학생A는", 0), 0u) << paged;

  // A material the teacher marked as not personal is read whole and unmasked.
  const ai::ToolOutcome open =
      call(context, "read_file", {{"file", label_of(test::kOpenNotice)}}, true);
  EXPECT_EQ(open.text, "가정통신문\n김도윤 학생의 보호자께: 현장체험학습 안내입니다.\n");
  EXPECT_EQ(context.steps.back(), "읽음: 가정통신문.txt · 가리지 않음");
}

}  // namespace
}  // namespace mireudam::chat::tools
