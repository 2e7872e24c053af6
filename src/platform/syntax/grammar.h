// The grammar rules shared by the parser's files: attributes and
// visibilities, types, paths and bounds, expressions. Each rule consumes one
// construct from the cursor or returns the error that stopped it. Private to
// the syntax layer.
#pragma once


#include "platform/support/inline.h"
#include "platform/syntax/cursor.h"
#include "platform/syntax/generics.h"
#include "platform/syntax/item.h"

namespace opforge::syntax {

// parse_attrs.cpp

// `#[...]`, zero or more; each kept in `out` when it is not null.
Status parse_outer_attrs(Cursor& c, Attributes* out);
// `pub`, `pub(crate)`, `pub(in a::b)`, an invisible visibility group, or
// nothing.
Status parse_visibility(Cursor& c, Visibility& out);

// parse.cpp

// The whole of `input` as one item into `out` (see parse_item); its
// fragments view `input`'s trees when `borrow`, else are copies.
Status parse_whole_item(const tokens::TokenStream& input, InputItem& out, bool borrow,
                        bool nesting_checked);

// parse_fields.cpp

// The contents of `{ a: A, b: B }` or `(A, B)`, `group`, into `shape`.
Status parse_fields(const Group& group, const Cursor& parent, FieldShape& shape);
// At most how many entries a comma-separated list in `group` has: one more
// than its commas outside inner groups (generic arguments count too, so it
// may be more). The list is reserved once rather than grown entry by entry.
size_t separated_count(const Group& group);

// generics.cpp

// `<...>` of an item, if present, into `out`.
Status parse_generic_params(Cursor& c, GenericParams& out);
// `where ...`, if present, into `out`.
Status parse_where_clause(Cursor& c, Optional<WhereClause>& out);

// parse_types.cpp

// Whether a bare `+` after a path continues the type as a trait object:
// not after `&`, `*`, `as` or `->`, where the `+` belongs to the context.
enum class Plus { kAllowed, kForbidden };

Status parse_type(Cursor& c, Plus plus = Plus::kAllowed);
// `'a`, or an invisible group holding one.
Status parse_lifetime(Cursor& c);
// One bound: `'a`, `?Sized`, `for<'a> Fn(&'a T) -> U`, `(Tr)`, `use<'a, T>`,
// `~const Tr`, or an invisible group.
Status parse_bound(Cursor& c);
// Bounds separated by `+`, possibly none, possibly ending with `+`. Each
// bound and its `+` are kept in `out` when it is not null.
Status parse_bounds(Cursor& c, Punctuated<BoundDef>* out);
// Lifetimes separated by `+`, as bounds of a lifetime.
Status parse_lifetime_bounds(Cursor& c, Punctuated<BoundDef>* out);
// `for<'a, 'b>`.
Status parse_for_binder(Cursor& c);
// A path: `a::b<T>::c`, `::a`, `Fn(A) -> B`. In expressions generic
// arguments need `::<`, since a bare `<` compares.
enum class PathStyle { kType, kExpr };
Status parse_path(Cursor& c, PathStyle style);
// The segments after a qualified path's `>`: `::X::Y`.
Status parse_path_tail(Cursor& c, PathStyle style);
// `<T as Trait>::Name` or `<T>::Name`, from the `<`.
Status parse_qualified_path(Cursor& c, PathStyle style);
// `<'a, T, 3, {N}, Item = U, Item: Copy>`.
Status parse_generic_args(Cursor& c);
// A const argument or a const parameter's default: a literal, `-1`, a
// `{ block }`, a path or an invisible group.
Status parse_const_arg(Cursor& c);

// parse_expr.cpp

// Expressions, as far as finding where one ends needs them parsed.
struct ExprContext {
  // In `if`, `while`, `match` and `for` heads a `{` starts the block, not a
  // struct literal.
  bool no_struct = false;
};
Status parse_expr(Cursor& c, ExprContext ctx = {});
// Comma-separated expressions filling `c`, as in `(a, b)` or `[a, b]`.
Status parse_expr_list(Cursor& c, char close);
bool can_begin_expr(const Cursor& c, ExprContext ctx);

// Shared helpers.

// Consumes `ch` or fails with "expected `ch`".
Status expect_punct(Cursor& c, char ch, Punct* out = nullptr);
Status expect_ident(Cursor& c, Ident* out = nullptr);
// Fails with "expected `close`, found ..." unless `c` is at its end.
Status expect_end(Cursor& c, char close);

// True when `t` is a group with delimiter `d`.
inline bool is_group(const tokens::TokenTree* t, tokens::Delimiter d) {
  return t != nullptr && t->group() != nullptr && t->group()->delimiter == d;
}

// True for the keyword `pub`, told by its size and bytes.
OPFORGE_INLINE inline bool is_pub(const tokens::TokenTree& t) {
  const tokens::Ident* ident = t.ident();
  if (ident == nullptr || ident->raw || ident->text.size() != 3) return false;
  const char* p = ident->text.data();
  return p[0] == 'p' && p[1] == 'u' && p[2] == 'b';
}

}  // namespace opforge::syntax
