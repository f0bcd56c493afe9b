//! `deep!(SHAPE DEPTH)` builds an item whose field type (of a tuple struct,
//! or of a struct with named fields: `body`) or attribute argument nests
//! `DEPTH` groups, runs it through the bridge exactly as
//! `#[data_struct(M)]` would (flatten, `ds_expand`, rebuild), and expands to
//! `pub const OUTCOME: &str = "...";` naming what came back: `item` (the
//! expansion has the item), or the message of the compile error. Source
//! text cannot nest this deep: the compiler's parser gives up first.

extern crate proc_macro;

#[path = "../../../src/bridge.rs"]
mod bridge;

use proc_macro::{Delimiter, Group, Ident, Literal, Punct, Spacing, Span, TokenStream, TokenTree};

fn ident(text: &str) -> TokenTree {
    TokenTree::Ident(Ident::new(text, Span::call_site()))
}

fn punct(c: char) -> TokenTree {
    TokenTree::Punct(Punct::new(c, Spacing::Alone))
}

/// `depth` groups of `delimiter` around `inner`, built from the inside out.
fn nest(delimiter: Delimiter, depth: usize, inner: TokenStream) -> TokenStream {
    let mut stream = inner;
    for _ in 0..depth {
        stream = TokenTree::Group(Group::new(delimiter, stream)).into();
    }
    stream
}

fn item(shape: &str, depth: usize) -> TokenStream {
    let u8_type: TokenStream = ident("u8").into();
    let mut item: Vec<TokenTree> = Vec::new();
    let field_type = match shape {
        "parens" | "body" => nest(Delimiter::Parenthesis, depth, u8_type),
        "invisible" => nest(Delimiter::None, depth, u8_type),
        "attribute" => {
            item.push(punct('#'));
            let args = nest(Delimiter::Parenthesis, depth, TokenStream::new());
            let attr: TokenStream = vec![
                ident("doc"),
                TokenTree::Group(Group::new(Delimiter::Parenthesis, args)),
            ]
            .into_iter()
            .collect();
            item.push(TokenTree::Group(Group::new(Delimiter::Bracket, attr)));
            u8_type
        }
        other => panic!("deep!: unknown shape `{}`", other),
    };
    item.extend(vec![ident("struct"), ident("S")]);
    if shape == "body" || shape == "attribute" {
        let body: TokenStream = vec![ident("a"), punct(':')]
            .into_iter()
            .chain(field_type)
            .collect();
        item.push(TokenTree::Group(Group::new(Delimiter::Brace, body)));
    } else {
        item.push(TokenTree::Group(Group::new(
            Delimiter::Parenthesis,
            field_type,
        )));
        item.push(punct(';'));
    }
    item.into_iter().collect()
}

/// What came back: the message of a `compile_error!`, or `item`.
fn outcome(expansion: TokenStream) -> String {
    let trees: Vec<TokenTree> = expansion.into_iter().collect();
    for (i, tree) in trees.iter().enumerate() {
        if let TokenTree::Ident(id) = tree {
            if id.to_string() == "compile_error" {
                if let Some(TokenTree::Group(g)) = trees.get(i + 2) {
                    return g.stream().to_string();
                }
            }
        }
    }
    let has_item = trees
        .iter()
        .any(|t| matches!(t, TokenTree::Ident(id) if id.to_string() == "struct"));
    if has_item {
        "item".to_string()
    } else {
        "no item".to_string()
    }
}

#[proc_macro]
pub fn deep(input: TokenStream) -> TokenStream {
    let mut words = input.into_iter().map(|t| t.to_string());
    let shape = words.next().expect("deep!(SHAPE DEPTH)");
    let depth: usize = words
        .next()
        .and_then(|d| d.parse().ok())
        .expect("deep!(SHAPE DEPTH)");
    let args: TokenStream = ident("M").into();
    let result = outcome(bridge::expand(args, item(&shape, depth)));
    let literal = TokenTree::Literal(Literal::string(&result));
    vec![
        ident("pub"),
        ident("const"),
        ident("OUTCOME"),
        punct(':'),
        punct('&'),
        ident("str"),
        punct('='),
        literal,
        punct(';'),
    ]
    .into_iter()
    .collect()
}
