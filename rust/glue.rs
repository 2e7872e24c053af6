//! Hands an item's tokens to the C++ library through its C interface
//! (src/platform/stable/c_api.h) and makes the tokens it answers with, using
//! only the stable `proc_macro` API.
//!
//! The build script compiles this file optimised, as a library crate that
//! the proc-macro crate links (build.rs, `Glue`), so this code and the
//! `proc_macro` code it instantiates do not run at the user's proc-macro
//! settings (no optimisation in cargo's default profiles); rustdoc reads it
//! as a module of the proc-macro crate. Its loops stay flat walks all the
//! same: slices indexed directly, every table reserved once, and an answer's
//! tree made straight into the stream that collects it.
//!
//! Each call it makes to the compiler is a request through the proc-macro
//! bridge; reading a group's trees costs three (`Group::stream` clones the
//! stream, iterating it takes its trees, dropping the group drops its
//! handle), making a stream from trees one. Making an identifier interns
//! its text, so each distinct text is made once and copied.
//!
//! Making a group's stream nests one collect per level of groups; the
//! library refuses items nested deeper than it reads, which bounds it.
//!
//! Kept to what the oldest supported rustc understands: no let-else, no
//! inline format arguments, nothing from std newer than that.

extern crate proc_macro;

use proc_macro::{Delimiter, Group, Ident, Literal, Punct, Spacing, Span, TokenStream, TokenTree};
use std::fmt::Write;

#[repr(C)]
struct Glue {
    _private: [u8; 0],
}

/// One tree of the answer; the layout of `OpforgeTree`.
#[repr(C)]
struct Tree {
    text: *const u8,
    len: usize,
    n: u64,
    span: u32,
    kind: u8,
    value: u8,
    joint: u8,
    form: u8,
}

#[repr(C)]
struct Answer {
    trees: *const Tree,
    count: usize,
    roots: usize,
    message: *const u8,
    message_len: usize,
}

const GROUP: u8 = 0;
const PUNCT: u8 = 1;
const IDENT: u8 = 2;
const LITERAL: u8 = 3;

const LITERAL_INTEGER: u8 = 1;
const LITERAL_PLAIN_STRING: u8 = 2;

const LOCATED: u32 = 0x8000_0000;
const OK: u32 = 0;

extern "C" {
    fn opforge_glue_new() -> *mut Glue;
    fn opforge_glue_free(glue: *mut Glue);
    fn opforge_glue_group(glue: *mut Glue, delimiter: u32, span: u32) -> u32;
    fn opforge_glue_end(glue: *mut Glue);
    fn opforge_glue_punct(glue: *mut Glue, ch: u32, joint: u32, span: u32);
    fn opforge_glue_text(glue: *mut Glue, text: *const u8, len: usize);
    fn opforge_glue_ident(glue: *mut Glue, span: u32);
    fn opforge_glue_literal(glue: *mut Glue, span: u32);
    fn opforge_glue_expand(glue: *mut Glue, derive: u32, answer: *mut Answer) -> u32;
}

/// The call's state on the library's side, freed however the call ends.
struct Call(*mut Glue);

impl Drop for Call {
    fn drop(&mut self) {
        // SAFETY: made by opforge_glue_new, freed once, here.
        unsafe { opforge_glue_free(self.0) }
    }
}

/// Where an identifier's or literal's text goes: straight into the
/// library's buffer, with no string of its own.
struct Text(*mut Glue);

impl Write for Text {
    fn write_str(&mut self, s: &str) -> std::fmt::Result {
        // SAFETY: the glue is live for the whole call; the library copies.
        unsafe { opforge_glue_text(self.0, s.as_ptr(), s.len()) }
        Ok(())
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
    let call = Call(glue);
    let mut text = Text(glue);
    let mut spans: Vec<Span> = Vec::with_capacity(256);
    // The trees of the streams being read, innermost last. The library
    // refuses groups nested deeper than it reads, and those are not entered.
    let mut open: Vec<proc_macro::token_stream::IntoIter> = Vec::with_capacity(16);
    open.push(input.into_iter());
    while let Some(trees) = open.last_mut() {
        let tree = match trees.next() {
            Some(tree) => tree,
            None => {
                open.pop();
                if !open.is_empty() {
                    // SAFETY: the glue is live; this closes the group opened below.
                    unsafe { opforge_glue_end(glue) }
                }
                continue;
            }
        };
        // SAFETY (every call below): the glue is live for the whole call.
        match tree {
            TokenTree::Group(g) => {
                spans.push(g.span());
                let delimiter = match g.delimiter() {
                    Delimiter::Parenthesis => 0,
                    Delimiter::Brace => 1,
                    Delimiter::Bracket => 2,
                    Delimiter::None => 3,
                };
                let read = unsafe { opforge_glue_group(glue, delimiter, spans.len() as u32) };
                if read != 0 {
                    open.push(g.stream().into_iter());
                }
            }
            TokenTree::Punct(p) => {
                spans.push(p.span());
                let joint = match p.spacing() {
                    Spacing::Joint => 1,
                    Spacing::Alone => 0,
                };
                unsafe { opforge_glue_punct(glue, p.as_char() as u32, joint, spans.len() as u32) }
            }
            TokenTree::Ident(i) => {
                spans.push(i.span());
                let _ = write!(text, "{}", i);
                unsafe { opforge_glue_ident(glue, spans.len() as u32) }
            }
            TokenTree::Literal(l) => {
                spans.push(l.span());
                let _ = write!(text, "{}", l);
                unsafe { opforge_glue_literal(glue, spans.len() as u32) }
            }
        }
    }

    // Span numbers are 31 bits: the top one marks located spans.
    if spans.len() >= LOCATED as usize {
        panic!("opforge: the item has more tokens than the library takes");
    }
    let mut answer = Answer {
        trees: std::ptr::null(),
        count: 0,
        roots: 0,
        message: std::ptr::null(),
        message_len: 0,
    };
    // SAFETY: the glue is live; the answer's memory stays valid until
    // `call` is dropped, after its last use below.
    let status = unsafe { opforge_glue_expand(glue, derive, &mut answer) };
    if status != OK {
        let message = unsafe { bytes(answer.message, answer.message_len) };
        panic!("{}", String::from_utf8_lossy(message));
    }
    let records: &[Tree] = if answer.count == 0 {
        &[]
    } else {
        unsafe { std::slice::from_raw_parts(answer.trees, answer.count) }
    };
    let output = build(records, answer.roots, &spans);
    drop(call);
    output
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

fn text_of(tree: &Tree) -> &str {
    // SAFETY: the library's answer is live while `tree` is, and its texts
    // are UTF-8: copies of the item's, which came from `&str`s here, or its
    // own ASCII.
    unsafe { std::str::from_utf8_unchecked(bytes(tree.text, tree.len)) }
}

/// The answer's trees, made in one pass over its records: each stream is
/// collected from a `Trees` that makes every tree as the stream takes it, a
/// group's own stream first, so nothing is held in a list of its own.
fn build(records: &[Tree], roots: usize, spans: &[Span]) -> TokenStream {
    let call_site = Span::call_site();
    let mut b = Builder {
        records,
        at: 0,
        spans,
        call_site,
        located: (0, call_site),
        idents: Vec::with_capacity(64),
    };
    let output: TokenStream = Trees { b: &mut b, left: roots }.collect();
    if b.at != records.len() {
        panic!("opforge: the library's answer has trees outside its impl");
    }
    output
}

/// The state of one pass over the answer's records.
struct Builder<'a> {
    records: &'a [Tree],
    // The next record.
    at: usize,
    spans: &'a [Span],
    call_site: Span,
    // The tokens of one field's call come together and share one located
    // span: made once for each run of them, since each costs a request.
    located: (u32, Span),
    // Each distinct identifier text, made once (making one interns its
    // text); every other identifier of that text is a copy with its span.
    idents: Vec<Ident>,
}

/// The next `left` trees of the answer: one stream's.
struct Trees<'a, 'b> {
    b: &'b mut Builder<'a>,
    left: usize,
}

impl<'a, 'b> Iterator for Trees<'a, 'b> {
    type Item = TokenTree;

    fn next(&mut self) -> Option<TokenTree> {
        if self.left == 0 {
            return None;
        }
        self.left -= 1;
        Some(self.b.tree())
    }

    // What collecting a stream calls: the loop over its trees, with no
    // Option to wrap and unwrap per tree.
    fn fold<A, F: FnMut(A, TokenTree) -> A>(self, init: A, mut f: F) -> A {
        let mut acc = init;
        let mut left = self.left;
        while left > 0 {
            left -= 1;
            acc = f(acc, self.b.tree());
        }
        acc
    }

    fn size_hint(&self) -> (usize, Option<usize>) {
        (self.left, Some(self.left))
    }
}

impl<'a> Builder<'a> {
    /// Makes the tree of the next record, and a group's trees with it.
    #[inline(always)]
    fn tree(&mut self) -> TokenTree {
        let b = self;
        let records = b.records;
        if b.at >= records.len() {
            panic!("opforge: the library's answer has a group of missing trees");
        }
        let r = &records[b.at];
        b.at += 1;
        // The call site, the span of the run of located tokens this record
        // is in, or one to look up.
        let span = if r.span == 0 {
            b.call_site
        } else if r.span == b.located.0 {
            b.located.1
        } else {
            b.span(r.span)
        };
        match r.kind {
            GROUP => {
                let stream: TokenStream = Trees { b, left: r.n as usize }.collect();
                let delimiter = match r.value {
                    0 => Delimiter::Parenthesis,
                    1 => Delimiter::Brace,
                    2 => Delimiter::Bracket,
                    _ => Delimiter::None,
                };
                let mut g = Group::new(delimiter, stream);
                g.set_span(span);
                TokenTree::Group(g)
            }
            PUNCT => {
                let spacing = if r.joint != 0 { Spacing::Joint } else { Spacing::Alone };
                let mut p = Punct::new(r.value as char, spacing);
                p.set_span(span);
                TokenTree::Punct(p)
            }
            IDENT => TokenTree::Ident(b.ident(r, span)),
            LITERAL => {
                let mut l = if r.form == LITERAL_INTEGER {
                    Literal::u64_unsuffixed(r.n)
                } else if r.form == LITERAL_PLAIN_STRING {
                    Literal::string(text_of(r))
                } else {
                    match text_of(r).parse::<Literal>() {
                        Ok(l) => l,
                        Err(_) => panic!("opforge: the library made an invalid literal: {}", text_of(r)),
                    }
                };
                l.set_span(span);
                TokenTree::Literal(l)
            }
            k => panic!("opforge: the library's answer has a tree of kind {}", k),
        }
    }

    /// The span numbered `number`, not 0.
    fn span(&mut self, number: u32) -> Span {
        let n = (number & !LOCATED) as usize;
        if n == 0 || n > self.spans.len() {
            panic!("opforge: the library's answer names span {}", number);
        }
        if number & LOCATED == 0 {
            return self.spans[n - 1];
        }
        if self.located.0 != number {
            self.located = (number, self.call_site.located_at(self.spans[n - 1]));
        }
        self.located.1
    }

    /// The identifier of record `r`: made for the first of its text,
    /// copied for the others.
    #[inline(always)]
    fn ident(&mut self, r: &Tree, span: Span) -> Ident {
        let k = r.n as usize;
        if k < self.idents.len() {
            let mut ident = self.idents[k].clone();
            ident.set_span(span);
            ident
        } else if k == self.idents.len() {
            let ident = if r.value != 0 {
                Ident::new_raw(text_of(r), span)
            } else {
                Ident::new(text_of(r), span)
            };
            self.idents.push(ident.clone());
            ident
        } else {
            panic!("opforge: the library's answer skips identifier text {}", self.idents.len())
        }
    }
}
