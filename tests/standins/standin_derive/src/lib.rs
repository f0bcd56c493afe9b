//! Test stand-in for the derives that `#[data_struct]` output names.
//!
//! * `Harlable` and `Mivvel` accept any struct, enum or union and expand to
//!   nothing: the output only has to name them by a path that resolves.
//! * `Pemm` (helper attribute `pemmery`) gives the type an inherent
//!   `pub const PEMM: &'static str`, documented, holding its `#[pemmery ...]`
//!   attributes, so a test can see that the derive ran and which attributes
//!   it was given.
//!   Each attribute is written as its tokens without spaces, except for one
//!   space between two adjacent identifiers or literals (so
//!   `#[pemmery(path = crate::x)]` gives `pemmery(path=crate::x)`); several
//!   attributes are joined by `"; "`. The form does not depend on the
//!   compiler's own token printing, which changes between releases.
//!
//! What they generate is documented, as the real derives' output is: a crate
//! with `#![deny(missing_docs)]` builds with them.
//!
//! Only `proc_macro` is used.

use proc_macro::{Delimiter, Spacing, TokenStream, TokenTree};

#[proc_macro_derive(Harlable)]
pub fn derive_harlable(_item: TokenStream) -> TokenStream {
    TokenStream::new()
}

#[proc_macro_derive(Mivvel)]
pub fn derive_mivvel(_item: TokenStream) -> TokenStream {
    TokenStream::new()
}

#[proc_macro_derive(Pemm, attributes(pemmery))]
pub fn derive_pemm(item: TokenStream) -> TokenStream {
    match pemm_impl(item) {
        Ok(out) => out,
        Err(msg) => format!("::core::compile_error!({:?});", msg)
            .parse()
            .unwrap(),
    }
}

/// The doc of the `PEMM` constant, so that a crate with
/// `#![deny(missing_docs)]` builds.
const PEMM_DOC: &str = "The `#[pemmery ...]` attributes this type was derived with.";

fn pemm_impl(item: TokenStream) -> Result<TokenStream, String> {
    let tokens: Vec<TokenTree> = item.into_iter().collect();
    let mut attrs = Vec::new();
    let mut i = 0;
    // Outer attributes.
    while i + 1 < tokens.len() && is_punct(&tokens[i], '#') {
        if let TokenTree::Group(g) = &tokens[i + 1] {
            if g.delimiter() == Delimiter::Bracket {
                let inner: Vec<TokenTree> = g.stream().into_iter().collect();
                if matches!(inner.first(), Some(TokenTree::Ident(id)) if id.to_string() == "pemmery")
                {
                    attrs.push(render(&inner));
                }
                i += 2;
                continue;
            }
        }
        break;
    }
    // Visibility and the item keyword.
    while i < tokens.len() && !is_ident(&tokens[i], &["struct", "enum", "union"]) {
        i += 1;
    }
    if i + 1 >= tokens.len() {
        return Err("Pemm: expected a struct, enum or union".to_string());
    }
    let name = match &tokens[i + 1] {
        TokenTree::Ident(id) => id.to_string(),
        _ => return Err("Pemm: expected the type's name".to_string()),
    };
    i += 2;
    // Generic parameters.
    let mut params: Vec<Vec<TokenTree>> = Vec::new();
    if i < tokens.len() && is_punct(&tokens[i], '<') {
        let mut depth = 1usize;
        let mut current = Vec::new();
        i += 1;
        while i < tokens.len() {
            let t = &tokens[i];
            i += 1;
            if is_punct(t, '<') {
                depth += 1;
            } else if is_punct(t, '>') && !(i >= 2 && is_joint_punct(&tokens[i - 2], '-')) {
                depth -= 1;
                if depth == 0 {
                    break;
                }
            } else if depth == 1 && is_punct(t, ',') {
                params.push(std::mem::take(&mut current));
                continue;
            }
            current.push(t.clone());
        }
        if !current.is_empty() {
            params.push(current);
        }
    }
    // Where clause: from `where` to the body or the closing `;`.
    let mut where_clause = Vec::new();
    while i < tokens.len() {
        if is_ident(&tokens[i], &["where"]) {
            while i < tokens.len() {
                let t = &tokens[i];
                if is_punct(t, ';')
                    || matches!(t, TokenTree::Group(g) if g.delimiter() == Delimiter::Brace)
                {
                    break;
                }
                where_clause.push(t.clone());
                i += 1;
            }
            break;
        }
        i += 1;
    }

    let mut impl_params = Vec::new();
    let mut type_args = Vec::new();
    for p in &params {
        let (decl, arg) = split_param(p)?;
        impl_params.push(decl);
        type_args.push(arg);
    }
    let text = attrs.join("; ");
    let out = format!(
        "impl<{}> {}<{}> {} {{ #[doc = {}] pub const PEMM: &'static str = {}; }}",
        impl_params.join(", "),
        name,
        type_args.join(", "),
        stream_text(&where_clause),
        proc_macro::Literal::string(PEMM_DOC),
        proc_macro::Literal::string(&text),
    );
    out.parse()
        .map_err(|_| format!("Pemm: could not build the impl for {}", name))
}

/// One generic parameter: its declaration without a default, and the
/// argument that names it.
fn split_param(p: &[TokenTree]) -> Result<(String, String), String> {
    if p.is_empty() {
        return Err("Pemm: empty generic parameter".to_string());
    }
    if is_punct(&p[0], '\'') {
        let arg = stream_text(&p[..2.min(p.len())]);
        return Ok((stream_text(p), arg));
    }
    let name_at = if is_ident(&p[0], &["const"]) { 1 } else { 0 };
    let arg = match p.get(name_at) {
        Some(t) => t.to_string(),
        None => return Err("Pemm: malformed generic parameter".to_string()),
    };
    // Drop a default (`= ...` outside angle brackets).
    let mut depth = 0usize;
    let mut end = p.len();
    for (k, t) in p.iter().enumerate() {
        if is_punct(t, '<') {
            depth += 1;
        } else if is_punct(t, '>') && depth > 0 {
            depth -= 1;
        } else if depth == 0 && is_punct(t, '=') {
            end = k;
            break;
        }
    }
    Ok((stream_text(&p[..end]), arg))
}

fn stream_text(tokens: &[TokenTree]) -> String {
    tokens.iter().cloned().collect::<TokenStream>().to_string()
}

/// The fixed written form of a token sequence (see the crate docs).
fn render(tokens: &[TokenTree]) -> String {
    let mut out = String::new();
    let mut prev_word = false;
    for t in tokens {
        let word = matches!(t, TokenTree::Ident(_) | TokenTree::Literal(_));
        if word && prev_word {
            out.push(' ');
        }
        match t {
            TokenTree::Group(g) => {
                let inner: Vec<TokenTree> = g.stream().into_iter().collect();
                let (open, close) = match g.delimiter() {
                    Delimiter::Parenthesis => ("(", ")"),
                    Delimiter::Brace => ("{", "}"),
                    Delimiter::Bracket => ("[", "]"),
                    Delimiter::None => ("", ""),
                };
                out.push_str(open);
                out.push_str(&render(&inner));
                out.push_str(close);
            }
            other => out.push_str(&other.to_string()),
        }
        prev_word = word;
    }
    out
}

fn is_punct(t: &TokenTree, c: char) -> bool {
    matches!(t, TokenTree::Punct(p) if p.as_char() == c)
}

fn is_joint_punct(t: &TokenTree, c: char) -> bool {
    matches!(t, TokenTree::Punct(p) if p.as_char() == c && p.spacing() == Spacing::Joint)
}

fn is_ident(t: &TokenTree, words: &[&str]) -> bool {
    match t {
        TokenTree::Ident(id) => {
            let s = id.to_string();
            words.iter().any(|w| *w == s)
        }
        _ => false,
    }
}
