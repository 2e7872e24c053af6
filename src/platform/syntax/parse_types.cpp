// Types, paths, generic arguments and bounds.

#include "platform/syntax/generics.h"
#include "platform/syntax/grammar.h"

namespace opforge::syntax {

using tokens::Delimiter;

namespace {

// An invisible group that stands for a whole fragment (`$t:ty`, `$b:path`,
// ...). An empty one stands for nothing and is read through.
bool at_fragment(const Cursor& c) {
  const TokenTree* tree = c.peek_tree();
  // A visible tree is not a fragment, however it begins, so ordinary tokens go on to the token
  // rules of the caller.
  if (tree == nullptr || !is_none_group(*tree)) return false;
  Cursor inner(*tree->group(), c);
  // The group's contents are looked at through a cursor of their own, so testing for a fragment
  // does not move `c`.
  return !inner.at_end();
}

// Controls the loops of parse_bounds and parse_more_bounds. When it answers false the list simply
// ends without an error, which is why `T:` with no bounds and `A + B +` with a trailing `+` are
// both accepted.
bool can_begin_bound(const Cursor& c) {
  if (at_fragment(c)) return true;
  const TokenTree* t = c.peek();
  if (t == nullptr) return false;
  // Any identifier may begin a trait path, but `where` must not: in `T: where U: Copy` it would
  // otherwise be read as a trait name and the clause would be lost.
  if (t->ident() != nullptr) return !t->is_keyword("where");
  if (is_group(t, Delimiter::kParenthesis) || is_group(t, Delimiter::kBracket)) return true;
  if (c.is_path_sep()) return true;
  const tokens::Punct* p = t->punct();
  // These begin `'a`, `?Sized`, `~const Trait` and `!Trait`.
  return p != nullptr && (p->ch == '\'' || p->ch == '?' || p->ch == '~' || p->ch == '!');
}

// `-> T` of a function pointer or of `Fn(A) -> B` sugar.
Status parse_return_type(Cursor& c) {
  if (!c.is_op("->")) return {};
  c.bump_n(2);
  // A `+` after the return type is left unread for the enclosing bound list: in `dyn Fn() -> A +
  // Send`, `Send` is a second bound of the `dyn`, not part of what the function returns.
  return parse_type(c, Plus::kForbidden);
}

// The parameters of `fn(A, name: B, ...)`.
Status parse_fn_params(const Group& group, const Cursor& parent) {
  Cursor c(group, parent);
  while (!c.at_end()) {
    OPFORGE_TRY(parse_outer_attrs(c, nullptr));
    if (c.is_op("...")) {
      c.bump_n(3);
    } else {
      // Two trees of lookahead tell a parameter name from a path: `a: T` drops `a` and `:`, while
      // in `a::T` the colon starts `::` and the whole is left to parse_type.
      if (c.is_ident() && c.is_punct(':', 1) && !c.is_path_sep(1)) c.bump_n(2);
      OPFORGE_TRY(parse_type(c));
    }
    // Testing for the end before asking for a comma makes the comma optional after the last
    // parameter, while two parameters still need one between them.
    if (c.at_end()) break;
    OPFORGE_TRY(expect_punct(c, ','));
  }
  return {};
}

// `unsafe extern "C" fn(A) -> B`, after any `for<...>`.
Status parse_fn_pointer(Cursor& c) {
  if (c.is_keyword("unsafe")) c.bump();
  if (c.is_keyword("extern")) {
    c.bump();
    const TokenTree* abi = c.peek();
    // The ABI string may be left out, so `extern fn()` is read as well as `extern "C" fn()`.
    if (abi != nullptr && abi->literal() != nullptr) c.bump();
  }
  if (!c.is_keyword("fn")) return c.expected("`fn`");
  c.bump();
  if (!is_group(c.peek(), Delimiter::kParenthesis)) return c.expected("`(`");
  OPFORGE_TRY(parse_fn_params(*c.bump().group(), c));
  return parse_return_type(c);
}

// The types of `(A, B)` in `Fn(A, B)`, or of a tuple type.
Status parse_type_list(const Group& group, const Cursor& parent) {
  Cursor c(group, parent);
  // An empty group never enters the loop, so `()` is accepted as the unit type and `Fn()` as
  // having no arguments.
  while (!c.at_end()) {
    OPFORGE_TRY(parse_type(c));
    if (c.at_end()) break;
    if (!c.is_punct(',')) return c.expected("`,` or `)`");
    c.bump();
  }
  return {};
}

// `[T]` or `[T; N]`.
Status parse_array_type(const Group& group, const Cursor& parent) {
  Cursor c(group, parent);
  OPFORGE_TRY(parse_type(c));
  // Ending after the element type makes this a slice, `[T]`; otherwise a `;` and a length
  // expression that fills the rest of the group must follow.
  if (c.at_end()) return {};
  if (!c.is_punct(';')) return c.expected("`;` or `]`");
  c.bump();
  OPFORGE_TRY(parse_expr(c));
  return expect_end(c, ']');
}

// `impl A + B`, `dyn A + B` or the `+ B` of a bare trait object, after the
// first bound.
Status parse_more_bounds(Cursor& c, Plus plus) {
  // With Plus::kForbidden nothing is consumed, and the `+` stays for whichever caller can own it.
  while (plus == Plus::kAllowed && c.is_punct('+')) {
    c.bump();
    // The `+` is already consumed here, so a trailing one, as in `dyn A +`, belongs to the type.
    if (!can_begin_bound(c)) break;
    OPFORGE_TRY(parse_bound(c));
  }
  return {};
}

// Whether `dyn` here starts a trait object. In the 2015 edition `dyn` is
// an ordinary identifier, as in `dyn::Path`.
bool dyn_is_keyword(const Cursor& c) {
  // `dyn::Path` and `dyn<T>` use `dyn` as a path segment, so they are ruled out before the next
  // tree is considered.
  if (c.is_path_sep(1) || c.is_punct('<', 1)) return false;
  const TokenTree* next = c.peek(1);
  if (next == nullptr) return false;
  return next->ident() != nullptr || next->is_punct('\'') || next->is_punct('?') ||
         next->is_punct('~') || is_group(next, Delimiter::kParenthesis) ||
         is_group(next, Delimiter::kNone);
}

Status parse_path_type(Cursor& c, Plus plus) {
  OPFORGE_TRY(parse_path(c, PathStyle::kType));
  // A macro call in type position: `m!(..)`, `m![..]`, `m! { .. }`.
  if (c.is_punct('!') && c.peek(1) != nullptr && c.peek(1)->group() != nullptr) {
    // Takes the `!` and the group as two trees. The macro's contents are not parsed, and no `+`
    // bounds are read after it.
    c.bump_n(2);
    return {};
  }
  // A path followed by `+`, as in `A + Send`, is a trait object written without `dyn`.
  return parse_more_bounds(c, plus);
}

// One generic argument: lifetime, type, const, binding or constraint.
Status parse_generic_arg(Cursor& c) {
  if (at_fragment(c)) {
    c.bump_tree();
    return {};
  }
  if (c.is_lifetime()) return parse_lifetime(c);
  const TokenTree* t = c.peek();
  // Only forms that cannot be types are sent to the const rule. A const given by name, such as
  // `N`, looks just like a type and is read by parse_type below.
  if (t != nullptr &&
      (t->literal() != nullptr || t->is_punct('-') || is_group(t, Delimiter::kBrace))) {
    return parse_const_arg(c);
  }
  OPFORGE_TRY(parse_type(c));
  // `Item = T`, `N = 3`, `Item: Copy`: the name was read as a type.
  if (c.is_op("=")) {
    c.bump();
    const TokenTree* v = c.peek();
    if (v != nullptr &&
        (v->literal() != nullptr || v->is_punct('-') || is_group(v, Delimiter::kBrace))) {
      return parse_const_arg(c);
    }
    return parse_type(c);
  }
  // The `::` test keeps a path separator from being mistaken for the colon of a constraint. In
  // `Item: Copy` the bounds are only walked over, as the null output shows.
  if (c.is_punct(':') && !c.is_path_sep()) {
    c.bump();
    return parse_bounds(c, nullptr);
  }
  return {};
}

// The part of a bound after its parentheses, if any: modifiers, `for<..>`
// and the trait path.
Status parse_trait_bound(Cursor& c) {
  // Lets the loop read one `for<..>` at most, while the other modifiers may come in any order
  // around it.
  bool binder = false;
  for (;;) {
    if (c.is_keyword("for") && !binder) {
      OPFORGE_TRY(parse_for_binder(c));
      binder = true;
    } else if (c.is_punct('?') || c.is_punct('!')) {
      c.bump();
    } else if (c.is_punct('~') && c.is_keyword("const", 1)) {
      c.bump_n(2);
    } else if (c.is_keyword("const") || c.is_keyword("async")) {
      c.bump();
    } else if (is_group(c.peek(), Delimiter::kBracket)) {
      c.bump();  // `[const] Trait`
    } else {
      break;
    }
  }
  // Parentheses may hold modifiers of their own, as in `(?Sized)` or `(for<'a> Tr<'a>)`, so the
  // contents go through this same rule and must be used up by it.
  if (is_group(c.peek(), Delimiter::kParenthesis)) {
    Cursor inner(*c.bump().group(), c);
    OPFORGE_TRY(parse_trait_bound(inner));
    return expect_end(inner, ')');
  }
  // Tested after the modifiers, so that a substituted path can follow them, as in `?$p`.
  if (at_fragment(c)) {
    c.bump_tree();
    return {};
  }
  if (!c.is_ident() && !c.is_path_sep()) return c.expected("bound");
  return parse_path(c, PathStyle::kType);
}

// `use<'a, T, Self>`.
Status parse_use_bound(Cursor& c) {
  // Skips `use`; parse_bound has already seen the `<` behind it. An empty list and a trailing
  // comma are both accepted.
  c.bump();
  OPFORGE_TRY(expect_punct(c, '<'));
  while (!c.is_punct('>')) {
    if (c.is_lifetime()) {
      OPFORGE_TRY(parse_lifetime(c));
    } else {
      OPFORGE_TRY(expect_ident(c));
    }
    if (!c.is_punct(',')) break;
    c.bump();
  }
  return expect_punct(c, '>');
}

}  // namespace

// Expects the cursor on the `<`. For `<T as Iterator>::Item` it reads `T`, then the trait path,
// then `>`, and leaves `::Item` to parse_path_tail. The `as` part is optional, but a `::` after
// the `>` is required.
Status parse_qualified_path(Cursor& c, PathStyle style) {
  c.bump();
  OPFORGE_TRY(parse_type(c));
  if (c.is_keyword("as")) {
    c.bump();
    OPFORGE_TRY(parse_path(c, PathStyle::kType));
  }
  OPFORGE_TRY(expect_punct(c, '>'));
  if (!c.is_path_sep()) return c.expected("`::`");
  return parse_path_tail(c, style);
}

// True when the type at the cursor is one identifier that nothing after it
// continues (`u32,` or `T>`): what the path rules below would take as a
// one-segment path, without walking them. Keywords that start other type
// forms, fragments, and whatever could continue a path or add bounds are
// left to those rules.
bool is_lone_ident_type(const Cursor& c) {
  const TokenTree* t = c.peek_tree();
  // The two peeks differ when an invisible group comes first, since only peek looks inside it;
  // such input is left to the fragment rules.
  if (t == nullptr || t != c.peek()) return false;
  const tokens::Ident* ident = t->ident();
  if (ident == nullptr) return false;
  // A raw identifier such as `r#fn` is a plain name and skips the keyword test.
  if (!ident->raw) {
    static constexpr Str kWords[] = {"_", "fn", "unsafe", "extern", "for", "impl", "dyn"};
    for (Str word : kWords) {
      if (ident->text == word) return false;
    }
  }
  const TokenTree* next = c.peek(1);
  if (next == nullptr) return true;
  const tokens::Punct* p = next->punct();
  // `u32,` passes, but `Vec<u8>`, `a::B`, `m!(..)` and `A + B` do not. Neither does `Fn(A)`, whose
  // next tree is a group and not punctuation. A false answer only costs time, as the full rules
  // read lone names too.
  return p != nullptr && p->ch != ':' && p->ch != '<' && p->ch != '!' && p->ch != '+';
}

Status parse_type(Cursor& c, Plus plus) {
  // Types can recurse without opening a group, as `&&&T` does once for each `&`, so the depth
  // reached here is not bounded by the nesting of groups alone.
  OPFORGE_NEST(c);
  if (is_lone_ident_type(c)) {
    c.bump();
    return {};
  }
  if (at_fragment(c)) {
    c.bump_tree();
    return {};
  }
  const TokenTree* t = c.peek();
  if (t == nullptr) return c.expected("type");
  if (const Group* g = t->group()) {
    switch (g->delimiter) {
      case Delimiter::kParenthesis:
        c.bump();
        // One rule serves `()`, `(A)` and `(A, B)`: the types are only walked over, so a
        // parenthesised type need not be told from a tuple.
        OPFORGE_TRY(parse_type_list(*g, c));
        return parse_more_bounds(c, plus);  // `(Tr) + Send`
      case Delimiter::kBracket:
        c.bump();
        return parse_array_type(*g, c);
      default:
        return c.expected("type");
    }
  }
  if (const tokens::Punct* p = t->punct()) {
    // Must come before the switch, where the `:` of a leading `::` would be rejected.
    if (c.is_path_sep()) return parse_path_type(c, plus);
    switch (p->ch) {
      case '&':
        c.bump();
        if (c.is_lifetime()) OPFORGE_TRY(parse_lifetime(c));
        if (c.is_keyword("mut")) c.bump();
        // The referent may not take a `+`, so in `&A + B` the type ends after `A`. `&&T` needs no
        // case of its own, as each `&` is one tree and one recursion.
        return parse_type(c, Plus::kForbidden);
      case '*':
        c.bump();
        if (!c.is_keyword("const") && !c.is_keyword("mut")) return c.expected("`const` or `mut`");
        c.bump();
        return parse_type(c, Plus::kForbidden);
      case '!':
        c.bump();
        return {};
      case '<':
        return parse_qualified_path(c, PathStyle::kType);
      case '?':
        // `?Sized` standing as a bare trait object.
        OPFORGE_TRY(parse_bound(c));
        return parse_more_bounds(c, plus);
      default:
        return c.expected("type");
    }
  }
  if (t->literal() != nullptr) return c.expected("type");
  if (t->is_keyword("_")) {
    c.bump();
    return {};
  }
  if (t->is_keyword("fn") || t->is_keyword("unsafe") || t->is_keyword("extern")) {
    return parse_fn_pointer(c);
  }
  if (t->is_keyword("for")) {
    OPFORGE_TRY(parse_for_binder(c));
    // `for<'a> fn(&'a T)` and `for<'a> Tr<'a>` can be told apart only once the binder has been
    // read.
    if (c.is_keyword("fn") || c.is_keyword("unsafe") || c.is_keyword("extern")) {
      return parse_fn_pointer(c);
    }
    // `for<'a> Trait<'a>` as a bare trait object.
    OPFORGE_TRY(parse_trait_bound(c));
    return parse_more_bounds(c, plus);
  }
  // When `dyn` is not a keyword here, control falls through to the path rule, which reads it as a
  // name.
  if (t->is_keyword("impl") || (t->is_keyword("dyn") && dyn_is_keyword(c))) {
    c.bump();
    OPFORGE_TRY(parse_bound(c));
    return parse_more_bounds(c, plus);
  }
  return parse_path_type(c, plus);
}

Status parse_lifetime(Cursor& c) {
  const TokenTree* tree = c.peek_tree();
  if (tree != nullptr && is_none_group(*tree)) {
    Cursor inner(*tree->group(), c);
    // A lifetime is two trees, the `'` and its name, so nothing at offset 2 means the group holds
    // a lifetime and no more. It is then taken as one tree.
    if (inner.is_lifetime() && inner.peek(2) == nullptr) {
      c.bump_tree();
      return {};
    }
  }
  if (!c.is_lifetime()) return c.expected("lifetime");
  c.bump_n(2);
  return {};
}

Status parse_bound(Cursor& c) {
  OPFORGE_NEST(c);
  if (at_fragment(c)) {
    const TokenTree* tree = c.peek_tree();
    Cursor inner(*tree->group(), c);
    // A fragment that begins with a lifetime is passed on to parse_lifetime below; any other is a
    // complete bound.
    if (!inner.is_lifetime()) {
      c.bump_tree();
      return {};
    }
  }
  if (c.is_lifetime()) return parse_lifetime(c);
  if (c.is_keyword("use") && c.is_punct('<', 1)) return parse_use_bound(c);
  return parse_trait_bound(c);
}

// Appends each bound to `out`, or only advances the cursor when `out` is null. `A + B` gives two
// pairs, the first holding the `+` and the second no punctuation.
Status parse_bounds(Cursor& c, Punctuated<BoundDef>* out) {
  while (can_begin_bound(c)) {
    Punctuated<BoundDef>::Pair pair;
    {
      // The inner block ends the capture before the `+` is read, which keeps the `+` out of the
      // bound's tokens; it goes into pair.punct instead.
      CaptureScope capture(c, pair.value.tokens);
      OPFORGE_TRY(parse_bound(c));
    }
    bool plus = c.is_punct('+');
    if (plus) pair.punct = *c.bump().punct();
    if (out != nullptr) out->pairs.push_back(std::move(pair));
    if (!plus) break;
  }
  return {};
}

Status parse_lifetime_bounds(Cursor& c, Punctuated<BoundDef>* out) {
  // Accepts lifetimes only, as in `'a: 'b + 'c`, and stops without an error at anything else.
  while (c.is_lifetime()) {
    Punctuated<BoundDef>::Pair pair;
    {
      CaptureScope capture(c, pair.value.tokens);
      OPFORGE_TRY(parse_lifetime(c));
    }
    bool plus = c.is_punct('+');
    if (plus) pair.punct = *c.bump().punct();
    if (out != nullptr) out->pairs.push_back(std::move(pair));
    if (!plus) break;
  }
  return {};
}

Status parse_for_binder(Cursor& c) {
  // Skips `for` without checking it, so callers must have seen it.
  c.bump();
  OPFORGE_TRY(expect_punct(c, '<'));
  while (!c.is_punct('>')) {
    OPFORGE_TRY(parse_outer_attrs(c, nullptr));
    if (c.is_lifetime()) {
      OPFORGE_TRY(parse_lifetime(c));
      if (c.is_punct(':') && !c.is_path_sep()) {
        c.bump();
        OPFORGE_TRY(parse_lifetime_bounds(c, nullptr));
      }
    } else {
      OPFORGE_TRY(expect_ident(c));
      if (c.is_punct(':') && !c.is_path_sep()) {
        c.bump();
        OPFORGE_TRY(parse_bounds(c, nullptr));
      }
    }
    // No comma means the list has to be over; the check after the loop reports anything but `>`.
    if (!c.is_punct(',')) break;
    c.bump();
  }
  if (!c.is_punct('>')) return c.expected("`,` or `>`");
  c.bump();
  return {};
}

Status parse_path(Cursor& c, PathStyle style) {
  if (at_fragment(c)) {
    c.bump_tree();
    return {};
  }
  if (c.is_path_sep()) c.bump_n(2);
  for (;;) {
    OPFORGE_TRY(expect_ident(c));
    // Generic arguments: `<..>` in types, `::<..>` anywhere.
    if (c.is_path_sep() && c.is_punct('<', 2)) {
      c.bump_n(2);
      OPFORGE_TRY(parse_generic_args(c));
    } else if (style == PathStyle::kType && c.is_punct('<') && !c.is_op("<=") && !c.is_op("<<=")) {
      OPFORGE_TRY(parse_generic_args(c));
    } else if (style == PathStyle::kType && is_group(c.peek(), Delimiter::kParenthesis)) {
      // `Fn(A, B) -> C`
      OPFORGE_TRY(parse_type_list(*c.bump().group(), c));
      OPFORGE_TRY(parse_return_type(c));
    }
    // A `::` with no identifier behind it is left unread and the path ends before it.
    // parse_path_tail differs: there such a `::` is an error.
    if (!c.is_path_sep() || !c.is_ident(2)) return {};
    c.bump_n(2);
  }
}

// Reads the segments after the `>` of a qualified path. Unlike parse_path it takes no
// parenthesised arguments, so a group after a segment is left to the caller.
Status parse_path_tail(Cursor& c, PathStyle style) {
  while (c.is_path_sep()) {
    c.bump_n(2);
    OPFORGE_TRY(expect_ident(c));
    if (c.is_path_sep() && c.is_punct('<', 2)) {
      c.bump_n(2);
      OPFORGE_TRY(parse_generic_args(c));
    } else if (style == PathStyle::kType && c.is_punct('<')) {
      OPFORGE_TRY(parse_generic_args(c));
    }
  }
  return {};
}

Status parse_generic_args(Cursor& c) {
  OPFORGE_TRY(expect_punct(c, '<'));
  while (!c.is_punct('>')) {
    OPFORGE_TRY(parse_generic_arg(c));
    if (!c.is_punct(',')) break;
    c.bump();
  }
  if (!c.is_punct('>')) return c.expected("`,` or `>`");
  // Takes a single `>`, so in `Vec<Vec<u8>>` the inner list closes on the first and the outer on
  // the second.
  c.bump();
  return {};
}

Status parse_const_arg(Cursor& c) {
  if (at_fragment(c)) {
    c.bump_tree();
    return {};
  }
  const TokenTree* t = c.peek();
  if (t == nullptr) return c.expected("const argument");
  // A block such as `{ N + 1 }` is taken as one tree, without parsing the expression inside.
  if (t->literal() != nullptr || is_group(t, Delimiter::kBrace)) {
    c.bump();
    return {};
  }
  // A negative number is two trees, `-` and the literal, and nothing but a literal may follow the
  // sign.
  if (t->is_punct('-')) {
    c.bump();
    const TokenTree* lit = c.peek();
    if (lit == nullptr || lit->literal() == nullptr) return c.expected("literal");
    c.bump();
    return {};
  }
  // Reads a const given by name, `N` or `a::N`. parse_generic_arg does not get here, since it
  // reads names as types.
  if (c.is_ident() || c.is_path_sep()) return parse_path(c, PathStyle::kType);
  return c.expected("const argument");
}

}  // namespace opforge::syntax
