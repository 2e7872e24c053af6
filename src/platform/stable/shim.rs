//! The stable bridge: hands an item's tokens to the C++ library through its C
//! interface (src/platform/stable/c_api.h) and rebuilds the tokens it answers
//! with, using only the stable `proc_macro` API. The byte format is the one
//! described in src/platform/stable/codec.h.
//!
//! Kept to what rustc 1.56 understands: no let-else, no inline format
//! arguments, nothing from std newer than that.

use proc_macro::{Delimiter, Group, Ident, Literal, Punct, Spacing, Span, TokenStream, TokenTree};

const GROUP: u8 = 0;
const PUNCT: u8 = 1;
const IDENT: u8 = 2;
const LITERAL: u8 = 3;
const END: u8 = 4;

/// Marks a span of the answer as the call site located at a table entry.
const LOCATED: u32 = 0x8000_0000;

const OK: u32 = 0;
const PANIC: u32 = 1;

#[repr(C)]
struct Answer {
    data: *mut u8,
    len: usize,
}

extern "C" {
    fn opforge_stable_expand(derive: u32, input: *const u8, len: usize, result: *mut Answer)
        -> u32;
    fn opforge_stable_free(result: *mut Answer);
}

/// Runs derive number `derive` (its row in src/derives.def) on `input`. A
/// panic of the library becomes a panic here with the same message.
pub fn expand(derive: u32, input: TokenStream) -> TokenStream {
    let mut spans = Vec::new();
    let bytes = encode(input, &mut spans);
    let mut answer = Answer { data: std::ptr::null_mut(), len: 0 };
    // SAFETY: `bytes` outlives the call; the library fills `answer` with
    // memory of its own, read here and given back right after.
    let (status, reply) = unsafe {
        let status = opforge_stable_expand(derive, bytes.as_ptr(), bytes.len(), &mut answer);
        let reply = if answer.data.is_null() {
            Vec::new()
        } else {
            std::slice::from_raw_parts(answer.data, answer.len).to_vec()
        };
        opforge_stable_free(&mut answer);
        (status, reply)
    };
    match status {
        OK => decode(&reply, &spans),
        PANIC => panic!("{}", String::from_utf8_lossy(&reply)),
        _ => panic!("opforge: out of memory"),
    }
}

fn put_u32(out: &mut Vec<u8>, v: u32) {
    out.extend_from_slice(&v.to_le_bytes());
}

fn put_str(out: &mut Vec<u8>, text: &str) {
    let len = u32::try_from(text.len()).expect("token text longer than 4 GiB");
    put_u32(out, len);
    out.extend_from_slice(text.as_bytes());
}

/// Numbers `span` by its place in `spans` (from 1; 0 is the call site).
fn put_span(out: &mut Vec<u8>, spans: &mut Vec<Span>, span: Span) {
    spans.push(span);
    // The top bit marks located spans in the answer.
    let n = u32::try_from(spans.len()).ok().filter(|n| n & LOCATED == 0).expect("more than 2G spans");
    put_u32(out, n);
}

fn delimiter_byte(d: Delimiter) -> u8 {
    match d {
        Delimiter::Parenthesis => 0,
        Delimiter::Brace => 1,
        Delimiter::Bracket => 2,
        Delimiter::None => 3,
    }
}

fn encode(input: TokenStream, spans: &mut Vec<Span>) -> Vec<u8> {
    let mut out = Vec::new();
    // Streams being walked, innermost last: groups nest without recursion.
    let mut open = vec![input.into_iter()];
    while let Some(trees) = open.last_mut() {
        let tree = match trees.next() {
            Some(tree) => tree,
            None => {
                out.push(END);
                open.pop();
                continue;
            }
        };
        match tree {
            TokenTree::Group(g) => {
                out.push(GROUP);
                out.push(delimiter_byte(g.delimiter()));
                put_span(&mut out, spans, g.span_open());
                put_span(&mut out, spans, g.span_close());
                put_span(&mut out, spans, g.span());
                open.push(g.stream().into_iter());
            }
            TokenTree::Punct(p) => {
                out.push(PUNCT);
                out.push(p.as_char() as u8);
                out.push(match p.spacing() {
                    Spacing::Joint => 1,
                    _ => 0,
                });
                put_span(&mut out, spans, p.span());
            }
            TokenTree::Ident(i) => {
                let text = i.to_string();
                out.push(IDENT);
                if let Some(bare) = text.strip_prefix("r#") {
                    out.push(1);
                    put_str(&mut out, bare);
                } else {
                    out.push(0);
                    put_str(&mut out, &text);
                }
                put_span(&mut out, spans, i.span());
            }
            TokenTree::Literal(l) => {
                out.push(LITERAL);
                put_str(&mut out, &l.to_string());
                put_span(&mut out, spans, l.span());
            }
        }
    }
    out
}

/// Reads the library's answer. It is made by the library itself, so a
/// malformed one is a bug there, reported as a panic.
struct Reader<'a> {
    bytes: &'a [u8],
    pos: usize,
    /// The last located span made, by its number in the answer.
    located: Option<(u32, Span)>,
}

impl<'a> Reader<'a> {
    fn take(&mut self, n: usize) -> &'a [u8] {
        if self.bytes.len() - self.pos < n {
            panic!("opforge: malformed answer from the library: unexpected end");
        }
        let part = &self.bytes[self.pos..self.pos + n];
        self.pos += n;
        part
    }

    fn u8(&mut self) -> u8 {
        self.take(1)[0]
    }

    fn u32(&mut self) -> u32 {
        let b = self.take(4);
        u32::from_le_bytes([b[0], b[1], b[2], b[3]])
    }

    fn str(&mut self) -> &'a str {
        let len = self.u32() as usize;
        match std::str::from_utf8(self.take(len)) {
            Ok(text) => text,
            Err(_) => panic!("opforge: malformed answer from the library: text is not UTF-8"),
        }
    }

    fn span(&mut self, spans: &[Span]) -> Span {
        let n = self.u32();
        if n == 0 {
            return Span::call_site();
        }
        let entry = match spans.get(((n & !LOCATED) as usize).wrapping_sub(1)) {
            Some(span) => *span,
            None => panic!("opforge: malformed answer from the library: span {}", n),
        };
        if n & LOCATED == 0 {
            return entry;
        }
        // The tokens of one field's code come together: one host request
        // for each run of them.
        if let Some((last, span)) = self.located {
            if last == n {
                return span;
            }
        }
        let span = Span::call_site().located_at(entry);
        self.located = Some((n, span));
        span
    }
}

/// A stream being read: its trees so far, and the delimiter and span of the
/// group it belongs to (none for the outermost).
struct Open {
    trees: Vec<TokenTree>,
    group: Option<(Delimiter, Span)>,
}

/// Rebuilds the library's answer, groups innermost first, without recursion.
fn decode(bytes: &[u8], spans: &[Span]) -> TokenStream {
    let mut r = Reader { bytes, pos: 0, located: None };
    let mut open = vec![Open { trees: Vec::new(), group: None }];
    loop {
        let tree: TokenTree = match r.u8() {
            GROUP => {
                let delimiter = match r.u8() {
                    0 => Delimiter::Parenthesis,
                    1 => Delimiter::Brace,
                    2 => Delimiter::Bracket,
                    3 => Delimiter::None,
                    d => panic!("opforge: malformed answer from the library: delimiter {}", d),
                };
                r.span(spans); // open
                r.span(spans); // close
                let entire = r.span(spans);
                open.push(Open { trees: Vec::new(), group: Some((delimiter, entire)) });
                continue;
            }
            PUNCT => {
                let ch = r.u8() as char;
                let spacing = if r.u8() != 0 { Spacing::Joint } else { Spacing::Alone };
                let mut p = Punct::new(ch, spacing);
                p.set_span(r.span(spans));
                p.into()
            }
            IDENT => {
                let raw = r.u8() != 0;
                let text = r.str();
                let span = r.span(spans);
                if raw {
                    Ident::new_raw(text, span).into()
                } else {
                    Ident::new(text, span).into()
                }
            }
            LITERAL => {
                let text = r.str();
                let mut l: Literal = match text.parse() {
                    Ok(l) => l,
                    Err(_) => panic!("opforge: the library made an invalid literal: {}", text),
                };
                l.set_span(r.span(spans));
                l.into()
            }
            END => {
                let done = open.pop().expect("an open stream");
                let stream: TokenStream = done.trees.into_iter().collect();
                match done.group {
                    None => {
                        if r.pos != bytes.len() {
                            panic!(
                                "opforge: malformed answer from the library: bytes after the end"
                            );
                        }
                        return stream;
                    }
                    Some((delimiter, span)) => {
                        let mut g = Group::new(delimiter, stream);
                        g.set_span(span);
                        g.into()
                    }
                }
            }
            t => panic!("opforge: malformed answer from the library: tag {}", t),
        };
        open.last_mut().expect("an open stream").trees.push(tree);
    }
}
