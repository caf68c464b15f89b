// The syntax tree of a prompt template and the parser that builds it. Template sources use the
// Jinja delimiters: `{{ expression }}` prints, `{% tag %}` controls, `{# … #}` is a comment, and a
// dash just inside a delimiter (`{%-`, `-}}`) removes the white space on that side, line breaks
// included. Before parsing, CR LF and CR become LF and one final line break is dropped; nothing
// else of the text between tags changes.
//
// Only the forms our templates need are accepted: `if`/`elif`/`else`/`endif`,
// `for x in …`/`else`/`endfor`, dotted names, text, whole and decimal number literals, `true`,
// `false`, `none`, `not`/`and`/`or`, the six comparisons, the filters `join`, `length`, `default`,
// `trim`, `upper`, `lower` and the tests `defined`, `undefined`, `none`. Anything else is a syntax
// error naming its line. Internal to the template engine; pure functions, any thread.
#pragma once

#include <cstddef>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace mireudam::ai::template_syntax {

enum class ExprKind { kName, kLiteral, kAttribute, kFilter, kTest, kNot, kAnd, kOr, kCompare };
enum class CompareOp { kEq, kNe, kLt, kLe, kGt, kGe };

struct Expr {
  ExprKind kind = ExprKind::kLiteral;
  std::size_t line = 1;
  std::string name;                // the name, attribute, filter or test
  nlohmann::ordered_json literal;  // kLiteral
  // kAttribute, kFilter, kTest, kNot: the operand first, then a filter's arguments.
  // kAnd, kOr: the two sides. kCompare: the operands of the chain, with ops between them.
  std::vector<std::unique_ptr<Expr>> operands;
  std::vector<CompareOp> ops;
  bool negated = false;  // a test written `is not`
};

enum class NodeKind { kText, kOutput, kIf, kFor };

struct Node;
using Body = std::vector<Node>;

struct Branch {
  std::unique_ptr<Expr> condition;
  Body body;
};

struct Node {
  NodeKind kind = NodeKind::kText;
  std::size_t line = 1;
  std::string text;              // kText
  std::unique_ptr<Expr> expr;    // kOutput: what is printed; kFor: what is iterated
  std::vector<Branch> branches;  // kIf: the `if` and each `elif`
  std::string loop_variable;     // kFor
  Body body;                     // kFor
  Body else_body;                // kIf: `else`; kFor: rendered when nothing was iterated
};

struct SyntaxError {
  std::string message;
  std::size_t line = 0;
};

// The tree of one template source, or the first syntax error with its line.
Result<Body, SyntaxError> parse_template_source(std::string_view source);

// The source as the parser sees it: CR LF and CR turned into LF, one final LF dropped.
std::string normalize_template_newlines(std::string_view source);

// Python's str.isspace over one character (Unicode white space and the four separator controls
// U+001C to U+001F): what the dashes of the delimiters and `trim` remove.
bool is_template_space(char32_t c);

}  // namespace mireudam::ai::template_syntax
