/*
 * Checks the lexer and the token printer against each other and against fixed tables. Source text
 * goes through lex, which gives either a token stream or an error with a position. Streams are
 * then compared through dump, which makes joint flags and literal parts visible, or through
 * to_string, the real printer. The round-trip test closes the loop by lexing printed text again.
 * Further tests look directly at spans, error messages and the limits on nesting and raw string
 * hashes.
 */
#include "platform/text/lexer.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace opforge::text {
namespace {

using tokens::Delimiter;
using tokens::Group;
using tokens::Ident;
using tokens::Literal;
using tokens::LitKind;
using tokens::Punct;
using tokens::Spacing;
using tokens::Span;
using tokens::TokenStream;
using tokens::TokenTree;

// Gives dump a short name for each literal kind, so that `1` and `1.` differ in the expected text
// as `Int(1)` and `Float(1.)`.
std::string_view kind_name(LitKind kind) {
  switch (kind) {
    case LitKind::kByte:
      return "Byte";
    case LitKind::kChar:
      return "Char";
    case LitKind::kInteger:
      return "Int";
    case LitKind::kFloat:
      return "Float";
    case LitKind::kStr:
      return "Str";
    case LitKind::kStrRaw:
      return "StrRaw";
    case LitKind::kByteStr:
      return "ByteStr";
    case LitKind::kByteStrRaw:
      return "ByteStrRaw";
    case LitKind::kCStr:
      return "CStr";
    case LitKind::kCStrRaw:
      return "CStrRaw";
    case LitKind::kErr:
      return "Err";
  }
  // Reached only by a value that matches none of the cases above.
  return "?";
}

// A dump that shows what the printer hides: a joined punctuation character
// is followed by `j` (`:j :`), literals show kind, symbol, hashes and
// suffix (`Int(1)u8`, `StrRaw#2(x)`), invisible groups are `«..»`.
std::string dump(const TokenStream& stream) {
  std::string out;
  for (const TokenTree& tree : stream) {
    if (!out.empty()) out += ' ';
    if (const Group* g = tree.group()) {
      // An invisible group has no delimiter characters, so it gets a null pointer here and
      // guillemets below. That keeps it visible in a dump although the real printer shows only its
      // contents.
      const char* delims = g->delimiter == Delimiter::kParenthesis ? "()"
                           : g->delimiter == Delimiter::kBracket   ? "[]"
                           : g->delimiter == Delimiter::kBrace     ? "{}"
                                                                   : nullptr;
      out += delims ? std::string(1, delims[0]) : "«";
      // Contents stand directly inside the delimiters, with no padding even for braces, unlike
      // to_string: `{[]}` here is `{ [] }` when printed.
      out += dump(g->stream);
      out += delims ? std::string(1, delims[1]) : "»";
    } else if (const Ident* i = tree.ident()) {
      out += (i->raw ? "r#" : "") + i->text.str();
    } else if (const Punct* p = tree.punct()) {
      out += p->ch;
      if (p->joint()) out += 'j';
    } else if (const Literal* l = tree.literal()) {
      out += kind_name(l->kind);
      // The hash count is shown for raw kinds even when it is zero, so `br"y"` dumps as
      // `ByteStrRaw#0(y)`.
      if (l->kind == LitKind::kStrRaw || l->kind == LitKind::kByteStrRaw ||
          l->kind == LitKind::kCStrRaw) {
        out += "#" + std::to_string(l->raw_hashes);
      }
      // The symbol is written as stored, with escapes still in their source form, so a dump also
      // shows whether the lexer left them undecoded.
      out += "(" + l->symbol.str() + ")" + l->suffix.str();
    }
  }
  return out;
}

// An error becomes part of the returned text, so a case that fails to lex shows its message in the
// comparison and no caller has to check the result first.
std::string lex_dump(std::string_view source) {
  auto result = lex(source);
  if (!result) return "error: " + result.error().to_string();
  return dump(*result);
}

TEST(Lexer, TokensAndSpacing) {
  struct Case {
    const char* name;
    std::string_view source;
    std::string_view dump;
  };
  const Case cases[] = {
      {.name = "path", .source = "a::b", .dump = "a :j : b"},
      {.name = "leading path", .source = "::core", .dump = ":j : core"},
      {.name = "arrows", .source = "-> =>", .dump = "-j > =j >"},
      {.name = "shift assign", .source = "a>>=b", .dump = "a >j >j = b"},
      {.name = "spaced generics", .source = "< T >", .dump = "< T >"},
      {.name = "close generics", .source = "Vec<Vec<T>>", .dump = "Vec < Vec < T >j >"},
      {.name = "range", .source = "..= ...", .dump = ".j .j = .j .j ."},
      {.name = "whitespace splits", .source = "+ =", .dump = "+ ="},
      {.name = "comment splits", .source = "+/**/= +// c\n=", .dump = "+ = + ="},
      {.name = "division is joint", .source = "+/x", .dump = "+j / x"},
      {.name = "before group", .source = "!(x)", .dump = "! (x)"},
      {.name = "all punctuation",
       .source = "= < > ! ~ + - * / % ^ & | @ . , ; : # $ ?",
       .dump = "= < > ! ~ + - * / % ^ & | @ . , ; : # $ ?"},
      {.name = "lifetime", .source = "'a", .dump = "'j a"},
      {.name = "reference to lifetime", .source = "&'a T", .dump = "& 'j a T"},
      {.name = "static and anonymous", .source = "'static '_", .dump = "'j static 'j _"},
      {.name = "raw lifetime", .source = "'r#a", .dump = "'j r#a"},
      {.name = "lifetime then char", .source = "'a 'b'", .dump = "'j a Char(b)"},
      {.name = "raw identifiers", .source = "r#type r#a'b", .dump = "r#type r#a 'j b"},
      {.name = "underscore", .source = "_ _x", .dump = "_ _x"},
      {.name = "non-ASCII identifiers",
       .source = "ñandú 日本 Δx переменная",
       .dump = "ñandú 日本 Δx переменная"},
      {.name = "groups", .source = "#[derive(Add)] { [ ] }", .dump = "# [derive (Add)] {[]}"},
      {.name = "nested comment", .source = "a /* x /* y */ z */ b", .dump = "a b"},
      {.name = "plain comments", .source = "//// x\n/***/ /**/ a", .dump = "a"},
      {.name = "byte order mark", .source = "\xEF\xBB\xBFx", .dump = "x"},
      {.name = "shebang", .source = "#!/usr/bin/env run\nx", .dump = "x"},
      {.name = "inner attribute is no shebang", .source = "#![a]", .dump = "#j ! [a]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lex_dump(c.source), c.dump) << c.name;
  }
}

TEST(Lexer, Literals) {
  // One literal and the parts it must split into. `symbol` is the text between the quotes, or the
  // digits with their base prefix, and `hashes` matters only for raw strings.
  struct Case {
    std::string_view source;
    LitKind kind;
    std::string_view symbol;
    std::string_view suffix = "";
    uint8_t hashes = 0;
  };
  // The kind follows from the text before the suffix, so `1f32` is an integer with suffix `f32`.
  // An underscore before the suffix stays with the digits: `0b1010_u8` splits into `0b1010_` and
  // `u8`. In `0x1f` the `f` is a digit, so no suffix is left. Escapes are kept as written, but a
  // CRLF inside a string becomes a single line feed. A raw string ends only at a quote with enough
  // hashes, so `"#` does not close one opened with two.
  const Case cases[] = {
      {.source = "1", .kind = LitKind::kInteger, .symbol = "1"},
      {.source = "1u8", .kind = LitKind::kInteger, .symbol = "1", .suffix = "u8"},
      {.source = "1_000i64", .kind = LitKind::kInteger, .symbol = "1_000", .suffix = "i64"},
      {.source = "0x1f", .kind = LitKind::kInteger, .symbol = "0x1f"},
      {.source = "0xffu32", .kind = LitKind::kInteger, .symbol = "0xff", .suffix = "u32"},
      {.source = "0o17", .kind = LitKind::kInteger, .symbol = "0o17"},
      {.source = "0b1010_u8", .kind = LitKind::kInteger, .symbol = "0b1010_", .suffix = "u8"},
      {.source = "1f32", .kind = LitKind::kInteger, .symbol = "1", .suffix = "f32"},
      {.source = "1e3", .kind = LitKind::kFloat, .symbol = "1e3"},
      {.source = "1e+3", .kind = LitKind::kFloat, .symbol = "1e+3"},
      {.source = "1.0f32", .kind = LitKind::kFloat, .symbol = "1.0", .suffix = "f32"},
      {.source = "1.5E-3_f64", .kind = LitKind::kFloat, .symbol = "1.5E-3_", .suffix = "f64"},
      {.source = "1.", .kind = LitKind::kFloat, .symbol = "1."},
      {.source = "'c'", .kind = LitKind::kChar, .symbol = "c"},
      {.source = "'\\''", .kind = LitKind::kChar, .symbol = "\\'"},
      {.source = "'\\u{1F600}'", .kind = LitKind::kChar, .symbol = "\\u{1F600}"},
      {.source = "'é'", .kind = LitKind::kChar, .symbol = "é"},
      {.source = "b'x'", .kind = LitKind::kByte, .symbol = "x"},
      {.source = "b'\\xff'", .kind = LitKind::kByte, .symbol = "\\xff"},
      {.source = "\"a\\n\\\"\"", .kind = LitKind::kStr, .symbol = "a\\n\\\""},
      {.source = "\"a\"suffix", .kind = LitKind::kStr, .symbol = "a", .suffix = "suffix"},
      {.source = "\"two\nlines\"", .kind = LitKind::kStr, .symbol = "two\nlines"},
      {.source = "\"crlf\r\nline\"", .kind = LitKind::kStr, .symbol = "crlf\nline"},
      {.source = "\"cont\\\n   inued\"", .kind = LitKind::kStr, .symbol = "cont\\\n   inued"},
      {.source = "r\"raw\\n\"", .kind = LitKind::kStrRaw, .symbol = "raw\\n"},
      {.source = "r#\"a \"quote\"#", .kind = LitKind::kStrRaw, .symbol = "a \"quote", .hashes = 1},
      {.source = "r##\"x\"#y\"##", .kind = LitKind::kStrRaw, .symbol = "x\"#y", .hashes = 2},
      {.source = "b\"bytes\"", .kind = LitKind::kByteStr, .symbol = "bytes"},
      {.source = "br\"y\"", .kind = LitKind::kByteStrRaw, .symbol = "y"},
      {.source = "br#\"y\"#", .kind = LitKind::kByteStrRaw, .symbol = "y", .hashes = 1},
      {.source = "c\"z\\u{e9}\"", .kind = LitKind::kCStr, .symbol = "z\\u{e9}"},
      {.source = "cr##\"w\"##", .kind = LitKind::kCStrRaw, .symbol = "w", .hashes = 2},
  };
  for (const Case& c : cases) {
    auto result = lex(c.source);
    // The checks that later lines depend on are ASSERTs: the result, the token and the literal
    // pointer are used without further tests, so the first broken case ends the whole test.
    ASSERT_TRUE(result) << c.source << ": " << result.error().to_string();
    // Exactly one token is required. A suffix or exponent split off into a token of its own would
    // fail here, before any field is compared.
    ASSERT_EQ(result->size(), 1u) << c.source << ": " << dump(*result);
    const Literal* literal = (*result)[0].literal();
    ASSERT_NE(literal, nullptr) << c.source;
    EXPECT_EQ(literal->kind, c.kind) << c.source;
    EXPECT_EQ(literal->symbol, c.symbol) << c.source;
    EXPECT_EQ(literal->suffix, c.suffix) << c.source;
    EXPECT_EQ(literal->raw_hashes, c.hashes) << c.source;
  }
}

// Where a number ends decides whether `.` belongs to it.
TEST(Lexer, NumberBoundaries) {
  struct Case {
    std::string_view source;
    std::string_view dump;
  };
  // A `.` joins the number only if neither a second `.` nor an identifier follows. `1..2` is
  // therefore a range between two integers, `1.foo()` a method call and `1.e3` an access to `e3`,
  // while `1. + 2` starts with the float `1.`. A number takes one `.` at most, so `0.5.0` is
  // `0.5`, `.` and `0`. After `x.` the text `0.1` is still a float, so nested tuple access arrives
  // as a single literal. A minus sign is a token of its own.
  const Case cases[] = {
      {.source = "1..2", .dump = "Int(1) .j . Int(2)"},
      {.source = "1.foo()", .dump = "Int(1) . foo ()"},
      {.source = "x.0.1", .dump = "x . Float(0.1)"},
      {.source = "0.5.0", .dump = "Float(0.5) . Int(0)"},
      {.source = "1.e3", .dump = "Int(1) . e3"},
      {.source = "1. + 2", .dump = "Float(1.) + Int(2)"},
      {.source = "-1", .dump = "- Int(1)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lex_dump(c.source), c.dump) << c.source;
  }
}

// A doc comment turns into the tokens of the attribute it stands for: `#`, then `!` for the inner
// forms, then a bracket group holding `doc`, `=` and a string literal.
TEST(Lexer, DocComments) {
  struct Case {
    std::string_view source;
    std::string_view dump;
  };
  // The text starts right after the comment marker, so the blank in `/// text` is kept, and a line
  // break in a block comment becomes `\n`. The `#` before `!` is not joined, unlike the one lexed
  // from a written `#![a]`. In the last case the `+` is alone because a comment follows it, and
  // the `=` belongs to the next line.
  const Case cases[] = {
      {.source = "/// text", .dump = "# [doc = Str( text)]"},
      {.source = "///text\nx", .dump = "# [doc = Str(text)] x"},
      {.source = "//! inner", .dump = "# ! [doc = Str( inner)]"},
      {.source = "/** block\n * doc */", .dump = "# [doc = Str( block\\n * doc )]"},
      {.source = "/*! inner /* nested */ */", .dump = "# ! [doc = Str( inner /* nested */ )]"},
      {.source = "/*!*/", .dump = "# ! [doc = Str()]"},
      {.source = "///", .dump = "# [doc = Str()]"},
      // The text is escaped as Rust's debug formatting escapes a char.
      {.source = "/// \"q\" 'a' \\ \t", .dump = "# [doc = Str( \\\"q\\\" \\'a\\' \\\\ \\t)]"},
      {.source = "/// é u\xCC\x88 \xE2\x80\x8B", .dump = "# [doc = Str( é u\\u{308} \\u{200b})]"},
      {.source = "x+/// d\n=", .dump = "x + # [doc = Str( d)] ="},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lex_dump(c.source), c.dump) << c.source;
  }
}

// Every token of a doc comment carries the comment's span.
TEST(Lexer, DocCommentSpans) {
  auto result = lex("x\n  /// d");
  ASSERT_TRUE(result);
  // These are `x`, the `#` and the bracket group; an outer doc comment has no `!` token.
  ASSERT_EQ(result->size(), 3u);
  // The comment opens on the second line after two blanks, and positions count from 1.
  const Span at = Span::synthetic(2, 3);
  EXPECT_EQ((*result)[1].span(), at);
  const Group* attr = (*result)[2].group();
  ASSERT_NE(attr, nullptr);
  // The brackets have no characters in the source, yet both delimiter spans must be set, and to
  // the same place as the tokens inside.
  EXPECT_EQ(attr->open, at);
  EXPECT_EQ(attr->close, at);
  for (const TokenTree& tree : attr->stream) EXPECT_EQ(tree.span(), at);
}

TEST(Lexer, Spans) {
  // The text mixes what can upset a position count: letters of two bytes, a tab, a lifetime, a
  // string that contains a line break, and a last token on a new line.
  auto result = lex("fn ñá(x: 'a) {\n\t\"s\n\" y }\n  'b'");
  ASSERT_TRUE(result) << result.error().to_string();
  const TokenStream& s = *result;
  // The five trees are `fn`, the name, the parenthesis group, the brace group and `'b'`. Tokens
  // inside the groups do not count at this level.
  ASSERT_EQ(s.size(), 5u) << dump(s);
  EXPECT_EQ(s[0].span(), Span::synthetic(1, 1));
  // Columns count characters, not bytes.
  EXPECT_EQ(s[1].span(), Span::synthetic(1, 4));
  const Group* params = s[2].group();
  ASSERT_NE(params, nullptr);
  // `fn`, a blank and two letters take five columns, so the parenthesis is at 6. Counted in bytes
  // it would be at 8.
  EXPECT_EQ(params->open, Span::synthetic(1, 6));
  EXPECT_EQ(params->close, Span::synthetic(1, 12));
  // The span of the whole group is located at its opening delimiter.
  EXPECT_EQ(params->entire, Span::synthetic(1, 6));
  // `x`, `:`, and the quote and name of the lifetime.
  ASSERT_EQ(params->stream.size(), 4u);
  EXPECT_EQ(params->stream[1].span(), Span::synthetic(1, 8));
  // Both tokens of a lifetime carry the quote's position.
  EXPECT_EQ(params->stream[2].span(), Span::synthetic(1, 10));
  EXPECT_EQ(params->stream[3].span(), Span::synthetic(1, 10));
  const Group* body = s[3].group();
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(body->open, Span::synthetic(1, 14));
  EXPECT_EQ(body->close, Span::synthetic(3, 5));
  ASSERT_EQ(body->stream.size(), 2u);
  // The tab before the string counts as one column and is not widened to a tab stop.
  EXPECT_EQ(body->stream[0].span(), Span::synthetic(2, 2));
  // A string literal spanning lines moves the position on.
  EXPECT_EQ(body->stream[1].span(), Span::synthetic(3, 3));
  EXPECT_EQ(s[4].span(), Span::synthetic(4, 3));
}

// Compares the full error text, position included, so each case fixes both the wording and the
// place that is reported.
TEST(Lexer, Errors) {
  struct Case {
    std::string_view source;
    std::string_view error;
  };
  // Unterminated literals, comments and delimiters are reported where they open, even if that is
  // on an earlier line than the end of input. A bad character, escape or digit is reported at its
  // own place: the `2` in `0b102` is column 5. With two delimiters open, as in `fn f() {` followed
  // by `(`, the inner one is named. Columns count characters, so `€` after `é` and a blank is at
  // 3. Some rules depend on the kind of literal: `\x80` is out of range in a plain string, while
  // the literal table accepts `\xff` in a byte.
  const Case cases[] = {
      {.source = "a\n  \"abc", .error = "2:3: unterminated string literal"},
      {.source = "b\"abc", .error = "1:1: unterminated byte string literal"},
      {.source = "r#\"abc\"", .error = "1:1: unterminated raw string"},
      {.source = "r##a",
       .error = "1:4: found invalid character; only `#` is allowed in raw "
                "string delimitation: a"},
      {.source = "x)", .error = "1:2: unexpected closing delimiter `)`"},
      {.source = "{\n(a)\n)",
       .error = "3:1: mismatched closing delimiter: expected `}`, found `)`"},
      {.source = "fn f() {\n  (", .error = "2:3: unclosed delimiter `(`"},
      {.source = "a /* b /* c */", .error = "1:3: unterminated block comment"},
      {.source = "a \\ b", .error = "1:3: unknown start of token: `\\`"},
      {.source = "é €", .error = "1:3: unknown start of token: `€`"},
      {.source = "\x01", .error = "1:1: unknown start of token: `\\u{1}`"},
      {.source = "ab\xC0\xAF", .error = "1:3: invalid UTF-8 in source"},
      {.source = "'ab'", .error = "1:1: character literal may only contain one codepoint"},
      {.source = "''", .error = "1:1: empty character literal"},
      {.source = "'\\q'", .error = "1:2: unknown character escape: `q`"},
      {.source = "'\n'", .error = "1:2: character constant must be escaped: `\\n`"},
      {.source = "'\\", .error = "1:1: unterminated character literal"},
      {.source = "'\\u{D800}'",
       .error = "1:2: invalid unicode character escape: must not be a "
                "surrogate"},
      {.source = "\"\\x80\"", .error = "1:2: out of range hex escape"},
      {.source = "\"\\u{}\"", .error = "1:2: empty unicode escape"},
      {.source = "b'é'", .error = "1:3: non-ASCII character in byte literal"},
      {.source = "b\"\\u{1}\"", .error = "1:3: unicode escape in byte string"},
      {.source = "c\"a\\0\"",
       .error = "1:4: null characters in C string literals are not "
                "supported"},
      {.source = "'1", .error = "1:1: lifetimes cannot start with a number"},
      {.source = "r#crate", .error = "1:1: `crate` cannot be a raw identifier"},
      {.source = "r#_", .error = "1:1: `_` cannot be a raw identifier"},
      {.source = "'r#self", .error = "1:1: `'self` cannot be a raw lifetime"},
      {.source = "foo\"bar\"", .error = "1:1: prefix `foo` is unknown"},
      {.source = "x'a", .error = "1:1: prefix `x` is unknown"},
      {.source = "0x", .error = "1:1: no valid digits found for number"},
      {.source = "0b1e3", .error = "1:1: binary float literal is not supported"},
      {.source = "0x1.0", .error = "1:1: hexadecimal float literal is not supported"},
      {.source = "1e", .error = "1:1: expected at least one digit in exponent"},
      {.source = "0b102", .error = "1:5: invalid digit for a base 2 literal"},
      {.source = "  /// a\rb", .error = "1:8: bare CR not allowed in doc-comment"},
  };
  for (const Case& c : cases) {
    auto result = lex(c.source);
    // Input that lexes is the failure in this test. Its dump shows what was accepted, and the loop
    // moves on because there is no error to read.
    if (result) {
      ADD_FAILURE() << c.source << " lexed as " << dump(*result);
      continue;
    }
    EXPECT_EQ(result.error().to_string(), c.error) << c.source;
  }
}

TEST(Lexer, TooManyRawStringHashes) {
  // One more than the 255 hashes allowed. The same string is used on both sides, so the literal is
  // well formed apart from its length.
  const std::string hashes(256, '#');
  auto result = lex("r" + hashes + "\"x\"" + hashes);
  ASSERT_FALSE(result);
  // Reads the `message` field and not to_string, so the text has no position in front.
  EXPECT_EQ(result.error().message,
            "too many `#` symbols: raw strings may be delimited by up to 255 `#` symbols, but "
            "found 256");
  // Dropping one character leaves 255 hashes on each side, which must still lex; the two checks
  // together fix the limit exactly.
  EXPECT_TRUE(lex("r" + hashes.substr(1) + "\"x\"" + hashes.substr(1)));
}

// Deep nesting is handled without recursion, and pathological input stays
// linear.
TEST(Lexer, DeepNesting) {
  // As deep as the library takes, and one level more.
  const size_t depth = tokens::kMaxNesting;
  // All the openers come first and then all the closers, so every pair sits inside the one before
  // it and the nesting reaches `depth` levels.
  auto result = lex(std::string(depth, '(') + std::string(depth, ')'));
  ASSERT_TRUE(result);
  // Parentheses are printed without inner spaces, so the output is just the openers and closers,
  // two characters a level.
  EXPECT_EQ(to_string(*result).size(), 2 * depth);
  // The input is balanced, so the extra level is the only reason left to reject it.
  EXPECT_FALSE(lex(std::string(depth + 1, '(') + std::string(depth + 1, ')')));
  // None of these brackets is closed, and the lexer must return an error rather than a partial
  // stream.
  EXPECT_FALSE(lex(std::string(20000, '[')));
  // Every quote could end the raw string and has to be checked for hashes. Only the last one has
  // any, three where four are needed, so the string never closes.
  EXPECT_FALSE(lex("r####\"" + std::string(20000, '"') + "###"));
}

// Fixes the text of the real printer, which takes its spacing from the tokens and not from the
// source layout.
TEST(Printer, Format) {
  struct Case {
    std::string_view source;
    std::string_view printed;
  };
  // Tokens are separated by one space, except after a joined character, so `>>=` stays together
  // and `self.0` becomes `self . 0`. Parentheses and brackets hug their contents while braces are
  // padded, unless empty: `a[ ]` gives `a []` and `c{ }` gives `c {}`. A group is set off from the
  // token before it, as in `add (self`. Literals get their prefix, quotes, hashes and suffix back.
  const Case cases[] = {
      {.source = "impl ::core::ops::Add for MyInts { type Output = MyInts; fn add(self, rhs: "
                 "MyInts) -> MyInts { MyInts(self.0.add(rhs.0)) } }",
       .printed = "impl :: core :: ops :: Add for MyInts { type Output = MyInts ; fn add (self , "
                  "rhs : MyInts) -> MyInts { MyInts (self . 0 . add (rhs . 0)) } }"},
      {.source = "fn f<'a>(x: &'a mut T) {}", .printed = "fn f < 'a > (x : & 'a mut T) {}"},
      {.source = "a[ ] b( ) c{ } d[ 1 ]", .printed = "a [] b () c {} d [1]"},
      {.source = "x >>= 1u8", .printed = "x >>= 1u8"},
      {.source = "r#type 'r#a", .printed = "r#type 'r#a"},
      {.source = "b'\\n' 'c' \"s\"x r#\"r\"# br\"b\" c\"c\" cr##\"d\"##",
       .printed = "b'\\n' 'c' \"s\"x r#\"r\"# br\"b\" c\"c\" cr##\"d\"##"},
      {.source = "/// doc\nstruct S;", .printed = "# [doc = \" doc\"] struct S ;"},
  };
  for (const Case& c : cases) {
    auto result = lex(c.source);
    ASSERT_TRUE(result) << c.source;
    EXPECT_EQ(to_string(*result), c.printed) << c.source;
  }
}

// Invisible groups print as their contents, spaced as if they were not
// there; a single tree prints like a stream of one.
TEST(Printer, InvisibleGroupsAndTrees) {
  auto inner = lex("T :: X");
  ASSERT_TRUE(inner);
  TokenStream stream;
  stream.push(Ident{.text = "a"});
  // Printed as `T :: X` with no delimiters, and spaced from `a` and the comma like ordinary
  // neighbours.
  stream.push(Group{.delimiter = Delimiter::kNone, .stream = *inner});
  // An empty invisible group must leave no trace. If it counted as a token, there would be two
  // spaces before the comma.
  stream.push(Group{.delimiter = Delimiter::kNone, .stream = {}});
  stream.push(Punct{.ch = ',', .spacing = Spacing::kAlone});
  TokenStream brace;
  // The braces contain a tree, but one that prints as nothing, so they must come out as `{}`
  // without the padding of a filled brace group.
  brace.push(Group{.delimiter = Delimiter::kNone, .stream = {}});
  stream.push(Group{.delimiter = Delimiter::kBrace, .stream = brace});
  // The group receives a copy of the stream made before this push, so it holds the five trees
  // added so far and not itself.
  stream.push(Group{.delimiter = Delimiter::kBrace, .stream = stream});
  EXPECT_EQ(to_string(stream), "a T :: X , {} { a T :: X , {} }");
  // Index 5 is the brace group pushed last. Printed alone, it gives the same text as it does at
  // the end of the stream.
  EXPECT_EQ(to_string(stream[5]), "{ a T :: X , {} }");
  // Being joined only holds back the space before a following token; with none following, just the
  // character is printed.
  EXPECT_EQ(to_string(TokenTree(Punct{.ch = '\'', .spacing = Spacing::kJoint})), "'");
  EXPECT_EQ(to_string(TokenStream()), "");
}

// Printed text lexes back to the same trees with the same spacing.
TEST(Printer, RoundTrip) {
  // The samples bring together what is easily changed by printing: runs of joined operators,
  // numbers next to dots, lifetimes next to character literals, quotes and hashes inside literals,
  // and doc comments, which are printed as attributes.
  const std::string_view sources[] = {
      "impl<'a, T: ?Sized + 'a> ::core::ops::Add for W<'a, T> where T: Copy {}",
      "a::b->c=>d>>=e<<=f..=g...h&&i||j!=k",
      "x.0.1 1..2 1.foo() 1. 2.5e-3f64 0xffu8 -1",
      "'a' 'ab 'r#x r#match b'\\'' \"\\\"\" r##\"#\"##",
      "#![inner] /** outer\n doc */ enum E { A = 1 << 2, B(u8), }",
      "match x { Some(ref y @ 1..=9) => {}, _ => () }",
      "$x ~ @ ? ;;",
      "/// \"quoted\" \\ 'é' ü\tend",
  };
  for (std::string_view source : sources) {
    auto first = lex(source);
    ASSERT_TRUE(first) << source << ": " << first.error().to_string();
    const std::string printed = to_string(*first);
    auto second = lex(printed);
    ASSERT_TRUE(second) << printed << ": " << second.error().to_string();
    // Compared as dumps because these show kinds, suffixes and joint flags but no spans. Spans may
    // differ, as printing changes the layout: `a::b` becomes `a :: b`.
    EXPECT_EQ(dump(*second), dump(*first)) << source << "\nprinted: " << printed;
    // Printing the second stream must give the same text again, so one pass already reaches the
    // final form.
    EXPECT_EQ(to_string(*second), printed) << source;
  }
}

// Uses literals built by hand, so the spelling of a literal is tested without the lexer.
TEST(Printer, LiteralSource) {
  struct Case {
    Literal literal;
    std::string_view source;
  };
  // The kind selects prefix and quotes, the symbol goes in unchanged, and the suffix follows the
  // closing quote, as in `'a's`. Since the symbol is not escaped again, `a\n` stored with a
  // backslash comes out with just that one. Hashes are repeated on both sides of a raw string:
  // three give `r###"x"###`, and leaving the count out gives `br"x"` with none.
  const Case cases[] = {
      {.literal = {.kind = LitKind::kInteger, .symbol = "1", .suffix = "u8"}, .source = "1u8"},
      {.literal = {.kind = LitKind::kFloat, .symbol = "1.5"}, .source = "1.5"},
      {.literal = {.kind = LitKind::kStr, .symbol = "a\\n"}, .source = "\"a\\n\""},
      {.literal = {.kind = LitKind::kStrRaw, .symbol = "x", .raw_hashes = 3},
       .source = "r###\"x\"###"},
      {.literal = {.kind = LitKind::kByteStrRaw, .symbol = "x"}, .source = "br\"x\""},
      {.literal = {.kind = LitKind::kCStrRaw, .symbol = "x", .raw_hashes = 1},
       .source = "cr#\"x\"#"},
      {.literal = {.kind = LitKind::kByte, .symbol = "a"}, .source = "b'a'"},
      {.literal = {.kind = LitKind::kChar, .symbol = "a", .suffix = "s"}, .source = "'a's"},
      {.literal = {.kind = LitKind::kByteStr, .symbol = "b"}, .source = "b\"b\""},
      {.literal = {.kind = LitKind::kCStr, .symbol = "c"}, .source = "c\"c\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(literal_source(c.literal), c.source) << c.source;
  }
}

}  // namespace
}  // namespace opforge::text
