//! Moves one expansion across the C boundary: flattens the compiler's token
//! streams into the core's input buffer, calls the core once, and rebuilds
//! the compiler's tokens from the ops the core answers with (the formats are
//! described in host/wire.h). Both walks use explicit stacks, so deep nesting
//! cannot overflow the stack here.

// Every unsafe block says why it is sound; clippy checks (.ci/house_rules.sh).
#![deny(clippy::undocumented_unsafe_blocks)]

extern crate proc_macro;

use proc_macro::{Delimiter, Group, Ident, Literal, Punct, Spacing, Span, TokenStream, TokenTree};
use std::str::FromStr;

/// The codes of the wire format, written by the build script from
/// src/host/wire.def, the list the core's enums are made from. Not every
/// code is one the bridge writes or reads.
#[allow(dead_code)]
mod wire {
    include!(concat!(env!("OUT_DIR"), "/wire.rs"));
}

/// `ds_result` of src/lib.h.
#[repr(C)]
struct DsResult {
    handle: *mut std::os::raw::c_void,
    data: *const u8,
    size: usize,
    status: u32,
}

// The layout src/lib.h asserts for `ds_result`: four pointer-sized fields
// (the last a u32 and padding), in this order under `repr(C)`.
const _: () = assert!(
    std::mem::size_of::<DsResult>() == 4 * std::mem::size_of::<usize>()
        && std::mem::align_of::<DsResult>() == std::mem::align_of::<usize>()
);

// Compiled as a library of its own (see build.rs) the bridge names the core
// it calls, so that the linker reaches the core after it.
#[cfg_attr(
    data_struct_bridge_library,
    link(name = "data_struct_core", kind = "static", modifiers = "-bundle")
)]
extern "C" {
    fn ds_expand(input: *const u8, size: usize) -> DsResult;
    fn ds_release(handle: *mut std::os::raw::c_void);
}

// The C library's, which every Rust program on a hosted target links.
extern "C" {
    fn memcpy(to: *mut u8, from: *const u8, size: usize) -> *mut u8;
}

/// The input tokens in record order: record `i` is token tree `i` (`None`
/// for the record that closes a group), the item stream as the compiler gave
/// it, and the call-site span, asked for once (on older compilers each
/// `Span::call_site()` is a call into the compiler).
struct Recorded {
    // Dropped before `trees`: the compiler drops a tree recursively once its
    // last handle goes, and `trees` holds one handle per group, which keeps
    // that to one level at a time however deep the item.
    item: TokenStream,
    trees: Vec<Option<TokenTree>>,
    call_site: Span,
}

pub fn expand(args: TokenStream, item: TokenStream) -> TokenStream {
    let mut input = Input {
        bytes: vec![0; 1024].into_boxed_slice(),
        len: 12,
        trees: Vec::with_capacity(64),
    };
    input.set_u32(0, wire::INPUT_MAGIC);
    let whole_item = item.clone();
    let arg_records = flatten(args, false, &mut input);
    let item_records = flatten(item, true, &mut input);
    input.set_u32(4, arg_records);
    input.set_u32(8, item_records);
    let Input { bytes, len, trees } = input;
    let recorded = Recorded {
        item: whole_item,
        trees,
        call_site: Span::call_site(),
    };

    let answer = Answer::expand(&bytes[..len]);
    drop(bytes);
    let bytes = answer.bytes();
    if answer.failed() {
        let message = String::from_utf8_lossy(bytes).into_owned();
        drop(answer);
        panic!("{}", message);
    }
    match rebuild(bytes, &recorded) {
        Ok(stream) => stream,
        Err(what) => {
            drop(answer);
            panic!("data_struct: malformed expansion from the core: {}", what)
        }
    }
}

/// Owns the core's result and hands it back to the core when dropped.
struct Answer(DsResult);

impl Answer {
    /// The core's answer to `input`, a whole input buffer.
    fn expand(input: &[u8]) -> Answer {
        // SAFETY: `ds_expand` reads `input.len()` bytes at `input.as_ptr()`,
        // which `input` keeps valid for the call, and keeps no pointer to
        // them; it catches every C++ exception itself.
        Answer(unsafe { ds_expand(input.as_ptr(), input.len()) })
    }

    /// Whether the expansion failed: then `bytes` is its message.
    fn failed(&self) -> bool {
        self.0.status != wire::STATUS_TOKENS
    }

    /// The output ops, or the message of a failed expansion.
    fn bytes(&self) -> &[u8] {
        if self.0.data.is_null() || self.0.size == 0 {
            return &[];
        }
        // SAFETY: the core leaves `size` initialised bytes at `data`, which
        // nothing writes to, until `ds_release(handle)`; only `drop` calls
        // that, and the slice borrows `self`, so it cannot outlive them.
        unsafe { std::slice::from_raw_parts(self.0.data, self.0.size) }
    }
}

impl Drop for Answer {
    fn drop(&mut self) {
        // SAFETY: `handle` came from `ds_expand` and is released once, here;
        // `ds_release` accepts the null handle of an answer without memory.
        unsafe { ds_release(self.0.handle) };
    }
}

// Compiled as a module of the plug-in, the bridge is built at opt-level 0
// (as Cargo builds proc-macro crates), where every generic call of the
// standard library (`Vec::push`, range slices, `Option` and `Result`
// methods, `?`, iterator adaptors, `io::Write`) is a call into unoptimised
// code, and debug assertions check every raw copy. So the per-token code
// below indexes boxed and borrowed slices with a plain `usize` (a bounds
// check, no call), tracks lengths itself, reads and writes a u32 as one
// array and copies texts with `memcpy`, matches rather than calls
// combinators, and marks its small helpers `#[inline(always)]`, which LLVM
// honours at opt-level 0 too.

/// The input buffer while it is written (the bytes before `len`; the rest
/// are zeros), and the token trees of the records written so far.
struct Input {
    bytes: Box<[u8]>,
    len: usize,
    trees: Vec<Option<TokenTree>>,
}

impl Input {
    /// Makes room for `size` more bytes.
    #[inline(always)]
    fn reserve(&mut self, size: usize) {
        if self.bytes.len() - self.len < size {
            self.grow(size);
        }
    }

    #[inline(never)]
    fn grow(&mut self, size: usize) {
        let capacity = std::cmp::max(2 * self.bytes.len(), self.len + size);
        let mut bigger = vec![0; capacity].into_boxed_slice();
        bigger[..self.len].copy_from_slice(&self.bytes[..self.len]);
        self.bytes = bigger;
    }

    #[inline(always)]
    fn put1(&mut self, byte: u8) {
        self.reserve(1);
        self.bytes[self.len] = byte;
        self.len += 1;
    }

    #[inline(always)]
    fn put2(&mut self, first: u8, second: u8) {
        self.reserve(2);
        let at = self.len;
        self.bytes[at] = first;
        self.bytes[at + 1] = second;
        self.len = at + 2;
    }

    #[inline(always)]
    fn put3(&mut self, first: u8, second: u8, third: u8) {
        self.reserve(3);
        let at = self.len;
        self.bytes[at] = first;
        self.bytes[at + 1] = second;
        self.bytes[at + 2] = third;
        self.len = at + 3;
    }

    /// Overwrites the four bytes at `at`.
    #[inline(always)]
    fn set_u32(&mut self, at: usize, value: u32) {
        assert!(at + 4 <= self.len);
        let p = self.bytes.as_mut_ptr().wrapping_add(at) as *mut [u8; 4];
        // SAFETY: the four bytes at `at` are in `bytes` (asserted), and an
        // array of bytes has no alignment; one store instead of four
        // bounds-checked ones.
        unsafe { *p = value.to_le_bytes() };
    }

    /// Writes a record of `tag` with the length-prefixed text of `token` as
    /// it displays, formatted straight into the buffer.
    fn put_text(&mut self, tag: u8, token: &dyn std::fmt::Display) {
        self.reserve(5);
        let at = self.len;
        self.bytes[at] = tag;
        self.len = at + 5;
        // Writing to the buffer cannot fail.
        let _ = std::fmt::write(self, format_args!("{}", token));
        let length = (self.len - at - 5) as u32;
        self.set_u32(at + 1, length);
    }

    /// Writes the record of one token tree (for a group: its open).
    #[inline(always)]
    fn record(&mut self, tree: TokenTree) {
        match &tree {
            TokenTree::Ident(ident) => self.put_text(wire::TAG_IDENT, ident),
            TokenTree::Punct(punct) => {
                let spacing = match punct.spacing() {
                    Spacing::Alone => wire::SPACING_ALONE,
                    Spacing::Joint => wire::SPACING_JOINT,
                };
                self.put3(wire::TAG_PUNCT, punct.as_char() as u8, spacing);
            }
            TokenTree::Literal(literal) => self.put_text(wire::TAG_LITERAL, literal),
            TokenTree::Group(group) => {
                let delimiter = match group.delimiter() {
                    Delimiter::Parenthesis => wire::DELIMITER_PARENTHESIS,
                    Delimiter::Brace => wire::DELIMITER_BRACE,
                    Delimiter::Bracket => wire::DELIMITER_BRACKET,
                    Delimiter::None => wire::DELIMITER_NONE,
                };
                self.put2(wire::TAG_OPEN, delimiter);
            }
        }
        self.trees.push(Some(tree));
    }

    /// Writes the record that closes a group.
    #[inline(always)]
    fn close(&mut self) {
        self.put1(wire::TAG_CLOSE);
        self.trees.push(None);
    }
}

impl std::fmt::Write for Input {
    fn write_str(&mut self, text: &str) -> std::fmt::Result {
        let size = text.len();
        self.reserve(size);
        // SAFETY: `reserve` left at least `size` bytes after `len` in
        // `bytes`, which `text` cannot overlap (`self` is borrowed mutably).
        // A plain `memcpy`: at opt-level 0 `copy_from_slice` of a range is
        // four calls with their checks, for texts of a few bytes.
        unsafe {
            memcpy(
                self.bytes.as_mut_ptr().wrapping_add(self.len),
                text.as_ptr(),
                size,
            );
        }
        self.len += size;
        Ok(())
    }
}

/// Writes the records of `stream` and gives their number. For the item, a
/// last tree that is a brace group is its body, which the core only copies
/// back: it goes over as an empty group (the compiler has parsed the item
/// already), so its tokens are neither read nor sent.
fn flatten(stream: TokenStream, is_item: bool, input: &mut Input) -> u32 {
    let first = input.trees.len();
    // The record of a brace group of the item whose contents wait for the
    // next tree (none follows the body), or `usize::MAX`.
    let mut waiting = usize::MAX;
    let mut trees = stream.into_iter();
    loop {
        let tree = match trees.next() {
            Some(tree) => tree,
            None => break,
        };
        if waiting != usize::MAX {
            let contents = match &input.trees[waiting] {
                Some(TokenTree::Group(group)) => group.stream(),
                _ => TokenStream::new(),
            };
            waiting = usize::MAX;
            flatten_group(contents, input);
        }
        match &tree {
            TokenTree::Group(group) if is_item && matches!(group.delimiter(), Delimiter::Brace) => {
                waiting = input.trees.len();
                input.record(tree);
            }
            TokenTree::Group(group) => {
                let contents = group.stream();
                input.record(tree);
                flatten_group(contents, input);
            }
            _ => input.record(tree),
        }
    }
    if waiting != usize::MAX {
        input.close();
    }
    (input.trees.len() - first) as u32
}

/// Writes the records of a group's contents and of its close.
fn flatten_group(stream: TokenStream, input: &mut Input) {
    // The iterators of the enclosing groups, below the current one.
    let mut outer: Vec<proc_macro::token_stream::IntoIter> = Vec::new();
    let mut trees = stream.into_iter();
    loop {
        match trees.next() {
            Some(TokenTree::Group(group)) => {
                let inner = group.stream().into_iter();
                input.record(TokenTree::Group(group));
                outer.push(std::mem::replace(&mut trees, inner));
            }
            Some(tree) => input.record(tree),
            None => {
                input.close();
                match outer.pop() {
                    Some(iterator) => trees = iterator,
                    None => return,
                }
            }
        }
    }
}

/// Reads the core's answer. Reading past its end gives zeros and sets
/// `truncated`, which the caller checks before it makes a token that a zero
/// would spoil, and at the end: no `Result` to pass on per field.
struct Reader<'a> {
    bytes: &'a [u8],
    at: usize,
    truncated: bool,
}

impl<'a> Reader<'a> {
    #[inline(always)]
    fn u8(&mut self) -> u8 {
        let at = self.at;
        if at < self.bytes.len() {
            self.at = at + 1;
            return self.bytes[at];
        }
        self.truncated = true;
        0
    }

    #[inline(always)]
    fn u32(&mut self) -> u32 {
        let at = self.at;
        if self.bytes.len() - at < 4 {
            self.at = self.bytes.len();
            self.truncated = true;
            return 0;
        }
        self.at = at + 4;
        let p = self.bytes.as_ptr().wrapping_add(at) as *const [u8; 4];
        // SAFETY: the four bytes at `at` are in `bytes` (checked above), and
        // an array of bytes has no alignment. One read for the four bytes:
        // indexing checks each byte's bound, which at opt-level 0 is most of
        // the cost of an op.
        u32::from_le_bytes(unsafe { *p })
    }

    #[inline(always)]
    fn text(&mut self) -> Result<&'a str, &'static str> {
        let len = self.u32() as usize;
        if self.truncated || self.bytes.len() - self.at < len {
            self.truncated = true;
            return Err("truncated");
        }
        let at = self.at;
        self.at = at + len;
        match std::str::from_utf8(&self.bytes[at..at + len]) {
            Ok(text) => Ok(text),
            Err(_) => Err("text is not UTF-8"),
        }
    }
}

/// The span an op names: 0 the call site, `1 + 3i` the span of input record
/// `i`, `2 + 3i` and `3 + 3i` the open and close delimiters of its group.
#[inline(always)]
fn span(trees: &[Option<TokenTree>], call_site: Span, handle: u32) -> Span {
    if handle == 0 {
        return call_site;
    }
    let index = ((handle - 1) / 3) as usize;
    if index < trees.len() {
        if let Some(tree) = &trees[index] {
            return match (tree, (handle - 1) % 3) {
                (TokenTree::Group(g), 1) => g.span_open(),
                (TokenTree::Group(g), 2) => g.span_close(),
                (tree, _) => tree.span(),
            };
        }
    }
    call_site
}

/// The output while it is rebuilt, as levels: the whole output and every
/// group opened and not yet closed, the innermost last. They share two
/// stacks, of the trees made one by one and of the streams made of them or
/// that came whole (source text, the item); the innermost level's part of
/// each starts at `trees_from` and `streams_from`.
struct Output {
    trees: Vec<TokenTree>,
    streams: Vec<TokenStream>,
    trees_from: usize,
    streams_from: usize,
    open: Vec<OpenGroup>,
}

/// A group being rebuilt, and where its enclosing level's trees and streams
/// start.
struct OpenGroup {
    delimiter: Delimiter,
    span: Span,
    trees_from: usize,
    streams_from: usize,
}

impl Output {
    /// Ends the innermost level's trees made so far as one stream (one call
    /// into the compiler).
    fn flush_trees(&mut self) {
        // Usually one copied token between two runs of text: the compiler
        // makes a stream of one tree in a lighter call than of a list.
        let count = self.trees.len() - self.trees_from;
        if count == 0 {
            return;
        }
        let stream = if count == 1 {
            match self.trees.pop() {
                Some(tree) => TokenStream::from(tree),
                None => return,
            }
        } else {
            self.trees.drain(self.trees_from..).collect()
        };
        self.streams.push(stream);
    }

    fn push_stream(&mut self, stream: TokenStream) {
        self.flush_trees();
        self.streams.push(stream);
    }

    fn open(&mut self, delimiter: Delimiter, span: Span) {
        self.flush_trees();
        self.open.push(OpenGroup {
            delimiter,
            span,
            trees_from: self.trees_from,
            streams_from: self.streams_from,
        });
        self.trees_from = self.trees.len();
        self.streams_from = self.streams.len();
    }

    /// The innermost level as one stream.
    fn finish_level(&mut self) -> TokenStream {
        self.flush_trees();
        let count = self.streams.len() - self.streams_from;
        if count > 1 {
            return self.streams.drain(self.streams_from..).collect();
        }
        match count {
            1 => match self.streams.pop() {
                Some(stream) => stream,
                None => TokenStream::new(),
            },
            _ => TokenStream::new(),
        }
    }

    /// Closes the innermost group, gives it as a tree of its enclosing level.
    fn close(&mut self) -> Result<TokenTree, &'static str> {
        let open = match self.open.pop() {
            Some(open) => open,
            None => return Err("unbalanced group"),
        };
        let stream = self.finish_level();
        self.trees_from = open.trees_from;
        self.streams_from = open.streams_from;
        let mut group = Group::new(open.delimiter, stream);
        group.set_span(open.span);
        Ok(TokenTree::Group(group))
    }
}

#[inline(always)]
fn delimiter(code: u8) -> Result<Delimiter, &'static str> {
    Ok(match code {
        wire::DELIMITER_PARENTHESIS => Delimiter::Parenthesis,
        wire::DELIMITER_BRACE => Delimiter::Brace,
        wire::DELIMITER_BRACKET => Delimiter::Bracket,
        wire::DELIMITER_NONE => Delimiter::None,
        _ => return Err("bad delimiter"),
    })
}

fn rebuild(bytes: &[u8], recorded: &Recorded) -> Result<TokenStream, &'static str> {
    let trees: &[Option<TokenTree>] = &recorded.trees;
    let call_site = recorded.call_site;
    let mut reader = Reader {
        bytes,
        at: 0,
        truncated: false,
    };
    let mut output = Output {
        trees: Vec::with_capacity(32),
        streams: Vec::with_capacity(32),
        trees_from: 0,
        streams_from: 0,
        open: Vec::new(),
    };
    // The groups of the sources op: one per run of made tokens.
    let mut sources: Box<[TokenTree]> = Box::new([]);
    while reader.at < bytes.len() {
        let tree = match reader.u8() {
            wire::OP_COPY => {
                let index = reader.u32() as usize;
                if index >= trees.len() {
                    return Err("copy of a token that is not in the input");
                }
                match &trees[index] {
                    Some(tree) => tree.clone(),
                    None => return Err("copy of a token that is not in the input"),
                }
            }
            wire::OP_IDENT => {
                let s = span(trees, call_site, reader.u32());
                let text = reader.text()?;
                let raw = text.as_bytes();
                if raw.len() > 2 && raw[0] == b'r' && raw[1] == b'#' {
                    TokenTree::Ident(Ident::new_raw(&text[2..], s))
                } else {
                    TokenTree::Ident(Ident::new(text, s))
                }
            }
            wire::OP_PUNCT => {
                let s = span(trees, call_site, reader.u32());
                let c = reader.u8() as char;
                let spacing = if reader.u8() == wire::SPACING_JOINT {
                    Spacing::Joint
                } else {
                    Spacing::Alone
                };
                if reader.truncated {
                    break;
                }
                let mut punct = Punct::new(c, spacing);
                punct.set_span(s);
                TokenTree::Punct(punct)
            }
            wire::OP_LITERAL => {
                let s = span(trees, call_site, reader.u32());
                let mut literal = match Literal::from_str(reader.text()?) {
                    Ok(literal) => literal,
                    Err(_) => return Err("literal does not lex"),
                };
                literal.set_span(s);
                TokenTree::Literal(literal)
            }
            wire::OP_STRING => {
                let s = span(trees, call_site, reader.u32());
                let mut literal = Literal::string(reader.text()?);
                literal.set_span(s);
                TokenTree::Literal(literal)
            }
            wire::OP_OPEN => {
                let s = span(trees, call_site, reader.u32());
                output.open(delimiter(reader.u8())?, s);
                continue;
            }
            wire::OP_CLOSE => output.close()?,
            wire::OP_SOURCES => {
                if !sources.is_empty() {
                    return Err("a second sources op");
                }
                let stream = match TokenStream::from_str(reader.text()?) {
                    Ok(stream) => stream,
                    Err(_) => return Err("sources do not lex"),
                };
                sources = stream.into_iter().collect();
                continue;
            }
            wire::OP_COPY_ITEM => {
                output.push_stream(recorded.item.clone());
                continue;
            }
            wire::OP_SOURCE => {
                let index = reader.u32() as usize;
                if index >= sources.len() {
                    return Err("source that is no group of the sources");
                }
                match &sources[index] {
                    TokenTree::Group(group) => output.push_stream(group.stream()),
                    _ => return Err("source that is no group of the sources"),
                }
                continue;
            }
            _ => return Err("unknown op"),
        };
        // A tree that no other tree follows (usually a copied token between
        // two runs of text) becomes a stream at once: the same call into the
        // compiler as at the next flush, without a push and a pop.
        let at = reader.at;
        let tree_follows = at < bytes.len()
            && matches!(
                bytes[at],
                wire::OP_COPY
                    | wire::OP_IDENT
                    | wire::OP_PUNCT
                    | wire::OP_LITERAL
                    | wire::OP_STRING
            );
        if tree_follows || output.trees.len() != output.trees_from {
            output.trees.push(tree);
        } else {
            output.streams.push(TokenStream::from(tree));
        }
    }
    if reader.truncated {
        return Err("truncated");
    }
    if !output.open.is_empty() {
        return Err("unbalanced group");
    }
    Ok(output.finish_level())
}
