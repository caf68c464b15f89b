/*
 * Renders a parsed template over a JSON context. render_template_text parses the whole source
 * first, so a syntax error stops it before any output, then a Renderer walks the node tree and
 * appends to one output string. Node methods call evaluate for their expressions, and evaluate
 * recurses through the expression tree; names are looked up in the loop scopes, then in the
 * context. Errors travel up as Result values, and the first one ends the rendering and discards
 * the text made so far. The values functions supply the rules for printing, truth and comparison.
 */
#include "template/template_engine.h"

#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

#include "template/template_syntax.h"
#include "template/template_values.h"
#include "text/utf8.h"

namespace mireudam::ai {
namespace {

using Json = nlohmann::ordered_json;
using template_syntax::Body;
using template_syntax::CompareOp;
using template_syntax::Expr;
using template_syntax::ExprKind;
using template_syntax::Node;
using template_syntax::NodeKind;
namespace values = template_values;

// A value met while rendering: a context value, or an undefined one that remembers why it is
// undefined so that using it can say so.
struct Value {
  Json json;
  bool undefined = false;
  std::string why;  // for an undefined value: "'x' is undefined"

  static Value of(Json json) { return Value{std::move(json), false, {}}; }
  static Value missing(std::string why) { return Value{Json(), true, std::move(why)}; }
};

using Eval = Result<Value, TemplateError>;
using Done = Result<void, TemplateError>;

TemplateError error_at(std::size_t line, std::string message) {
  return TemplateError{std::move(message), line};
}

// Splits a text into its characters, as Python iterates a str.
std::vector<std::string> characters(std::string_view text) {
  std::vector<std::string> out;
  // The step is the decoded length, so the loop relies on decode_utf8_at reporting at least one
  // byte, for invalid input too.
  for (std::size_t pos = 0; pos < text.size();) {
    const auto c = text::decode_utf8_at(text, pos);
    out.emplace_back(text.substr(pos, c.length));
    pos += c.length;
  }
  return out;
}

// Strips from both ends the characters in `set`, or template white space when the set is empty.
// Working on whole characters keeps a multi-byte one from being cut. With the text "xxaxbx" and
// the set {x}, begin stops at 2 and end at 5, which leaves "axb".
std::string strip_characters(std::string_view text, const std::vector<std::string>& set) {
  std::vector<std::string> chars = characters(text);
  auto in_set = [&](const std::string& c) {
    if (set.empty()) {
      const auto decoded = text::decode_utf8_at(c, 0);
      return decoded.valid && template_syntax::is_template_space(decoded.value);
    }
    for (const auto& s : set) {
      if (s == c) return true;
    }
    return false;
  };
  std::size_t begin = 0;
  std::size_t end = chars.size();
  while (begin < end && in_set(chars[begin])) ++begin;
  while (end > begin && in_set(chars[end - 1])) --end;
  std::string out;
  for (std::size_t i = begin; i < end; ++i) out += chars[i];
  return out;
}

// Holds the state of one rendering and serves for just one: render moves the output away. context_
// is a reference, so the context must outlive the object.
class Renderer {
 public:
  explicit Renderer(const Json& context) : context_(context) {}

  Result<std::string, TemplateError> render(const Body& body) {
    if (auto done = render_body(body); !done) return fail(std::move(done).error());
    return std::move(out_);
  }

 private:
  Done render_body(const Body& body) {
    for (const Node& node : body) {
      Done done = render_node(node);
      if (!done) return done;
    }
    return {};
  }

  Done render_node(const Node& node) {
    switch (node.kind) {
      case NodeKind::kText:
        out_ += node.text;
        return {};
      case NodeKind::kOutput: {
        auto value = defined(evaluate(*node.expr), node.line);
        if (!value) return fail(std::move(value).error());
        out_ += values::to_text(value->json);
        return {};
      }
      case NodeKind::kIf:
        return render_if(node);
      case NodeKind::kFor:
        return render_for(node);
    }
    return {};
  }

  Done render_if(const Node& node) {
    // Conditions are evaluated in order until one holds, so an undefined name in a later `elif`
    // goes unnoticed when an earlier branch is taken.
    for (const auto& branch : node.branches) {
      auto truth = truth_of(*branch.condition);
      if (!truth) return fail(std::move(truth).error());
      if (*truth) return render_body(branch.body);
    }
    return render_body(node.else_body);
  }

  Done render_for(const Node& node) {
    // The iterable is evaluated once, before a scope is pushed, so in `for x in x` the second x is
    // the outer one.
    auto iterable = defined(evaluate(*node.expr), node.line);
    if (!iterable) return fail(std::move(iterable).error());
    auto items = items_of(iterable->json, node.line);
    if (!items) return fail(std::move(items).error());
    if (items->empty()) return render_body(node.else_body);
    const std::size_t count = items->size();
    for (std::size_t i = 0; i < count; ++i) {
      // For 3 items, the second pass (i = 1) gets index 2, index0 1, revindex 2, revindex0 1,
      // first and last false, and length 3.
      Json loop = Json::object();
      loop["index"] = i + 1;
      loop["index0"] = i;
      loop["revindex"] = count - i;
      loop["revindex0"] = count - i - 1;
      loop["first"] = i == 0;
      loop["last"] = i + 1 == count;
      loop["length"] = count;
      // A fresh scope for each pass: the `loop` of an inner loop hides the outer one until the pop
      // below. The item can be moved out, as each is used once.
      scopes_.push_back({{"loop", std::move(loop)}, {node.loop_variable, std::move((*items)[i])}});
      Done done = render_body(node.body);
      // Popped before the error check, so that scopes_ is balanced on both ways out.
      scopes_.pop_back();
      if (!done) return done;
    }
    return {};
  }

  // What a `for` or `join` goes through: a list's elements, a map's keys, a text's characters.
  Result<std::vector<Json>, TemplateError> items_of(const Json& value, std::size_t line) const {
    std::vector<Json> items;
    if (value.is_array()) {
      for (const auto& item : value) items.push_back(item);
    } else if (value.is_object()) {
      // ordered_json keeps insertion order, so the keys come in the order in which the map was
      // built.
      for (const auto& [key, item] : value.items()) items.emplace_back(key);
    } else if (value.is_string()) {
      for (auto& c : characters(value.get_ref<const std::string&>()))
        items.emplace_back(std::move(c));
    } else {
      return fail(
          error_at(line, "'" + std::string(values::type_name(value)) + "' object is not iterable"));
    }
    return items;
  }

  // An undefined value may only be tested with `defined`; every other use fails with its reason.
  static Eval defined(Eval value, std::size_t line) {
    if (value && value->undefined) return fail(error_at(line, value->why));
    return value;
  }

  Result<bool, TemplateError> truth_of(const Expr& expr) {
    auto value = defined(evaluate(expr), expr.line);
    if (!value) return fail(std::move(value).error());
    return values::is_true(value->json);
  }

  Eval evaluate(const Expr& expr) {
    switch (expr.kind) {
      case ExprKind::kLiteral:
        return Value::of(expr.literal);
      case ExprKind::kName:
        return lookup(expr.name);
      case ExprKind::kAttribute:
        return attribute(expr);
      case ExprKind::kFilter:
        return filter(expr);
      case ExprKind::kTest:
        return test(expr);
      case ExprKind::kNot: {
        auto truth = truth_of(*expr.operands[0]);
        if (!truth) return fail(std::move(truth).error());
        return Value::of(!*truth);
      }
      case ExprKind::kAnd:
      case ExprKind::kOr:
        return logical(expr);
      case ExprKind::kCompare:
        return compare(expr);
    }
    return Value::of(Json());
  }

  // Searches the scopes from the innermost outward, then the context, so a loop variable hides a
  // context key of the same name. The value is returned as a copy. A missing name is no error yet:
  // the `defined` check of whoever uses it makes it one, while the tests and the `default` filter
  // accept it.
  Value lookup(const std::string& name) const {
    for (auto scope = scopes_.rbegin(); scope != scopes_.rend(); ++scope) {
      for (const auto& [key, value] : *scope) {
        if (key == name) return Value::of(value);
      }
    }
    if (context_.is_object()) {
      if (auto found = context_.find(name); found != context_.end()) return Value::of(*found);
    }
    return Value::missing("'" + name + "' is undefined");
  }

  Eval attribute(const Expr& expr) {
    // The base must be defined, so only the last step may be missing: with a map `a` that lacks
    // `b`, `a.b is defined` is false, but `a.b.c is defined` fails with an error.
    auto base = defined(evaluate(*expr.operands[0]), expr.line);
    if (!base) return base;
    if (base->json.is_object()) {
      if (auto found = base->json.find(expr.name); found != base->json.end()) {
        return Value::of(*found);
      }
    }
    return Value::missing("'" + std::string(values::type_name(base->json)) +
                          " object' has no attribute '" + expr.name + "'");
  }

  // Gives back an operand itself rather than a boolean, as Python does: `a or b` yields the value
  // of a when a is true. The right side is then not evaluated, so an undefined b passes unnoticed.
  Eval logical(const Expr& expr) {
    auto left = defined(evaluate(*expr.operands[0]), expr.line);
    if (!left) return left;
    const bool left_true = values::is_true(left->json);
    if (expr.kind == ExprKind::kAnd ? !left_true : left_true) return left;
    return defined(evaluate(*expr.operands[1]), expr.line);
  }

  // A chain holds when every neighbouring pair holds: for `1 < 2 < 2` the pair (1, 2) holds and
  // (2, 2) does not, so the result is false. Each right operand becomes the next left one and is
  // evaluated once; operands after a failed pair are not evaluated.
  Eval compare(const Expr& expr) {
    auto left = defined(evaluate(*expr.operands[0]), expr.line);
    if (!left) return left;
    for (std::size_t i = 0; i < expr.ops.size(); ++i) {
      auto right = defined(evaluate(*expr.operands[i + 1]), expr.line);
      if (!right) return right;
      auto holds = compare_pair(expr.ops[i], left->json, right->json, expr.line);
      if (!holds) return fail(std::move(holds).error());
      if (!*holds) return Value::of(false);
      left = std::move(right);
    }
    return Value::of(true);
  }

  static Result<bool, TemplateError> compare_pair(CompareOp op, const Json& a, const Json& b,
                                                  std::size_t line) {
    if (op == CompareOp::kEq) return values::equals(a, b);
    if (op == CompareOp::kNe) return !values::equals(a, b);
    // less_than is the only ordering needed: a > b is asked as b < a, a <= b as not b < a, and a
    // >= b as not a < b.
    const bool swap = op == CompareOp::kGt || op == CompareOp::kLe;
    auto less = swap ? values::less_than(b, a) : values::less_than(a, b);
    if (!less) {
      // Indexed by the numeric value of the CompareOp, so the order here must follow the enum's.
      static constexpr const char* kSymbols[] = {"==", "!=", "<", "<=", ">", ">="};
      return fail(error_at(line, "'" + std::string(kSymbols[static_cast<int>(op)]) +
                                     "' not supported between instances of '" +
                                     std::string(values::type_name(a)) + "' and '" +
                                     std::string(values::type_name(b)) + "'"));
    }
    const bool strict = op == CompareOp::kLt || op == CompareOp::kGt;
    return strict ? *less : !*less;
  }

  // The operand skips the `defined` check, which is what lets a test accept an undefined value.
  // Such a value does not count as none. Comparing with `negated` flips the answer for `is not`.
  Eval test(const Expr& expr) {
    auto operand = evaluate(*expr.operands[0]);
    if (!operand) return operand;
    bool holds = false;
    if (expr.name == "defined") {
      holds = !operand->undefined;
    } else if (expr.name == "undefined") {
      holds = operand->undefined;
    } else {
      holds = !operand->undefined && operand->json.is_null();
    }
    return Value::of(holds != expr.negated);
  }

  Result<std::vector<Value>, TemplateError> arguments(const Expr& expr) {
    std::vector<Value> args;
    for (std::size_t i = 1; i < expr.operands.size(); ++i) {
      auto value = evaluate(*expr.operands[i]);
      if (!value) return fail(std::move(value).error());
      args.push_back(std::move(*value));
    }
    return args;
  }

  Eval filter(const Expr& expr) {
    auto operand = evaluate(*expr.operands[0]);
    if (!operand) return operand;
    auto args = arguments(expr);
    if (!args) return fail(std::move(args).error());
    // The parser accepts any number of arguments, so the count is checked here, when the template
    // is rendered.
    const std::size_t max_args = expr.name == "join" || expr.name == "trim" ? 1
                                 : expr.name == "default"                   ? 2
                                                                            : 0;
    if (args->size() > max_args) {
      return fail(error_at(expr.line, "too many arguments for filter '" + expr.name + "'"));
    }
    for (const auto& arg : *args) {
      if (arg.undefined) return fail(error_at(expr.line, arg.why));
    }
    // `default` must get the operand before the `defined` check, since replacing an undefined
    // value is its task.
    if (expr.name == "default") return default_filter(std::move(*operand), *args);
    auto value = defined(std::move(operand), expr.line);
    if (!value) return value;
    const Json& json = value->json;
    if (expr.name == "join") return join_filter(json, *args, expr.line);
    if (expr.name == "length") {
      if (json.is_string()) return Value::of(text::count_chars(json.get_ref<const std::string&>()));
      if (json.is_array() || json.is_object()) return Value::of(json.size());
      return fail(error_at(
          expr.line, "object of type '" + std::string(values::type_name(json)) + "' has no len()"));
    }
    if (expr.name == "trim") {
      std::vector<std::string> set;
      if (!args->empty() && !(*args)[0].json.is_null()) {
        set = characters(values::to_text((*args)[0].json));
      }
      return Value::of(strip_characters(values::to_text(json), set));
    }
    if (expr.name == "upper") return Value::of(values::to_upper(values::to_text(json)));
    return Value::of(values::to_lower(values::to_text(json)));
  }

  // Replaces an undefined value and, when the second argument is true, also a defined value that
  // counts as false. Without a first argument the replacement is empty text.
  static Eval default_filter(Value value, const std::vector<Value>& args) {
    const bool falsy_too = args.size() > 1 && values::is_true(args[1].json);
    if (value.undefined || (falsy_too && !values::is_true(value.json))) {
      return Value::of(args.empty() ? Json("") : args[0].json);
    }
    return value;
  }

  // Goes through items_of, so a map joins its keys and a text its characters: "abc" with the
  // separator "-" gives "a-b-c". No items give empty text.
  Eval join_filter(const Json& json, const std::vector<Value>& args, std::size_t line) const {
    auto items = items_of(json, line);
    if (!items) return fail(std::move(items).error());
    const std::string separator = args.empty() ? std::string() : values::to_text(args[0].json);
    std::string out;
    for (std::size_t i = 0; i < items->size(); ++i) {
      if (i > 0) out += separator;
      out += values::to_text((*items)[i]);
    }
    return Value::of(std::move(out));
  }

  const Json& context_;
  // The loop variables of the loops being rendered, innermost last.
  std::vector<std::vector<std::pair<std::string, Json>>> scopes_;
  std::string out_;
};

}  // namespace

std::string TemplateError::text() const {
  if (line == 0) return message;
  return message + " (line " + std::to_string(line) + ")";
}

Result<std::string, TemplateError> render_template_text(std::string_view source,
                                                        const nlohmann::ordered_json& context) {
  auto tree = template_syntax::parse_template_source(source);
  if (!tree) return fail(TemplateError{tree.error().message, tree.error().line});
  return Renderer(context).render(*tree);
}

}  // namespace mireudam::ai
