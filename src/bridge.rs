//! Moves one expansion across the C boundary: flattens the compiler's token
//! streams into the core's input buffer, calls the core once, and rebuilds
//! the compiler's tokens from the ops the core answers with (the formats are
//! described in host/wire.h). Both walks use explicit stacks, so deep nesting
//! cannot overflow the stack here.

// Every unsafe block says why it is sound; clippy checks (.ci/house_rules.sh).
#![deny(clippy::undocumented_unsafe_blocks)]

extern crate proc_macro;

use proc_macro::{Delimiter, Group, Ident, Literal, Punct, Spacing, Span, TokenStream, TokenTree};
use std::io::Write;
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
    let mut buffer = Vec::with_capacity(4096);
    buffer.extend_from_slice(&wire::INPUT_MAGIC.to_le_bytes());
    buffer.extend_from_slice(&[0; 8]);
    let mut recorded = Recorded {
        item: item.clone(),
        trees: Vec::new(),
        call_site: Span::call_site(),
    };
    let arg_records = flatten(args, false, &mut buffer, &mut recorded);
    let item_records = flatten(item, true, &mut buffer, &mut recorded);
    buffer[4..8].copy_from_slice(&arg_records.to_le_bytes());
    buffer[8..12].copy_from_slice(&item_records.to_le_bytes());

    let answer = Answer::expand(&buffer);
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

#[inline(always)]
fn put_u32(buffer: &mut Vec<u8>, value: u32) {
    buffer.extend_from_slice(&value.to_le_bytes());
}

/// Writes the length-prefixed text of a token as it displays, straight into
/// the buffer (no string of its own to allocate, copy and free).
#[inline(always)]
fn put_display(buffer: &mut Vec<u8>, token: &dyn std::fmt::Display) {
    let at = buffer.len();
    put_u32(buffer, 0);
    // Writing to a Vec cannot fail.
    let _ = write!(buffer, "{}", token);
    let length = (buffer.len() - at - 4) as u32;
    buffer[at..at + 4].copy_from_slice(&length.to_le_bytes());
}

/// Writes the records of `stream` and gives their number. For the item, a
/// last tree that is a brace group is its body, which the core only copies
/// back: it goes over as an empty group (the compiler has parsed the item
/// already), so its tokens are neither read nor sent.
fn flatten(
    stream: TokenStream,
    is_item: bool,
    buffer: &mut Vec<u8>,
    recorded: &mut Recorded,
) -> u32 {
    let first = recorded.trees.len();
    let top_level: Vec<TokenTree> = stream.into_iter().collect();
    let body = match top_level.last() {
        Some(TokenTree::Group(group)) if is_item && group.delimiter() == Delimiter::Brace => {
            top_level.len() - 1
        }
        _ => usize::MAX,
    };
    for (index, tree) in top_level.into_iter().enumerate() {
        let inner = match &tree {
            TokenTree::Group(group) if index != body => Some(group.stream()),
            _ => None,
        };
        record(tree, buffer, recorded);
        match inner {
            Some(stream) => flatten_group(stream, buffer, recorded),
            None if index == body => {
                buffer.push(wire::TAG_CLOSE);
                recorded.trees.push(None);
            }
            None => {}
        }
    }
    (recorded.trees.len() - first) as u32
}

/// Writes the records of a group's contents and of its close.
fn flatten_group(stream: TokenStream, buffer: &mut Vec<u8>, recorded: &mut Recorded) {
    let mut stack = vec![stream.into_iter()];
    while let Some(top) = stack.last_mut() {
        match top.next() {
            Some(tree) => {
                if let TokenTree::Group(group) = &tree {
                    stack.push(group.stream().into_iter());
                }
                record(tree, buffer, recorded);
            }
            None => {
                stack.pop();
                buffer.push(wire::TAG_CLOSE);
                recorded.trees.push(None);
            }
        }
    }
}

/// Writes the record of one token tree (for a group: its open).
#[inline(always)]
fn record(tree: TokenTree, buffer: &mut Vec<u8>, recorded: &mut Recorded) {
    match &tree {
        TokenTree::Ident(ident) => {
            buffer.push(wire::TAG_IDENT);
            put_display(buffer, ident);
        }
        TokenTree::Punct(punct) => {
            buffer.push(wire::TAG_PUNCT);
            buffer.push(punct.as_char() as u8);
            buffer.push(match punct.spacing() {
                Spacing::Alone => wire::SPACING_ALONE,
                Spacing::Joint => wire::SPACING_JOINT,
            });
        }
        TokenTree::Literal(literal) => {
            buffer.push(wire::TAG_LITERAL);
            put_display(buffer, literal);
        }
        TokenTree::Group(group) => {
            buffer.push(wire::TAG_OPEN);
            buffer.push(match group.delimiter() {
                Delimiter::Parenthesis => wire::DELIMITER_PARENTHESIS,
                Delimiter::Brace => wire::DELIMITER_BRACE,
                Delimiter::Bracket => wire::DELIMITER_BRACKET,
                Delimiter::None => wire::DELIMITER_NONE,
            });
        }
    }
    recorded.trees.push(Some(tree));
}

struct Reader<'a> {
    bytes: &'a [u8],
    at: usize,
}

// Plain indexing rather than `get`, `ok_or` and slices of ranges: compiled
// as a module of the plug-in the bridge is built at opt-level 0, where each
// of those is a function call, and these run for every op.
impl<'a> Reader<'a> {
    #[inline(always)]
    fn u8(&mut self) -> Result<u8, &'static str> {
        if self.at >= self.bytes.len() {
            return Err("truncated");
        }
        let b = self.bytes[self.at];
        self.at += 1;
        Ok(b)
    }
    #[inline(always)]
    fn u32(&mut self) -> Result<u32, &'static str> {
        let (b, i) = (self.bytes, self.at);
        if b.len() - i < 4 {
            return Err("truncated");
        }
        self.at = i + 4;
        Ok(
            b[i] as u32
                | (b[i + 1] as u32) << 8
                | (b[i + 2] as u32) << 16
                | (b[i + 3] as u32) << 24,
        )
    }
    #[inline(always)]
    fn text(&mut self) -> Result<&'a str, &'static str> {
        let len = self.u32()? as usize;
        if self.bytes.len() - self.at < len {
            return Err("truncated");
        }
        let b = &self.bytes[self.at..self.at + len];
        self.at += len;
        match std::str::from_utf8(b) {
            Ok(text) => Ok(text),
            Err(_) => Err("text is not UTF-8"),
        }
    }
}

#[inline(always)]
fn span(recorded: &Recorded, handle: u32) -> Span {
    if handle == 0 {
        return recorded.call_site;
    }
    let index = ((handle - 1) / 3) as usize;
    match recorded.trees.get(index) {
        Some(Some(tree)) => match (tree, (handle - 1) % 3) {
            (TokenTree::Group(g), 1) => g.span_open(),
            (TokenTree::Group(g), 2) => g.span_close(),
            (tree, _) => tree.span(),
        },
        _ => recorded.call_site,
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

/// The output of one group, or the whole output, while it is rebuilt: trees
/// made one by one, and the streams before them that came whole (source text,
/// the item).
struct Level {
    delimiter: Delimiter,
    span: Span,
    trees: Vec<TokenTree>,
    streams: Vec<TokenStream>,
}

impl Level {
    fn new(delimiter: Delimiter, span: Span) -> Level {
        Level {
            delimiter,
            span,
            trees: Vec::new(),
            streams: Vec::new(),
        }
    }

    /// Ends the trees made so far as one stream (one call into the compiler).
    fn flush_trees(&mut self) {
        // Usually one copied token between two runs of text: the compiler
        // makes a stream of one tree in a lighter call than of a list.
        let stream = match self.trees.len() {
            0 => return,
            1 => match self.trees.pop() {
                Some(tree) => TokenStream::from(tree),
                None => return,
            },
            _ => self.trees.drain(..).collect(),
        };
        self.streams.push(stream);
    }

    fn push_stream(&mut self, stream: TokenStream) {
        self.flush_trees();
        self.streams.push(stream);
    }

    fn finish(mut self) -> TokenStream {
        self.flush_trees();
        match self.streams.len() {
            0 | 1 => self.streams.pop().unwrap_or_default(),
            _ => self.streams.into_iter().collect(),
        }
    }
}

fn rebuild(bytes: &[u8], recorded: &Recorded) -> Result<TokenStream, &'static str> {
    let mut reader = Reader { bytes, at: 0 };
    // The enclosing levels of the open groups; `top` is the innermost.
    let mut open: Vec<Level> = Vec::new();
    let mut top = Level::new(Delimiter::None, recorded.call_site);
    // The groups of the sources op: one per run of made tokens.
    let mut sources: Vec<TokenTree> = Vec::new();
    while reader.at < bytes.len() {
        let tree = match reader.u8()? {
            wire::OP_COPY => {
                let index = reader.u32()? as usize;
                match recorded.trees.get(index) {
                    Some(Some(tree)) => tree.clone(),
                    _ => return Err("copy of a token that is not in the input"),
                }
            }
            wire::OP_IDENT => {
                let s = span(recorded, reader.u32()?);
                let text = reader.text()?;
                if let Some(raw) = text.strip_prefix("r#") {
                    TokenTree::Ident(Ident::new_raw(raw, s))
                } else {
                    TokenTree::Ident(Ident::new(text, s))
                }
            }
            wire::OP_PUNCT => {
                let s = span(recorded, reader.u32()?);
                let c = reader.u8()? as char;
                let spacing = if reader.u8()? == wire::SPACING_JOINT {
                    Spacing::Joint
                } else {
                    Spacing::Alone
                };
                let mut punct = Punct::new(c, spacing);
                punct.set_span(s);
                TokenTree::Punct(punct)
            }
            wire::OP_LITERAL => {
                let s = span(recorded, reader.u32()?);
                let mut literal =
                    Literal::from_str(reader.text()?).map_err(|_| "literal does not lex")?;
                literal.set_span(s);
                TokenTree::Literal(literal)
            }
            wire::OP_STRING => {
                let s = span(recorded, reader.u32()?);
                let mut literal = Literal::string(reader.text()?);
                literal.set_span(s);
                TokenTree::Literal(literal)
            }
            wire::OP_OPEN => {
                let s = span(recorded, reader.u32()?);
                let d = delimiter(reader.u8()?)?;
                open.push(std::mem::replace(&mut top, Level::new(d, s)));
                continue;
            }
            wire::OP_CLOSE => {
                let outer = open.pop().ok_or("unbalanced group")?;
                let inner = std::mem::replace(&mut top, outer);
                let (d, s) = (inner.delimiter, inner.span);
                let mut group = Group::new(d, inner.finish());
                group.set_span(s);
                TokenTree::Group(group)
            }
            wire::OP_SOURCES => {
                if !sources.is_empty() {
                    return Err("a second sources op");
                }
                let text = reader.text()?;
                let stream = TokenStream::from_str(text).map_err(|_| "sources do not lex")?;
                sources = stream.into_iter().collect();
                continue;
            }
            wire::OP_COPY_ITEM => {
                top.push_stream(recorded.item.clone());
                continue;
            }
            wire::OP_SOURCE => {
                match sources.get(reader.u32()? as usize) {
                    Some(TokenTree::Group(group)) => top.push_stream(group.stream()),
                    _ => return Err("source that is no group of the sources"),
                }
                continue;
            }
            _ => return Err("unknown op"),
        };
        top.trees.push(tree);
    }
    if !open.is_empty() {
        return Err("unbalanced group");
    }
    Ok(top.finish())
}
