// The parsed item definition a derive is given: a struct, enum or union,
// with every token it was made of.
#pragma once

#include "platform/support/one_of.h"
#include "platform/support/optional.h"
#include "platform/support/vector.h"
#include "platform/syntax/generics.h"
#include "platform/tokens/token_stream.h"

namespace opforge::syntax {

// `pub`, `pub(crate)`, `pub(in path)`, ... as written; empty when the item
// or field has no visibility.
struct Visibility {
  TokenStream tokens;
};

// One field: `ident` is present exactly for named fields. A named field
// may be written `unsafe a: u8` and may carry a default value, `a: u8 = 5`.
struct FieldDef {
  Attributes attrs;
  Visibility vis;
  Optional<Ident> unsafe_token;
  Optional<Ident> ident;
  Optional<Punct> colon_token;
  TokenStream ty;
  Optional<Punct> eq_token;
  Optional<TokenStream> default_value;
};

// The field list of a struct or variant. `Named` is braced, `Unnamed` is
// parenthesised, `Unit` has no field list at all. `open` and `close` are the
// delimiter spans of the list (call-site for `Unit`).
struct FieldShape {
  enum class Kind { kNamed, kUnnamed, kUnit };
  Kind kind = Kind::kUnit;
  Punctuated<FieldDef> fields;
  tokens::Span open = tokens::Span::call_site();
  tokens::Span close = tokens::Span::call_site();
};

// One enum variant, with its optional explicit discriminant.
struct VariantDef {
  Attributes attrs;
  Visibility vis;  // syntactically allowed, semantically rejected by rustc
  Ident ident;
  FieldShape fields;
  Optional<Punct> eq_token;
  Optional<TokenStream> discriminant;
};

struct DataStruct {
  FieldShape fields;
  Optional<Punct> semi_token;
};

struct DataEnum {
  Punctuated<VariantDef> variants;
};

struct DataUnion {
  FieldShape fields;  // always kNamed
};

// What the item is: one of the three data kinds, named by `kind()`. The
// accessor of the kind the item is returns its data; the other two return
// null. `make_*` sets the kind and returns its data, fresh.
class ItemData {
 public:
  enum class Kind { kStruct, kEnum, kUnion };  // in the order of `data_`'s types

  Kind kind() const { return static_cast<Kind>(data_.index()); }

  DataStruct* as_struct() { return data_.get_if<DataStruct>(); }
  const DataStruct* as_struct() const { return data_.get_if<DataStruct>(); }
  DataEnum* as_enum() { return data_.get_if<DataEnum>(); }
  const DataEnum* as_enum() const { return data_.get_if<DataEnum>(); }
  DataUnion* as_union() { return data_.get_if<DataUnion>(); }
  const DataUnion* as_union() const { return data_.get_if<DataUnion>(); }

  DataStruct& make_struct() { return data_.emplace<DataStruct>(); }
  DataEnum& make_enum() { return data_.emplace<DataEnum>(); }
  DataUnion& make_union() { return data_.emplace<DataUnion>(); }

 private:
  OneOf<DataStruct, DataEnum, DataUnion> data_;
};

// A whole item definition. The where clause lives in `generics`, whether it
// was written before the fields or after a tuple struct's fields.
struct InputItem {
  Attributes attrs;
  Visibility vis;
  Ident keyword;  // `struct`, `enum` or `union`
  Ident ident;
  GenericParams generics;
  ItemData data;
};

}  // namespace opforge::syntax
