// bench_c_api_calls: the cargo build's derive calls, for counting their
// instructions under callgrind. Linked with the library as the build script
// compiles it (cmake/bench.cmake), it calls every derive on the benchmark
// items through the C interface the way rust/glue.rs does: a new call, the
// item's trees handed over in reading order with their span handles (the
// records made once per item: making them is the glue's work), the derive, every entry of the answer read (texts included, and a literal's
// source asked for where the glue asks for it), then the call freed. ROUNDS
// times over; prints how many derives it called. Only opforge_glue_* run
// library code, so `--toggle-collect=opforge_glue_*` counts the library's
// share alone.
//
//   bench_c_api_calls ROUNDS

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "items.h"
#include "platform/stable/c_api.h"

namespace {

// The rows of src/derives.def, in order: a derive's number is its row.
constexpr std::string_view kTraits[] = {
#define OPFORGE_DERIVE(trait_name, ...) #trait_name,
#include "derives.def"
#undef OPFORGE_DERIVE
};

// One token tree of an item, as the stable API shows it.
struct Tree {
  enum Kind { kIdent, kPunct, kLiteral, kGroup } kind;
  std::string text;  // ident or literal text
  char ch = 0;       // punct
  bool joint = false;
  uint32_t delimiter = 0;
  std::vector<Tree> trees;  // a group's
};

bool is_punct(char c) { return std::string_view("=<>!~+-*/%^&|@.,;:#$?'").find(c) != std::string_view::npos; }

// Reads the trees of `s` from `at` up to the closing delimiter `close`
// (0: the end). The benchmark items have identifiers, punctuation, plain
// numbers and groups only.
std::vector<Tree> lex(std::string_view s, size_t& at, char close) {
  std::vector<Tree> out;
  while (at < s.size()) {
    const char c = s[at];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++at;
    } else if (c == close) {
      ++at;
      return out;
    } else if (c == '(' || c == '{' || c == '[') {
      Tree t{Tree::kGroup};
      t.delimiter = c == '(' ? kOpforgeParenthesis : c == '{' ? kOpforgeBrace : kOpforgeBracket;
      ++at;
      t.trees = lex(s, at, c == '(' ? ')' : c == '{' ? '}' : ']');
      out.push_back(std::move(t));
    } else if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') {
      const size_t from = at;
      while (at < s.size() && (std::isalnum(static_cast<unsigned char>(s[at])) || s[at] == '_')) ++at;
      Tree t{std::isdigit(static_cast<unsigned char>(c)) ? Tree::kLiteral : Tree::kIdent};
      t.text = std::string(s.substr(from, at - from));
      out.push_back(std::move(t));
    } else if (is_punct(c)) {
      Tree t{Tree::kPunct};
      t.ch = c;
      ++at;
      t.joint = at < s.size() && is_punct(s[at]);
      out.push_back(std::move(t));
    } else {
      std::fprintf(stderr, "bench_c_api_calls: cannot read '%c' in an item\n", c);
      std::exit(2);
    }
  }
  return out;
}

// The records and texts of an item as the glue hands them over: each tree's
// span takes the next handle; a group's contents follow it, their count in
// its record, then its end.
struct Read {
  std::vector<OpforgeInput> trees;
  std::string texts;
};

void flatten(const std::vector<Tree>& trees, uint32_t& spans, Read& out) {
  for (const Tree& t : trees) {
    OpforgeInput r{};
    r.span = ++spans;
    switch (t.kind) {
      case Tree::kGroup:
        r.kind = kOpforgeOpen;
        r.tag = static_cast<uint8_t>(t.delimiter);
        r.size = static_cast<uint32_t>(t.trees.size());
        out.trees.push_back(r);
        flatten(t.trees, spans, out);
        out.trees.push_back(OpforgeInput{.kind = kOpforgeClose});
        continue;
      case Tree::kPunct:
        r.kind = kOpforgePunct;
        r.tag = static_cast<uint8_t>(t.ch);
        r.flag = t.joint;
        break;
      case Tree::kIdent:
      case Tree::kLiteral:
        r.kind = t.kind == Tree::kIdent ? kOpforgeIdent : kOpforgeLiteral;
        r.text = static_cast<uint32_t>(out.texts.size());
        r.size = static_cast<uint32_t>(t.text.size());
        out.texts += t.text;
        break;
    }
    out.trees.push_back(r);
  }
}

bool plain_integer(std::string_view s) {
  if (s.empty() || s.size() > 19 || (s[0] == '0' && s.size() > 1)) return false;
  for (char c : s) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

bool plain_string(std::string_view s) {
  for (char c : s) {
    if (c < 0x20 || c > 0x7e || c == '"' || c == '\\' || c == '\'') return false;
  }
  return true;
}

// Reads every entry of the answer as the glue does, its texts included;
// returns a sum of what it read, so none of it is left out.
uint64_t read_answer(OpforgeGlue* glue, const OpforgeAnswer& answer) {
  uint64_t sum = 0;
  for (size_t i = 0; i < answer.count; ++i) {
    const OpforgeEntry& e = answer.entries[i];
    sum += e.kind + e.tag + e.flag + e.span.kind + e.span.located + e.span.handle;
    switch (e.kind) {
      case kOpforgeIdent:
      case kOpforgeLiteral: {
        const std::string_view text(e.text, e.size);
        for (char c : text) sum += static_cast<unsigned char>(c);
        if (e.kind == kOpforgeLiteral) {
          const bool by_value = e.suffix_size == 0 && ((e.tag == kOpforgeInteger && plain_integer(text)) ||
                                                       (e.tag == kOpforgeStr && plain_string(text)));
          if (!by_value) {
            const char* source = nullptr;
            size_t len = 0;
            if (opforge_glue_literal_source(glue, &e, &source, &len) != kOpforgeGlueOk) {
              std::fprintf(stderr, "bench_c_api_calls: out of memory\n");
              std::exit(1);
            }
            for (size_t k = 0; k < len; ++k) sum += static_cast<unsigned char>(source[k]);
          }
        }
        break;
      }
      case kOpforgeOpen:
        sum += e.size + e.entire.kind + e.entire.located + e.entire.handle;
        break;
      default:
        break;
    }
  }
  return sum;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || std::atoi(argv[1]) <= 0) {
    std::fprintf(stderr, "usage: bench_c_api_calls ROUNDS\n");
    return 2;
  }
  const int rounds = std::atoi(argv[1]);
  struct Call {
    uint32_t derive;
    const std::vector<Tree>* item;
    const Read* read;
  };
  std::vector<std::vector<Tree>> items;
  std::vector<Read> reads;
  items.reserve(opforge::bench::kItemKinds);
  reads.reserve(opforge::bench::kItemKinds);
  std::vector<Call> calls;
  for (int i = 0; i < opforge::bench::kItemKinds; ++i) {
    const opforge::bench::Item item = opforge::bench::make_item(i);
    size_t at = 0;
    items.push_back(lex(item.source, at, 0));
    uint32_t spans = 0;
    flatten(items.back(), spans, reads.emplace_back());
    for (uint32_t d = 0; d < std::size(kTraits); ++d) {
      if (opforge::bench::applies(kTraits[d], item)) calls.push_back({d, &items.back(), &reads.back()});
    }
  }
  // The answer's first room, as the glue keeps it on its stack.
  std::vector<OpforgeEntry> room(512);
  uint64_t sum = 0;
  long called = 0;
  for (int r = 0; r < rounds; ++r) {
    for (const Call& c : calls) {
      OpforgeGlue* glue = opforge_glue_new();
      if (glue == nullptr) {
        std::fprintf(stderr, "bench_c_api_calls: out of memory\n");
        return 1;
      }
      opforge_glue_read(glue, c.read->trees.data(), c.read->trees.size(), c.item->size(),
                        reinterpret_cast<const uint8_t*>(c.read->texts.data()), c.read->texts.size());
      OpforgeAnswer answer{};
      if (opforge_glue_expand(glue, c.derive, room.data(), room.size(), &answer) != kOpforgeGlueOk) {
        std::fprintf(stderr, "bench_c_api_calls: %s failed: %.*s\n", std::string(kTraits[c.derive]).c_str(),
                     static_cast<int>(answer.message_len), answer.message);
        return 1;
      }
      if (answer.count == 0) {
        std::fprintf(stderr, "bench_c_api_calls: %s answered nothing\n", std::string(kTraits[c.derive]).c_str());
        return 1;
      }
      sum += read_answer(glue, answer);
      opforge_glue_free(glue);
      ++called;
    }
  }
  std::fprintf(stderr, "answers read: checksum %llu\n", static_cast<unsigned long long>(sum));
  std::printf("%ld\n", called);
  return 0;
}
