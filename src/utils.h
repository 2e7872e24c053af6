// Operations on the parsed item shared by every generator: the operator
// bound added to the generic parameters, flat field lists and numbered
// binding names.
//
// The derives print the bounded parameters straight into their output and
// read the item's fields through views; the copies and owned lists beside
// them (utils_copies.cpp, for the tests and tools that read token trees)
// are made from the same pieces, so both give the same tokens.
#pragma once

#include <cstddef>

#include "platform/support/inline.h"
#include "platform/support/pod_vector.h"
#include "platform/support/slice.h"
#include "platform/support/str.h"
#include "platform/support/vector.h"
#include "platform/syntax/item.h"
#include "platform/tokens/flat_stream.h"

namespace opforge::utils {

using syntax::FieldDef;
using syntax::GenericParams;
using tokens::Ident;
using tokens::TokenStream;

// Which operator bound a derive adds to every type parameter:
// `::core::ops::$TRAIT`, or `::core::ops::$TRAIT<Output = $PARAM>`, which
// names the parameter itself as the result.
enum class OpBound { kOp, kOpOutput };

// Appends the bound `bound` of the trait `trait` for the type parameter
// `param`: the trait's name made with the call-site span, or a copy of the
// identifier `trait` with its own. `trait` and `param` are viewed: they
// must outlive `out`'s use.
void push_op_bound(tokens::FlatStream& out, Str trait, OpBound bound, const Ident& param);
void push_op_bound(tokens::FlatStream& out, const Ident& trait, OpBound bound, const Ident& param);

// The impl parameters of `generics` with the operator bound added after the
// bounds of every type parameter, as printing a bounded copy prints them,
// without the copy. `trait` is viewed: it must outlive `out`'s use.
void print_bounded_impl_params(const GenericParams& generics, Str trait, OpBound bound,
                               tokens::FlatStream& out);

// A copy of `generics` with `::core::ops::$TRAIT<Output = $PARAM>` appended
// to the bounds of every type parameter, `$PARAM` naming that parameter.
GenericParams add_extra_type_param_bound_op_output(const GenericParams& generics,
                                                   const Ident& trait_ident);

// A copy of `generics` with `::core::ops::$TRAIT` appended to the bounds of
// every type parameter.
GenericParams add_extra_ty_param_bound_op(const GenericParams& generics, const Ident& trait_ident);

// A copy of `generics` with `bound`, parsed once as one bound, appended to
// the bounds of every type parameter. Panics when `bound` is not one bound.
GenericParams add_extra_ty_param_bound(const GenericParams& generics, const TokenStream& bound);

// The fields of one field list in declaration order, borrowed from the
// item: a view of its fields, without the separating commas.
class FieldList {
 public:
  using Pair = syntax::Punctuated<FieldDef>::Pair;

  class Iterator {
   public:
    OPFORGE_INLINE explicit Iterator(const Pair* at) : at_(at) {}
    OPFORGE_INLINE const FieldDef& operator*() const { return at_->value; }
    OPFORGE_INLINE Iterator& operator++() {
      ++at_;
      return *this;
    }
    OPFORGE_INLINE bool operator!=(const Iterator& other) const { return at_ != other.at_; }

   private:
    const Pair* at_;
  };

  FieldList() = default;
  OPFORGE_INLINE explicit FieldList(Slice<const Pair> pairs) : pairs_(pairs) {}

  OPFORGE_INLINE size_t size() const { return pairs_.size(); }
  OPFORGE_INLINE bool empty() const { return pairs_.empty(); }
  OPFORGE_INLINE const FieldDef& operator[](size_t i) const { return pairs_[i].value; }
  OPFORGE_INLINE Iterator begin() const { return Iterator(pairs_.data()); }
  OPFORGE_INLINE Iterator end() const { return Iterator(pairs_.data() + pairs_.size()); }

 private:
  Slice<const Pair> pairs_;
};

// The fields of a tuple-shaped or brace-shaped field list.
OPFORGE_INLINE inline FieldList unnamed_to_vec(const syntax::Punctuated<FieldDef>& fields) {
  return FieldList(fields.pairs);
}
OPFORGE_INLINE inline FieldList named_to_vec(const syntax::Punctuated<FieldDef>& fields) {
  return FieldList(fields.pairs);
}

// The identifiers of a list of named fields, in its order, borrowed from
// the item: a view of the fields, each known to have its identifier.
class FieldIdents {
 public:
  OPFORGE_INLINE size_t size() const { return fields_.size(); }
  OPFORGE_INLINE const Ident& operator[](size_t i) const { return *fields_[i].ident; }

 private:
  friend FieldIdents field_idents(FieldList fields);
  OPFORGE_INLINE explicit FieldIdents(FieldList fields) : fields_(fields) {}

  FieldList fields_;
};

// The identifiers of `fields`. Panics on a field without one.
FieldIdents field_idents(FieldList fields);

// A run of `count` binding names "__" + prefix + index (0, 1, ...): static
// text for the usual runs, otherwise text that `out` keeps, so the names
// must not be used after `out` is gone.
class NumberedVars {
 public:
  NumberedVars(tokens::FlatStream& out, size_t count, Str prefix);
  NumberedVars(const NumberedVars&) = delete;
  NumberedVars& operator=(const NumberedVars&) = delete;

  OPFORGE_INLINE size_t size() const { return count_; }
  OPFORGE_INLINE Str operator[](size_t i) const { return names_[i]; }

  // Runs of up to this many names are held without an allocation.
  static constexpr size_t kInline = 16;

 private:
  Str inline_[kInline];
  PodVector<Str> more_;
  Str* names_ = inline_;
  size_t count_;
};

// `count` new identifiers "__" + prefix + index (0, 1, ...), call-site span.
Vector<Ident> numbered_vars(size_t count, Str prefix);

}  // namespace opforge::utils
