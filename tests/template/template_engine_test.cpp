/*
 * Tests render_template_text() against Jinja itself and against fixed error tables. The first test
 * renders each case of a shared table with both renderers and requires the same success or
 * failure, and the same text on success. The other two need no Python: they pin the exact message
 * and line number of errors, first for bad values and unclosed blocks, then for syntax the engine
 * does not accept. Error wording is checked only there, since the first test compares no messages.
 */
#include "template/template_engine.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "template/reference_renderer.h"

namespace mireudam::ai {
namespace {

using Json = nlohmann::ordered_json;

// A case holds no expected output, because Jinja supplies it at run time. For example, the
// if/elif/else case walks xs = [1,2,3] and should give "one two many ", with a space after each
// word. The context must be valid JSON, or parsing it throws; the name only labels failures.
struct EngineCase {
  const char* name;
  const char* source;
  const char* context;  // JSON object
};

// Every case renders (or fails) exactly as Jinja renders it.
constexpr EngineCase kCases[] = {
    {"dotted output", "{{ a.b }}-{{ a.c.d }}", R"({"a":{"b":"x","c":{"d":7}}})"},
    {"values as Python prints them", "{{ n }} {{ f }} {{ w }} {{ t }} {{ z }} {{ l }} {{ d }}",
     R"({"n":3,"f":1.5,"w":2.0,"t":true,"z":null,"l":["a","b'c",1,"\n"],"d":{"k":[1,null]}})"},
    {"line ends and one final line break", "a\r\nb\rc\n\n", "{}"},
    {"only one final line break dropped", "a\n", "{}"},
    {"dashes strip white space", "x  {%- if true -%}  \n y  {%- endif %}\n z {{- v -}} \n.",
     R"({"v":"V"})"},
    {"tags keep their line breaks", "a\n{% if true %}\nb\n{% endif %}\nc\n", "{}"},
    {"for with loop.index",
     "{% for i in xs %}{{ loop.index }}:{{ i }}{% if not loop.last %}, {% endif %}{% else %}none{% "
     "endfor %}",
     R"({"xs":["가","나","다"]})"},
    {"for else on an empty list", "[{% for i in xs %}{{ i }}{% else %}none{% endfor %}]",
     R"({"xs":[]})"},
    {"nested loops count their own",
     "{% for a in xs %}{% for b in a.ys %}{{ loop.index }}{{ b }}{% endfor %}/{{ loop.index }};{% "
     "endfor %}",
     R"({"xs":[{"ys":["p","q"]},{"ys":[]}]})"},
    {"loop over map keys and text",
     "{% for k in d %}{{ k }}{% endfor %}|{% for c in s %}{{ c }}.{% endfor %}",
     R"({"d":{"b":1,"a":2},"s":"한글"})"},
    {"if elif else",
     "{% for n in xs %}{% if n == 1 %}one{% elif n == 2 %}two{% else %}many{% endif %} {% endfor "
     "%}",
     R"({"xs":[1,2,3]})"},
    {"empty values are false",
     "{% if a %}a{% endif %}{% if b %}b{% endif %}{% if c %}c{% endif %}{% if d %}d{% endif %}{% "
     "if e %}e{% endif %}",
     R"({"a":"","b":[],"c":null,"d":0,"e":" "})"},
    {"join", "{{ xs | join(\", \") }}|{{ ys|join(' / ') }}|{{ s|join('-') }}|{{ xs|join }}",
     R"({"xs":["a",1,null],"ys":[],"s":"가나"})"},
    {"comments", "a{# hidden {{ x }} #}b{#- x -#}  \n c", "{}"},
    {"is defined",
     "{% if student.nickname is defined %}y{% else %}n{% endif %}{% if student.alias is not "
     "defined %}!{% endif %}{% if nothing is undefined %}u{% endif %}{% if z is none %}N{% endif "
     "%}",
     R"({"student":{"alias":"학생A"},"z":null})"},
    {"and or not give values",
     "{{ a or b }}|{{ a and b }}|{{ not a }}|{{ b and c }}|{{ not (a or b) }}",
     R"({"a":"","b":"z","c":0})"},
    {"comparisons",
     "{{ 1 < 2 }}{{ 'a' == 'a' }}{{ n >= 3 }}{{ 1 == 1.0 }}{{ 1 < 2 < 3 }}{{ 3 > 2 > 2 }}{{ 'b' > "
     "'a' }}{{ n != 'x' }}{{ xs == ys }}",
     R"({"n":3,"xs":[1,"a"],"ys":[1.0,"a"]})"},
    {"filters",
     "{{ xs|length }} {{ s|length }} {{ missing|default('d') }} {{ e|default('d', true) }} {{ "
     "e|default('d') }}|{{ '  x \n'|trim }}|{{ 'xxaxx'|trim('x') }} {{ 'abc'|upper }} {{ "
     "'ÀB'|lower }} {{ 'straße'|upper }} {{ n|upper }}",
     R"({"xs":[1,2],"s":"한글 ok","e":"","n":5})"},
    {"values are never template source", "{{ v }}|{{ n.activity }}",
     R"({"v":"{{ x }} {% if %}","n":{"activity":"{{ x }}"}})"},
    {"no escaping", "{{ v }}", R"({"v":"<b>&\"'</b>"})"},
    {"literal escapes", R"({{ 'a\'b' }}{{ "q\t\"" }}{{ 'x' 'y' }})", "{}"},
    {"printing a missing attribute fails", "ok\n{{ student.nickname }}", R"({"student":{}})"},
    {"printing a missing name fails", "{{ missing }}", "{}"},
    {"an attribute of a missing value fails", "{% if a.b.c is defined %}{% endif %}",
     R"({"a":{}})"},
    {"iterating a missing name fails", "{% for x in missing %}{% endfor %}", "{}"},
    {"testing a missing name fails", "{% if missing %}{% endif %}", "{}"},
    {"filtering a missing name fails", "{{ missing|upper }}", "{}"},
    {"ordering different kinds fails", "{{ 1 < 'a' }}", "{}"},
    {"length of a number fails", "{{ n|length }}", R"({"n":5})"},
    {"an unclosed tag fails", "{% if true %}x", "{}"},
    {"a stray end tag fails", "x{% endfor %}", "{}"},
};

// Cases that Jinja rejects belong in the table too: both renderers failing counts as agreement,
// while one failing alone ends the test.
TEST(TemplateEngineTest, RendersAsJinjaDoes) {
  // reference, expected and kCases share one index, so all three must keep the same order and
  // length.
  std::vector<testing::ReferenceCase> reference;
  // The context is parsed once and used again for our renderer below, so both sides work from the
  // same values in the same key order.
  for (const auto& c : kCases) reference.push_back({c.source, Json::parse(c.context)});
  const auto expected = testing::render_with_jinja(reference);
  // The reference renderer returns an empty list when it cannot run. Stopping here keeps the loop,
  // which is bounded by that list, from skipping cases or reading past kCases.
  ASSERT_EQ(expected.size(), std::size(kCases));
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(kCases[i].name);
    const auto ours = render_template_text(kCases[i].source, reference[i].context);
    // A mismatch here ends the whole test, and the message shows what each side produced. A
    // difference in text below is only recorded, so the remaining cases still run.
    ASSERT_EQ(ours.has_value(), expected[i].ok)
        << "Jinja: " << expected[i].text << "\nours: " << (ours ? *ours : ours.error().text());
    // When rendering failed, expected[i].text holds Jinja's exception and not output, so there is
    // nothing to compare.
    if (ours) {
      EXPECT_EQ(*ours, expected[i].text);
    }
  }
}

// Covers failures met while rendering as well as one found in the structure of the template.
// Messages are compared whole, so any rewording in the engine must be repeated here.
TEST(TemplateEngineTest, ErrorsNameTheProblemAndLine) {
  struct ErrorCase {
    const char* source;
    const char* message;
    std::size_t line;
  };
  const ErrorCase cases[] = {
      {"a\n\n{{ student.nickname }}", "'dict object' has no attribute 'nickname'", 3},
      {"{% for n in notes %}\n{{ n.x }}{% endfor %}", "'dict object' has no attribute 'x'", 2},
      {"{{ nope }}", "'nope' is undefined", 1},
      {"x\n{% if true %}", "unexpected end of template, expected 'endif'", 2},
      {"{{ 1 < 'a' }}", "'<' not supported between instances of 'int' and 'str'", 1},
  };
  // notes holds one empty object so that the loop body runs once and reaches the missing n.x; with
  // an empty list that case would render without an error. student is present but empty, so the
  // attribute is what is missing, not the name.
  const Json context = Json::parse(R"({"student":{},"notes":[{}]})");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    const auto result = render_template_text(c.source, context);
    // Stops before error() is read from a result that holds rendered text.
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, c.message);
    EXPECT_EQ(result.error().line, c.line);
  }
}

// Forms outside what our templates may use are refused when parsed, naming the line, even those
// Jinja itself would accept.
TEST(TemplateEngineTest, RefusesFormsOutsideTheSubset) {
  struct RefusedCase {
    const char* source;
    const char* message;
  };
  // Names such as xs, a and f have no value here, yet the expected messages speak of the syntax:
  // "{{ xs[0] }}" must report the operator '[' and not an undefined xs. That shows the form is
  // refused before a value is looked up.
  const RefusedCase cases[] = {
      {"\n\n{% set x = 1 %}", "unsupported tag 'set'"},
      {"\n\n{% include 'a.txt' %}", "unsupported tag 'include'"},
      {"\n\n{% raw %}{% endraw %}", "unsupported tag 'raw'"},
      {"\n\n{{ xs[0] }}", "unsupported operator '['"},
      {"\n\n{{ a ~ b }}", "unsupported operator '~'"},
      {"\n\n{{ 1 + 2 }}", "unsupported operator '+'"},
      {"\n\n{{ f() }}", "unsupported operator '('"},
      {"\n\n{{ a if b else c }}", "expected end of print statement, got 'if'"},
      {"\n\n{{ x|title }}", "no filter named 'title'"},
      {"\n\n{{ x|join(d=', ') }}", "keyword arguments are not supported"},
      {"\n\n{{ x is even }}", "no test named 'even'"},
      {"\n\n{% for a, b in x %}{% endfor %}", "expected 'in', got ','"},
      {"\n\n{{ x in xs }}", "unsupported operator 'in'"},
      {"\n\n{# open", "missing end of comment tag"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    const auto result = render_template_text(c.source, Json::object());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, c.message);
    EXPECT_EQ(result.error().line, 3u);
    EXPECT_EQ(result.error().text(), std::string(c.message) + " (line 3)");
  }
}

}  // namespace
}  // namespace mireudam::ai
