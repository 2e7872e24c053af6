#include "platform/stable/codec.h"

#include <limits>
#include <utility>

#include "platform/support/message.h"
#include "platform/support/panic.h"

namespace opforge::stable {

namespace {

using tokens::Delimiter;
using tokens::Group;
using tokens::Ident;
using tokens::LitKind;
using tokens::Literal;
using tokens::Text;
using tokens::Punct;
using tokens::Spacing;
using tokens::Span;
using tokens::TokenStream;
using tokens::TokenTree;

[[noreturn]] void malformed(std::string_view what) {
  panic(fill("malformed token stream from the stable bridge: {}", what));
}

class Reader {
 public:
  explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  bool at_end() const { return pos_ == bytes_.size(); }

  uint8_t u8() {
    if (bytes_.size() - pos_ < 1) malformed("unexpected end");
    return bytes_[pos_++];
  }

  uint32_t u32() {
    if (bytes_.size() - pos_ < 4) malformed("unexpected end");
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(bytes_[pos_ + i]) << (8 * i);
    pos_ += 4;
    return v;
  }

  std::string_view str() {
    uint32_t len = u32();
    if (bytes_.size() - pos_ < len) malformed("text runs past the end");
    std::string_view text(reinterpret_cast<const char*>(bytes_.data() + pos_), len);
    pos_ += len;
    return text;
  }

  Span span() {
    uint32_t n = u32();
    if (n == 0) return Span::call_site();
    if ((n & kLocatedBit) != 0) panic("malformed message from the shim: located span in the input");
    return Span::host(n);
  }

 private:
  std::span<const uint8_t> bytes_;
  size_t pos_ = 0;
};

class Writer {
 public:
  void u8(uint8_t v) { bytes_.push_back(v); }
  void tag(Tag t) { u8(static_cast<uint8_t>(t)); }

  void u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }

  void str(std::string_view text) {
    if (text.size() > std::numeric_limits<uint32_t>::max()) {
      panic("token text too long for the stable bridge");
    }
    u32(static_cast<uint32_t>(text.size()));
    bytes_.insert(bytes_.end(), text.begin(), text.end());
  }

  void span(Span s) {
    if (s.kind() != Span::Kind::kHost) return u32(0);
    u32(s.at_call_site() ? s.handle() | kLocatedBit : s.handle());
  }

  std::vector<uint8_t> take() { return std::move(bytes_); }

 private:
  std::vector<uint8_t> bytes_;
};

Delimiter delimiter_of(uint8_t v) {
  switch (v) {
    case 0: return Delimiter::kParenthesis;
    case 1: return Delimiter::kBrace;
    case 2: return Delimiter::kBracket;
    case 3: return Delimiter::kNone;
    default: malformed("bad delimiter");
  }
}

uint8_t delimiter_byte(Delimiter d) {
  switch (d) {
    case Delimiter::kParenthesis: return 0;
    case Delimiter::kBrace: return 1;
    case Delimiter::kBracket: return 2;
    case Delimiter::kNone: return 3;
  }
  return 3;
}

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
Literal quoted(LitKind kind, std::string_view text, size_t start, char quote, Span span) {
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
Literal raw(LitKind kind, std::string_view text, size_t start, Span span) {
  size_t hashes = 0;
  while (start + hashes < text.size() && text[start + hashes] == '#') ++hashes;
  size_t body = start + hashes + 1;
  if (start + hashes >= text.size() || text[start + hashes] != '"' ||
      hashes > std::numeric_limits<uint8_t>::max()) {
    return Literal{.kind = LitKind::kErr, .symbol = Text(text), .span = span};
  }
  std::string close = "\"" + std::string(hashes, '#');
  size_t end = text.find(close, body);
  if (end == std::string_view::npos) {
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
Literal number(std::string_view text, Span span) {
  size_t i = text[0] == '-' ? 1 : 0;
  LitKind kind = LitKind::kInteger;
  auto digits = [&](bool hex) {
    while (i < text.size() && (text[i] == '_' || (hex ? is_hex_digit(text[i]) : is_digit(text[i])))) {
      ++i;
    }
  };
  std::string_view rest = text.substr(i);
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

Literal literal_from_text(std::string_view text, Span span) {
  auto starts = [&](std::string_view prefix) { return text.starts_with(prefix); };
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

TokenStream decode(std::span<const uint8_t> bytes) {
  Reader in(bytes);
  TokenStream top;
  // The streams being filled, innermost last. A group's trees follow its
  // header, so its parent is not touched while they are read and the
  // pointer into the parent stays valid.
  std::vector<TokenStream*> open{&top};
  while (!open.empty()) {
    TokenStream& into = *open.back();
    switch (static_cast<Tag>(in.u8())) {
      case Tag::kGroup: {
        Group group{.delimiter = delimiter_of(in.u8())};
        group.open = in.span();
        group.close = in.span();
        group.entire = in.span();
        // `open` holds the top stream too: a group inside it is level 1.
        if (open.size() > tokens::kMaxNesting) {
          panic(std::string(tokens::kTooDeeplyNested));
        }
        into.push(std::move(group));
        open.push_back(&into.back().group()->stream);
        break;
      }
      case Tag::kPunct: {
        char ch = static_cast<char>(in.u8());
        uint8_t joint = in.u8();
        if (joint > 1) malformed("bad spacing");
        into.push(Punct{.ch = ch,
                        .spacing = joint != 0 ? Spacing::kJoint : Spacing::kAlone,
                        .span = in.span()});
        break;
      }
      case Tag::kIdent: {
        uint8_t is_raw = in.u8();
        if (is_raw > 1) malformed("bad raw flag");
        std::string text(in.str());
        into.push(Ident{.text = std::move(text), .raw = is_raw != 0, .span = in.span()});
        break;
      }
      case Tag::kLiteral: {
        std::string_view text = in.str();
        into.push(literal_from_text(text, in.span()));
        break;
      }
      case Tag::kEnd:
        open.pop_back();
        break;
      default:
        malformed("bad tree tag");
    }
  }
  if (!in.at_end()) malformed("bytes after the end of the stream");
  return top;
}

std::vector<uint8_t> encode(const TokenStream& stream) {
  Writer out;
  struct Frame {
    const TokenStream* stream;
    size_t next;
  };
  std::vector<Frame> frames{{&stream, 0}};
  while (!frames.empty()) {
    Frame& frame = frames.back();
    if (frame.next == frame.stream->size()) {
      out.tag(Tag::kEnd);
      frames.pop_back();
      continue;
    }
    const TokenTree& tree = (*frame.stream)[frame.next++];
    if (const Group* g = tree.group()) {
      out.tag(Tag::kGroup);
      out.u8(delimiter_byte(g->delimiter));
      out.span(g->open);
      out.span(g->close);
      out.span(g->entire);
      frames.push_back({&g->stream, 0});  // `frame` is not used past here
    } else if (const Punct* p = tree.punct()) {
      out.tag(Tag::kPunct);
      out.u8(static_cast<uint8_t>(p->ch));
      out.u8(p->joint() ? 1 : 0);
      out.span(p->span);
    } else if (const Ident* i = tree.ident()) {
      out.tag(Tag::kIdent);
      out.u8(i->raw ? 1 : 0);
      out.str(i->text);
      out.span(i->span);
    } else {
      const Literal& l = *tree.literal();
      out.tag(Tag::kLiteral);
      out.str(tokens::literal_source(l));
      out.span(l.span);
    }
  }
  return out.take();
}

}  // namespace opforge::stable
