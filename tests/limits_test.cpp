// Limits that hold: items nested far too deep get a clear refusal, never a
// stack overflow, and items thousands of fields or variants wide are handled
// in time and memory proportional to their size. Deep cases run on a thread
// with a small stack, far less than the compiler thread leaves a derive.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "lib.h"
#include "platform/support/panic.h"
#include "platform/text/lexer.h"
#include "small_stack.h"
#include "test_support.h"

namespace opforge {
namespace {

using testing::kSmallStack;
using testing::panic_message;
using testing::run_on_stack;
using tokens::Delimiter;
using tokens::Group;
using tokens::Ident;
using tokens::TokenStream;
using tokens::TokenTree;

std::string repeat(std::string_view piece, size_t n) {
  std::string out;
  out.reserve(piece.size() * n);
  for (size_t i = 0; i < n; ++i) out += piece;
  return out;
}

// What a derive answers: "ok" for an impl, else the panic message.
std::string outcome(const DeriveEntry& derive, const TokenStream& input) {
  std::string message = panic_message([&] { derive.entry(input); });
  return message == "<no panic>" ? "ok" : message;
}

constexpr char kTooDeepParse[] =
    "called `Result::unwrap()` on an `Err` value: "
    "Error(\"too deeply nested: more than 256 levels of delimiters\")";
constexpr char kTooDeepRules[] =
    "called `Result::unwrap()` on an `Err` value: Error(\"too deeply nested\")";

// `levels` groups of `delimiter` around `core`, each holding the one inside
// it followed by `after`: `((core after) after)`. Built by hand: the lexer refuses to nest deeper
// than the limit.
TokenStream nest(size_t levels, Delimiter delimiter, std::string_view core,
                 std::string_view after) {
  TokenStream inner = testing::lex(core);
  TokenStream tail = testing::lex(after);
  for (size_t i = 0; i < levels; ++i) {
    inner.append(tail);
    TokenStream outer;
    outer.push(Group{.delimiter = delimiter, .stream = std::move(inner)});
    inner = std::move(outer);
  }
  return inner;
}

// `item` lexed, with the identifier `HOLE` replaced by `fill`.
TokenStream with_hole(std::string_view item, TokenStream fill) {
  TokenStream out = testing::lex(item);
  std::vector<TokenStream*> streams{&out};
  while (!streams.empty()) {
    TokenStream* s = streams.back();
    streams.pop_back();
    for (size_t i = 0; i < s->size(); ++i) {
      if ((*s)[i].is_keyword("HOLE")) {
        TokenStream filled;
        for (size_t k = 0; k < i; ++k) filled.push(std::move((*s)[k]));
        filled.append(fill);
        for (size_t k = i + 1; k < s->size(); ++k) filled.push(std::move((*s)[k]));
        *s = std::move(filled);
        return out;
      }
      if (Group* g = (*s)[i].group()) streams.push_back(&g->stream);
    }
  }
  ADD_FAILURE() << "no HOLE in " << item;
  return out;
}

// Items whose depth is `levels`, by the count that matters for each.
struct DeepCase {
  const char* name;
  std::function<TokenStream(size_t)> item;
  size_t levels;
  const char* expected;  // "ok" or the panic message
  bool is_enum = false;  // only the binary operators take enums
};

TEST(Limits, DeepItemsAnswerOnASmallStack) {
  // Delimiter levels count the item's own `(..)` or `{..}`.
  auto tuple_type = [](size_t levels) {
    return with_hole("struct S(HOLE);", nest(levels - 1, Delimiter::kParenthesis, "u8", ","));
  };
  auto array_type = [](size_t levels) {
    return with_hole("struct S(HOLE);", nest(levels - 1, Delimiter::kBracket, "u8", "; 1"));
  };
  auto discriminant = [](size_t levels) {
    return with_hole("enum E { A = HOLE }", nest(levels - 1, Delimiter::kParenthesis, "1", ""));
  };
  auto block_expression = [](size_t levels) {
    return with_hole("struct S { a: [u8; HOLE] }", nest(levels - 2, Delimiter::kBrace, "1", ""));
  };
  // Nesting without delimiters: generic arguments, references, bounds.
  auto text = [](std::string prefix, std::string open, std::string core, std::string close,
                 std::string suffix) {
    return [=](size_t levels) {
      return testing::lex(prefix + repeat(open, levels) + core + repeat(close, levels) + suffix);
    };
  };
  auto generic_args = text("struct S<T>(", "Option<", "T", ">", ");");
  auto references = text("struct S(", "&", "u8", "", ");");
  auto bounds = text("struct S<T: ", "Tr<Output = ", "u8", ">", ">(T);");
  const DeepCase cases[] = {
      {"tuple types at the limit", tuple_type, 256, "ok"},
      {"tuple types past it", tuple_type, 257, kTooDeepParse},
      {"array types at the limit", array_type, 256, "ok"},
      {"array types past it", array_type, 257, kTooDeepParse},
      {"discriminant at the limit", discriminant, 256, "ok", true},
      {"discriminant past it", discriminant, 257, kTooDeepParse, true},
      {"block expressions at the limit", block_expression, 256, "ok"},
      {"generic arguments, 200", generic_args, 200, "ok"},
      {"generic arguments, 5000", generic_args, 5000, kTooDeepRules},
      {"references, 200", references, 200, "ok"},
      {"references, 50000", references, 50000, kTooDeepRules},
      {"bounds, 5000", bounds, 5000, kTooDeepRules},
  };
  for (const DeepCase& c : cases) {
    TokenStream input = c.item(c.levels);
    for (const DeriveEntry& derive : {kDerives[0], kDerives[5]}) {
      if (c.is_enum && derive.trait_name == "AddAssign") continue;
      std::string got;
      run_on_stack(kSmallStack, [&] { got = outcome(derive, input); });
      EXPECT_EQ(got, c.expected) << c.name << ", derive(" << derive.trait_name << ")";
    }
  }
}

TEST(Limits, DeepInvisibleGroupsAnswerOnASmallStack) {
  // Invisible groups count as levels too: the parser looks through them,
  // and copies and destruction go through them.
  auto wrapped = [](size_t levels) {
    TokenStream type;
    type.push(Ident{.text = "u8"});
    for (size_t i = 0; i < levels - 1; ++i) {
      TokenStream outer;
      outer.push(Group{.delimiter = Delimiter::kNone, .stream = std::move(type)});
      type = std::move(outer);
    }
    TokenStream item = testing::lex("struct S");
    item.push(Group{.delimiter = Delimiter::kParenthesis, .stream = std::move(type)});
    item.push(tokens::Punct{.ch = ';'});
    return item;
  };
  struct Case {
    size_t levels;
    const char* expected;
  };
  const Case cases[] = {{256, "ok"}, {257, kTooDeepParse}};
  for (const Case& c : cases) {
    TokenStream input = wrapped(c.levels);
    std::string got;
    run_on_stack(kSmallStack, [&] { got = outcome(kDerives[1], input); });
    EXPECT_EQ(got, c.expected) << c.levels << " levels";
  }
}

TEST(Limits, LexerRefusesDeepNestingWithoutBuildingIt) {
  struct Case {
    const char* name;
    std::string source;
    std::string expected;  // "ok" or the error
  };
  const Case cases[] = {
      {"256 levels", repeat("(", 256) + repeat(")", 256), "ok"},
      {"257 levels", repeat("(", 257) + repeat(")", 257),
       "1:257: too deeply nested: more than 256 levels of delimiters"},
      {"mixed delimiters", repeat("[{(", 86) + repeat(")}]", 86),
       "1:257: too deeply nested: more than 256 levels of delimiters"},
      // A million unclosed delimiters: refused at the 257th.
      {"a million open", repeat("(", 1000000),
       "1:257: too deeply nested: more than 256 levels of delimiters"},
  };
  for (const Case& c : cases) {
    std::string got;
    run_on_stack(kSmallStack, [&] {
      auto lexed = text::lex(c.source);
      got = lexed ? "ok" : lexed.error().to_string();
    });
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

// Counts the trees of `stream`, at every depth.
size_t count_trees(const TokenStream& stream) {
  size_t n = stream.size();
  for (const TokenTree& tree : stream) {
    if (const Group* g = tree.group()) n += count_trees(g->stream);
  }
  return n;
}

TEST(Limits, WideItemsInLinearTime) {
  // Tens of thousands of fields, variants or parameters: a loop that is
  // quadratic in them would take minutes here. The output grows with the
  // input by a bounded factor.
  constexpr size_t kWide = 50000;
  auto named = [](size_t n) {
    std::string s = "struct S {";
    for (size_t i = 0; i < n; ++i) s += " f" + std::to_string(i) + ": u8,";
    return s + " }";
  };
  auto tuple = [](size_t n) { return "struct S(" + repeat("u8, ", n) + ");"; };
  auto variants = [](size_t n) {
    std::string s = "enum E {";
    for (size_t i = 0; i < n; ++i) s += " V" + std::to_string(i) + "(u8, u16),";
    return s + " }";
  };
  auto params = [](size_t n) {
    std::string s = "struct S<";
    for (size_t i = 0; i < n; ++i) s += "T" + std::to_string(i) + ": Copy, ";
    s += "> where";
    for (size_t i = 0; i < n; ++i) s += " T" + std::to_string(i) + ": Default,";
    return s + " { a: u8 }";
  };
  // As macro_rules! passes them on: every `u8` in an invisible group.
  auto from_macro = [](TokenStream stream) {
    std::vector<TokenStream*> streams{&stream};
    while (!streams.empty()) {
      TokenStream* s = streams.back();
      streams.pop_back();
      for (TokenTree& tree : *s) {
        if (Group* g = tree.group()) {
          streams.push_back(&g->stream);
        } else if (tree.is_keyword("u8")) {
          TokenStream inner;
          inner.push(std::move(tree));
          tree = Group{.delimiter = Delimiter::kNone, .stream = std::move(inner)};
        }
      }
    }
    return stream;
  };
  struct Case {
    const char* name;
    std::function<std::string(size_t)> item;
    const DeriveEntry& derive;
    bool invisible = false;
  };
  const Case cases[] = {
      {"named fields, Add", named, kDerives[0]},
      {"named fields from a macro, BitAnd", named, kDerives[2], true},
      {"enum variants from a macro, BitXor", variants, kDerives[4], true},
      {"named fields, AddAssign", named, kDerives[5]},
      {"tuple fields, BitXorAssign", tuple, kDerives[9]},
      {"enum variants, Sub", variants, kDerives[1]},
      {"generic parameters, BitOr", params, kDerives[3]},
  };
  for (const Case& c : cases) {
    TokenStream input = testing::lex(c.item(kWide));
    if (c.invisible) input = from_macro(std::move(input));
    TokenStream output;
    std::string message = panic_message([&] { output = c.derive.entry(input); });
    ASSERT_EQ(message, "<no panic>") << c.name;
    EXPECT_LT(count_trees(output), 40 * count_trees(input)) << c.name;
  }
}

}  // namespace
}  // namespace opforge
