// The parsed item definition a derive is given: a struct, enum or union,
// with every token it was made of.
#pragma once

#include <optional>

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
  std::optional<Ident> unsafe_token;
  std::optional<Ident> ident;
  std::optional<Punct> colon_token;
  TokenStream ty;
  std::optional<Punct> eq_token;
  std::optional<TokenStream> default_value;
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
  std::optional<Punct> eq_token;
  std::optional<TokenStream> discriminant;
};

struct DataStruct {
  FieldShape fields;
  std::optional<Punct> semi_token;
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
  enum class Kind { kStruct, kEnum, kUnion };

  Kind kind() const { return kind_; }

  DataStruct* as_struct() { return kind_ == Kind::kStruct ? &struct_ : nullptr; }
  const DataStruct* as_struct() const { return kind_ == Kind::kStruct ? &struct_ : nullptr; }
  DataEnum* as_enum() { return kind_ == Kind::kEnum ? &enum_ : nullptr; }
  const DataEnum* as_enum() const { return kind_ == Kind::kEnum ? &enum_ : nullptr; }
  DataUnion* as_union() { return kind_ == Kind::kUnion ? &union_ : nullptr; }
  const DataUnion* as_union() const { return kind_ == Kind::kUnion ? &union_ : nullptr; }

  DataStruct& make_struct() {
    kind_ = Kind::kStruct;
    struct_ = DataStruct();
    return struct_;
  }
  DataEnum& make_enum() {
    kind_ = Kind::kEnum;
    enum_ = DataEnum();
    return enum_;
  }
  DataUnion& make_union() {
    kind_ = Kind::kUnion;
    union_ = DataUnion();
    return union_;
  }

 private:
  Kind kind_ = Kind::kStruct;
  DataStruct struct_;
  DataEnum enum_;
  DataUnion union_;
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
