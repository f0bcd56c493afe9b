//! `#[dump(ID)]`: writes the tokens of the item it is put on to the file
//! named by `DS_DUMP_OUT`, one line per token, and puts a plain unit or tuple
//! struct of the same name in the item's place (with one lifetime parameter
//! when the item has one), so that what other expansions generated for the
//! item still resolves and the item's own types never need to.
//!
//! The dump of an item is a line `== ID`, then per token: `I text` for an
//! identifier, `P c J` or `P c A` for punctuation (joint or alone), `L text`
//! for a literal, `O d` for the open of a group (`d` is one of `( [ { N`,
//! `N` for an invisible group) and `C` for its close.
//!
//! Only `std` and `proc_macro` are used.

extern crate proc_macro;

use proc_macro::{Delimiter, Spacing, TokenStream, TokenTree};
use std::io::Write;

fn write_tokens(stream: TokenStream, out: &mut String) {
    for tree in stream {
        match tree {
            TokenTree::Group(group) => {
                out.push_str(match group.delimiter() {
                    Delimiter::Parenthesis => "O (\n",
                    Delimiter::Bracket => "O [\n",
                    Delimiter::Brace => "O {\n",
                    Delimiter::None => "O N\n",
                });
                write_tokens(group.stream(), out);
                out.push_str("C\n");
            }
            TokenTree::Ident(ident) => {
                out.push_str("I ");
                out.push_str(&ident.to_string());
                out.push('\n');
            }
            TokenTree::Punct(punct) => {
                out.push_str("P ");
                out.push(punct.as_char());
                out.push_str(match punct.spacing() {
                    Spacing::Joint => " J\n",
                    Spacing::Alone => " A\n",
                });
            }
            TokenTree::Literal(literal) => {
                // A literal's text can hold a newline (a doc comment, a
                // multi-line string); escaped, it stays on its line.
                out.push_str("L ");
                out.push_str(
                    &literal
                        .to_string()
                        .replace('\\', "\\\\")
                        .replace('\n', "\\n"),
                );
                out.push('\n');
            }
        }
    }
}

/// The top-level trees with invisible groups opened up.
fn flat(stream: TokenStream, out: &mut Vec<TokenTree>) {
    for tree in stream {
        match tree {
            TokenTree::Group(group) if group.delimiter() == Delimiter::None => {
                flat(group.stream(), out)
            }
            tree => out.push(tree),
        }
    }
}

/// The item's name, and whether its parameter list declares a lifetime.
fn name_and_lifetime(item: TokenStream) -> (Option<TokenTree>, bool) {
    let mut trees = Vec::new();
    flat(item, &mut trees);
    let keyword = trees.iter().position(|tree| {
        matches!(tree, TokenTree::Ident(ident)
            if matches!(ident.to_string().as_str(), "struct" | "enum" | "union"))
    });
    let name = match keyword {
        Some(at) if at + 1 < trees.len() => at + 1,
        _ => return (None, false),
    };
    let mut has_lifetime = false;
    let mut depth = 0usize;
    let mut previous_minus = false;
    for tree in &trees[name + 1..] {
        let punct = match tree {
            TokenTree::Punct(punct) => punct,
            _ if depth == 0 => break,
            _ => {
                previous_minus = false;
                continue;
            }
        };
        match punct.as_char() {
            '<' => depth += 1,
            '>' if !previous_minus => {
                depth -= 1;
                if depth == 0 {
                    break;
                }
            }
            '\'' if depth == 1 => has_lifetime = true,
            _ if depth == 0 => break,
            _ => {}
        }
        previous_minus = punct.as_char() == '-' && punct.spacing() == Spacing::Joint;
    }
    (Some(trees[name].clone()), has_lifetime)
}

#[proc_macro_attribute]
pub fn dump(args: TokenStream, item: TokenStream) -> TokenStream {
    let mut text = format!("== {}\n", args);
    write_tokens(item.clone(), &mut text);
    let path = std::env::var("DS_DUMP_OUT").expect("DS_DUMP_OUT names the dump file");
    let mut file = std::fs::OpenOptions::new()
        .create(true)
        .append(true)
        .open(&path)
        .expect("the dump file opens");
    file.write_all(text.as_bytes())
        .expect("the dump is written");
    let (name, has_lifetime) = name_and_lifetime(item);
    let mut out: TokenStream = "pub struct".parse().unwrap();
    out.extend(name);
    let rest = if has_lifetime {
        "<'a>(pub &'a ());"
    } else {
        ";"
    };
    out.extend(rest.parse::<TokenStream>().unwrap());
    out
}
