#!/usr/bin/env python3
"""The compiler as the oracle for #[data_struct]: generated items, compiled
with and without the attribute in front of a token-dumping attribute.

A seeded generator writes valid structs, enums and unions over the item
grammar the plug-in reads (attributes, visibilities, generics with lifetimes
and const parameters, where clauses, fields, variants, discriminants, and the
types and expressions in them); some of the items are built by `macro_rules!`
macros from `ty`, `expr`, `lifetime`, `vis`, `meta`, `ident`, `path` and
`literal` fragments, which reach the plug-in as invisible groups. Every item
is written twice into two crates, once as

    #[ds_dump::dump(ID)] ITEM

and once as

    #[data_struct(ARGS)] #[ds_dump::dump(ID)] ITEM

and both crates are compiled by rustc. The dumping attribute (dump.rs) writes
the tokens it receives (kind, text, spacing, delimiters, invisible groups
included) and puts a plain struct of the item's name in the item's place. The
compiler expands the derive that #[data_struct] adds before the dumping
attribute and takes it away, so the dumper never sees it; what it receives
from the second crate must be what it receives from the first, with the
plug-in's documented normalisations applied: lifetime parameters moved first
(a `,` added behind the last of them when it had none), an empty `<>` and a
`where` without predicates left out. Every item of the first crate must
compile (the generator writes only valid items), and the second crate must
refuse only the items the plug-in refuses by design (type parameters, more
than one lifetime parameter), with the plug-in's message.

    python3 tests/differential/run.py [--seed N] [--items N]
    python3 tests/differential/run.py --campaign SECONDS [--seed N] [--items N]
    python3 tests/differential/run.py --print [--seed N] [--items N]

The first form checks one seed; --campaign checks seeds N, N+1, ... until
SECONDS have passed, printing a line per seed, and keeps the crates of a
failing seed in a directory it names; --print shows the crate with the
attribute. The failures in KNOWN_FAILURES are counted but tolerated, unless
--strict. The plug-in and the stand-in libraries are built by the
end-to-end harness (`cargo test --test e2e -- --crates`, in the same target
directory as the other end-to-end tests), the dumper with rustc; both come
from --cargo / $CARGO and --rustc / $RUSTC. Exits 1 on any difference.
"""

import argparse
import collections
import difflib
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))

# Failures the generator still finds and that are tolerated, as the tags of
# the items that meet them; an item with none of these tags fails the run.
KNOWN_FAILURES = {
    # When the plug-in moves a lifetime first, the invisible groups at the
    # item's top level lose their delimiters: the compiler looks through an
    # invisible group a plug-in makes (`&'static $t` with `$t` = `dyn Send +
    # Sync` becomes an ambiguous `+`). Without the attribute the compiler
    # refuses such an item; the dumper's placeholder hides that.
    "normalised-with-invisible-group",
}

REFUSE_TYPE_PARAM = "#[data_struct] does not support type parameters"
REFUSE_LIFETIMES = "#[data_struct] does not support more than one lifetime parameter"

PRELUDE = """\
#![allow(warnings)]
use data_struct::data_struct;
pub trait Tr { type A; type B; }
impl Tr for u8 { type A = u8; type B = u16; }
pub struct Unit;
impl Tr for Unit { type A = u8; type B = u8; }
pub mod a { pub struct B; impl crate::Tr for B { type A = u8; type B = u8; } }
"""


# Where the item's pieces take `#[data_struct]` and the dumping attribute:
# after the attributes that stand before them.
ATTRIBUTES_HERE = "\0"


class Frag:
    """A macro fragment: in a macro item it becomes `$pN:KIND`, its text the
    macro's argument."""

    def __init__(self, kind, text):
        self.kind = kind
        self.text = text


def plain(pieces):
    return " ".join(p.text if isinstance(p, Frag) else p for p in pieces)


class Item:
    def __init__(self, ident, pieces, args, expect, tags, macro):
        self.ident = ident
        self.pieces = pieces
        self.args = args
        self.expect = expect  # the refusal messages one of which is expected
        self.tags = tags
        self.macro = macro
        self.lines = {}  # per variant, the crate's lines [first, last)


class Generator:
    def __init__(self, rng, ident):
        self.r = rng
        self.ident = ident
        self.macro = rng.random() < 0.4
        self.lifetime = None  # the item's lifetime parameter, when it has one
        self.consts = []
        self.tags = set()

    def chance(self, p):
        return self.r.random() < p

    def pick(self, options):
        return self.r.choice(options)

    def frag(self, kind, text, p=0.45):
        """`text` as it stands, or, in a macro item, sometimes a fragment."""
        if self.macro and self.chance(p):
            self.tags.add("fragment")
            return [Frag(kind, text)]
        return [text]

    def as_frag(self, kind, pieces, p=0.3):
        """Pieces, or in a macro item sometimes one fragment of their text."""
        # A trait object with `+` from a fragment is one type; written out
        # inside a larger fragment it would need parentheses.
        if any(isinstance(p, Frag) and "+" in p.text for p in pieces):
            return pieces
        if self.macro and self.chance(p):
            self.tags.add("fragment")
            return [Frag(kind, plain(pieces))]
        return pieces

    # -- lifetimes, paths, types --------------------------------------------

    def use_lifetime(self):
        if self.lifetime and self.chance(0.7):
            return self.frag("lifetime", self.lifetime)
        return self.frag("lifetime", "'static", 0.2)

    def type_path(self, depth):
        base = self.pick(["u8", "u16", "i64", "bool", "char", "core::primitive::u8",
                          "::core::primitive::u32", "crate::Unit", "self::Unit",
                          "std::string::String"])
        if depth > 0 and self.chance(0.35):
            outer = self.pick(["Option", "core::option::Option", "::core::cell::Cell",
                               "core::marker::PhantomData"])
            return [outer, "<"] + self.type_(depth - 1) + [">"]
        if depth > 0 and self.chance(0.15):
            return ["Result", "<"] + self.type_(depth - 1) + [","] + self.type_(depth - 1) + [">"]
        if depth > 0 and self.chance(0.1):
            return [self.pick(["core::cell::Ref", "::core::cell::RefMut"]), "<"] + \
                self.use_lifetime() + [","] + self.type_(depth - 1) + [">"]
        if self.chance(0.05):
            return [self.pick(["Vec::<u8>", "Option::<char>", "fn() -> !", "core::primitive::u8",
                               "::std::vec::Vec<::std::string::String>"])]
        return self.frag("path", base, 0.3)

    def qualified(self):
        self_type = self.pick(["u8", "core::primitive::u8", "::core::primitive::u8", "crate::Unit",
                               "crate::a::B", "self::Unit"])
        return ["<", self_type, "as", self.pick(["Tr", "crate::Tr"]), ">", "::",
                self.pick(["A", "B"])]

    def dyn_target(self):
        """The target of a reference or box that is a trait object."""
        bounds = self.pick(["Send", "Send + Sync", "core::fmt::Debug + Send", "Send + 'static"])
        if self.macro and "+" in bounds and self.chance(0.6):
            self.tags.add("fragment")
            return [Frag("ty", "dyn " + bounds)]
        if "+" in bounds:
            return ["(", "dyn", bounds, ")"]
        return ["dyn", bounds]

    def type_(self, depth=2):
        choice = self.r.randrange(12 if depth > 0 else 3)
        if choice <= 2:
            pieces = self.type_path(depth)
        elif choice == 3:
            pieces = ["&"] + self.use_lifetime() + (["mut"] if self.chance(0.2) else []) + \
                self.type_(depth - 1)
        elif choice == 4:
            pieces = [self.pick(["*const", "*mut"])] + self.type_(depth - 1)
        elif choice == 5:
            pieces = ["["] + self.type_(depth - 1) + [";"] + self.length() + ["]"]
        elif choice == 6:
            pieces = ["&"] + self.use_lifetime() + ["["] + self.type_(depth - 1) + ["]"]
        elif choice == 7:
            n = self.r.randrange(4)
            if n == 0:
                pieces = ["(", ")"]
            elif n == 1:
                pieces = ["("] + self.type_(depth - 1) + [",", ")"]
            else:
                pieces = ["("] + self.type_(depth - 1) + [","] + self.type_(depth - 1) + [")"]
        elif choice == 8:
            pieces = self.fn_pointer(depth)
        elif choice == 9:
            if self.chance(0.5):
                pieces = ["&"] + self.use_lifetime() + self.dyn_target()
            else:
                pieces = [self.pick(["Box<dyn Fn(u8) -> u8 + Send>",
                                     "Box<dyn Iterator<Item = u8> + 'static>",
                                     "Box<dyn for<'b> Fn(&'b u8) -> &'b u8>",
                                     "Box<dyn ::core::ops::FnMut(&u8) -> bool + Send + Sync>",
                                     "Box<dyn core::any::Any>"])]
        elif choice == 10:
            pieces = self.qualified()
        else:
            pieces = ["("] + self.type_(depth - 1) + [")"]
        return self.as_frag("ty", pieces, 0.25)

    def fn_pointer(self, depth):
        if self.chance(0.2):
            return ["for", "<", "'b", ">", "fn", "(", "&", "'b", "u8", ")", "->", "&", "'b", "u8"]
        head = []
        if self.chance(0.2):
            head.append("unsafe")
        if self.chance(0.2):
            head += ["extern", '"C"']
        args = []
        for i in range(self.r.randrange(3)):
            if i:
                args.append(",")
            args += self.type_(depth - 1)
        pieces = head + ["fn", "("] + args + [")"]
        if self.chance(0.5):
            pieces += ["->"] + self.type_(depth - 1)
        return pieces

    # -- expressions ----------------------------------------------------------

    def int_literal(self):
        return self.frag("literal", self.pick(["0", "1", "3", "0x10", "1_0", "2usize", "0o7",
                                               "0b11"]), 0.4)

    def expr(self, depth=2):
        choice = self.r.randrange(13 if depth > 0 else 2)
        if choice == 0:
            pieces = self.int_literal()
        elif choice == 1:
            pieces = [self.consts[0]] if self.consts and self.chance(0.5) else self.int_literal()
        elif choice <= 3:
            op = self.pick(["+", "-", "*", "/", "%", "<<", ">>", "&", "|", "^"])
            pieces = self.expr(depth - 1) + [op] + self.expr(depth - 1)
        elif choice == 4:
            pieces = [self.pick(["(", "-(", "!("])] + self.expr(depth - 1) + [")"]
        elif choice == 5:
            pieces = ["{"] + self.expr(depth - 1) + ["}"]
        elif choice == 6:
            pieces = ["if", self.pick(["true", "false", "1 < 2"]), "{"] + self.expr(depth - 1) + \
                ["}", "else", "{"] + self.expr(depth - 1) + ["}"]
        elif choice == 7:
            pieces = ["match"] + self.expr(depth - 1) + ["{", "0", "=>"] + self.expr(depth - 1) + \
                [",", "_", "=>"] + self.expr(depth - 1) + [",", "}"]
        elif choice == 8:
            pieces = [self.pick(["[1, 2, 3].len()", '"abc".len()', "core::mem::size_of::<u8>()",
                                 "(u8::MAX as usize)", "(b'a' as usize)", "(true as usize)",
                                 "[0; 4][1]", "(1u8 as usize)"])]
        elif choice == 9:
            pieces = ["{", "let", "x", "="] + self.expr(depth - 1) + [";", "x", "}"]
        elif choice == 10:
            pieces = ["unsafe", "{"] + self.expr(depth - 1) + ["}"]
        elif choice == 11:
            # A labelled block right after `break` would need parentheses.
            pieces = ["loop", "{", "break", "("] + self.expr(depth - 1) + [")", "}"]
        else:
            pieces = ["'l", ":", "{", "break", "'l", "("] + self.expr(depth - 1) + [")", "}"]
        return self.as_frag("expr", pieces, 0.3)

    def length(self):
        return self.expr(self.r.randrange(3))

    # -- attributes, visibility ----------------------------------------------

    def attribute(self, where):
        options = ['doc = "text"', "allow(dead_code)", "allow(unused, clippy::all)",
                   "rustfmt::skip", "cfg_attr(all(), allow(unused))", "doc(hidden)",
                   "deprecated"]
        if where == "before":
            options += ["must_use", "repr(C)"]
        if where == "item":
            # The markers of an item with a `pemmery` attribute derive
            # `pemmery::Pemm` and carry a copy of it.
            options += ["derive(Clone)", "must_use", "non_exhaustive", "repr(C)", "pemmery",
                        "pemmery(path = crate::Unit)", 'pemmery = "x"']
        if where in ("field", "variant"):
            options += ["cfg(all())", "cfg(any())"]
        if where == "variant":
            options += ["non_exhaustive"]
        text = self.pick(options)
        if self.chance(0.15):
            return ["\n///", self.pick(["Doc.", "A `doc` comment.", "x"]) + "\n"]
        if text.startswith("doc = ") and self.chance(0.5):
            return ["#", "[", "doc", "="] + self.frag("literal", '"text"') + ["]"]
        return ["#", "["] + self.frag("meta", text, 0.35) + ["]"]

    def attributes(self, where, p=0.3):
        pieces = []
        while self.chance(p):
            pieces += self.attribute(where)
        return pieces

    def visibility(self, p=0.6):
        if not self.chance(p):
            return self.frag("vis", "", 0.2)
        return self.frag("vis", self.pick(["pub", "pub", "pub(crate)", "pub(self)",
                                           "pub(in crate)", "pub(crate)"]))

    def name(self, text):
        return self.frag("ident", text, 0.4)

    # -- generics and where clauses -------------------------------------------

    def generics(self):
        """Gives the pieces, and the refusal the parameters cause by design."""
        if not self.chance(0.6):
            return [], None
        if self.chance(0.08):
            return ["<", ">"], None
        params = []
        refusal = None
        if self.chance(0.6):
            self.lifetime = "'a"
            param = self.attributes("param", 0.1) + self.frag("lifetime", "'a")
            if self.chance(0.15):
                param += [":"] + self.frag("lifetime", "'static", 0.3)
            params.append(param)
            if self.chance(0.04):
                params.append(self.frag("lifetime", "'z"))
                refusal = [REFUSE_LIFETIMES]
        for i in range(self.r.randrange(3)):
            const_name = "N%d" % i
            self.consts.append(const_name)
            param = self.attributes("param", 0.1) + ["const"] + self.name(const_name) + [":"]
            const_type, default = self.pick([("usize", ["3"]), ("bool", ["true"]),
                                             ("char", ["'x'"]), ("u8", None), ("usize", None),
                                             ("i32", ["{", "-", "1", "}"])])
            param += self.frag("ty", const_type, 0.3)
            if default is not None and self.chance(0.7):
                if self.chance(0.3):
                    default = ["{"] + self.expr(1) + ["}"]
                elif len(default) == 1:
                    default = self.frag("literal", default[0], 0.4)
                param += ["="] + default
            params.append(param)
        if self.chance(0.04):
            params.append(["T"] + ([":", "Copy"] if self.chance(0.5) else []))
            refusal = (refusal or []) + [REFUSE_TYPE_PARAM]
        self.r.shuffle(params)
        pieces = ["<"]
        for i, param in enumerate(params):
            if i:
                pieces.append(",")
            pieces += param
        if params and self.chance(0.3):
            pieces.append(",")
        pieces.append(">")
        return pieces, refusal

    def predicate(self):
        choice = self.r.randrange(8)
        if choice == 0 and self.lifetime:
            return self.frag("lifetime", self.lifetime) + [":", "'static"]
        if choice == 1:
            head = ["for", "<", "'b", ">"]
            if self.chance(0.5):
                return head + ["&", "'b", "u8", ":", "Copy"]
            return head + self.qualified() + [":", "Copy"]
        if choice == 2:
            return self.qualified() + [":"] + self.bounds()
        if choice == 3 and self.consts:
            return ["[", "u8", ";", self.consts[0], "]", ":", "Sized"]
        if choice == 4:
            return ["&", "'static"] + self.dyn_target() + [":", "Sized"]
        return self.type_(1) + [":"] + self.bounds()

    def bounds(self):
        options = [["Sized"], self.frag("path", "core::marker::Copy", 0.5), ["Copy", "+", "Clone"],
                   ["'static"], ["Send", "+", "'static"], ["Sized", "+"]]
        return self.pick(options)

    def where_clause(self, p=0.35):
        if not self.chance(p):
            return []
        pieces = ["where"]
        for i in range(self.r.randrange(4)):
            if i:
                pieces.append(",")
            predicate = self.predicate()
            head = predicate[4:] if predicate[0] == "for" else predicate
            if head[0] == "<" and "::" in head[1]:
                self.tags.add("where-qualified-path")
            pieces += predicate
        if len(pieces) > 1 and self.chance(0.3):
            pieces.append(",")
        return pieces

    # -- fields, variants, items ----------------------------------------------

    def named_fields(self, at_least=0):
        pieces = ["{"]
        for i in range(max(at_least, self.r.randrange(4))):
            if i:
                pieces.append(",")
            pieces += self.attributes("field", 0.15) + self.visibility(0.5) + \
                self.name(self.field_name(i)) + [":"] + self.type_()
        if len(pieces) > 1 and self.chance(0.4):
            pieces.append(",")
        return pieces + ["}"]

    def field_name(self, i):
        if self.chance(0.1):
            # Raw identifiers, and words that are keywords only elsewhere.
            return self.pick(["r#type", "r#match", "union", "default", "auto",
                              "macro_rules", "_x", "r#as"]) + "_" * i
        return "f%d" % i

    def tuple_fields(self):
        pieces = ["("]
        for i in range(self.r.randrange(4)):
            if i:
                pieces.append(",")
            pieces += self.attributes("field", 0.15) + self.visibility(0.5) + self.type_()
        if len(pieces) > 1 and self.chance(0.3):
            pieces.append(",")
        return pieces + [")"]

    def variants(self):
        pieces = ["{"]
        for i in range(self.r.randrange(5)):
            if i:
                pieces.append(",")
            pieces += self.attributes("variant", 0.2) + self.name("V%d" % i)
            shape = self.r.randrange(4)
            if shape == 1:
                pieces += self.tuple_fields()
            elif shape == 2:
                pieces += self.named_fields()
            if self.chance(0.3):
                pieces += ["="] + self.expr()
        if len(pieces) > 1 and self.chance(0.4):
            pieces.append(",")
        return pieces + ["}"]

    def item(self):
        kind = self.pick(["struct", "struct", "struct", "enum", "enum", "union"])
        name = "S%d" % self.ident
        if self.chance(0.05):
            name = "r#" + name
        # Attributes before the dumping attribute also go to what it puts in
        # the item's place: only inert ones stand there.
        head = self.attributes("before", 0.15) + [ATTRIBUTES_HERE] + self.attributes("item") + \
            self.visibility() + [kind] + self.name(name)
        generics, refusal = self.generics()
        head += generics
        if kind == "struct":
            shape = self.r.randrange(3)
            if shape == 0:
                body = self.where_clause() + self.named_fields()
            elif shape == 1:
                body = self.tuple_fields() + self.where_clause() + [";"]
            else:
                body = self.where_clause() + [";"]
        elif kind == "enum":
            body = self.where_clause() + self.variants()
        else:
            body = self.where_clause() + self.named_fields(at_least=1)
        return head + body, refusal


def arguments(gen, ident):
    """The attribute's arguments, as pieces: in a macro item the names and
    the key may be fragments."""
    marker = lambda name: gen.frag("ident", "%s%d" % (name, ident), 0.3)
    key = lambda text: gen.frag("literal", text, 0.3)
    return gen.pick([
        [],
        ["(", ")"],
        ["("] + marker("M") + [")"],
        ["("] + marker("M") + [","] + marker("K") + ["="] + key('"demo/k@1"') + [")"],
        ["(", "marker", "("] + marker("Q") + [","] + key('"demo/q@1"') +
        [",", "fallback_by", "="] + key('"region"') + [",", "singleton", ")", ",", ")"],
    ])


def generate(seed, count):
    rng = random.Random(seed)
    items = []
    for ident in range(count):
        gen = Generator(rng, ident)
        pieces, refusal = gen.item()
        args = arguments(gen, ident)
        if not any(isinstance(p, Frag) for p in pieces + args):
            gen.macro = False
        items.append(Item(ident, pieces, args, refusal, gen.tags, gen.macro))
    return items


def render_item(item, with_attribute):
    """The item's source text: plain, or a macro and its invocation."""
    at = item.pieces.index(ATTRIBUTES_HERE)
    attrs = ["\n"]
    if with_attribute:
        attrs += ["#[data_struct"] + item.args + ["]", "\n"]
    attrs += ["#[ds_dump::dump(%d)]" % item.ident, "\n"]
    pieces = item.pieces[:at] + attrs + item.pieces[at + 1:]
    if not item.macro:
        return plain(pieces).replace(" \n ", "\n").strip() + "\n"
    matcher, arguments_, body = [], [], []
    for piece in pieces:
        if isinstance(piece, Frag):
            n = len(matcher)
            matcher.append("$p%d:%s" % (n, piece.kind))
            arguments_.append(piece.text)
            body.append("$p%d" % n)
        else:
            body.append(piece)
    # Each fragment is followed by a `,`: an empty `vis` matches only before
    # a token.
    lines = ["macro_rules! mk%d {" % item.ident,
             "    (%s,) => {" % ", ".join(matcher)]
    lines += ["        " + " ".join(body).replace(" \n ", "\n        ").strip(),
              "    };",
              "}",
              "mk%d!(%s,);" % (item.ident, ", ".join(arguments_))]
    return "\n".join(lines) + "\n"


def render_crate(items, with_attribute):
    text = PRELUDE
    line = text.count("\n") + 1
    for item in items:
        source = render_item(item, with_attribute) + "\n"
        item.lines[with_attribute] = (line, line + source.count("\n"))
        line += source.count("\n")
        text += source
    return text


# ----------------------------------------------------------------------------
# The dumps and the normalisations


def parse_dumps(path):
    """{id: token tree}; a tree is a list of (kind, text, spacing) tuples and,
    for groups, ('G', delimiter, [children])."""
    dumps = {}
    if not os.path.exists(path):
        return dumps
    stack = None
    with open(path, encoding="utf-8") as f:
        for line in f.read().split("\n"):
            if line.startswith("== "):
                stack = [[]]
                dumps[int(line[3:])] = stack[0]
            elif line.startswith("O "):
                group = ("G", line[2:], [])
                stack[-1].append(group)
                stack.append(group[2])
            elif line == "C":
                stack.pop()
            elif line.startswith("P "):
                stack[-1].append(("P", line[2], line[4]))
            elif line.startswith(("I ", "L ")):
                stack[-1].append((line[0], line[2:], ""))
    return dumps


def format_tokens(trees, depth=0, out=None):
    out = [] if out is None else out
    for tree in trees:
        if tree[0] == "G":
            out.append("  " * depth + "open " + tree[1])
            format_tokens(tree[2], depth + 1, out)
            out.append("  " * depth + "close " + tree[1])
        else:
            out.append("  " * depth + " ".join(t for t in tree if t))
    return out


def is_punct(tree, c):
    return tree[0] == "P" and tree[1] == c


def first_visible(trees):
    for tree in trees:
        if tree[0] == "G" and tree[1] == "N":
            inner = first_visible(tree[2])
            if inner is not None:
                return inner
            continue
        return tree
    return None


def is_lifetime_param(param):
    at = 0
    while at + 1 < len(param) and is_punct(param[at], "#") and param[at + 1][0] == "G":
        at += 2
    first = first_visible(param[at:])
    return first is not None and is_punct(first, "'")


def normalise(item):
    """The item as the plug-in prints it back: lifetimes first, no empty `<>`,
    no `where` without predicates; but an item with an invisible group at its
    top level whose lifetimes stand first comes back as it is (the compiler
    reads such a group as one piece only in the stream it handed over)."""
    out = list(item)
    reordered = False
    keyword = next(i for i, t in enumerate(out)
                   if t[0] == "I" and t[1] in ("struct", "enum", "union"))
    at = keyword + 2
    if at < len(out) and is_punct(out[at], "<"):
        depth, end, params, current = 0, at, [], []
        for end in range(at, len(out)):
            tree = out[end]
            arrow = is_punct(tree, ">") and end > 0 and out[end - 1] == ("P", "-", "J")
            if is_punct(tree, "<"):
                depth += 1
                if depth == 1:
                    continue
            elif is_punct(tree, ">") and not arrow:
                depth -= 1
                if depth == 0:
                    break
            if depth == 1 and is_punct(tree, ","):
                params.append((current, tree))
                current = []
            else:
                current.append(tree)
        if current:
            params.append((current, None))
        kinds = [is_lifetime_param(param) for param, _ in params]
        reordered = any(kinds[k] and not all(kinds[:k]) for k in range(len(kinds)))
        generics = []
        if params:
            generics.append(out[at])
            pending = False
            for param, comma in params:
                if is_lifetime_param(param):
                    generics += param + ([comma] if comma else [])
                    pending = comma is None
            for param, comma in params:
                if not is_lifetime_param(param):
                    if pending:
                        generics.append(("P", ",", "A"))
                        pending = False
                    generics += param + ([comma] if comma else [])
            generics.append(out[end])
        out[at:end + 1] = generics
    for i, tree in enumerate(out):
        if tree[0] == "I" and tree[1] == "where" and i > keyword:
            following = out[i + 1] if i + 1 < len(out) else None
            if following is None or is_punct(following, ";") or following[:2] == ("G", "{"):
                del out[i]
            break
    if has_top_level_invisible_group(item) and not reordered:
        return list(item)
    return out


# ----------------------------------------------------------------------------
# Building and compiling


class Tools:
    def __init__(self, cargo, rustc, workdir):
        self.cargo = cargo
        self.rustc = rustc
        self.workdir = workdir
        self.externs = []

    def build(self):
        # The plug-in's build script reruns when RUSTC changes: left as it
        # is, the build is the one `cargo test` made for the other tests.
        env = dict(os.environ)
        if self.rustc != "rustc":
            env["RUSTC"] = self.rustc
        # The crates the end-to-end fixtures use, built and named by their
        # harness, so that the two share one build.
        cmd = [self.cargo, "test", "--quiet", "--test", "e2e", "--", "--crates", "--format", "json"]
        proc = subprocess.run(cmd, cwd=ROOT, env=env, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, universal_newlines=True)
        crates = [json.loads(line) for line in proc.stdout.splitlines() if line.startswith("{")]
        linked = [c["rustc_args"] for c in crates if c.get("type") == "crates"]
        if proc.returncode != 0 or not linked:
            sys.exit("building the plug-in and the stand-ins failed:\n" + proc.stdout + proc.stderr)
        dumper = os.path.join(self.workdir, "libds_dump.so")
        proc = subprocess.run([self.rustc, "--edition", "2018", "--crate-type", "proc-macro",
                               "--crate-name", "ds_dump", "-o", dumper,
                               os.path.join(HERE, "dump.rs")],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              universal_newlines=True)
        if proc.returncode != 0:
            sys.exit("building the dumper failed:\n" + proc.stdout)
        self.externs = linked[0] + ["--extern", "ds_dump=" + dumper]

    def compile(self, source_path, dump_path):
        """Gives the compiler's errors: (message, line in the crate or 0)."""
        if os.path.exists(dump_path):
            os.remove(dump_path)
        env = dict(os.environ, DS_DUMP_OUT=dump_path)
        cmd = [self.rustc, "--edition", "2021", "--crate-type", "lib", "--emit=metadata",
               "--error-format=json", "-o", source_path + ".rmeta", source_path] + self.externs
        proc = subprocess.run(cmd, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              universal_newlines=True)
        errors = []
        for line in proc.stderr.splitlines():
            try:
                msg = json.loads(line)
            except ValueError:
                errors.append((line, 0))
                continue
            if msg.get("level") not in ("error", "error: internal compiler error"):
                continue
            if msg.get("message", "").startswith("aborting due to"):
                continue
            text = msg.get("message", "")
            for child in msg.get("children") or []:
                text += " | " + child.get("message", "")
            errors.append((text, error_line(msg)))
        if proc.returncode != 0 and not errors:
            errors.append(("rustc failed without a message: " + proc.stderr[-2000:], 0))
        return errors


def error_line(msg):
    """The line of the crate where an error points: its primary span, followed
    back out of macro expansions to the crate's own source."""
    for span in msg.get("spans") or []:
        if not span.get("is_primary"):
            continue
        while span.get("expansion") and span["expansion"].get("span") and \
                not span.get("file_name", "").endswith(".rs"):
            span = span["expansion"]["span"]
        return span.get("line_start", 0)
    return 0


def item_at(items, line, variant):
    for item in items:
        first, last = item.lines[variant]
        if first <= line < last:
            return item
    return None


def has_top_level_invisible_group(trees):
    return any(tree[0] == "G" and tree[1] == "N" for tree in trees)


def check_seed(tools, seed, count, keep_dir=None, known_failures=KNOWN_FAILURES):
    """Gives (counts of the items' shapes, failure descriptions, number of
    known failures)."""
    items = generate(seed, count)
    work = tempfile.mkdtemp(prefix="seed%d-" % seed, dir=tools.workdir)
    errors, dumps = {}, {}
    for variant in (False, True):
        name = "attributed" if variant else "plain"
        source = os.path.join(work, name + ".rs")
        with open(source, "w", encoding="utf-8") as f:
            f.write(render_crate(items, variant))
        dump = os.path.join(work, name + ".dump")
        errors[variant] = {}
        for text, line in tools.compile(source, dump):
            item = item_at(items, line, variant)
            errors[variant].setdefault(item.ident if item else None, []).append(text)
        dumps[variant] = parse_dumps(dump)
    failures = []
    known = 0
    for variant in (False, True):
        if None in errors[variant]:
            failures.append("errors outside the items %s the attribute: %s" % (
                "with" if variant else "without", " / ".join(errors[variant][None])))
    for item in items:
        problem = None
        attributed = errors[True].get(item.ident, [])
        original = dumps[False].get(item.ident)
        if original and normalise(original) != original:
            item.tags.add("normalised")
            if has_top_level_invisible_group(original):
                item.tags.add("normalised-with-invisible-group")
        if item.ident in errors[False] or item.ident not in dumps[False]:
            problem = "the item does not compile without the attribute (a generator fault): " + \
                " / ".join(errors[False].get(item.ident, ["no dump"]))
        elif item.expect:
            if item.ident in dumps[True] or \
                    not any(e in text for e in item.expect for text in attributed):
                problem = "expected the refusal %r, got: %s" % (
                    " or ".join(item.expect), " / ".join(attributed) or "none")
        elif attributed:
            problem = "refused: " + " / ".join(attributed)
        elif item.ident not in dumps[True]:
            problem = "the dumper got nothing from the plug-in's output"
        else:
            expected = format_tokens(normalise(original))
            got = format_tokens(dumps[True][item.ident])
            if expected != got:
                diff = difflib.unified_diff(expected, got, "expected", "received", lineterm="",
                                            n=2)
                problem = "tokens differ:\n    " + "\n    ".join(list(diff)[2:40])
        if problem is None:
            continue
        if item.tags & known_failures:
            known += 1
            continue
        failures.append("item %d (seed %d, tags %s): %s\n  source:\n    %s" % (
            item.ident, seed, ",".join(sorted(item.tags)) or "-", problem,
            render_item(item, True).rstrip().replace("\n", "\n    ")))
    if failures and keep_dir:
        kept = os.path.join(keep_dir, "seed%d" % seed)
        shutil.rmtree(kept, ignore_errors=True)
        shutil.copytree(work, kept)
        failures.append("the crates are kept in " + kept)
    shutil.rmtree(work, ignore_errors=True)
    shapes = collections.Counter()
    for item in items:
        shapes["from macros"] += item.macro
        shapes["normalised"] += "normalised" in item.tags
        shapes["refused by design"] += bool(item.expect)
    return shapes, failures, known


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--items", type=int, default=400, help="items per seed")
    parser.add_argument("--campaign", type=float, metavar="SECONDS",
                        help="check seeds from --seed on for this long")
    parser.add_argument("--keep", default=os.path.join(ROOT, "build", "differential"),
                        help="where the crates of a failing seed are kept")
    parser.add_argument("--rustc", default=os.environ.get("RUSTC", "rustc"))
    parser.add_argument("--cargo", default=os.environ.get("CARGO", "cargo"))
    parser.add_argument("--strict", action="store_true",
                        help="tolerate no known failure (see KNOWN_FAILURES)")
    parser.add_argument("--print", action="store_true",
                        help="print the crate with the attribute for --seed and exit")
    args = parser.parse_args()
    if args.print:
        sys.stdout.write(render_crate(generate(args.seed, args.items), True))
        return 0
    workdir = tempfile.mkdtemp(prefix="ds-differential-")
    try:
        tools = Tools(args.cargo, args.rustc, workdir)
        tools.build()
        start = time.monotonic()
        seed, total, known, failed = args.seed, 0, 0, 0
        shapes = collections.Counter()
        while True:
            seed_shapes, failures, seed_known = check_seed(
                tools, seed, args.items, args.keep, set() if args.strict else KNOWN_FAILURES)
            count = args.items
            total += count
            known += seed_known
            shapes.update(seed_shapes)
            if failures:
                failed += 1
                print("seed %d: %d items, %d FAILURES" % (seed, count, len(failures)))
                for failure in failures:
                    print(failure)
            elif args.campaign:
                print("seed %d: %d items, no failures, %d known (%d items, %.0f s so far)" %
                      (seed, count, seed_known, total, time.monotonic() - start), flush=True)
            seed += 1
            if not args.campaign or time.monotonic() - start >= args.campaign:
                break
        print("%d items (%s) from %d seed(s), %d with failures%s" % (
            total, ", ".join("%d %s" % (n, shape) for shape, n in sorted(shapes.items())),
            seed - args.seed, failed, ", %d known failures tolerated" % known if known else ""))
        return 1 if failed else 0
    finally:
        shutil.rmtree(workdir, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
