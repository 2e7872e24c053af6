// Tokens back to Rust source text.

#include <string>
#include <vector>

#include "platform/text/lexer.h"

namespace opforge::text {

using tokens::Delimiter;
using tokens::Group;
using tokens::Literal;
using tokens::LitKind;
using tokens::TokenStream;
using tokens::TokenTree;

namespace {

char open_char(Delimiter delimiter) {
  switch (delimiter) {
    case Delimiter::kParenthesis:
      return '(';
    case Delimiter::kBracket:
      return '[';
    case Delimiter::kBrace:
      return '{';
    case Delimiter::kNone:
      break;
  }
  return 0;
}

char close_char(Delimiter delimiter) {
  switch (delimiter) {
    case Delimiter::kParenthesis:
      return ')';
    case Delimiter::kBracket:
      return ']';
    case Delimiter::kBrace:
      return '}';
    case Delimiter::kNone:
      break;
  }
  return 0;
}

// Prints trees with an explicit stack, so deep nesting costs heap, not
// call stack. Invisible groups are walked like the others but leave no
// mark: their trees are spaced as if they stood in the enclosing group.
class Printer {
 public:
  std::string print(const TokenTree* trees, size_t count) {
    levels_.push_back(Level{.brace = false, .any = false, .prev_joint = false});
    walks_.push_back(
        Walk{.trees = trees, .count = count, .next = 0, .delimiter = Delimiter::kNone});
    while (!walks_.empty()) {
      Walk& walk = walks_.back();
      if (walk.next == walk.count) {
        const Delimiter delimiter = walk.delimiter;
        walks_.pop_back();
        // The outermost walk is not a group; invisible ones close silently.
        if (!walks_.empty() && delimiter != Delimiter::kNone) close(delimiter);
        continue;
      }
      const TokenTree& tree = walk.trees[walk.next++];
      if (const Group* group = tree.group()) {
        if (group->delimiter != Delimiter::kNone) open(group->delimiter);
        walks_.push_back(Walk{.trees = group->stream.data(),
                              .count = group->stream.size(),
                              .next = 0,
                              .delimiter = group->delimiter});
        continue;
      }
      separate();
      bool joint = false;
      if (const tokens::Ident* ident = tree.ident()) {
        if (ident->raw) out_ += "r#";
        out_ += ident->text;
      } else if (const tokens::Punct* punct = tree.punct()) {
        out_ += punct->ch;
        joint = punct->joint();
      } else if (const Literal* literal = tree.literal()) {
        out_ += literal_source(*literal);
      }
      levels_.back().prev_joint = joint;
    }
    return std::move(out_);
  }

 private:
  // The spacing state of one visible group (or of the whole output).
  struct Level {
    bool brace;       // padded inside: `{ a }`
    bool any;         // a tree was printed in it
    bool prev_joint;  // the last tree printed was a joined punctuation character
  };
  struct Walk {
    const TokenTree* trees;
    size_t count;
    size_t next;
    Delimiter delimiter;
  };

  // Writes what goes before a tree: a space after a tree that is not a
  // joined punctuation character, or the padding of a brace.
  void separate() {
    Level& level = levels_.back();
    if (level.any ? !level.prev_joint : level.brace) out_ += ' ';
    level.any = true;
  }

  void open(Delimiter delimiter) {
    separate();
    levels_.back().prev_joint = false;
    out_ += open_char(delimiter);
    levels_.push_back(
        Level{.brace = delimiter == Delimiter::kBrace, .any = false, .prev_joint = false});
  }

  void close(Delimiter delimiter) {
    if (levels_.back().brace && levels_.back().any) out_ += ' ';
    levels_.pop_back();
    out_ += close_char(delimiter);
  }

  std::string out_;
  std::vector<Level> levels_;
  std::vector<Walk> walks_;
};

}  // namespace

std::string to_string(const TokenStream& stream) {
  return Printer().print(stream.data(), stream.size());
}

std::string to_string(const TokenTree& tree) { return Printer().print(&tree, 1); }

}  // namespace opforge::text
