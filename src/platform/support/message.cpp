#include "platform/support/message.h"

#include <cstdint>

#include "platform/support/unicode.h"

namespace opforge {

String fill(Str templ, Str arg) {
  String out;
  auto at = templ.find("{}");
  if (at == Str::npos) return String(templ);
  out.reserve(templ.size() + arg.size());
  out.append(templ.substr(0, at));
  out.append(arg);
  out.append(templ.substr(at + 2));
  return out;
}

namespace {

void append_unicode_escape(String& out, uint32_t cp) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\\u{";
  bool started = false;
  for (int shift = 20; shift >= 0; shift -= 4) {
    unsigned digit = (cp >> shift) & 0xF;
    if (digit != 0 || started || shift == 0) {
      out.push_back(kHex[digit]);
      started = true;
    }
  }
  out.push_back('}');
}

}  // namespace

String escape_debug(Str text, bool escape_single_quote) {
  String out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    if (!decode_utf8(text, i, cp)) {
      // Not UTF-8: shown as the replacement character, as Rust's lossy
      // conversion of such bytes would.
      out += "\xEF\xBF\xBD";
      continue;
    }
    switch (cp) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      case '\'':
        out += escape_single_quote ? "\\'" : "'";
        break;
      default:
        if (is_grapheme_extend(cp) || !is_printable(cp)) {
          append_unicode_escape(out, cp);
        } else {
          append_utf8(out, cp);
        }
    }
  }
  return out;
}

String debug_str(Str text) { return '"' + escape_debug(text) + '"'; }

Str trim_end_matches(Str text, Str suffix) {
  if (suffix.empty()) return text;
  while (text.size() >= suffix.size() &&
         text.substr(text.size() - suffix.size()) == suffix) {
    text.remove_suffix(suffix.size());
  }
  return text;
}

namespace {

// Lower case of one code point for the alphabets that have case and a
// one-to-one mapping in the Basic Multilingual Plane's first blocks.
char32_t lower(char32_t cp) {
  if (cp >= 'A' && cp <= 'Z') return cp + 32;
  if ((cp >= 0xC0 && cp <= 0xDE && cp != 0xD7)) return cp + 32;
  if (cp >= 0x100 && cp <= 0x17F && cp != 0x130 && cp != 0x138 && cp != 0x149 &&
      cp != 0x17F) {
    // Latin Extended-A pairs: even upper/odd lower, except the 0x139..0x148
    // and 0x179..0x17E runs, which are odd upper/even lower.
    bool odd_upper = (cp >= 0x139 && cp <= 0x148) || (cp >= 0x179 && cp <= 0x17E);
    if (odd_upper ? (cp % 2 == 1) : (cp % 2 == 0)) return cp + 1;
    return cp;
  }
  if (cp >= 0x391 && cp <= 0x3AB && cp != 0x3A2) return cp + 32;  // Greek
  if (cp >= 0x410 && cp <= 0x42F) return cp + 32;                 // Cyrillic
  if (cp >= 0x400 && cp <= 0x40F) return cp + 80;
  return cp;
}

}  // namespace

String to_lower(Str text) {
  String out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    unsigned char b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      out.push_back(static_cast<char>(b >= 'A' && b <= 'Z' ? b + 32 : b));
      ++i;
      continue;
    }
    size_t start = i;
    char32_t cp = 0;
    if (!decode_utf8(text, i, cp)) {
      out.append(text.substr(start, i - start));
      continue;
    }
    append_utf8(out, lower(cp));
  }
  return out;
}

}  // namespace opforge
