// The parameters' pieces printed as token trees, a bound parsed from them
// and added to a parameter, for the tests and tools; the derives print into
// flat streams (generics_print.cpp).
#include "platform/support/panic.h"
#include "platform/syntax/cursor.h"
#include "platform/syntax/generics.h"
#include "platform/syntax/grammar.h"

namespace opforge::syntax {

using tokens::FlatStream;
using tokens::Spacing;

namespace {

// Appends what `print` writes to `out`, as token trees.
template <class Print>
void print_as_trees(TokenStream& out, Print print) {
  FlatStream flat;
  print(flat);
  out.append(flat.to_stream());
}

Status parse_whole_bound(const TokenStream& tokens, BoundDef& out) {
  OPFORGE_TRY(check_nesting(tokens));
  Cursor c(tokens, Span::call_site());
  if (c.at_end()) return c.expected("bound");
  {
    CaptureScope capture(c, out.tokens);
    OPFORGE_TRY(parse_bound(c));
  }
  if (!c.at_end()) {
    return Error("unexpected token " + c.describe_next() + " after the bound", c.span());
  }
  return {};
}

}  // namespace

BoundDef make_bound(const TokenStream& tokens) {
  BoundDef bound;
  Status status = parse_whole_bound(tokens, bound);
  if (!status.ok()) panic(status.error().messages().front().text);
  return bound;
}

void push_bound(TypeParam& param, BoundDef bound) {
  if (needs_new_plus(param.bounds)) {
    param.bounds.pairs.back().punct =
        Punct{.ch = '+', .spacing = Spacing::kAlone, .span = Span::call_site()};
  } else if (!param.bounds.empty()) {
    // The source's trailing `+` now stands before the new bound.
    param.bounds.pairs.back().punct->spacing = Spacing::kAlone;
  } else if (param.colon_token) {
    // `T:` with no bounds: its `:` now stands before the new bound.
    param.colon_token->spacing = Spacing::kAlone;
  }
  param.bounds.pairs.push_back({.value = std::move(bound), .punct = kNone});
}


void print_impl_params(const GenericParams& generics, TokenStream& out) {
  print_as_trees(out, [&](FlatStream& flat) { print_impl_params(generics, flat); });
}

void print_type_args(const GenericParams& generics, TokenStream& out) {
  print_as_trees(out, [&](FlatStream& flat) { print_type_args(generics, flat); });
}

void print_where_clause(const GenericParams& generics, TokenStream& out) {
  print_as_trees(out, [&](FlatStream& flat) { print_where_clause(generics, flat); });
}

}  // namespace opforge::syntax
