// Trees and streams compared, for the tests: the derives never compare
// token trees.
#include "platform/tokens/token_stream.h"

namespace opforge::tokens {

bool operator==(const TokenTree& a, const TokenTree& b) {
  if (a.kind_ != b.kind_) return false;
  switch (a.kind_) {
    case TokenTree::Kind::kGroup:
      return a.u_.group == b.u_.group;
    case TokenTree::Kind::kIdent:
      return a.u_.ident == b.u_.ident;
    case TokenTree::Kind::kPunct:
      return a.u_.punct == b.u_.punct;
    case TokenTree::Kind::kLiteral:
      return a.u_.literal == b.u_.literal;
  }
  return false;
}

bool operator==(const TokenStream& a, const TokenStream& b) {
  if (a.size_ != b.size_) return false;
  for (size_t i = 0; i < a.size_; ++i) {
    if (!(a.data_[i] == b.data_[i])) return false;
  }
  return true;
}

}  // namespace opforge::tokens
