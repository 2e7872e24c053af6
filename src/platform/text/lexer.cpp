/*
 * Turns source text into a nested stream of tokens, or into one error with its line and column.
 * The constructor normalizes and decodes the bytes once; after that run() alternates between
 * skipping trivia and lexing one token at the shared cursor, and collects the tokens of open
 * groups on a stack of frames. The lexing methods start at the cursor, move it past what they read
 * and append to the stream they are given. On failure they record the error and return false, and
 * run() stops at once. Literals keep their source spelling: a scan first finds where a quoted
 * literal ends, and its contents are checked afterwards.
 */
#include "platform/text/lexer.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/support/message.h"
#include "platform/support/unicode.h"

namespace opforge::text {

using tokens::Delimiter;
using tokens::Group;
using tokens::Ident;
using tokens::Literal;
using tokens::LitKind;
using tokens::Punct;
using tokens::Spacing;
using tokens::Span;
using tokens::TokenStream;

std::string LexError::to_string() const {
  return std::to_string(line) + ":" + std::to_string(column) + ": " + message;
}

namespace {

// Past every scalar value: what the cursor reads beyond the end.
constexpr char32_t kEof = 0x110000;

// The largest number of `#` a raw string literal may be delimited by.
constexpr size_t kMaxRawHashes = 255;

// A place in the source: index of a code point and its 1-based line and
// column (columns count code points).
struct Pos {
  size_t index = 0;
  uint32_t line = 1;
  uint32_t column = 1;
};

// The underscore is added by hand because Unicode's XID_Start leaves it out, while XID_Continue
// has it.
bool is_id_start(char32_t c) { return c == '_' || is_xid_start(c); }
bool is_id_continue(char32_t c) { return is_xid_continue(c); }
bool is_dec_digit(char32_t c) { return c >= '0' && c <= '9'; }
bool is_hex_digit(char32_t c) {
  return is_dec_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Rust's whitespace: Unicode Pattern_White_Space.
bool is_whitespace(char32_t c) {
  return c == ' ' || (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0x200E || c == 0x200F ||
         c == 0x2028 || c == 0x2029;
}

// The characters that form operators, one punctuation token each. The
// single quote of a lifetime is handled apart.
bool is_punct_char(char32_t c) {
  // The range test has to come before the cast: narrowed to a char, U+012B would become 0x2B and
  // pass for a `+`.
  return c < 0x80 && c != '\'' && tokens::is_punct_char(static_cast<char>(c));
}

// Takes the low four bits first and puts each digit in front of the earlier ones, so 0x1B gives
// `b` and then `1b`. The test at the end of the loop makes zero come out as `0` rather than as an
// empty string.
std::string hex(uint32_t value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string digits;
  do {
    digits.insert(digits.begin(), kDigits[value & 0xF]);
    value >>= 4;
  } while (value != 0);
  return digits;
}

// A character as error messages show it: itself when printable, otherwise
// as a Rust escape.
std::string shown(char32_t c) {
  switch (c) {
    case '\n':
      return "\\n";
    case '\r':
      return "\\r";
    case '\t':
      return "\\t";
    case 0:
      return "\\0";
    default:
      break;
  }
  if (!is_printable(c)) return "\\u{" + hex(c) + "}";
  std::string out;
  append_utf8(out, c);
  return out;
}

// Rust's `char::escape_debug`, which the compiler applies to the text of a
// doc comment when it hands the comment to a macro as a string literal.
std::string escape_debug(std::u32string_view text) {
  std::string utf8;
  utf8.reserve(text.size());
  for (char32_t c : text) append_utf8(utf8, c);
  // The namespace must be spelled out: an unqualified call would find this function, which hides
  // the outer one of the same name, and not the one that takes UTF-8.
  return opforge::escape_debug(utf8, /*escape_single_quote=*/true);
}

// What a quoted literal's contents are checked as.
enum class QuoteMode { kChar, kByte, kStr, kByteStr, kCStr };

// Good for a single run: the cursor is not rewound at the end, and run() moves the error and the
// finished stream out. The code points and their byte offsets are fixed by the constructor;
// afterwards the position and the error are what changes.
class Lexer {
 public:
  explicit Lexer(std::string_view source);

  Result<TokenStream, LexError> run();

 private:
  // Cursor.
  char32_t peek(size_t ahead = 0) const {
    // Reading past the end gives kEof instead of failing, so callers can look several characters
    // ahead without testing the length first.
    size_t i = pos_.index + ahead;
    return i < cps_.size() ? cps_[i] : kEof;
  }
  bool at_end() const { return pos_.index >= cps_.size(); }
  // Line and column stay right because the index moves through here, one code point at a time, or
  // by restoring a whole saved Pos. At the end it does nothing, so a count that is too large stops
  // there.
  void bump() {
    if (at_end()) return;
    if (cps_[pos_.index] == '\n') {
      ++pos_.line;
      pos_.column = 1;
    } else {
      ++pos_.column;
    }
    ++pos_.index;
  }
  void bump(size_t n) {
    for (size_t k = 0; k < n; ++k) bump();
  }
  // Has no test for the end of input. It stops there because kEof lies outside Unicode and so
  // continues no identifier; since bump() does nothing at the end, a predicate that accepted kEof
  // would loop forever.
  void eat_id_continue() {
    while (is_id_continue(peek())) bump();
  }
  // The UTF-8 text of the code points [from, to).
  std::string text(size_t from, size_t to) const {
    // Code point indexes become byte offsets here. For `aé` the offsets are 0, 1 and 3, so text(1,
    // 2) cuts two bytes. The extra last entry is what lets `to` be the end of the source.
    return text_.substr(offsets_[from], offsets_[to] - offsets_[from]);
  }
  std::u32string_view code_points(size_t from, size_t to) const {
    // A view into the lexer's own buffer, not a copy; it must not outlive the lexer.
    return std::u32string_view(cps_).substr(from, to - from);
  }
  // The position of code point `index`, found by walking from `from`.
  Pos pos_at(Pos from, size_t index) const;

  // Returns false so that a failing method can record its error and leave in one statement. A
  // later call replaces the earlier error, so callers must stop at the first.
  bool fail(Pos at, std::string message) {
    error_ = LexError{.message = std::move(message), .line = at.line, .column = at.column};
    return false;
  }
  // Built from the start position alone; the length of a token is not recorded.
  static Span span(Pos at) { return Span::synthetic(at.line, at.column); }

  void skip_shebang();
  // Skips whitespace and comments up to the next token or doc comment.
  bool skip_trivia();
  bool skip_block_comment();
  bool at_line_doc_comment() const;
  bool at_block_doc_comment() const;

  bool lex_token(TokenStream& out);
  bool lex_doc_comment(TokenStream& out);
  bool lex_ident_or_prefixed(TokenStream& out);
  bool lex_raw_ident(TokenStream& out);
  bool lex_number(TokenStream& out);
  bool lex_lifetime_or_char(TokenStream& out);
  bool lex_single_quoted(TokenStream& out, Pos start, LitKind kind, size_t prefix);
  bool lex_double_quoted(TokenStream& out, LitKind kind, size_t prefix);
  bool lex_raw_string(TokenStream& out, LitKind kind, size_t prefix);
  void lex_punct(TokenStream& out);

  std::string eat_suffix();
  bool check_quoted(Pos literal, Pos content, size_t end, QuoteMode mode);
  bool check_escape(Pos& at, size_t end, QuoteMode mode);
  bool check_number_digits(Pos start, size_t end, uint32_t base);
  bool next_is_punct() const;

  // The source after normalization. Offsets refer to this text, not to the bytes the caller passed
  // in.
  std::string text_;
  std::u32string cps_;
  std::vector<size_t> offsets_;  // byte offset of each code point, and the end
  // Set by the constructor, which has no way to return an error, and turned into one by run().
  std::optional<Pos> bad_utf8_;
  Pos pos_;
  std::optional<LexError> error_;
};

Lexer::Lexer(std::string_view source) {
  // The compiler reads source with the byte order mark dropped and CRLF
  // line ends turned into LF.
  if (source.substr(0, 3) == "\xEF\xBB\xBF") source.remove_prefix(3);
  text_.reserve(source.size());
  for (size_t i = 0; i < source.size(); ++i) {
    // Drops a CR only when an LF follows directly. A CR on its own stays, so that the checks on
    // doc comments and strings can refuse it: `\r\r\n` becomes `\r\n`.
    if (source[i] == '\r' && i + 1 < source.size() && source[i + 1] == '\n') continue;
    text_ += source[i];
  }
  cps_.reserve(text_.size());
  offsets_.reserve(text_.size() + 1);
  Pos at;
  for (size_t i = 0; i < text_.size();) {
    offsets_.push_back(i);
    char32_t cp = 0;
    // The loop header has no increment, because decoding itself moves `i` past the sequence it
    // read.
    if (!decode_utf8(text_, i, cp)) {
      bad_utf8_ = at;
      break;
    }
    cps_.push_back(cp);
    at.index++;
    if (cp == '\n') {
      at.line++;
      at.column = 1;
    } else {
      at.column++;
    }
  }
  // A malformed source is refused by run() before any text is cut from it.
  if (!bad_utf8_) offsets_.push_back(text_.size());
}

// Walks forward from a known position, so the cost is the distance between the two, and an `index`
// at or before `from` returns `from` unchanged. Error paths use it to turn an index back into a
// line and column without moving the cursor.
Pos Lexer::pos_at(Pos from, size_t index) const {
  Pos at = from;
  for (; at.index < index && at.index < cps_.size(); ++at.index) {
    if (cps_[at.index] == '\n') {
      at.line++;
      at.column = 1;
    } else {
      at.column++;
    }
  }
  return at;
}

Result<TokenStream, LexError> Lexer::run() {
  // Decoding problems come first: a source with bad UTF-8 is refused here even if it also has a
  // lexical error further up. The tables stop at the bad byte, so no token may be cut from them.
  if (bad_utf8_) {
    fail(*bad_utf8_, "invalid UTF-8 in source");
    return Err<LexError>{std::move(*error_)};
  }
  // One open group: the tokens gathered so far, the character that must close it, and where it was
  // opened, for its span and for errors. The bottom frame stands for the whole source and is never
  // popped.
  struct Frame {
    Delimiter delimiter;
    char32_t close;
    Pos open;
    TokenStream stream;
  };
  // Groups nest through this stack rather than through recursion.
  std::vector<Frame> frames;
  frames.push_back(
      Frame{.delimiter = Delimiter::kNone, .close = kEof, .open = Pos{}, .stream = {}});
  // Has to run before any trivia is skipped, since a shebang counts only at the very start of the
  // source.
  skip_shebang();
  while (true) {
    if (!skip_trivia()) return Err<LexError>{std::move(*error_)};
    // skip_trivia() also succeeds at the end of the source, so the end must be tested before a
    // token is expected.
    if (at_end()) break;
    const Pos start = pos_;
    const char32_t c = peek();
    if (c == '(' || c == '[' || c == '{') {
      bump();
      Delimiter delimiter = c == '('   ? Delimiter::kParenthesis
                            : c == '[' ? Delimiter::kBracket
                                       : Delimiter::kBrace;
      char32_t close = c == '(' ? ')' : c == '[' ? ']' : '}';
      // The stack holds the bottom frame plus one frame for each open group. With kMaxNesting
      // groups already open its size is one more than the limit, and the next opening is refused,
      // so exactly kMaxNesting levels are accepted.
      if (frames.size() > tokens::kMaxNesting) {
        fail(start, std::string(tokens::kTooDeeplyNested));
        return Err<LexError>{std::move(*error_)};
      }
      frames.push_back(Frame{.delimiter = delimiter, .close = close, .open = start, .stream = {}});
      continue;
    }
    if (c == ')' || c == ']' || c == '}') {
      bump();
      std::string found(1, static_cast<char>(c));
      // With just the bottom frame left there is nothing to close. The test also keeps that frame
      // on the stack, so frames.back() stays valid for the tokens that follow.
      if (frames.size() == 1) {
        fail(start, "unexpected closing delimiter `" + found + "`");
        return Err<LexError>{std::move(*error_)};
      }
      Frame& top = frames.back();
      // A closer is compared with the innermost open group alone: in `([)` the `)` is refused
      // because `]` is due, though an outer `(` is open.
      if (top.close != c) {
        fail(start, "mismatched closing delimiter: expected `" +
                        std::string(1, static_cast<char>(top.close)) + "`, found `" + found + "`");
        return Err<LexError>{std::move(*error_)};
      }
      // The group takes what it needs from `top` before pop_back() destroys that frame, and only
      // then joins the stream of the frame beneath, which is now the last one.
      Group group{.delimiter = top.delimiter,
                  .stream = std::move(top.stream),
                  .open = span(top.open),
                  .close = span(start),
                  .entire = span(top.open)};
      frames.pop_back();
      frames.back().stream.push(std::move(group));
      continue;
    }
    if (!lex_token(frames.back().stream)) return Err<LexError>{std::move(*error_)};
  }
  // Of several open groups the innermost is reported: for `{ (` the error points at the `(`.
  if (frames.size() > 1) {
    const Frame& top = frames.back();
    const char open = top.delimiter == Delimiter::kParenthesis ? '('
                      : top.delimiter == Delimiter::kBracket   ? '['
                                                               : '{';
    fail(top.open, "unclosed delimiter `" + std::string(1, open) + "`");
    return Err<LexError>{std::move(*error_)};
  }
  return std::move(frames.front().stream);
}

// A first line `#!...` is a shebang unless what follows `#!` is an inner
// attribute's `[`.
void Lexer::skip_shebang() {
  if (peek() != '#' || peek(1) != '!') return;
  const Pos saved = pos_;
  bump(2);
  bool attribute = false;
  while (true) {
    if (is_whitespace(peek())) {
      bump();
    } else if (peek() == '/' && peek(1) == '/' && !at_line_doc_comment()) {
      while (!at_end() && peek() != '\n') bump();
    } else if (peek() == '/' && peek(1) == '*' && !at_block_doc_comment()) {
      // An unclosed comment means no `[` can be found, so the line is taken as a shebang. The
      // error recorded by the failed skip is cleared after the loop, because this was only a look
      // ahead.
      if (!skip_block_comment()) break;
    } else {
      attribute = peek() == '[';
      break;
    }
  }
  error_.reset();
  pos_ = saved;
  if (attribute) return;
  while (!at_end() && peek() != '\n') bump();
}

bool Lexer::at_line_doc_comment() const {
  // `///` and `//!` are doc comments; `////` is a plain one.
  return (peek(2) == '/' && peek(3) != '/') || peek(2) == '!';
}

bool Lexer::at_block_doc_comment() const {
  // `/**` and `/*!` are doc comments; `/**/` and `/***` are plain ones.
  return (peek(2) == '*' && peek(3) != '*' && peek(3) != '/') || peek(2) == '!';
}

// Returns true with the cursor on a token, on a doc comment or at the end, and false only for an
// unterminated block comment. Doc comments are left in place because they produce tokens.
bool Lexer::skip_trivia() {
  while (!at_end()) {
    const char32_t c = peek();
    if (is_whitespace(c)) {
      bump();
    } else if (c == '/' && peek(1) == '/') {
      if (at_line_doc_comment()) return true;
      while (!at_end() && peek() != '\n') bump();
    } else if (c == '/' && peek(1) == '*') {
      if (at_block_doc_comment()) return true;
      if (!skip_block_comment()) return false;
    } else {
      return true;
    }
  }
  return true;
}

// Block comments nest: `/* a /* b */ c */` is one comment.
bool Lexer::skip_block_comment() {
  // Kept so that an unterminated comment is reported at its opening rather than at the end of the
  // source.
  const Pos start = pos_;
  bump(2);
  size_t depth = 1;
  while (depth > 0) {
    if (at_end()) return fail(start, "unterminated block comment");
    if (peek() == '/' && peek(1) == '*') {
      bump(2);
      ++depth;
    } else if (peek() == '*' && peek(1) == '/') {
      bump(2);
      --depth;
    } else {
      bump();
    }
  }
  return true;
}

bool Lexer::lex_token(TokenStream& out) {
  const char32_t c = peek();
  // A comment that gets this far is a doc comment, since run() has just skipped the plain ones.
  // This test must stay ahead of the punctuation test, so that the slash is not taken for an
  // operator.
  if (c == '/' && (peek(1) == '/' || peek(1) == '*')) return lex_doc_comment(out);
  if (is_id_start(c)) return lex_ident_or_prefixed(out);
  if (is_dec_digit(c)) return lex_number(out);
  if (c == '\'') return lex_lifetime_or_char(out);
  if (c == '"') return lex_double_quoted(out, LitKind::kStr, 0);
  if (is_punct_char(c)) {
    lex_punct(out);
    return true;
  }
  return fail(pos_, "unknown start of token: `" + shown(c) + "`");
}

// A doc comment reaches a macro as the attribute `#[doc = "..."]` (`#![...]`
// for an inner one), every token carrying the comment's span and the text
// escaped as Rust's debug formatting escapes it.
bool Lexer::lex_doc_comment(TokenStream& out) {
  const Pos start = pos_;
  const bool inner = peek(2) == '!';
  // Skips the three characters of the marker. In `/// hi` the content is ` hi`, with its leading
  // space kept.
  size_t content_begin = start.index + 3;
  size_t content_end = 0;
  if (peek(1) == '/') {
    while (!at_end() && peek() != '\n') bump();
    content_end = pos_.index;
  } else {
    if (!skip_block_comment()) return false;
    content_end = pos_.index - 2;
  }
  for (size_t i = content_begin; i < content_end; ++i) {
    // CRLF pairs became LF in the constructor, so a CR found here stood alone.
    if (cps_[i] == '\r') return fail(pos_at(start, i), "bare CR not allowed in doc-comment");
  }
  const Span at = span(start);
  out.push(Punct{.ch = '#', .spacing = Spacing::kAlone, .span = at});
  if (inner) out.push(Punct{.ch = '!', .spacing = Spacing::kAlone, .span = at});
  TokenStream attr;
  attr.push(Ident{.text = "doc", .raw = false, .span = at});
  attr.push(Punct{.ch = '=', .spacing = Spacing::kAlone, .span = at});
  attr.push(Literal{.kind = LitKind::kStr,
                    .symbol = escape_debug(code_points(content_begin, content_end)),
                    .suffix = {},
                    .raw_hashes = 0,
                    .span = at});
  out.push(Group{.delimiter = Delimiter::kBracket,
                 .stream = std::move(attr),
                 .open = at,
                 .close = at,
                 .entire = at});
  return true;
}

bool Lexer::lex_ident_or_prefixed(TokenStream& out) {
  const char32_t c = peek();
  const char32_t c1 = peek(1);
  const char32_t c2 = peek(2);
  if (c == 'r') {
    // The third character decides: `r#abc` is a raw identifier, `r#"abc"#` a raw string. Anything
    // else after `r#`, such as a second `#`, goes to the raw string method, which counts the
    // hashes and reports what does not fit.
    if (c1 == '#' && is_id_start(c2)) return lex_raw_ident(out);
    if (c1 == '#' || c1 == '"') return lex_raw_string(out, LitKind::kStrRaw, 1);
  } else if (c == 'b') {
    if (c1 == '\'') return lex_single_quoted(out, pos_, LitKind::kByte, 1);
    if (c1 == '"') return lex_double_quoted(out, LitKind::kByteStr, 1);
    if (c1 == 'r' && (c2 == '"' || c2 == '#')) return lex_raw_string(out, LitKind::kByteStrRaw, 2);
  } else if (c == 'c') {
    if (c1 == '"') return lex_double_quoted(out, LitKind::kCStr, 1);
    if (c1 == 'r' && (c2 == '"' || c2 == '#')) return lex_raw_string(out, LitKind::kCStrRaw, 2);
  }
  const Pos start = pos_;
  bump();
  eat_id_continue();
  std::string word = text(start.index, pos_.index);
  // Since the 2021 edition a word directly before a quote or `#` is a
  // reserved prefix, not an identifier.
  if (peek() == '#' || peek() == '"' || peek() == '\'') {
    // The literal prefixes that are known have returned above, so `foo"x"` fails here with the
    // error placed at the start of the word.
    return fail(start, "prefix `" + word + "` is unknown");
  }
  out.push(Ident{.text = std::move(word), .raw = false, .span = span(start)});
  return true;
}

bool Lexer::lex_raw_ident(TokenStream& out) {
  const Pos start = pos_;
  bump(2);
  const size_t word_begin = pos_.index;
  // The first character needs no test, as the caller has seen that it can start an identifier. The
  // name is cut without its `r#`; the token's raw flag records that instead.
  bump();
  eat_id_continue();
  std::string word = text(word_begin, pos_.index);
  if (!tokens::can_be_raw(word)) return fail(start, "`" + word + "` cannot be a raw identifier");
  out.push(Ident{.text = std::move(word), .raw = true, .span = span(start)});
  return true;
}

// Numbers follow the compiler's lexer: digits (after an optional `0b`, `0o`
// or `0x`), then a fractional part only when the `.` is followed by neither
// another `.` nor an identifier (`1..2`, `1.foo()`), then an exponent, then
// any identifier as the suffix.
bool Lexer::lex_number(TokenStream& out) {
  const Pos start = pos_;
  // Tells whether a real digit was read. Underscores are consumed but do not count, so `0x_` still
  // has no valid digits.
  auto eat_decimal_digits = [&] {
    bool any = false;
    while (is_dec_digit(peek()) || peek() == '_') {
      any = any || peek() != '_';
      bump();
    }
    return any;
  };
  auto eat_hex_digits = [&] {
    bool any = false;
    while (is_hex_digit(peek()) || peek() == '_') {
      any = any || peek() != '_';
      bump();
    }
    return any;
  };
  auto eat_exponent = [&] {
    if (peek() == '-' || peek() == '+') bump();
    return eat_decimal_digits();
  };

  uint32_t base = 10;
  bool empty_int = false;
  bool is_float = false;
  bool empty_exponent = false;
  const char32_t first = peek();
  bump();
  bool done = false;
  if (first == '0') {
    const char32_t c = peek();
    if (c == 'b' || c == 'o' || c == 'x') {
      base = c == 'b' ? 2 : c == 'o' ? 8 : 16;
      bump();
      // Binary and octal numbers take all decimal digits, so `0b12` is read as one number and its
      // `2` is refused later, instead of being split into `0b1` and `2`.
      empty_int = base == 16 ? !eat_hex_digits() : !eat_decimal_digits();
      done = empty_int;
    } else if (is_dec_digit(c) || c == '_') {
      eat_decimal_digits();
    } else if (c != '.' && c != 'e' && c != 'E') {
      // A zero followed by something else is complete, as in `0u8` or `0)`. A point or an exponent
      // letter goes on to the fraction step below.
      done = true;
    }
  } else {
    eat_decimal_digits();
  }
  if (!done) {
    const char32_t c = peek();
    const char32_t c1 = peek(1);
    // `1.5` and a bare `1.` become floats. In `1..2` and `1.foo()` the number ends before the
    // point, which is left to be lexed as punctuation.
    if (c == '.' && c1 != '.' && !is_id_start(c1)) {
      bump();
      is_float = true;
      if (is_dec_digit(peek())) {
        eat_decimal_digits();
        if (peek() == 'e' || peek() == 'E') {
          bump();
          empty_exponent = !eat_exponent();
        }
      }
    } else if (c == 'e' || c == 'E') {
      // The letter commits to an exponent even when no digits follow, so `1em` is an error and not
      // the integer 1 with the suffix `em`.
      bump();
      is_float = true;
      empty_exponent = !eat_exponent();
    }
  }
  // Taken before the suffix is read, so that `1_000u32` splits into the symbol `1_000` and the
  // suffix `u32`. The errors below wait until the suffix is consumed, and their order decides
  // which one a doubly wrong number gets.
  const size_t symbol_end = pos_.index;
  std::string suffix = eat_suffix();

  if (empty_int) return fail(start, "no valid digits found for number");
  if (is_float && base != 10) {
    return fail(start, std::string(base == 2   ? "binary"
                                   : base == 8 ? "octal"
                                               : "hexadecimal") +
                           " float literal is not supported");
  }
  if (empty_exponent) return fail(start, "expected at least one digit in exponent");
  // Base 16 needs no such check because its scan accepted hex digits alone.
  if (!is_float && (base == 2 || base == 8) && !check_number_digits(start, symbol_end, base)) {
    return false;
  }
  out.push(Literal{.kind = is_float ? LitKind::kFloat : LitKind::kInteger,
                   .symbol = text(start.index, symbol_end),
                   .suffix = std::move(suffix),
                   .raw_hashes = 0,
                   .span = span(start)});
  return true;
}

bool Lexer::check_number_digits(Pos start, size_t end, uint32_t base) {
  // Starts after the two characters of `0b` or `0o`. In `0o18` the digit at offset 3 has the value
  // 8, which is not below the base, so the error points at that digit and not at the number.
  for (size_t i = start.index + 2; i < end; ++i) {
    const char32_t c = cps_[i];
    if (c != '_' && static_cast<uint32_t>(c - '0') >= base) {
      return fail(pos_at(start, i),
                  "invalid digit for a base " + std::to_string(base) + " literal");
    }
  }
  return true;
}

// `'a'` is a character, `'a` a lifetime: a quote followed by an identifier
// is a lifetime unless a quote closes it right after one character.
bool Lexer::lex_lifetime_or_char(TokenStream& out) {
  const Pos start = pos_;
  const char32_t first = peek(1);
  // `'a'` has a quote at offset 2 and is a character; `'ab` has none and is a lifetime. `'\n'`
  // goes to the character path because a backslash starts no name. Digits are let in so that `'1a`
  // can get an error of its own below.
  const bool can_be_lifetime = peek(2) != '\'' && (is_id_start(first) || is_dec_digit(first));
  if (!can_be_lifetime) return lex_single_quoted(out, start, LitKind::kChar, 0);

  bool raw = false;
  size_t name_begin = start.index + 1;
  if (first == 'r' && peek(2) == '#' && is_id_start(peek(3))) {
    raw = true;
    // For `'r#a` the name starts at offset 3, past the quote and the `r#`.
    name_begin += 2;
    bump(3);
  } else {
    bump();
  }
  const bool starts_with_number = is_dec_digit(peek());
  bump();
  eat_id_continue();
  std::string name = text(name_begin, pos_.index);
  if (!raw && peek() == '\'') {
    // More than one character between quotes: a malformed character
    // literal, reported as one.
    bump();
    eat_suffix();
    // This check cannot succeed: a quote directly after the first character was ruled out above,
    // so the name has at least two characters and the second is refused. For `'ab'` that gives the
    // error about more than one codepoint, and no token is pushed.
    return check_quoted(start, pos_at(start, start.index + 1), pos_.index - 1, QuoteMode::kChar);
  }
  if (starts_with_number) return fail(start, "lifetimes cannot start with a number");
  if (raw && !tokens::can_be_raw(name)) return fail(start, "`'" + name + "` cannot be a raw lifetime");
  if (!raw && peek() == '#') return fail(start, "prefix `'" + name + "` is unknown");
  // The quote always joins the name that follows it.
  out.push(Punct{.ch = '\'', .spacing = Spacing::kJoint, .span = span(start)});
  out.push(Ident{.text = std::move(name), .raw = raw, .span = span(start)});
  return true;
}

bool Lexer::lex_single_quoted(TokenStream& out, Pos start, LitKind kind, size_t prefix) {
  // `prefix` counts the letters before the quote, 0 for `'a'` and 1 for `b'a'`; the one added is
  // the quote itself.
  bump(prefix + 1);
  const Pos content = pos_;
  bool terminated = false;
  // One character followed by a quote ends the literal, even if that character is a quote: `'''`
  // is scanned as a literal holding `'`, which check_quoted() then reports as needing an escape. A
  // backslash is excluded because in `'\''` the second quote belongs to the escape.
  if (peek(1) == '\'' && peek() != '\\') {
    bump(2);
    terminated = true;
  } else {
    while (true) {
      const char32_t c = peek();
      if (c == '\'') {
        bump();
        terminated = true;
        break;
      }
      // A `/` probably starts a comment, and a line break without a quote
      // after it ends an unclosed literal.
      if (c == '/' || (c == '\n' && peek(1) != '\'') || at_end()) break;
      // Takes the escaped character along with its backslash, so the quote in `\'` does not close
      // the literal.
      if (c == '\\') bump();
      bump();
    }
  }
  const bool byte = kind == LitKind::kByte;
  if (!terminated) {
    return fail(start, byte ? "unterminated byte constant" : "unterminated character literal");
  }
  // The cursor is just past the closing quote, so the content ends one before it. This must be
  // worked out before the suffix moves the cursor on.
  const size_t content_end = pos_.index - 1;
  std::string suffix = eat_suffix();
  if (!check_quoted(start, content, content_end, byte ? QuoteMode::kByte : QuoteMode::kChar)) {
    return false;
  }
  out.push(Literal{.kind = kind,
                   .symbol = text(content.index, content_end),
                   .suffix = std::move(suffix),
                   .raw_hashes = 0,
                   .span = span(start)});
  return true;
}

bool Lexer::lex_double_quoted(TokenStream& out, LitKind kind, size_t prefix) {
  const Pos start = pos_;
  bump(prefix + 1);
  const Pos content = pos_;
  while (peek() != '"') {
    if (at_end()) {
      return fail(start, kind == LitKind::kByteStr ? "unterminated byte string literal"
                         : kind == LitKind::kCStr  ? "unterminated C string literal"
                                                   : "unterminated string literal");
    }
    // An escaped backslash has to be skipped as a pair: in `"a\\"` the second backslash would
    // otherwise seem to escape the closing quote. Other escapes need no care here, since they
    // cannot hide a quote.
    if (peek() == '\\' && (peek(1) == '\\' || peek(1) == '"')) bump();
    bump();
  }
  // Here the cursor is still on the closing quote, so its index is the end of the content with
  // nothing subtracted.
  const size_t content_end = pos_.index;
  bump();
  std::string suffix = eat_suffix();
  const QuoteMode mode = kind == LitKind::kByteStr ? QuoteMode::kByteStr
                         : kind == LitKind::kCStr  ? QuoteMode::kCStr
                                                   : QuoteMode::kStr;
  if (!check_quoted(start, content, content_end, mode)) return false;
  out.push(Literal{.kind = kind,
                   .symbol = text(content.index, content_end),
                   .suffix = std::move(suffix),
                   .raw_hashes = 0,
                   .span = span(start)});
  return true;
}

bool Lexer::lex_raw_string(TokenStream& out, LitKind kind, size_t prefix) {
  const Pos start = pos_;
  bump(prefix);
  size_t hashes = 0;
  while (peek() == '#') {
    bump();
    ++hashes;
  }
  if (peek() != '"') {
    if (at_end()) return fail(start, "unterminated raw string");
    return fail(pos_, "found invalid character; only `#` is allowed in raw string delimitation: " +
                          shown(peek()));
  }
  // This limit also keeps the later cast of the count to uint8_t exact, as 255 is the largest
  // value that type holds.
  if (hashes > kMaxRawHashes) {
    return fail(start,
                "too many `#` symbols: raw strings may be delimited by up to 255 `#` symbols, "
                "but found " +
                    std::to_string(hashes));
  }
  bump();
  const Pos content = pos_;
  size_t content_end = 0;
  while (true) {
    if (at_end()) return fail(start, "unterminated raw string");
    if (peek() == '"') {
      // A quote closes the string only when enough hashes follow it. In `r#"a"b"#` the quote
      // before `b` has none and is content. Counting stops at the number needed, so a surplus `#`
      // is left for the next token.
      size_t n = 0;
      while (n < hashes && peek(1 + n) == '#') ++n;
      if (n == hashes) {
        content_end = pos_.index;
        bump(1 + hashes);
        break;
      }
    }
    bump();
  }
  std::string suffix = eat_suffix();
  // Raw strings have no escapes, so check_quoted() does not apply and the forbidden characters are
  // looked for here.
  for (size_t i = content.index; i < content_end; ++i) {
    const char32_t c = cps_[i];
    if (c == '\r') return fail(pos_at(content, i), "bare CR not allowed in raw string");
    if (kind == LitKind::kByteStrRaw && c >= 0x80) {
      return fail(pos_at(content, i), "non-ASCII character in raw byte string literal");
    }
    if (kind == LitKind::kCStrRaw && c == 0) {
      return fail(pos_at(content, i), "null characters in C string literals are not supported");
    }
  }
  out.push(Literal{.kind = kind,
                   .symbol = text(content.index, content_end),
                   .suffix = std::move(suffix),
                   .raw_hashes = static_cast<uint8_t>(hashes),
                   .span = span(start)});
  return true;
}

// Expects the cursor to be just past an operator character. A quote does not count, so in `&'a`
// the `&` stands alone, while in `+=` the `+` is joined to the `=`.
bool Lexer::next_is_punct() const {
  const char32_t c = peek();
  // `//` and `/*` open comments, which separate tokens like whitespace.
  if (c == '/') return peek(1) != '/' && peek(1) != '*';
  return is_punct_char(c);
}

// Each character of an operator is one token, joined to the next when a
// punctuation character follows directly.
void Lexer::lex_punct(TokenStream& out) {
  const Pos start = pos_;
  // Loses nothing, because lex_token() comes here only for characters below 0x80.
  const char ch = static_cast<char>(peek());
  bump();
  // The spacing depends on what follows, so it can be found only after the character itself has
  // been consumed.
  out.push(Punct{.ch = ch,
                 .spacing = next_is_punct() ? Spacing::kJoint : Spacing::kAlone,
                 .span = span(start)});
}

// Accepts any identifier directly after a literal and returns an empty string if there is none.
// Whether the suffix means something for that kind of literal is not decided here.
std::string Lexer::eat_suffix() {
  if (!is_id_start(peek())) return {};
  const size_t begin = pos_.index;
  bump();
  eat_id_continue();
  return text(begin, pos_.index);
}

// Checks the contents of a quoted literal, [content, end), and reports the
// first bad character or escape where it stands; a character literal with
// no or several characters is reported at `literal`, its start.
bool Lexer::check_quoted(Pos literal, Pos content, size_t end, QuoteMode mode) {
  const bool single = mode == QuoteMode::kChar || mode == QuoteMode::kByte;
  const bool bytes = mode == QuoteMode::kByte || mode == QuoteMode::kByteStr;
  size_t units = 0;
  Pos at = content;
  while (at.index < end) {
    const char32_t c = cps_[at.index];
    const Pos here = at;
    ++units;
    // Tested before the second unit is examined, so `'a\q'` is reported as having several
    // codepoints and not for its bad escape.
    if (single && units == 2) {
      return fail(literal, mode == QuoteMode::kByte
                               ? "byte literal may only contain one byte"
                               : "character literal may only contain one codepoint");
    }
    if (c == '\\') {
      // check_escape() moves `at` past the escape itself, so the step at the bottom of the loop
      // must be skipped.
      if (!check_escape(at, end, mode)) return false;
      continue;
    }
    // A line break can arrive here because the scan accepts one when a quote follows it directly.
    if (single && (c == '\n' || c == '\t' || c == '\'')) {
      return fail(here, "character constant must be escaped: `" + shown(c) + "`");
    }
    if (c == '\r') {
      return fail(here, single ? "character constant must be escaped: `\\r`"
                               : "bare CR not allowed in string, use \\r instead");
    }
    if (bytes && c >= 0x80) {
      return fail(here, single ? "non-ASCII character in byte literal"
                               : "non-ASCII character in byte string literal");
    }
    if (mode == QuoteMode::kCStr && c == 0) {
      return fail(here, "null characters in C string literals are not supported");
    }
    at = pos_at(at, at.index + 1);
  }
  if (single && units == 0) {
    return fail(literal,
                mode == QuoteMode::kByte ? "empty byte literal" : "empty character literal");
  }
  return true;
}

// Checks one escape at `at` (its backslash) and moves `at` past it.
bool Lexer::check_escape(Pos& at, size_t end, QuoteMode mode) {
  const Pos start = at;
  const bool bytes = mode == QuoteMode::kByte || mode == QuoteMode::kByteStr;
  // Reads no further than the content, so an escape cannot swallow the closing quote: in `"\x4"`
  // the second digit comes back as kEof and the escape is too short.
  auto next = [&]() -> char32_t { return at.index < end ? cps_[at.index] : kEof; };
  auto advance = [&] { at = pos_at(at, at.index + 1); };
  advance();
  const char32_t e = next();
  if (e == kEof) return fail(start, "unterminated escape");
  advance();
  switch (e) {
    case 'n':
    case 'r':
    case 't':
    case '\\':
    case '\'':
    case '"':
      return true;
    case '0':
      if (mode == QuoteMode::kCStr) {
        return fail(start, "null characters in C string literals are not supported");
      }
      return true;
    case 'x': {
      uint32_t value = 0;
      for (int k = 0; k < 2; ++k) {
        const char32_t d = next();
        if (d == kEof) return fail(start, "numeric character escape is too short");
        if (!is_hex_digit(d)) {
          return fail(at, "invalid character in numeric character escape: `" + shown(d) + "`");
        }
        // Setting bit 0x20 turns an upper-case letter into its lower-case form, so one formula
        // serves both. For `\x4F` the value is 4, then 4 * 16 + 15 = 79.
        value = value * 16 + static_cast<uint32_t>(d <= '9' ? d - '0' : (d | 0x20) - 'a' + 10);
        advance();
      }
      // In characters and ordinary strings `\x` stops at 7F; byte literals and C strings may go up
      // to FF.
      if (value > 0x7F && (mode == QuoteMode::kChar || mode == QuoteMode::kStr)) {
        return fail(start, "out of range hex escape");
      }
      if (value == 0 && mode == QuoteMode::kCStr) {
        return fail(start, "null characters in C string literals are not supported");
      }
      return true;
    }
    case 'u': {
      if (bytes) return fail(start, "unicode escape in byte string");
      if (next() != '{') return fail(start, "incorrect unicode escape sequence");
      advance();
      if (next() == '_') return fail(at, "invalid start of unicode escape: `_`");
      uint32_t value = 0;
      size_t digits = 0;
      while (next() != '}') {
        const char32_t d = next();
        if (d == kEof) return fail(start, "unterminated unicode escape");
        if (d != '_') {
          if (!is_hex_digit(d)) {
            return fail(at, "invalid character in unicode escape: `" + shown(d) + "`");
          }
          // Refusing a seventh digit before it is added keeps the value within 24 bits, so the
          // arithmetic cannot overflow before the range checks below.
          if (++digits > 6) return fail(start, "overlong unicode escape");
          value = value * 16 + static_cast<uint32_t>(d <= '9' ? d - '0' : (d | 0x20) - 'a' + 10);
        }
        advance();
      }
      advance();
      if (digits == 0) return fail(start, "empty unicode escape");
      if (value >= 0xD800 && value <= 0xDFFF) {
        return fail(start, "invalid unicode character escape: must not be a surrogate");
      }
      if (value > 0x10FFFF) {
        return fail(start, "invalid unicode character escape: must be at most 10FFFF");
      }
      if (value == 0 && mode == QuoteMode::kCStr) {
        return fail(start, "null characters in C string literals are not supported");
      }
      return true;
    }
    case '\n':
      // A character or byte cannot be continued on the next line; leaving the switch here reports
      // the escape as unknown.
      if (mode == QuoteMode::kChar || mode == QuoteMode::kByte) break;
      // A line continuation: the break and the indentation after it are
      // skipped.
      while (next() == ' ' || next() == '\t' || next() == '\n' || next() == '\r') advance();
      return true;
    default:
      break;
  }
  return fail(start, "unknown character escape: `" + shown(e) + "`");
}

}  // namespace

// The lexer is a temporary made for this one call, so separate calls share no state.
Result<TokenStream, LexError> lex(std::string_view source) { return Lexer(source).run(); }

}  // namespace opforge::text
