// Expressions: discriminants, array lengths and const arguments. Blocks are
// taken as their brace group; everything else is parsed with Rust's
// operator precedence, so that an expression ends where the language says.

#include "platform/syntax/grammar.h"

namespace opforge::syntax {

using tokens::Delimiter;

namespace {

// Binding power of the binary operators, loosest first.
enum Prec : int {
  // The order of these values is what the parser relies on: it compares them, and asks for `prec +
  // 1` to shut out operators of the same level.
  kAssign = 1,  // = += -= ... (right-associative)
  kRange,       // .. ..=
  kOr,          // ||
  kAnd,         // &&
  kCompare,     // == != < > <= >=
  kBitOr,       // |
  kBitXor,      // ^
  kBitAnd,      // &
  kShift,       // << >>
  kSum,         // + -
  kProduct,     // * / %
  // Binds tightest of the binary operators: in `a * b as T` the operand of `*` is read with
  // minimum 12, which `as` still meets, so the cast applies to `b` alone.
  kCast,        // as
};

struct BinaryOp {
  String text;  // empty when the next token is not a binary operator
  int prec = 0;
};

// Looks at the next operator without consuming it. The operator must equal a table entry as a
// whole, so `=>` is not mistaken for `=` and ends the expression.
BinaryOp binary_op(const Cursor& c) {
  if (c.is_keyword("as")) return {"as", kCast};
  String op = c.op();
  if (op.empty()) return {};
  static constexpr struct {
    Str text;
    int prec;
  } kOps[] = {
      {"=", kAssign},   {"+=", kAssign},  {"-=", kAssign}, {"*=", kAssign}, {"/=", kAssign},
      {"%=", kAssign},  {"^=", kAssign},  {"&=", kAssign}, {"|=", kAssign}, {"<<=", kAssign},
      {">>=", kAssign}, {"..", kRange},   {"..=", kRange}, {"||", kOr},     {"&&", kAnd},
      {"==", kCompare}, {"!=", kCompare}, {"<", kCompare}, {">", kCompare}, {"<=", kCompare},
      {">=", kCompare}, {"|", kBitOr},    {"^", kBitXor},  {"&", kBitAnd},  {"<<", kShift},
      {">>", kShift},   {"+", kSum},      {"-", kSum},     {"*", kProduct}, {"/", kProduct},
      {"%", kProduct},
  };
  for (const auto& known : kOps) {
    if (known.text == op) return {op, known.prec};
  }
  return {};
}

Status parse_expr_bp(Cursor& c, int min_prec, ExprContext ctx);
Status parse_unary(Cursor& c, ExprContext ctx);

// The braces and all they hold are a single tree, so one `bump` passes the block without parsing
// its contents.
Status expect_block(Cursor& c) {
  if (!is_group(c.peek(), Delimiter::kBrace)) return c.expected("`{`");
  c.bump();
  return {};
}

// Skips a pattern up to the keyword or `=` that ends it (`for PAT in`,
// `let PAT =`). Patterns hold no such token outside their own groups.
Status skip_pattern(Cursor& c, Str end) {
  bool any = false;
  for (;;) {
    if (c.at_end()) return c.expected(end == "=" ? "`=`" : "`in`");
    if (end == "=" ? c.is_op("=") : c.is_keyword(end)) break;
    // `..=` and `=>` hold a `=` that does not end the pattern.
    String op = c.op();
    // An operator is stepped over whole; a name, literal or group has no operator text and counts
    // as one tree.
    c.bump_n(op.empty() ? 1 : op.size());
    any = true;
  }
  if (!any) return c.expected("pattern");
  c.bump();
  return {};
}

// `|a, b| body`, `|x: u8| -> u8 { .. }`, `|| body`, after `move`/`async`.
Status parse_closure(Cursor& c, ExprContext ctx) {
  if (c.is_op("||")) {
    c.bump_n(2);
  } else {
    c.bump();  // `|`
    while (!c.is_punct('|')) {
      if (c.at_end()) return c.expected("`|`");
      String op = c.op();
      c.bump_n(op.empty() || op == "||" ? 1 : op.size());
    }
    // Takes a single bar, so in `|a||b| a` the second bar is left to begin the body, itself a
    // closure.
    c.bump();
  }
  if (c.is_op("->")) {
    c.bump_n(2);
    OPFORGE_TRY(parse_type(c, Plus::kForbidden));
    return expect_block(c);
  }
  // Without a return type the body is any expression and reaches as far as it can: in `|x| x + 1`
  // the `+ 1` belongs to the body.
  return parse_expr_bp(c, kAssign, ctx);
}

// `if c { .. } else if d { .. } else { .. }`, from the `if`.
Status parse_if(Cursor& c) {
  // Each turn starts at an `if`. An `else if` goes round again instead of recursing, so a long
  // chain adds no nesting; a plain `else` must have a block and ends the construct.
  for (;;) {
    c.bump();
    OPFORGE_TRY(parse_expr(c, {.no_struct = true}));
    OPFORGE_TRY(expect_block(c));
    if (!c.is_keyword("else")) return {};
    c.bump();
    if (!c.is_keyword("if")) return expect_block(c);
  }
}

// An expression keyword's construct, from the keyword. Returns false in
// `handled` when the identifier is not one.
Status parse_keyword_expr(Cursor& c, ExprContext ctx, bool& handled) {
  handled = true;
  if (c.is_keyword("if")) return parse_if(c);
  if (c.is_keyword("match") || c.is_keyword("while")) {
    c.bump();
    OPFORGE_TRY(parse_expr(c, {.no_struct = true}));
    return expect_block(c);
  }
  if (c.is_keyword("for")) {
    c.bump();
    OPFORGE_TRY(skip_pattern(c, "in"));
    OPFORGE_TRY(parse_expr(c, {.no_struct = true}));
    return expect_block(c);
  }
  if (c.is_keyword("let")) {
    c.bump();
    OPFORGE_TRY(skip_pattern(c, "="));
    // Starting at kCompare (5) stops the value before `&&` (4) and `||` (3), so in `let P = a &&
    // b` the `&& b` is left to the enclosing expression.
    return parse_expr_bp(c, kCompare, ctx);
  }
  if ((c.is_keyword("unsafe") || c.is_keyword("loop") || c.is_keyword("const")) &&
      is_group(c.peek(1), Delimiter::kBrace)) {
    // The word counts as a keyword only with a brace group right after it; otherwise it falls
    // through to the path rule.
    c.bump();
    return expect_block(c);
  }
  if (c.is_keyword("async") || c.is_keyword("move") || c.is_keyword("static")) {
    while (c.is_keyword("async") || c.is_keyword("move") || c.is_keyword("static")) c.bump();
    if (is_group(c.peek(), Delimiter::kBrace)) return expect_block(c);
    if (!c.is_punct('|')) return c.expected("`|` or `{`");
    return parse_closure(c, ctx);
  }
  if (c.is_keyword("return") || c.is_keyword("break") || c.is_keyword("continue") ||
      c.is_keyword("yield") || c.is_keyword("become")) {
    // Must be read before the `bump` below moves past the keyword. `continue` may have a label but
    // no value.
    bool is_continue = c.is_keyword("continue");
    c.bump();
    if (c.is_lifetime()) OPFORGE_TRY(parse_lifetime(c));
    // `ctx` matters here: in an `if` head, a `{` after `break` is the block of the `if`, not the
    // value of the `break`.
    if (!is_continue && can_begin_expr(c, ctx)) return parse_expr_bp(c, kAssign, ctx);
    return {};
  }
  handled = false;
  return {};
}

// A path expression, macro call or struct literal.
Status parse_path_expr(Cursor& c, ExprContext ctx) {
  if (c.is_punct('<')) {
    // `<T as Trait>::NAME`: the qualified path is the type grammar's.
    OPFORGE_TRY(parse_qualified_path(c, PathStyle::kExpr));
  } else {
    OPFORGE_TRY(parse_path(c, PathStyle::kExpr));
  }
  const TokenTree* next = c.peek();
  if (next != nullptr && next->is_punct('!') && c.peek(1) != nullptr &&
      c.peek(1)->group() != nullptr && !c.is_op("!=")) {
    // The macro's arguments are one group, passed over unparsed together with the `!`.
    c.bump_n(2);
    return {};
  }
  if (!ctx.no_struct && is_group(next, Delimiter::kBrace)) c.bump();  // `S { x: 1 }`
  return {};
}

// Reads one operand without prefix operators or suffixes; parse_unary handles the former before
// calling it and parse_postfix the latter afterwards.
Status parse_primary(Cursor& c, ExprContext ctx) {
  OPFORGE_NEST(c);
  const TokenTree* tree = c.peek_tree();
  if (tree != nullptr && is_none_group(*tree)) {
    Cursor inner(*tree->group(), c);
    if (!inner.at_end()) {
      // The group is one operand whatever it holds: with `1 + 2` inside and `* 3` after it, the
      // `*` applies to the whole group.
      c.bump_tree();  // `$e:expr`, `$l:literal`, `$b:block`, ...
      return {};
    }
  }
  const TokenTree* t = c.peek();
  if (t == nullptr) return c.expected("expression");
  if (t->literal() != nullptr) {
    c.bump();
    return {};
  }
  if (const Group* g = t->group()) {
    c.bump();
    switch (g->delimiter) {
      case Delimiter::kParenthesis: {
        Cursor inner(*g, c);
        return parse_expr_list(inner, ')');
      }
      case Delimiter::kBracket: {
        Cursor inner(*g, c);
        if (inner.at_end()) return {};
        OPFORGE_TRY(parse_expr(inner));
        if (inner.is_punct(';')) {  // `[x; N]`
          inner.bump();
          OPFORGE_TRY(parse_expr(inner));
          return expect_end(inner, ']');
        }
        if (inner.at_end()) return {};
        if (!inner.is_punct(',')) return inner.expected("`,`, `;` or `]`");
        inner.bump();
        // The list may be empty, which is what accepts the trailing comma of `[a,]`.
        return parse_expr_list(inner, ']');
      }
      default:
        return {};  // a block
    }
  }
  if (t->ident() != nullptr) {
    bool handled = false;
    OPFORGE_TRY(parse_keyword_expr(c, ctx, handled));
    if (handled) return {};
    return parse_path_expr(c, ctx);
  }
  // `::a` and `<T>::X` start with punctuation, so the identifier branch above does not see them.
  if (c.is_path_sep() || c.is_punct('<')) return parse_path_expr(c, ctx);
  if (c.is_lifetime()) {
    // A label: `'a: loop { .. }`.
    OPFORGE_TRY(parse_lifetime(c));
    OPFORGE_TRY(expect_punct(c, ':'));
    return parse_primary(c, ctx);
  }
  if (c.is_punct('|')) return parse_closure(c, ctx);
  return c.expected("expression");
}

// Field access, method calls, calls, indexing and `?`.
Status parse_postfix(Cursor& c) {
  // Each turn takes one suffix, so `a.b(c)[0]?` is four turns after `a`. Anything else ends the
  // operand without being consumed.
  for (;;) {
    const TokenTree* t = c.peek();
    if (t == nullptr) return {};
    if (t->is_punct('?')) {
      c.bump();
    } else if (c.is_op(".")) {
      c.bump();
      const TokenTree* member = c.peek();
      if (member != nullptr && member->literal() != nullptr) {
        c.bump();  // `.0`, or `.0.1` as one float literal
        continue;
      }
      OPFORGE_TRY(expect_ident(c));
      if (c.is_path_sep() && c.is_punct('<', 2)) {
        // Skips only the `::`, since parse_generic_args starts at the `<`.
        c.bump_n(2);
        OPFORGE_TRY(parse_generic_args(c));
      }
    } else if (is_group(t, Delimiter::kParenthesis)) {
      Cursor inner(*c.bump().group(), c);
      OPFORGE_TRY(parse_expr_list(inner, ')'));
    } else if (is_group(t, Delimiter::kBracket)) {
      Cursor inner(*c.bump().group(), c);
      OPFORGE_TRY(parse_expr(inner));
      OPFORGE_TRY(expect_end(inner, ']'));
    } else {
      return {};
    }
  }
}

// Prefix operators recurse until an operand is found, and its suffixes are read before returning,
// so `-a.b()` negates the result of the call.
Status parse_unary(Cursor& c, ExprContext ctx) {
  OPFORGE_NEST(c);
  OPFORGE_TRY(parse_outer_attrs(c, nullptr));
  const TokenTree* t = c.peek();
  if (t != nullptr && (t->is_punct('-') || t->is_punct('!') || t->is_punct('*'))) {
    c.bump();
    return parse_unary(c, ctx);
  }
  if (t != nullptr && t->is_punct('&')) {
    c.bump();  // `&&x` is two of these
    if (c.is_keyword("mut")) {
      c.bump();
    } else if (c.is_keyword("raw") && (c.is_keyword("const", 1) || c.is_keyword("mut", 1))) {
      // `raw` belongs to the operator only when `const` or `mut` follows; in `&raw + 1` it is an
      // ordinary name.
      c.bump_n(2);
    }
    return parse_unary(c, ctx);
  }
  if (c.is_op("..") || c.is_op("..=")) {
    c.bump_n(c.op().size());
    // The end of the range is read one level above kRange, so `..a + b` takes the whole sum but
    // `..a = b` stops before the `=`.
    if (can_begin_expr(c, ctx)) return parse_expr_bp(c, kRange + 1, ctx);
    return {};
  }
  OPFORGE_TRY(parse_primary(c, ctx));
  return parse_postfix(c);
}

// Reads an operand, then every following operator of at least `min_prec`. In `a + b * c - d`, `+`
// (10) reads its right side with minimum 11: `*` (11) is taken there, `-` (10) is not and returns
// to the outer loop, giving `(a + b * c) - d`.
Status parse_expr_bp(Cursor& c, int min_prec, ExprContext ctx) {
  OPFORGE_NEST(c);
  OPFORGE_TRY(parse_unary(c, ctx));
  for (;;) {
    BinaryOp op = binary_op(c);
    if (op.text.empty() || op.prec < min_prec) return {};
    if (op.text == "as") {
      c.bump();
      // The right side of `as` is a type, and in `x as T + 1` the `+` must remain an operator of
      // the expression.
      OPFORGE_TRY(parse_type(c, Plus::kForbidden));
      continue;
    }
    c.bump_n(op.text.size());
    if (op.prec == kRange) {
      // `a..` has no end.
      if (can_begin_expr(c, ctx)) OPFORGE_TRY(parse_expr_bp(c, kRange + 1, ctx));
      continue;
    }
    // Assignments group to the right, everything else to the left.
    OPFORGE_TRY(parse_expr_bp(c, op.prec == kAssign ? kAssign : op.prec + 1, ctx));
  }
}

}  // namespace

// Decides from the next tokens, consuming nothing, whether an optional operand follows, as after
// `return`, `break` or `..`.
bool can_begin_expr(const Cursor& c, ExprContext ctx) {
  const TokenTree* tree = c.peek_tree();
  if (tree != nullptr && is_none_group(*tree)) return true;
  const TokenTree* t = c.peek();
  if (t == nullptr) return false;
  if (t->literal() != nullptr) return true;
  if (const Group* g = t->group()) return g->delimiter != Delimiter::kBrace || !ctx.no_struct;
  if (const tokens::Ident* i = t->ident()) {
    // `as` and `else` can only continue something before them, while a raw identifier is a name
    // even when spelled like a keyword.
    return i->raw || (i->text != "as" && i->text != "else");
  }
  String op = c.op();
  // Besides the prefix operators these cover closures, paths, open ranges, labels (`'`) and
  // attributes (`#`).
  return op == "-" || op == "!" || op == "*" || op == "&" || op == "&&" || op == "|" ||
         op == "||" || op == "<" || op == "::" || op == ".." || op == "..=" || op == "'" ||
         op == "#";
}

Status parse_expr(Cursor& c, ExprContext ctx) { return parse_expr_bp(c, kAssign, ctx); }

// Expects `c` to be inside the delimiters already; `close` serves only the error message. An empty
// list and a trailing comma are accepted.
Status parse_expr_list(Cursor& c, char close) {
  while (!c.at_end()) {
    // The default context allows struct literals again, since inside delimiters a `{` cannot start
    // the block of an enclosing `if` or `match`.
    OPFORGE_TRY(parse_expr(c));
    if (c.at_end()) break;
    if (!c.is_punct(',')) return c.expected(String("`,` or `") + close + "`");
    c.bump();
  }
  return {};
}

}  // namespace opforge::syntax
