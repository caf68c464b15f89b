/*
 * Turns template source into the tree that the renderer walks. Line ends are unified first, then
 * the Lexer cuts the text into tokens, and the Parser builds nodes and expressions from them by
 * recursive descent. The Lexer settles white space trimming, so the Parser meets only finished
 * text. The Parser moves at_ forward through the token list, and precedence lies in which method
 * calls which: or, and, not, comparison, postfix forms, primary. The first error ends the parse,
 * so an unsupported form is refused even in a branch that would not be rendered.
 */
#include "template/template_syntax.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <optional>
#include <utility>

#include "text/utf8.h"

namespace mireudam::ai::template_syntax {
namespace {

// Deeper nesting than this (tags or parentheses) is refused rather than risking the stack.
constexpr int kMaxDepth = 100;

// kData is literal text between tags; inside a tag, next_token also uses it for white space, which
// lex_tag drops. So the Parser sees no kData between a tag's begin and end.
enum class TokenType {
  kData,
  kVarBegin,
  kVarEnd,
  kBlockBegin,
  kBlockEnd,
  kName,
  kString,
  kInteger,
  kFloat,
  kOperator
};

struct Token {
  TokenType type = TokenType::kData;
  std::string value;
  std::size_t line = 1;
};

std::size_t count_newlines(std::string_view text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

std::string_view strip_left(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto c = text::decode_utf8_at(text, pos);
    if (!c.valid || !is_template_space(c.value)) break;
    pos += c.length;
  }
  return text.substr(pos);
}

// Scans forwards because UTF-8 is decoded from the front; `end` follows the last character that
// must stay. For "a b" with two spaces after it, `end` moves to 1, stays over the space, moves to
// 3 and stays there, which leaves "a b". A text of white space alone gives an empty view.
std::string_view strip_right(std::string_view text) {
  std::size_t end = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const auto c = text::decode_utf8_at(text, pos);
    pos += c.length;
    if (!c.valid || !is_template_space(c.value)) end = pos;
  }
  return text.substr(0, end);
}

bool is_name_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_name_char(char c) { return is_name_start(c) || (c >= '0' && c <= '9'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Python's escapes inside a quoted literal; an unknown escape keeps its backslash.
void append_escape(std::string& out, std::string_view body, std::size_t& pos) {
  // `pos` stands on the character after the backslash and must be left on the last one consumed,
  // since the loop in unescape steps past it.
  const char c = body[pos];
  auto hex = [&](std::size_t digits) {
    // Needs `digits` bytes after pos. For the body `\x41`, pos is 1 and 1 + 2 is below 4, so
    // from_chars reads "41" as 65, "A" is appended and pos moves to 3. In `\x4g` only one digit
    // can be read, so the escape is refused and stays as written.
    if (pos + digits >= body.size()) return false;
    unsigned value = 0;
    const char* first = body.data() + pos + 1;
    auto [end, ec] = std::from_chars(first, first + digits, value, 16);
    if (ec != std::errc() || end != first + digits) return false;
    text::append_utf8(out, static_cast<char32_t>(value));
    pos += digits;
    return true;
  };
  switch (c) {
    case 'n':
      out += '\n';
      return;
    case 't':
      out += '\t';
      return;
    case 'r':
      out += '\r';
      return;
    case '\\':
      out += '\\';
      return;
    case '\'':
      out += '\'';
      return;
    case '"':
      out += '"';
      return;
    case '\n':
      return;
    case 'x':
      if (hex(2)) return;
      break;
    case 'u':
      if (hex(4)) return;
      break;
    case 'U':
      if (hex(8)) return;
      break;
    default:
      break;
  }
  out += '\\';
  out += c;
}

std::string unescape(std::string_view body) {
  std::string out;
  for (std::size_t pos = 0; pos < body.size(); ++pos) {
    if (body[pos] == '\\' && pos + 1 < body.size()) {
      ++pos;
      append_escape(out, body, pos);
    } else {
      out += body[pos];
    }
  }
  return out;
}

// Works on a view of the source, which must live until run returns; the tokens own copies of their
// text. run moves tokens_ away, so one Lexer serves one source.
class Lexer {
 public:
  explicit Lexer(std::string_view source) : src_(source) {}

  Result<std::vector<Token>, SyntaxError> run() {
    while (pos_ < src_.size()) {
      const std::size_t start = find_tag_start(pos_);
      std::string_view data = src_.substr(pos_, start - pos_);
      const std::size_t data_line = line_;
      // Counted on the raw text before trimming, or the newlines that a `-` removes would be lost
      // and later errors would name too small a line.
      line_ += count_newlines(data);
      // The flag was set by the `-` before the previous tag's closer and is spent on the text
      // right after that tag, even when this text is empty.
      if (lstrip_next_) data = strip_left(data);
      lstrip_next_ = false;
      if (start == src_.size()) {
        push_data(data, data_line);
        break;
      }
      const char opener = src_[start + 1];
      pos_ = start + 2;
      // A `-` here is always the trim mark: `{{-1}}` strips the text before it and prints 1. A `+`
      // is skipped only after `{%`; after `{{` it stays and the Parser refuses it as an operator.
      if (pos_ < src_.size() && src_[pos_] == '-') {
        data = strip_right(data);
        ++pos_;
      } else if (pos_ < src_.size() && src_[pos_] == '+' && opener == '%') {
        ++pos_;
      }
      push_data(data, data_line);
      auto done = opener == '#' ? skip_comment() : lex_tag(opener == '{');
      if (!done) return fail(std::move(done).error());
    }
    return std::move(tokens_);
  }

 private:
  // A lone `{` is plain text and the search goes on past it. When no tag follows, the result is
  // src_.size(), which run takes as the end of the template.
  std::size_t find_tag_start(std::size_t from) const {
    for (std::size_t pos = src_.find('{', from); pos != std::string_view::npos;
         pos = src_.find('{', pos + 1)) {
      if (pos + 1 < src_.size() &&
          (src_[pos + 1] == '{' || src_[pos + 1] == '%' || src_[pos + 1] == '#')) {
        return pos;
      }
    }
    return src_.size();
  }

  void push_data(std::string_view data, std::size_t line) {
    if (!data.empty()) tokens_.push_back({TokenType::kData, std::string(data), line});
  }

  Result<void, SyntaxError> skip_comment() {
    const std::size_t end = src_.find("#}", pos_);
    if (end == std::string_view::npos)
      return fail(SyntaxError{"missing end of comment tag", line_});
    // In `{#-#}` the dash was already taken as the opening mark; `end > pos_` keeps it from
    // counting as the closing one too.
    lstrip_next_ = end > pos_ && src_[end - 1] == '-';
    line_ += count_newlines(src_.substr(pos_, end + 2 - pos_));
    pos_ = end + 2;
    return {};
  }

  // Reads the tokens of one `{{ … }}` or `{% … %}` up to its closing delimiter.
  Result<void, SyntaxError> lex_tag(bool is_output) {
    const std::string_view closer = is_output ? "}}" : "%}";
    tokens_.push_back({is_output ? TokenType::kVarBegin : TokenType::kBlockBegin, {}, line_});
    for (;;) {
      if (pos_ >= src_.size()) {
        return fail(SyntaxError{is_output ? "unexpected end of template, expected '}}'"
                                          : "unexpected end of template, expected '%}'",
                                line_});
      }
      // The closers are tried before the operators, because `-` and `}` are operators as well and
      // would otherwise be read as such. A `}}` inside quotes is not met here, since
      // string_literal takes a whole string at once: `{{ "}}" }}` holds one string.
      const std::string_view rest = src_.substr(pos_);
      if (rest.size() >= 3 && rest[0] == '-' && rest.substr(1, 2) == closer) {
        lstrip_next_ = true;
        pos_ += 3;
        break;
      }
      if (rest.substr(0, 2) == closer) {
        pos_ += 2;
        break;
      }
      auto token = next_token(rest);
      if (!token) return fail(std::move(token).error());
      if (token->type != TokenType::kData) tokens_.push_back(std::move(*token));
    }
    tokens_.push_back({is_output ? TokenType::kVarEnd : TokenType::kBlockEnd, {}, line_});
    return {};
  }

  // One token at the start of `rest`; white space comes back as a data token to be dropped.
  Result<Token, SyntaxError> next_token(std::string_view rest) {
    const char c = rest[0];
    const std::size_t line = line_;
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
      if (c == '\n') ++line_;
      ++pos_;
      return Token{TokenType::kData, {}, line};
    }
    if (is_name_start(c)) {
      std::size_t len = 1;
      while (len < rest.size() && is_name_char(rest[len])) ++len;
      pos_ += len;
      return Token{TokenType::kName, std::string(rest.substr(0, len)), line};
    }
    if (is_digit(c)) return number(rest);
    if (c == '\'' || c == '"') return string_literal(rest);
    // Longer operators stand first, or `<=` would be read as `<` and `=`. Many of these are not
    // supported by the Parser; knowing them here lets it name them as unsupported instead of the
    // Lexer reporting an unexpected character.
    static constexpr std::array<std::string_view, 23> kOperators{
        "==", "!=", "<=", ">=", "//", "**", "<", ">", "=", ".", "|", "(",
        ")",  "[",  "]",  "{",  "}",  ",",  ":", "+", "-", "*", "/"};
    for (std::string_view op : kOperators) {
      if (rest.substr(0, op.size()) == op) {
        pos_ += op.size();
        return Token{TokenType::kOperator, std::string(op), line};
      }
    }
    if (c == '%' || c == '~') {
      ++pos_;
      return Token{TokenType::kOperator, std::string(1, c), line};
    }
    return fail(SyntaxError{"unexpected character '" + std::string(1, c) + "'", line});
  }

  // `rest` starts with a digit. A point belongs to the number only with a digit after it, and an
  // `e` only with a digit after it or after its sign: `1.5e3` is one float, `1.x` is 1, a point
  // and x, and `2e` is 2 and the name e. Underscores are dropped, so `1_000` becomes "1000".
  Result<Token, SyntaxError> number(std::string_view rest) {
    std::size_t len = 0;
    while (len < rest.size() && (is_digit(rest[len]) || rest[len] == '_')) ++len;
    bool is_float = false;
    if (len + 1 < rest.size() && rest[len] == '.' && is_digit(rest[len + 1])) {
      is_float = true;
      ++len;
      while (len < rest.size() && (is_digit(rest[len]) || rest[len] == '_')) ++len;
    }
    if (len < rest.size() && (rest[len] == 'e' || rest[len] == 'E')) {
      std::size_t exp = len + 1;
      if (exp < rest.size() && (rest[exp] == '+' || rest[exp] == '-')) ++exp;
      if (exp < rest.size() && is_digit(rest[exp])) {
        is_float = true;
        len = exp;
        while (len < rest.size() && is_digit(rest[len])) ++len;
      }
    }
    std::string text(rest.substr(0, len));
    std::erase(text, '_');
    pos_ += len;
    return Token{is_float ? TokenType::kFloat : TokenType::kInteger, std::move(text), line_};
  }

  Result<Token, SyntaxError> string_literal(std::string_view rest) {
    const char quote = rest[0];
    for (std::size_t len = 1; len < rest.size(); ++len) {
      if (rest[len] == '\\') {
        // Skips the escaped character, so that an escaped quote does not close the string: in
        // `'a\'b'` the backslash is at index 2, 3 is skipped and the quote at 5 closes. A
        // backslash as the last character of the source runs the loop out and gives "unterminated
        // string".
        ++len;
      } else if (rest[len] == quote) {
        const std::string_view body = rest.substr(1, len - 1);
        Token token{TokenType::kString, unescape(body), line_};
        line_ += count_newlines(body);
        pos_ += len + 1;
        return token;
      }
    }
    return fail(SyntaxError{"unterminated string", line_});
  }

  std::string_view src_;
  std::size_t pos_ = 0;
  std::size_t line_ = 1;
  bool lstrip_next_ = false;
  std::vector<Token> tokens_;
};

// A name added here also needs a branch and an argument limit in the renderer's `filter`, whose
// last line treats whatever is left as `lower`.
constexpr std::array<std::string_view, 6> kFilters{"join", "length", "default",
                                                   "trim", "upper",  "lower"};
// The renderer's `test` treats whatever is not `defined` or `undefined` as `none`, so a new test
// needs a branch there.
constexpr std::array<std::string_view, 3> kTests{"defined", "undefined", "none"};

Node make_node(NodeKind kind, std::size_t line) {
  Node node;
  node.kind = kind;
  node.line = line;
  return node;
}

std::unique_ptr<Expr> make_expr(ExprKind kind, std::size_t line) {
  auto expr = std::make_unique<Expr>();
  expr->kind = kind;
  expr->line = line;
  return expr;
}

// Pointers from peek stay valid through the whole parse because tokens_ does not change after the
// constructor. An error can leave at_ and depth_ in mid-parse, so a Parser is run once.
class Parser {
 public:
  explicit Parser(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}

  Result<Body, SyntaxError> run() {
    auto body = parse_body({});
    if (!body) return fail(std::move(body).error());
    return std::move(body->first);
  }

 private:
  using ExprResult = Result<std::unique_ptr<Expr>, SyntaxError>;
  // A body and the end tag that closed it ("" at the end of the template).
  using BodyResult = Result<std::pair<Body, std::string>, SyntaxError>;

  const Token* peek() const { return at_ < tokens_.size() ? &tokens_[at_] : nullptr; }
  // Past the last token, that token's line serves, so that an error at the end still points near
  // the place; a template without tokens gives 1.
  std::size_t line() const {
    if (const Token* t = peek()) return t->line;
    return tokens_.empty() ? 1 : tokens_.back().line;
  }
  bool at_operator(std::string_view op) const {
    const Token* t = peek();
    return t && t->type == TokenType::kOperator && t->value == op;
  }
  bool at_name(std::string_view name) const {
    const Token* t = peek();
    return t && t->type == TokenType::kName && t->value == name;
  }
  SyntaxError error(std::string message) const { return SyntaxError{std::move(message), line()}; }

  std::string describe_next() const {
    const Token* t = peek();
    if (!t) return "end of template";
    switch (t->type) {
      case TokenType::kVarEnd:
        return "end of print statement";
      case TokenType::kBlockEnd:
        return "end of statement block";
      case TokenType::kString:
        return "string";
      case TokenType::kInteger:
        return "integer";
      case TokenType::kFloat:
        return "float";
      default:
        return "'" + t->value + "'";
    }
  }

  Result<void, SyntaxError> expect(TokenType type, std::string_view what) {
    const Token* t = peek();
    if (!t || t->type != type) {
      return fail(error("expected " + std::string(what) + ", got " + describe_next()));
    }
    ++at_;
    return {};
  }

  // Collects nodes until a block tag named in `enders`. The name of that tag is consumed, but what
  // follows it is left to the caller, since `elif` still has its condition there. With no enders,
  // the body runs to the end of the template.
  BodyResult parse_body(const std::vector<std::string_view>& enders) {
    // The counter is shared with parse_expression and parse_not. The template's own body is level
    // 1 and a tag's body is one deeper than its surroundings, so the 99th nested tag has its body
    // at level 100, where text still fits but even a simple expression is refused.
    if (++depth_ > kMaxDepth) return fail(error("tags nested too deeply"));
    Body body;
    while (const Token* t = peek()) {
      if (t->type == TokenType::kData) {
        Node text = make_node(NodeKind::kText, t->line);
        text.text = t->value;
        body.push_back(std::move(text));
        ++at_;
      } else if (t->type == TokenType::kVarBegin) {
        auto node = parse_output();
        if (!node) return fail(std::move(node).error());
        body.push_back(std::move(*node));
      } else {
        ++at_;
        const Token* name = peek();
        if (!name || name->type != TokenType::kName) return fail(error("tag name expected"));
        if (std::find(enders.begin(), enders.end(), name->value) != enders.end()) {
          ++at_;
          --depth_;
          return std::pair{std::move(body), name->value};
        }
        auto node = parse_statement();
        if (!node) return fail(std::move(node).error());
        body.push_back(std::move(*node));
      }
    }
    if (!enders.empty()) {
      // The message names the last ender, so callers must put the closing tag last in their list.
      return fail(
          error("unexpected end of template, expected '" + std::string(enders.back()) + "'"));
    }
    --depth_;
    return std::pair{std::move(body), std::string()};
  }

  Result<Node, SyntaxError> parse_output() {
    Node node = make_node(NodeKind::kOutput, peek()->line);
    ++at_;
    auto expr = parse_expression();
    if (!expr) return fail(std::move(expr).error());
    node.expr = std::move(*expr);
    if (auto done = expect(TokenType::kVarEnd, "end of print statement"); !done) {
      return fail(std::move(done).error());
    }
    return node;
  }

  Result<Node, SyntaxError> parse_statement() {
    const Token& name = *peek();
    if (name.value == "if") return parse_if();
    if (name.value == "for") return parse_for();
    // Reached when such a tag is not among the enders of the body it stands in, as with `{% endfor
    // %}` directly inside an `if`.
    if (name.value == "elif" || name.value == "else" || name.value.starts_with("end")) {
      return fail(error("unexpected tag '" + name.value + "'"));
    }
    return fail(error("unsupported tag '" + name.value + "'"));
  }

  Result<Node, SyntaxError> parse_if() {
    Node node = make_node(NodeKind::kIf, peek()->line);
    ++at_;
    // One turn for each condition: `elif` goes round again, so a chain of them gives one node with
    // several branches and no deeper nesting. After `else` only `endif` can close the tag, and the
    // block end after `endif` is checked once, below the loop.
    for (;;) {
      auto condition = parse_expression();
      if (!condition) return fail(std::move(condition).error());
      if (auto done = expect(TokenType::kBlockEnd, "end of statement block"); !done) {
        return fail(std::move(done).error());
      }
      auto body = parse_body({"elif", "else", "endif"});
      if (!body) return fail(std::move(body).error());
      node.branches.push_back(Branch{std::move(*condition), std::move(body->first)});
      if (body->second == "elif") continue;
      if (body->second == "else") {
        if (auto done = expect(TokenType::kBlockEnd, "end of statement block"); !done) {
          return fail(std::move(done).error());
        }
        auto rest = parse_body({"endif"});
        if (!rest) return fail(std::move(rest).error());
        node.else_body = std::move(rest->first);
      }
      break;
    }
    if (auto done = expect(TokenType::kBlockEnd, "end of statement block"); !done) {
      return fail(std::move(done).error());
    }
    return node;
  }

  Result<Node, SyntaxError> parse_for() {
    Node node = make_node(NodeKind::kFor, peek()->line);
    ++at_;
    const Token* variable = peek();
    if (!variable || variable->type != TokenType::kName) {
      return fail(error("expected a loop variable, got " + describe_next()));
    }
    node.loop_variable = variable->value;
    ++at_;
    // Only one variable is taken: `for k, v in m` fails here with "expected 'in', got ','".
    if (!at_name("in")) return fail(error("expected 'in', got " + describe_next()));
    ++at_;
    auto iterable = parse_expression();
    if (!iterable) return fail(std::move(iterable).error());
    node.expr = std::move(*iterable);
    if (auto done = expect(TokenType::kBlockEnd, "end of statement block"); !done) {
      return fail(std::move(done).error());
    }
    auto body = parse_body({"else", "endfor"});
    if (!body) return fail(std::move(body).error());
    node.body = std::move(body->first);
    if (body->second == "else") {
      if (auto done = expect(TokenType::kBlockEnd, "end of statement block"); !done) {
        return fail(std::move(done).error());
      }
      auto rest = parse_body({"endfor"});
      if (!rest) return fail(std::move(rest).error());
      node.else_body = std::move(rest->first);
    }
    if (auto done = expect(TokenType::kBlockEnd, "end of statement block"); !done) {
      return fail(std::move(done).error());
    }
    return node;
  }

  ExprResult parse_expression() {
    if (++depth_ > kMaxDepth) return fail(error("expression nested too deeply"));
    auto expr = parse_or();
    --depth_;
    return expr;
  }

  // Builds a tree that leans left: `a or b or c` becomes (a or b) or c. Each node takes the line
  // of its keyword.
  ExprResult parse_binary(ExprKind kind, std::string_view keyword,
                          ExprResult (Parser::*operand)()) {
    auto left = (this->*operand)();
    if (!left) return left;
    while (at_name(keyword)) {
      auto node = make_expr(kind, line());
      ++at_;
      auto right = (this->*operand)();
      if (!right) return right;
      node->operands.push_back(std::move(*left));
      node->operands.push_back(std::move(*right));
      left = std::move(node);
    }
    return left;
  }

  ExprResult parse_or() { return parse_binary(ExprKind::kOr, "or", &Parser::parse_and); }
  ExprResult parse_and() { return parse_binary(ExprKind::kAnd, "and", &Parser::parse_not); }

  // `not` binds looser than a comparison, so `not a == b` negates the comparison. It calls itself
  // for `not not a`, and each step counts towards the depth limit.
  ExprResult parse_not() {
    if (!at_name("not")) return parse_compare();
    auto node = make_expr(ExprKind::kNot, line());
    ++at_;
    if (++depth_ > kMaxDepth) return fail(error("expression nested too deeply"));
    auto operand = parse_not();
    --depth_;
    if (!operand) return operand;
    node->operands.push_back(std::move(*operand));
    return node;
  }

  std::optional<CompareOp> compare_op() const {
    static constexpr std::array<std::pair<std::string_view, CompareOp>, 6> kOps{
        {{"==", CompareOp::kEq},
         {"!=", CompareOp::kNe},
         {"<", CompareOp::kLt},
         {"<=", CompareOp::kLe},
         {">", CompareOp::kGt},
         {">=", CompareOp::kGe}}};
    for (const auto& [text, op] : kOps) {
      if (at_operator(text)) return op;
    }
    return std::nullopt;
  }

  ExprResult parse_compare() {
    auto first = parse_unary();
    if (!first) return first;
    if (!compare_op() && !at_name("in")) return first;
    if (at_name("in")) return fail(error("unsupported operator 'in'"));
    auto node = make_expr(ExprKind::kCompare, line());
    node->operands.push_back(std::move(*first));
    // The chain is kept flat: `a < b < c` gives the operands a, b, c and two ops. The renderer's
    // compare relies on there being one more operand than ops.
    while (auto op = compare_op()) {
      ++at_;
      auto next = parse_unary();
      if (!next) return next;
      node->ops.push_back(*op);
      node->operands.push_back(std::move(*next));
    }
    if (at_name("in") || at_name("not"))
      return fail(error("unsupported operator '" + peek()->value + "'"));
    return node;
  }

  ExprResult parse_unary() {
    auto node = parse_primary();
    if (!node) return node;
    // Attributes come first and filters or tests after them, so `a.b|upper` filters a.b, while in
    // `a|upper.b` the point is refused further down.
    while (at_operator(".")) {
      ++at_;
      const Token* name = peek();
      if (!name || name->type != TokenType::kName) {
        return fail(error("expected an attribute name, got " + describe_next()));
      }
      auto attr = make_expr(ExprKind::kAttribute, name->line);
      attr->name = name->value;
      attr->operands.push_back(std::move(*node));
      ++at_;
      node = std::move(attr);
    }
    for (;;) {
      if (at_operator("|")) {
        ++at_;
        auto filtered = parse_filter(std::move(*node));
        if (!filtered) return filtered;
        node = std::move(filtered);
      } else if (at_name("is")) {
        ++at_;
        auto tested = parse_test(std::move(*node));
        if (!tested) return tested;
        node = std::move(tested);
      } else {
        break;
      }
    }
    // An operand may be followed by a comparison, or by `)` or `,`, which the callers handle.
    // Other operators, as in `a + b` or `a[0]`, are refused here by name.
    if (const Token* t = peek(); t && t->type == TokenType::kOperator && !compare_op() &&
                                 t->value != ")" && t->value != ",") {
      return fail(error("unsupported operator '" + t->value + "'"));
    }
    return node;
  }

  ExprResult parse_filter(std::unique_ptr<Expr> operand) {
    const Token* name = peek();
    if (!name || name->type != TokenType::kName) {
      return fail(error("expected a filter name, got " + describe_next()));
    }
    if (std::find(kFilters.begin(), kFilters.end(), name->value) == kFilters.end()) {
      return fail(error("no filter named '" + name->value + "'"));
    }
    auto node = make_expr(ExprKind::kFilter, name->line);
    node->name = name->value;
    // Operand 0 is the filtered value and the arguments follow it; the renderer reads them in this
    // layout.
    node->operands.push_back(std::move(operand));
    ++at_;
    if (!at_operator("(")) return node;
    ++at_;
    // `()` gives no arguments, and a comma just before the `)` is accepted. If the tag ends
    // without a `)`, one of the errors inside the loop stops it.
    while (!at_operator(")")) {
      // A single name is a valid argument, so only the token after it can tell `d=1` from `d`.
      if (const Token* t = peek(); t && t->type == TokenType::kName && at_ + 1 < tokens_.size() &&
                                   tokens_[at_ + 1].type == TokenType::kOperator &&
                                   tokens_[at_ + 1].value == "=") {
        return fail(error("keyword arguments are not supported"));
      }
      auto argument = parse_expression();
      if (!argument) return argument;
      node->operands.push_back(std::move(*argument));
      if (at_operator(",")) {
        ++at_;
      } else if (!at_operator(")")) {
        return fail(error("expected ',' or ')', got " + describe_next()));
      }
    }
    ++at_;
    return node;
  }

  ExprResult parse_test(std::unique_ptr<Expr> operand) {
    auto node = make_expr(ExprKind::kTest, line());
    if (at_name("not")) {
      node->negated = true;
      ++at_;
    }
    const Token* name = peek();
    if (!name || name->type != TokenType::kName) {
      return fail(error("expected a test name, got " + describe_next()));
    }
    if (std::find(kTests.begin(), kTests.end(), name->value) == kTests.end()) {
      return fail(error("no test named '" + name->value + "'"));
    }
    node->name = name->value;
    node->operands.push_back(std::move(operand));
    ++at_;
    return node;
  }

  ExprResult parse_primary() {
    const Token* t = peek();
    if (!t) return fail(error("unexpected end of template"));
    const std::size_t at_line = t->line;
    switch (t->type) {
      case TokenType::kName:
        return parse_name();
      case TokenType::kString: {
        auto node = make_expr(ExprKind::kLiteral, at_line);
        std::string text;
        while (peek() && peek()->type == TokenType::kString) text += tokens_[at_++].value;
        node->literal = std::move(text);
        return node;
      }
      case TokenType::kInteger: {
        auto node = make_expr(ExprKind::kLiteral, at_line);
        // Integer literals are unsigned, as a leading minus is refused as an operator. The largest
        // that fits is 18446744073709551615; one more is reported as an error and does not wrap.
        std::uint64_t value = 0;
        auto [end, ec] = std::from_chars(t->value.data(), t->value.data() + t->value.size(), value);
        if (ec != std::errc()) return fail(error("integer literal too large"));
        node->literal = value;
        ++at_;
        return node;
      }
      case TokenType::kFloat: {
        auto node = make_expr(ExprKind::kLiteral, at_line);
        node->literal = std::strtod(t->value.c_str(), nullptr);
        ++at_;
        return node;
      }
      case TokenType::kOperator:
        if (t->value == "(") {
          ++at_;
          auto inner = parse_expression();
          if (!inner) return inner;
          if (!at_operator(")")) return fail(error("expected ')', got " + describe_next()));
          ++at_;
          return inner;
        }
        return fail(error("unsupported operator '" + t->value + "'"));
      default:
        return fail(error("unexpected " + describe_next()));
    }
  }

  ExprResult parse_name() {
    const Token& t = tokens_[at_];
    auto node = make_expr(ExprKind::kLiteral, t.line);
    if (t.value == "true" || t.value == "True") {
      node->literal = true;
    } else if (t.value == "false" || t.value == "False") {
      node->literal = false;
    } else if (t.value == "none" || t.value == "None") {
      node->literal = nullptr;
    } else if (t.value == "and" || t.value == "or" || t.value == "not" || t.value == "in" ||
               t.value == "is" || t.value == "if" || t.value == "else") {
      return fail(error("unexpected '" + t.value + "'"));
    } else {
      // Only a word that is neither a constant nor reserved becomes a name, so a context key
      // called `true` or `none` cannot be reached as a plain name, though it can be as an
      // attribute.
      node->kind = ExprKind::kName;
      node->name = t.value;
    }
    ++at_;
    return node;
  }

  std::vector<Token> tokens_;
  std::size_t at_ = 0;
  int depth_ = 0;
};

}  // namespace

// Adds U+001C to U+001F, which Python's strip counts as white space although Unicode's White_Space
// property does not.
bool is_template_space(char32_t c) {
  return text::is_unicode_white_space(c) || (c >= 0x1C && c <= 0x1F);
}

// Turns `\r\n` and a lone `\r` into `\n`, the one line end that the Lexer counts, then drops a
// single final newline, as Jinja does by default: "a\r\n\r\n" becomes "a\n".
std::string normalize_template_newlines(std::string_view source) {
  std::string out;
  out.reserve(source.size());
  for (std::size_t pos = 0; pos < source.size(); ++pos) {
    if (source[pos] == '\r') {
      if (pos + 1 < source.size() && source[pos + 1] == '\n') ++pos;
      out += '\n';
    } else {
      out += source[pos];
    }
  }
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

Result<Body, SyntaxError> parse_template_source(std::string_view source) {
  const std::string text = normalize_template_newlines(source);
  auto tokens = Lexer(text).run();
  if (!tokens) return fail(std::move(tokens).error());
  return Parser(std::move(*tokens)).run();
}

}  // namespace mireudam::ai::template_syntax
