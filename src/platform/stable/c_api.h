// The C interface the cargo package's Rust glue calls: one derive call, from
// the item's trees as the glue reads them off the stable `proc_macro` API to
// the impl's trees, or the panic message. Everything else is the same library
// as on the direct bridge.
//
// The glue reads the whole item first, every tree a record in one array and
// every identifier's and literal's text in one buffer, and hands both over
// with one call (opforge_glue_read), so neither side pays a call per tree.
// The answer is the library's own output, one array of flat entries the glue
// walks once: nothing is copied into records of this interface's own.
//
// Spans stay on the Rust side, in a table filled in reading order; a span
// here is the call site, or the table's n-th entry (1-based) as handle n,
// or the call site located at entry n (it resolves names as the call site
// does, and points at the input's n-th span).
#pragma once

#include <stddef.h>
#include <stdint.h>

extern "C" {

// One derive call: the item being read, then the answer. Made by
// opforge_glue_new, freed by opforge_glue_free; one thread at a time.
struct OpforgeGlue;

// Kinds of OpforgeEntry.
enum : uint8_t {
  kOpforgeIdent = 0,
  kOpforgePunct = 1,
  kOpforgeLiteral = 2,
  kOpforgeOpen = 3,
  kOpforgeClose = 4,
};

// Kinds of OpforgeSpan: only these two come back from a call.
enum : uint8_t {
  kOpforgeSpanCallSite = 0,
  kOpforgeSpanInput = 1,
};

// OpforgeEntry::tag of an open or close entry.
enum : uint8_t {
  kOpforgeParenthesis = 0,
  kOpforgeBrace = 1,
  kOpforgeBracket = 2,
  kOpforgeNone = 3,
};

// OpforgeEntry::tag of the literals the glue makes by value; any other
// literal it asks for as source text (opforge_glue_literal_source).
enum : uint8_t {
  kOpforgeInteger = 2,
  kOpforgeStr = 4,
};

struct OpforgeSpan {
  uint8_t kind;
  // An input span: 1 for the call site located at it.
  uint8_t located;
  // An input span: its entry in the glue's table, 1-based.
  uint32_t handle;
  uint32_t unused;
};

// One entry of the answer: a token, or a group's open or close. Groups are
// an open entry and a close entry around their contents. The fields a kind
// does not use, as said below, are not set: they are never read.
struct OpforgeEntry {
  uint8_t kind;
  // Punct: the character. Open and close: the delimiter. Literal: its kind
  // (kOpforgeInteger, kOpforgeStr or another).
  uint8_t tag;
  // Punct: 1 when joint. Ident: 1 when raw.
  uint8_t flag;
  uint8_t unused;
  // Ident: the text's size. Literal: the symbol's size. Open: how many
  // entries after it its close is.
  uint32_t size;
  // Ident: the text, without `r#`. Literal: the symbol (the number without
  // its suffix, a string's contents as written). Not terminated; UTF-8, as
  // the item's texts came from Rust strings and the library's own are ASCII
  // (the glue does not check it again). The same text at the same address
  // is the same identifier text.
  const char* text;
  // Literal: the suffix, empty when there is none.
  const char* suffix;
  uint32_t suffix_size;
  // The token's. Open: the opening delimiter's; close: the closing one's
  // (the stable API gives a group one span, `entire`).
  OpforgeSpan span;
  // Open: the whole group's span.
  OpforgeSpan entire;
};

// Status codes of opforge_glue_expand and opforge_glue_literal_source.
enum : uint32_t {
  // `entries[0..count)` is the impl.
  kOpforgeGlueOk = 0,
  // `message[0..message_len)` is the panic message, UTF-8.
  kOpforgeGluePanic = 1,
};

// What one call hands back; the memory is the call's, valid until
// opforge_glue_free.
struct OpforgeAnswer {
  const OpforgeEntry* entries;
  size_t count;
  const char* message;
  size_t message_len;
};

// A new call, or null when there is no memory for one.
OpforgeGlue* opforge_glue_new() noexcept;
void opforge_glue_free(OpforgeGlue* glue) noexcept;

// The deepest the glue reads groups, counting the item as level 0: it hands
// over a group nested deeper, which the library refuses, without its
// contents, and nothing after it.
extern const uint32_t opforge_glue_max_nesting;

// One tree of the item, or a group's end, in reading order: a group is an
// open record, its contents and a close record.
struct OpforgeInput {
  // kOpforgeIdent, kOpforgePunct, kOpforgeLiteral, kOpforgeOpen or
  // kOpforgeClose.
  uint8_t kind;
  // Punct: the character. Open: the delimiter (kOpforgeParenthesis ...).
  uint8_t tag;
  // Punct: 1 when joint.
  uint8_t flag;
  uint8_t unused;
  // Ident and literal: the size of its text. Open: how many trees the group
  // holds, room the library makes before they come.
  uint32_t size;
  // Ident and literal: where its text starts in the call's text buffer; an
  // identifier's as `Ident`'s Display writes it (with `r#` when raw), a
  // literal's as `Literal`'s.
  uint32_t text;
  // The tree's span, as a handle of the glue's table (a group's is its
  // `entire` span, which its delimiters take too). Close: unused.
  uint32_t span;
};

// The item: `trees[0..count)`, of which `top` are trees of the item itself
// (not inside a group), with their texts in `texts[0..texts_len)`, copied
// before this returns. A failure (no memory, nesting deeper than the library
// takes, a record that does not fit) is kept and reported by
// opforge_glue_expand. Called once per call, before opforge_glue_expand.
void opforge_glue_read(OpforgeGlue* glue, const OpforgeInput* trees, size_t count, size_t top,
                       const uint8_t* texts, size_t texts_len) noexcept;

// Runs derive number `derive` (its row in src/derives.def) on the item read
// and fills `*answer`. Never unwinds. The answer's entries go into
// `room[0..room_size)` while they fit, and into memory of the call's own
// beyond it; the caller keeps the room until opforge_glue_free (a null room
// of size 0 for none).
uint32_t opforge_glue_expand(OpforgeGlue* glue, uint32_t derive, OpforgeEntry* room, size_t room_size,
                             OpforgeAnswer* answer) noexcept;

// When the group at `open`, an open entry of the answer, is an unchanged
// copy of the item's group whose span is its `entire` span (its delimiters,
// contents and spans all the item's): that group's number among the item's
// groups in reading order, from 1; else 0. The stable API cannot give a
// group made anew its delimiters' own spans; the glue answers such a copy
// with the item's group itself.
uint32_t opforge_glue_copied(const OpforgeGlue* glue, const OpforgeEntry* open) noexcept;

// The source text of `literal`, a literal entry of the answer, as
// `Literal: FromStr` reads it, in `*text` and `*len` (valid until
// opforge_glue_free); kOpforgeGluePanic when there is no memory for it.
uint32_t opforge_glue_literal_source(OpforgeGlue* glue, const OpforgeEntry* literal,
                                     const char** text, size_t* len) noexcept;

}  // extern "C"
