#include "platform/stable/codec.h"

#include <cstdint>

#include "platform/support/string.h"

namespace opforge::stable {

namespace {

using tokens::LitKind;
using tokens::Literal;
using tokens::Text;
using tokens::Span;

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex_digit(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// The start of a suffix or of a field name after `1.`; non-ASCII letters
// count too, as any byte above ASCII starts a non-ASCII character.
bool is_ident_start(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// `text` from `start` on, a quoted body closed by `quote`, with backslash
// escapes; then the suffix.
Literal quoted(LitKind kind, Str text, size_t start, char quote, Span span) {
  for (size_t i = start; i < text.size(); ++i) {
    if (text[i] == '\\') {
      ++i;
    } else if (text[i] == quote) {
      return Literal{.kind = kind,
                     .symbol = Text(text.substr(start, i - start)),
                     .suffix = Text(text.substr(i + 1)),
                     .span = span};
    }
  }
  return Literal{.kind = LitKind::kErr, .symbol = Text(text), .span = span};
}

// A raw string: `#`s from `start`, a quote, the body up to the quote
// followed by as many `#`s, then the suffix.
Literal raw(LitKind kind, Str text, size_t start, Span span) {
  size_t hashes = 0;
  while (start + hashes < text.size() && text[start + hashes] == '#') ++hashes;
  size_t body = start + hashes + 1;
  if (start + hashes >= text.size() || text[start + hashes] != '"' || hashes > UINT8_MAX) {
    return Literal{.kind = LitKind::kErr, .symbol = Text(text), .span = span};
  }
  String close = '"' + String(hashes, '#');
  size_t end = text.find(close, body);
  if (end == Str::npos) {
    return Literal{.kind = LitKind::kErr, .symbol = Text(text), .span = span};
  }
  return Literal{.kind = kind,
                 .symbol = Text(text.substr(body, end - body)),
                 .suffix = Text(text.substr(end + close.size())),
                 .raw_hashes = static_cast<uint8_t>(hashes),
                 .span = span};
}

// A number as the compiler's lexer splits it: a based integer, or decimal
// digits with an optional fraction and exponent (then a float); the
// suffix is the rest.
Literal number(Str text, Span span) {
  size_t i = text[0] == '-' ? 1 : 0;
  LitKind kind = LitKind::kInteger;
  auto digits = [&](bool hex) {
    while (i < text.size() && (text[i] == '_' || (hex ? is_hex_digit(text[i]) : is_digit(text[i])))) {
      ++i;
    }
  };
  Str rest = text.substr(i);
  if (rest.starts_with("0x") || rest.starts_with("0o") || rest.starts_with("0b")) {
    i += 2;
    digits(rest[1] == 'x');
  } else {
    digits(false);
    if (i < text.size() && text[i] == '.' &&
        (i + 1 == text.size() || (text[i + 1] != '.' && !is_ident_start(text[i + 1])))) {
      kind = LitKind::kFloat;
      ++i;
      digits(false);
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
      size_t j = i + 1;
      if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
      size_t first = j;
      while (j < text.size() && (text[j] == '_' || is_digit(text[j]))) ++j;
      bool has_digit = false;
      for (size_t k = first; k < j; ++k) has_digit = has_digit || is_digit(text[k]);
      if (has_digit) {
        kind = LitKind::kFloat;
        i = j;
      }
    }
  }
  return Literal{.kind = kind,
                 .symbol = Text(text.substr(0, i)),
                 .suffix = Text(text.substr(i)),
                 .span = span};
}

}  // namespace

Literal literal_from_text(Str text, Span span) {
  auto starts = [&](Str prefix) { return text.starts_with(prefix); };
  if (starts("b'")) return quoted(LitKind::kByte, text, 2, '\'', span);
  if (starts("'")) return quoted(LitKind::kChar, text, 1, '\'', span);
  if (starts("\"")) return quoted(LitKind::kStr, text, 1, '"', span);
  if (starts("b\"")) return quoted(LitKind::kByteStr, text, 2, '"', span);
  if (starts("c\"")) return quoted(LitKind::kCStr, text, 2, '"', span);
  if (starts("r\"") || starts("r#")) return raw(LitKind::kStrRaw, text, 1, span);
  if (starts("br\"") || starts("br#")) return raw(LitKind::kByteStrRaw, text, 2, span);
  if (starts("cr\"") || starts("cr#")) return raw(LitKind::kCStrRaw, text, 2, span);
  if ((!text.empty() && is_digit(text[0])) || (text.size() > 1 && text[0] == '-' && is_digit(text[1]))) {
    return number(text, span);
  }
  return Literal{.kind = LitKind::kErr, .symbol = Text(text), .span = span};
}

}  // namespace opforge::stable
