// The C interface the cargo package's Rust glue calls: one derive call, from
// the item's trees as the glue reads them off the stable `proc_macro` API to
// the impl's trees, or the panic message. Everything else is the same library
// as on the direct bridge.
//
// The glue reads the item one tree at a time and hands each to the library
// with one call (opforge_glue_punct, _ident, _literal, _group ... _end), so
// its own loop stays a flat walk with no encoding of its own; the answer is
// one array of plain records it walks once. The answer numbers the distinct
// texts of its identifiers, so the glue makes each identifier once and
// copies it for every other place it stands.
//
// Spans stay on the Rust side, in a table filled in reading order; a span
// here is 0 for the call site, n for the table's n-th entry (1-based), or
// n | kOpforgeLocated for the call site located at entry n (it resolves names
// as the call site does, and points at the input's n-th span).
#pragma once

#include <stddef.h>
#include <stdint.h>

extern "C" {

// One derive call: the item being read, then the answer. Made by
// opforge_glue_new, freed by opforge_glue_free; one thread at a time.
struct OpforgeGlue;

inline constexpr uint32_t kOpforgeLocated = 0x80000000u;

// Kinds of OpforgeTree.
enum : uint8_t {
  kOpforgeGroup = 0,
  kOpforgePunct = 1,
  kOpforgeIdent = 2,
  kOpforgeLiteral = 3,
};

// How the glue makes a literal of the answer (OpforgeTree::form).
enum : uint8_t {
  // `text` is its source text, for `Literal: FromStr`.
  kOpforgeLiteralSource = 0,
  // An unsuffixed integer whose value is `n` (what a tuple index is).
  kOpforgeLiteralInteger = 1,
  // A string literal whose contents, `text`, are printable ASCII without `"`
  // or `\`: the same token as `Literal::string(text)`.
  kOpforgeLiteralPlainString = 2,
};

// One tree of the answer. The array lists the trees in pre-order: a group
// comes before its contents, and `n` says how many trees (each with its own
// contents, if a group) follow it as its contents.
struct OpforgeTree {
  // Identifier (without `r#`) or literal text, not terminated; UTF-8, as
  // the item's texts came from Rust strings and the library's own are ASCII
  // (the glue does not check it again).
  const char* text;
  size_t len;
  // Group: the count of its trees. Integer literal: its value. Identifier:
  // the number of its text, raw and plain apart: 0 for the first distinct
  // one in the array, counting up, so a number the glue has not seen yet is
  // the next one.
  uint64_t n;
  uint32_t span;
  uint8_t kind;
  // Punct: the character. Group: 0 parenthesis, 1 brace, 2 bracket, 3 none.
  // Ident: 1 for a raw identifier.
  uint8_t value;
  // Punct: 1 when joint.
  uint8_t joint;
  // Literal: one of kOpforgeLiteral*.
  uint8_t form;
};

// Status codes of opforge_glue_expand.
enum : uint32_t {
  // `trees[0..count)` is the impl, whose top level is `roots` trees.
  kOpforgeGlueOk = 0,
  // `message[0..message_len)` is the panic message, UTF-8.
  kOpforgeGluePanic = 1,
};

// What one call hands back; the memory is the call's, valid until
// opforge_glue_free.
struct OpforgeAnswer {
  const OpforgeTree* trees;
  size_t count;
  size_t roots;
  const char* message;
  size_t message_len;
};

// A new call, or null when there is no memory for one.
OpforgeGlue* opforge_glue_new() noexcept;
void opforge_glue_free(OpforgeGlue* glue) noexcept;

// The item's trees, in reading order. A failure (no memory, nesting deeper
// than the library takes) is kept and reported by opforge_glue_expand.
//
// Opens a group; returns 0, and opens nothing, when the library will not
// read its contents (the glue then skips them and calls no _end for it).
uint32_t opforge_glue_group(OpforgeGlue* glue, uint32_t delimiter, uint32_t span) noexcept;
// Closes the innermost open group.
void opforge_glue_end(OpforgeGlue* glue) noexcept;
void opforge_glue_punct(OpforgeGlue* glue, uint32_t ch, uint32_t joint, uint32_t span) noexcept;
// Appends to the text of the next identifier or literal.
void opforge_glue_text(OpforgeGlue* glue, const uint8_t* text, size_t len) noexcept;
// An identifier whose text (with `r#` when raw) was passed by _text.
void opforge_glue_ident(OpforgeGlue* glue, uint32_t span) noexcept;
// A literal whose source text was passed by _text.
void opforge_glue_literal(OpforgeGlue* glue, uint32_t span) noexcept;

// Runs derive number `derive` (its row in src/derives.def) on the item read
// and fills `*answer`. Never unwinds.
uint32_t opforge_glue_expand(OpforgeGlue* glue, uint32_t derive, OpforgeAnswer* answer) noexcept;

}  // extern "C"
