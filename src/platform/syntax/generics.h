// Generic parameter lists and where clauses, kept token for token with their
// spans, and the operations the generators use to print impl headers.
#pragma once

#include <utility>

#include "platform/support/inline.h"
#include "platform/support/one_of.h"
#include "platform/support/optional.h"
#include "platform/support/vector.h"
#include "platform/tokens/flat_stream.h"
#include "platform/tokens/token_stream.h"

namespace opforge::syntax {

using tokens::Ident;
using tokens::Punct;
using tokens::TokenStream;

// A sequence of values, each with the punctuation token (`,` or `+`) that
// followed it in the source, if any.
template <class T>
struct Punctuated {
  struct Pair {
    T value;
    Optional<Punct> punct;
  };
  Vector<Pair> pairs;

  bool empty() const { return pairs.empty(); }
  size_t size() const { return pairs.size(); }
  auto begin() const { return pairs.begin(); }
  auto end() const { return pairs.end(); }
  auto begin() { return pairs.begin(); }
  auto end() { return pairs.end(); }
};

// An outer attribute: `#` and its bracket group, as written.
struct Attribute {
  TokenStream tokens;
};

// Outer attributes in source order. Nearly every field, variant and
// parameter has none: an empty list holds nothing but a null pointer.
class Attributes {
 public:
  Attributes() noexcept = default;
  Attributes(const Attributes& other);
  Attributes(Attributes&& other) noexcept : list_(other.list_) { other.list_ = nullptr; }
  Attributes& operator=(const Attributes& other);
  Attributes& operator=(Attributes&& other) noexcept;
  OPFORGE_INLINE ~Attributes() {
    if (list_ != nullptr) release();
  }

  bool empty() const { return list_ == nullptr; }
  size_t size() const { return list_ == nullptr ? 0 : list_->size(); }
  const Attribute* begin() const { return list_ == nullptr ? nullptr : list_->data(); }
  const Attribute* end() const { return begin() + size(); }
  void push_back(Attribute attr);

 private:
  void release() noexcept;

  // Null while empty.
  Vector<Attribute>* list_ = nullptr;
};

// Defined here rather than in generics.cpp: every layer that drops an item
// drops its attributes, and not every one links the syntax layer.
inline Attributes::Attributes(const Attributes& other)
    : list_(other.list_ == nullptr ? nullptr : new Vector<Attribute>(*other.list_)) {}

inline Attributes& Attributes::operator=(const Attributes& other) {
  if (this != &other) *this = Attributes(other);
  return *this;
}

inline Attributes& Attributes::operator=(Attributes&& other) noexcept {
  if (this != &other) {
    if (list_ != nullptr) release();
    list_ = other.list_;
    other.list_ = nullptr;
  }
  return *this;
}

inline void Attributes::push_back(Attribute attr) {
  if (list_ == nullptr) list_ = new Vector<Attribute>();
  list_->push_back(std::move(attr));
}

inline void Attributes::release() noexcept {
  delete list_;
  list_ = nullptr;
}

// One bound as parsed: a trait bound (`Copy`, `?Sized`, `for<'a> Fn(&'a T)`,
// `(Tr)`, `::core::ops::Add<Output = T>`), a lifetime (`'a`) or another
// bound form of the grammar (`use<'a, T>`, `~const Tr`), kept as its tokens.
struct BoundDef {
  TokenStream tokens;
};

// `'a: 'b + 'c`
struct LifetimeParam {
  Attributes attrs;
  TokenStream lifetime;  // the joined `'` and its identifier
  Optional<Punct> colon_token;
  Punctuated<BoundDef> bounds;
};

// `T: Copy + Clone = u8`
struct TypeParam {
  Attributes attrs;
  Ident ident;
  Optional<Punct> colon_token;
  Punctuated<BoundDef> bounds;
  Optional<Punct> eq_token;
  Optional<TokenStream> default_type;
};

// `const N: usize = 3`
struct ConstParam {
  Attributes attrs;
  Ident const_token;
  Ident ident;
  Punct colon_token;
  TokenStream ty;
  Optional<Punct> eq_token;
  Optional<TokenStream> default_value;
};

// One generic parameter: a lifetime, type or const parameter, named by
// `kind()`. The accessor of the parameter's kind returns it; the other two
// return null. `make_*` sets the kind and returns the parameter, fresh.
class GenericParam {
 public:
  enum class Kind { kLifetime, kType, kConst };  // in the order of `param_`'s types

  Kind kind() const { return static_cast<Kind>(param_.index()); }

  LifetimeParam* as_lifetime() { return param_.get_if<LifetimeParam>(); }
  const LifetimeParam* as_lifetime() const { return param_.get_if<LifetimeParam>(); }
  TypeParam* as_type() { return param_.get_if<TypeParam>(); }
  const TypeParam* as_type() const { return param_.get_if<TypeParam>(); }
  ConstParam* as_const_param() { return param_.get_if<ConstParam>(); }
  const ConstParam* as_const_param() const { return param_.get_if<ConstParam>(); }

  LifetimeParam& make_lifetime() { return param_.emplace<LifetimeParam>(); }
  TypeParam& make_type() { return param_.emplace<TypeParam>(); }
  ConstParam& make_const_param() { return param_.emplace<ConstParam>(); }

 private:
  OneOf<LifetimeParam, TypeParam, ConstParam> param_;
};

// One generic parameter and the `,` that followed it in the source, if any.
struct ParamDef {
  GenericParam param;
  Optional<Punct> comma;
};

// `where T: Default, 'a: 'b,`; each predicate is kept as its tokens.
struct WhereClause {
  Ident where_token;
  Punctuated<TokenStream> predicates;
};

// The item's generic parameter list and where clause. `lt_token` and
// `gt_token` are present exactly when the item wrote a parameter list.
struct GenericParams {
  Optional<Punct> lt_token;
  Vector<ParamDef> params;
  Optional<Punct> gt_token;
  Optional<WhereClause> where_clause;
};

// Calls `visit(TypeParam&)` for each type parameter, in source order;
// lifetime and const parameters are skipped.
template <class Visit>
void visit_type_params(GenericParams& generics, Visit visit) {
  for (ParamDef& p : generics.params) {
    if (auto* t = p.param.as_type()) visit(*t);
  }
}

// Parses the whole of `tokens` as exactly one bound. Any error, leftover
// tokens included, panics with the parse error's message.
BoundDef make_bound(const TokenStream& tokens);

// Whether a bound added after `bounds` needs a new `+` before it: the list
// is not empty and its last bound has no `+` of the source's after it.
OPFORGE_INLINE inline bool needs_new_plus(const Punctuated<BoundDef>& bounds) {
  return !bounds.empty() && !bounds.pairs.back().punct;
}

// Appends `bound` as the last bound of `param`, adding a `+` after the
// previous last bound when needs_new_plus says so. The parameter's own `:`
// is kept.
void push_bound(TypeParam& param, BoundDef bound);

// The three pieces of an impl header; each appends nothing when it has
// nothing to print.
//   impl parameters:  `<'a: 'b, T: Copy + B, const N: usize>` (lifetimes
//                     first, bounds kept, defaults dropped)
//   type arguments:   `<'a, T, N>`
//   where clause:     `where T: Default` as written
void print_impl_params(const GenericParams& generics, TokenStream& out);
void print_type_args(const GenericParams& generics, TokenStream& out);
void print_where_clause(const GenericParams& generics, TokenStream& out);

// A bound printed after the bounds of every type parameter, as if
// push_bound had added it, without copying the parameters: `print` appends
// the bound's tokens for `param`.
struct ExtraBound {
  void (*print)(tokens::FlatStream& out, const TypeParam& param, const void* context);
  const void* context;
};

// The same pieces into a flat stream, viewing the parameters' tokens; the
// impl parameters with `extra`'s bound, when given, after every type
// parameter's own.
void print_impl_params(const GenericParams& generics, tokens::FlatStream& out,
                       const ExtraBound* extra = nullptr);
void print_type_args(const GenericParams& generics, tokens::FlatStream& out);
void print_where_clause(const GenericParams& generics, tokens::FlatStream& out);

}  // namespace opforge::syntax
