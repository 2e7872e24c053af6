//! Hands an item's tokens to the C++ library through its C interface
//! (src/platform/stable/c_api.h) and makes the tokens it answers with, using
//! only the stable `proc_macro` API.
//!
//! Its loops are flat walks, cheap at any optimisation level, cargo's
//! unoptimised default for proc-macro crates included: slices indexed
//! directly, every table reserved once, and an answer's tree made straight
//! into the stream that collects it.
//!
//! It is compiled in every user's cold build, unoptimised, where each
//! generic it instantiates is a function of its own to compile: so it keeps
//! to plain Vecs and loops, with no iterator adaptors, closures or derived
//! impls.
//!
//! Each call it makes to the compiler is a request through the proc-macro
//! bridge; reading a group's trees costs three (`Group::stream` clones the
//! stream, iterating it takes its trees, dropping the group drops its
//! handle), making a stream from trees one. Making an identifier interns
//! its text, so each distinct text is made once and copied.
//!
//! The item is read whole first, into records the library takes in one
//! call; reading it nests one call per level of groups, which the glue
//! stops at the deepest level the library reads. Making a group's stream
//! nests one collect per level of groups; the library refuses items nested
//! deeper than it reads, which bounds it. An answer of the usual size is
//! written into room on the stack; the item's lists are reserved once.
//!
//! A group the answer copies unchanged from the item is answered with the
//! item's own group (a clone, one request): a group made anew can have only
//! one span, which its delimiters take, where the item's keeps theirs.
//!
//! Kept to what the oldest supported rustc understands: no let-else, no
//! inline format arguments, nothing from std newer than that.

extern crate proc_macro;

use proc_macro::{Delimiter, Group, Ident, Literal, Punct, Spacing, Span, TokenStream, TokenTree};
use std::fmt;
use std::mem::MaybeUninit;

#[repr(C)]
struct Glue {
    _private: [u8; 0],
}

/// A span of the answer; the layout of `OpforgeSpan`.
#[repr(C)]
struct RawSpan {
    kind: u8,
    located: u8,
    handle: u32,
    unused: u32,
}

/// One entry of the answer; the layout of `OpforgeEntry`.
#[repr(C)]
struct Entry {
    kind: u8,
    tag: u8,
    flag: u8,
    unused: u8,
    size: u32,
    text: *const u8,
    suffix: *const u8,
    suffix_size: u32,
    span: RawSpan,
    entire: RawSpan,
}

// The C++ side checks the header's records against its own; this checks
// these against the header's size.
const _: () = assert!(std::mem::size_of::<Entry>() == 56 && std::mem::size_of::<RawSpan>() == 12);

/// One tree of the item, or a group's end; the layout of `OpforgeInput`.
#[repr(C)]
struct Input {
    kind: u8,
    tag: u8,
    flag: u8,
    unused: u8,
    size: u32,
    text: u32,
    span: u32,
}

#[repr(C)]
struct Answer {
    entries: *const Entry,
    count: usize,
    message: *const u8,
    message_len: usize,
}

const IDENT: u8 = 0;
const PUNCT: u8 = 1;
const LITERAL: u8 = 2;
const OPEN: u8 = 3;
const CLOSE: u8 = 4;

const SPAN_INPUT: u8 = 1;

const LITERAL_INTEGER: u8 = 2;
const LITERAL_STR: u8 = 4;

const OK: u32 = 0;

// The trees reserved for an item: more than nearly every item has.
const ITEM_ROOM: usize = 64;

// The entries of the answer's room on the stack: more than nearly every
// derive's answer has.
const ANSWER_ROOM: usize = 512;

// The groups reserved for an item: more than nearly every item has.
const GROUP_ROOM: usize = 16;

extern "C" {
    // Groups nested deeper are handed over unread, and the library refuses
    // them.
    static opforge_glue_max_nesting: u32;
    fn opforge_glue_new() -> *mut Glue;
    fn opforge_glue_free(glue: *mut Glue);
    fn opforge_glue_read(glue: *mut Glue, trees: *const Input, count: usize, top: usize, texts: *const u8, texts_len: usize);
    fn opforge_glue_expand(glue: *mut Glue, derive: u32, room: *mut Entry, room_size: usize, answer: *mut Answer) -> u32;
    fn opforge_glue_copied(glue: *const Glue, open: *const Entry) -> u32;
    fn opforge_glue_literal_source(glue: *mut Glue, literal: *const Entry, text: *mut *const u8, len: *mut usize) -> u32;
}

/// The call's state on the library's side, freed however the call ends.
struct Call(*mut Glue);

impl Drop for Call {
    fn drop(&mut self) {
        // SAFETY: made by opforge_glue_new, freed once, here.
        unsafe { opforge_glue_free(self.0) }
    }
}

/// Runs derive number `derive` (its row in src/derives.def) on `input`. A
/// panic of the library becomes a panic here with the same message.
pub fn expand(derive: u32, input: TokenStream) -> TokenStream {
    // SAFETY: a plain constructor; null means no memory.
    let glue = unsafe { opforge_glue_new() };
    if glue.is_null() {
        panic!("out of memory");
    }
    // The answer's first room, kept until the call is freed, so that a
    // derive's answer takes no memory of its own: the entries are written
    // before they are read.
    // SAFETY: an array of MaybeUninit needs no initialisation.
    let mut room: [MaybeUninit<Entry>; ANSWER_ROOM] = unsafe { MaybeUninit::uninit().assume_init() };
    let call = Call(glue);
    let mut item = Item {
        trees: Vec::with_capacity(ITEM_ROOM),
        top: 0,
        texts: String::with_capacity(256),
        spans: Vec::with_capacity(ITEM_ROOM),
        groups: Vec::with_capacity(GROUP_ROOM),
    };
    read(input, &mut item);
    // SAFETY: the glue is live; the records and texts are read before this
    // returns.
    unsafe {
        opforge_glue_read(glue, item.trees.as_ptr(), item.trees.len(), item.top, item.texts.as_ptr(), item.texts.len())
    }
    let spans = &item.spans;

    let mut answer = Answer { entries: std::ptr::null(), count: 0, message: std::ptr::null(), message_len: 0 };
    // SAFETY: the glue is live; the answer's memory stays valid until
    // `call` is dropped, after its last use below.
    let status = unsafe { opforge_glue_expand(glue, derive, room.as_mut_ptr() as *mut Entry, ANSWER_ROOM, &mut answer) };
    if status != OK {
        let message = unsafe { bytes(answer.message, answer.message_len) };
        panic!("{}", String::from_utf8_lossy(message));
    }
    let entries: &[Entry] = if answer.count == 0 {
        &[]
    } else {
        unsafe { std::slice::from_raw_parts(answer.entries, answer.count) }
    };
    let output = build(glue, entries, spans, &item.groups);
    drop(call);
    output
}

/// The item as the library takes it: every tree in reading order, the
/// identifiers' and literals' texts one after the other, and the spans.
struct Item {
    trees: Vec<Input>,
    // How many trees the item has outside its groups.
    top: usize,
    texts: String,
    spans: Vec<Span>,
    // The item's groups in reading order, so that a group the answer copies
    // unchanged is answered with the item's own, which keeps its
    // delimiters' spans.
    groups: Vec<Group>,
}

/// Reads `input` whole into `item`.
fn read(input: TokenStream, item: &mut Item) {
    item.top = walk(input.into_iter(), 1, item).0 as usize;
    if item.texts.len() >= u32::MAX as usize || item.spans.len() >= u32::MAX as usize {
        // Text offsets and span handles are 32 bits.
        panic!("opforge: the item has more tokens than the library takes");
    }
}

/// Reads `level`'s trees into `item`, a group's with its contents; `depth`
/// counts the streams open, the item's included. Returns how many trees of
/// the level it read, and false once it stops reading, at a group nested
/// deeper than the library takes, which is handed over unread with no
/// close. (The counts are the glue's own: an old `proc_macro` gives no size
/// hint.)
fn walk(level: proc_macro::token_stream::IntoIter, depth: usize, item: &mut Item) -> (u32, bool) {
    let mut trees = 0u32;
    for tree in level {
        trees += 1;
        let mut input = Input { kind: PUNCT, tag: 0, flag: 0, unused: 0, size: 0, text: 0, span: 0 };
        let span = match &tree {
            TokenTree::Group(g) => {
                let span = g.span();
                input.kind = OPEN;
                input.tag = match g.delimiter() {
                    Delimiter::Parenthesis => 0,
                    Delimiter::Brace => 1,
                    Delimiter::Bracket => 2,
                    Delimiter::None => 3,
                };
                span
            }
            TokenTree::Punct(p) => {
                let span = p.span();
                input.flag = matches!(p.spacing(), Spacing::Joint) as u8;
                input.tag = p.as_char() as u8;
                span
            }
            TokenTree::Ident(i) => {
                input.kind = IDENT;
                text(i.span(), i, &mut input, &mut item.texts)
            }
            TokenTree::Literal(l) => {
                input.kind = LITERAL;
                text(l.span(), l, &mut input, &mut item.texts)
            }
        };
        item.spans.push(span);
        input.span = item.spans.len() as u32;
        let open = item.trees.len();
        item.trees.push(input);
        if let TokenTree::Group(g) = tree {
            let stream = g.stream();
            item.groups.push(g);
            // SAFETY: a constant of the library.
            if depth > unsafe { opforge_glue_max_nesting } as usize {
                return (trees, false);
            }
            let (inner, read) = walk(stream.into_iter(), depth + 1, item);
            item.trees[open].size = inner;
            if !read {
                return (trees, false);
            }
            item.trees.push(Input { kind: CLOSE, tag: 0, flag: 0, unused: 0, size: 0, text: 0, span: 0 });
        }
    }
    (trees, true)
}

/// Writes `token`'s text at the end of `texts`, where `input`'s text
/// starts; answers `span`, the token's.
fn text(span: Span, token: &dyn fmt::Display, input: &mut Input, texts: &mut String) -> Span {
    input.text = texts.len() as u32;
    // Writing on a String does not fail.
    let _ = fmt::write(texts, format_args!("{}", token));
    input.size = texts.len() as u32 - input.text;
    span
}

/// Refuses an answer whose groups' entries do not nest.
#[cold]
fn unbalanced() -> ! {
    panic!("opforge: the library's answer has unbalanced groups")
}

/// `len` bytes at `data`, or none.
///
/// SAFETY: `data[0..len)` must be readable for the caller's lifetime.
unsafe fn bytes<'a>(data: *const u8, len: usize) -> &'a [u8] {
    if len == 0 {
        &[]
    } else {
        std::slice::from_raw_parts(data, len)
    }
}

/// The text of an identifier or literal entry.
fn text_of(e: &Entry) -> &str {
    // SAFETY: the library's answer is live while `e` is, and its texts are
    // UTF-8: copies of the item's, which came from `&str`s here, or its own
    // ASCII.
    unsafe { std::str::from_utf8_unchecked(bytes(e.text, e.size as usize)) }
}

/// How many trees entries `[from, end)` hold, a group's entries (its open,
/// contents and close) being one tree; `end` is at most `entries.len()`.
fn count_trees(entries: &[Entry], from: usize, end: usize) -> usize {
    let mut n = 0;
    let mut at = from;
    while at < end {
        let e = &entries[at];
        at += if e.kind == OPEN { e.size as usize + 1 } else { 1 };
        n += 1;
    }
    n
}

/// The answer's trees, made in one pass over its entries: each stream is
/// collected from a `Trees` that makes every tree as the stream takes it, a
/// group's own stream first, so nothing is held in a list of its own.
fn build(glue: *mut Glue, entries: &[Entry], spans: &[Span], groups: &[Group]) -> TokenStream {
    let call_site = Span::call_site();
    let mut b = Builder {
        glue,
        entries,
        at: 0,
        spans,
        groups,
        call_site,
        // No handle: the item has fewer spans than u32::MAX.
        located: (u32::MAX, call_site),
        idents: Vec::with_capacity(64),
        by_address: [FREE_SLOT; ADDRESS_SLOTS],
        by_text: [0; TEXT_SLOTS],
        puncts: [NO_PUNCT; PUNCT_SLOTS],
        integers: [NO_LITERAL; INTEGER_SLOTS],
    };
    let roots = count_trees(entries, 0, entries.len());
    let output: TokenStream = Trees { b: &mut b, left: roots, end: entries.len() }.collect();
    if b.at != entries.len() {
        unbalanced();
    }
    output
}

// The tables below are cleared for every call: they are kept small.
const ADDRESS_SLOTS: usize = 64;
const TEXT_SLOTS: usize = 128;
const NO_PUNCT: Option<Punct> = None;
// A punct's slot in `puncts` is its character's low five bits, twice over
// for its two spacings: the characters of Rust's operators are few, and the
// ones that share a slot take turns in it.
const PUNCT_SLOTS: usize = 64;
// The integers below this are made once each.
const INTEGER_SLOTS: usize = 64;
const NO_LITERAL: Option<Literal> = None;
// Marks the size of a raw identifier's text.
const RAW: u32 = 1 << 31;

/// An identifier made in this call, found first by where its text is: the
/// library's own words are static text and an item's names are viewed where
/// the item holds them, so one text is mostly at one address or a few. Two
/// texts at one slot cost one look-up by text.
struct IdentSlot {
    // The text's address, null for a free slot.
    text: *const u8,
    // The text's size, with RAW for a raw identifier.
    size: u32,
    // Its number in `idents`.
    ident: u32,
}

const FREE_SLOT: IdentSlot = IdentSlot { text: std::ptr::null(), size: 0, ident: 0 };

/// An identifier made in this call, and the text it was made from.
struct Made {
    ident: Ident,
    text: *const u8,
    size: u32,
}

/// A hash of an identifier's text for `by_text`: its size and three of its
/// bytes, which tell apart the few texts one impl has.
#[inline(always)]
fn text_hash(text: &[u8], size: u32) -> usize {
    let n = text.len();
    let mut h = (size as usize).wrapping_mul(0x9e37);
    if n != 0 {
        h = h.wrapping_add(text[0] as usize * 0x3b + text[n - 1] as usize * 0x1f + text[n / 2] as usize * 7);
    }
    h ^ (h >> 7)
}

/// The state of one pass over the answer's entries.
struct Builder<'a> {
    glue: *mut Glue,
    entries: &'a [Entry],
    // The next entry.
    at: usize,
    spans: &'a [Span],
    groups: &'a [Group],
    call_site: Span,
    // The tokens of one field's call come together and share one located
    // span: made once for each run of them, since each costs a request.
    located: (u32, Span),
    // Making an identifier interns its text and a punct checks its
    // character: each is made once per text or character and copied with
    // its span after that; so are the integers, which a tuple's indices
    // repeat.
    idents: Vec<Made>,
    by_address: [IdentSlot; ADDRESS_SLOTS],
    // The numbers in `idents`, plus one, of the first identifiers of their
    // texts, by `text_hash`; 0 is a free slot.
    by_text: [u16; TEXT_SLOTS],
    puncts: [Option<Punct>; PUNCT_SLOTS],
    integers: [Option<Literal>; INTEGER_SLOTS],
}

/// The next `left` trees of the answer, ending before entry `end`: one
/// stream's.
struct Trees<'a, 'b> {
    b: &'b mut Builder<'a>,
    left: usize,
    end: usize,
}

impl<'a, 'b> Iterator for Trees<'a, 'b> {
    type Item = TokenTree;

    fn next(&mut self) -> Option<TokenTree> {
        if self.left == 0 {
            return None;
        }
        self.left -= 1;
        Some(self.b.tree(self.end))
    }

    // What collecting a stream calls: the loop over its trees, with no
    // Option to wrap and unwrap per tree.
    fn fold<A, F: FnMut(A, TokenTree) -> A>(self, init: A, mut f: F) -> A {
        let mut acc = init;
        let mut left = self.left;
        while left > 0 {
            left -= 1;
            acc = f(acc, self.b.tree(self.end));
        }
        acc
    }

    fn size_hint(&self) -> (usize, Option<usize>) {
        (self.left, Some(self.left))
    }
}

impl<'a> Builder<'a> {
    /// Makes the tree of the next entry, before entry `end`, and a group's
    /// trees with it. `end` is at most `entries.len()`: the answer's end or
    /// a group's close, which is checked to be before its own end.
    #[inline(always)]
    fn tree(&mut self, end: usize) -> TokenTree {
        let b = self;
        let entries = b.entries;
        let at = b.at;
        if at >= end {
            unbalanced();
        }
        let e = &entries[at];
        b.at = at + 1;
        match e.kind {
            OPEN => {
                let close = at + e.size as usize;
                if close >= end || entries[close].kind != CLOSE {
                    unbalanced();
                }
                // Only a group with an item's span may be a copy of one.
                if e.entire.kind == SPAN_INPUT && e.entire.located == 0 {
                    if let Some(g) = b.copied(e) {
                        b.at = close + 1;
                        return TokenTree::Group(g);
                    }
                }
                let span = b.span(&e.entire);
                let left = count_trees(entries, at + 1, close);
                let stream: TokenStream = Trees { b, left, end: close }.collect();
                if b.at != close {
                    unbalanced();
                }
                b.at = close + 1;
                let delimiter = match e.tag {
                    0 => Delimiter::Parenthesis,
                    1 => Delimiter::Brace,
                    2 => Delimiter::Bracket,
                    _ => Delimiter::None,
                };
                let mut g = Group::new(delimiter, stream);
                g.set_span(span);
                return TokenTree::Group(g);
            }
            PUNCT | IDENT | LITERAL => {}
            k => panic!("opforge: the library's answer has an entry of kind {}", k),
        }
        let span = b.span(&e.span);
        match e.kind {
            PUNCT => TokenTree::Punct(b.punct(e, span)),
            IDENT => TokenTree::Ident(b.ident(e, span)),
            _ => {
                let mut l = b.literal(e);
                l.set_span(span);
                TokenTree::Literal(l)
            }
        }
    }

    /// The item's group, when the group of open entry `e` is an unchanged
    /// copy of it: the item's group keeps its delimiters' own spans, which
    /// a group made anew cannot have.
    #[cold]
    fn copied(&self, e: &Entry) -> Option<Group> {
        // SAFETY: `e` is an open entry of the live answer, its close after it.
        let number = unsafe { opforge_glue_copied(self.glue, e) } as usize;
        self.groups.get(number.checked_sub(1)?).cloned()
    }

    /// The call site, the span of the run of located tokens this entry is
    /// in, or one to look up.
    #[inline(always)]
    fn span(&mut self, s: &RawSpan) -> Span {
        if s.kind != SPAN_INPUT {
            return self.call_site;
        }
        if s.located != 0 && self.located.0 == s.handle {
            return self.located.1;
        }
        let at = match self.spans.get((s.handle as usize).wrapping_sub(1)) {
            Some(&at) => at,
            None => panic!("opforge: the library's answer names span {}", s.handle),
        };
        if s.located == 0 {
            return at;
        }
        self.located = (s.handle, self.call_site.located_at(at));
        self.located.1
    }

    /// The identifier of entry `e`: made for the first of its text, copied
    /// for the others.
    #[inline(always)]
    fn ident(&mut self, e: &Entry, span: Span) -> Ident {
        let size = e.size | if e.flag != 0 { RAW } else { 0 };
        let address = e.text as usize;
        let slot = (address ^ (address >> 7)) % ADDRESS_SLOTS;
        let s = &self.by_address[slot];
        let k = if s.text == e.text && s.size == size { s.ident as usize } else { self.ident_of_text(e, size, slot) };
        let mut ident = self.idents[k].ident.clone();
        ident.set_span(span);
        ident
    }

    /// The number of entry `e`'s identifier in `idents`, found by its text,
    /// or made; entered at `slot` by its address.
    fn ident_of_text(&mut self, e: &Entry, size: u32, slot: usize) -> usize {
        let text = text_of(e).as_bytes();
        let mut at = text_hash(text, size) % TEXT_SLOTS;
        let k = loop {
            let k = self.by_text[at];
            if k == 0 {
                break self.make_ident(e, size, at);
            }
            let made = &self.idents[k as usize - 1];
            // SAFETY: the text of an entry of the live answer.
            if made.size == size && unsafe { bytes(made.text, e.size as usize) } == text {
                break k as usize - 1;
            }
            at = (at + 1) % TEXT_SLOTS;
        };
        self.by_address[slot] = IdentSlot { text: e.text, size, ident: k as u32 };
        k
    }

    /// Makes entry `e`'s identifier, the first of its text, entered at
    /// `slot` by its text while the table is at most half full (so every
    /// probe ends at a free slot); returns its number.
    #[cold]
    fn make_ident(&mut self, e: &Entry, size: u32, slot: usize) -> usize {
        let ident = if e.flag != 0 {
            Ident::new_raw(text_of(e), self.call_site)
        } else {
            Ident::new(text_of(e), self.call_site)
        };
        let k = self.idents.len();
        self.idents.push(Made { ident, text: e.text, size });
        if k < TEXT_SLOTS / 2 {
            self.by_text[slot] = k as u16 + 1;
        }
        k
    }

    /// The punct of entry `e`: made for the first of its character and
    /// spacing, copied for the others.
    #[inline(always)]
    fn punct(&mut self, e: &Entry, span: Span) -> Punct {
        let joint = e.flag != 0;
        let slot = (e.tag as usize & 31) * 2 + joint as usize;
        let mut p = match &self.puncts[slot] {
            Some(p) if p.as_char() as u32 == e.tag as u32 => p.clone(),
            _ => {
                // A character a punct may not have panics here.
                let p = Punct::new(e.tag as char, if joint { Spacing::Joint } else { Spacing::Alone });
                self.puncts[slot] = Some(p.clone());
                p
            }
        };
        p.set_span(span);
        p
    }

    /// The literal of entry `e`, at the call site: an integer by value and a
    /// plain string by contents, which is what the library writes; any
    /// other from its source text.
    fn literal(&mut self, e: &Entry) -> Literal {
        let symbol = text_of(e);
        if e.suffix_size == 0 && e.tag == LITERAL_INTEGER {
            if let Some(n) = plain_integer(symbol) {
                if n >= INTEGER_SLOTS as u64 {
                    return Literal::u64_unsuffixed(n);
                }
                let slot = &mut self.integers[n as usize];
                if let Some(l) = slot {
                    return l.clone();
                }
                let l = Literal::u64_unsuffixed(n);
                *slot = Some(l.clone());
                return l;
            }
        }
        if e.suffix_size == 0 && e.tag == LITERAL_STR && is_plain_string(symbol) {
            return Literal::string(symbol);
        }
        let mut text: *const u8 = std::ptr::null();
        let mut len: usize = 0;
        // SAFETY: `e` is an entry of the live answer; the text lives as
        // long as the glue.
        if unsafe { opforge_glue_literal_source(self.glue, e, &mut text, &mut len) } != OK {
            panic!("out of memory");
        }
        // SAFETY: the library's literal source is ASCII or the item's UTF-8.
        let source = unsafe { std::str::from_utf8_unchecked(bytes(text, len)) };
        match source.parse::<Literal>() {
            Ok(l) => l,
            Err(_) => panic!("opforge: the library made an invalid literal: {}", source),
        }
    }
}

/// The value of `symbol` when it is a decimal integer as `u64_unsuffixed`
/// writes it: no leading zero, no separator, in range.
fn plain_integer(symbol: &str) -> Option<u64> {
    let digits = symbol.as_bytes();
    if digits.is_empty() || digits.len() > 19 || (digits[0] == b'0' && digits.len() > 1) {
        return None;
    }
    let mut v: u64 = 0;
    for &d in digits {
        match d {
            b'0'..=b'9' => v = v * 10 + (d - b'0') as u64,
            _ => return None,
        }
    }
    Some(v)
}

/// Whether `contents` are what `Literal::string(contents)` writes back
/// unchanged: printable ASCII with nothing to escape.
fn is_plain_string(contents: &str) -> bool {
    for &c in contents.as_bytes() {
        match c {
            b'"' | b'\\' | b'\'' => return false,
            b' '..=b'~' => {}
            _ => return false,
        }
    }
    true
}
