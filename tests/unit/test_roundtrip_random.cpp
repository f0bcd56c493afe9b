// Random items from the item grammar, as people and macros write them
// (macro fragments arrive wrapped in invisible groups `⟦...⟧`, an empty
// `$vis` as an empty one): each must be accepted and print back as written,
// directly and through the whole entry.
#include <gtest/gtest.h>

#include <initializer_list>
#include <random>
#include <string>
#include <string_view>

#include "roundtrip_support.h"

namespace ds::test {
namespace {

// Builds each item as source text by recursive descent: `item()` picks a form and asks one method
// for each part, down to `type()`, `expr()` and `path()`, which call back into each other. The
// choices draw from the one `random_`, so an item depends on the seed and on all draws before it,
// and adding or moving a draw changes the items that follow. Items need only parse: whether a
// lifetime or type is declared, or a name is used twice, plays no part.
class ItemGenerator {
 public:
  explicit ItemGenerator(std::uint32_t seed) : random_(seed) {}

  std::string item() {
    // Only the lifetime count starts afresh for an item; `random_` runs on, so consecutive items
    // differ.
    lifetimes_ = 0;
    std::string out;
    repeat(0, 2, [&] { out += attribute() + " "; });
    out += visibility();
    switch (below(3)) {
      case 0:
        out += cat({"struct ", name(), generics(), struct_body()});
        break;
      case 1:
        out += cat({"enum ", name(), generics(), where_clause(), " {",
                    list(0, 4, [&] { return variant(); }), "}"});
        break;
      default:
        out += cat({"union ", name(), generics(), where_clause(), " {", named_fields(), "}"});
        break;
    }
    return out;
  }

 private:
  // The level at which recursion ends: `type()` falls back to `path()`, `path()` takes no more
  // arguments and `atom()` gives a literal. Some callers pass a depth beyond it, as `bounds(3)`
  // asks for `bound(4)`, so the tests must be `>=` or `<`, not `==`. Field types and discriminants
  // start at 0, generics and where clauses at 1, so the latter nest less.
  static constexpr unsigned kMaxDepth = 3;

  // The parts in the order written: the elements of a braced list are made
  // in order, the operands of `+` in whatever order the compiler picks, and
  // every build must make the same items.
  static std::string cat(std::initializer_list<std::string> parts) {
    std::string out;
    for (const std::string& part : parts) out += part;
    return out;
  }
  // A number from 0 to `n - 1`. `n` must be at least 1, since `n - 1` wraps around at 0; so `pick`
  // needs a non-empty list, and `repeat` and `list` need `min <= max`.
  unsigned below(unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(random_); }
  bool chance(unsigned percent) { return below(100) < percent; }
  template <class T>
  T pick(std::initializer_list<T> options) {
    // An option written twice is twice as likely, as the empty prefix in `path()`: 2 in 6.
    return options.begin()[below(static_cast<unsigned>(options.size()))];
  }
  template <class F>
  void repeat(unsigned min, unsigned max, F&& f) {
    // Both bounds are included, and the count is drawn before the first call of `f`: `repeat(0, 2,
    // f)` runs `f` 0, 1 or 2 times.
    unsigned n = min + below(max - min + 1);
    for (unsigned k = 0; k < n; ++k) f();
  }
  // `count` elements made by `f`, separated by commas, maybe with a trailing one.
  template <class F>
  std::string list(unsigned min, unsigned max, F&& f) {
    std::string out;
    unsigned n = min + below(max - min + 1);
    for (unsigned k = 0; k < n; ++k) {
      if (k > 0) out += ", ";
      out += f();
    }
    // An empty list gets no trailing comma, as a lone `,` is not an element list: `{}` parses,
    // `{,}` does not.
    if (n > 0 && chance(30)) out += ",";
    return out;
  }
  // As a macro fragment gives it, now and then.
  std::string fragment(std::string text, unsigned percent = 15) {
    return chance(percent) ? "⟦" + text + "⟧" : text;
  }

  std::string name() {
    // `data()` drops the view's length, which is fine here because each option is a string literal
    // and so ends in a NUL. An option cut out of a longer string would bring the rest along.
    return pick<std::string_view>({"Data", "LocaleV1", "r#Type", "Plural", "S", "Cache_2"}).data();
  }
  std::string field_name() {
    return pick<std::string_view>({"a", "values", "r#type", "r#match", "_x", "len2"}).data();
  }
  std::string lifetime() {
    std::string text = pick<std::string_view>({"'a", "'b", "'data", "'static", "'_"}).data();
    return fragment(text);
  }

  std::string attribute() {
    return pick<std::string_view>(
               {"#[derive(Debug, Clone)]", "#[serde(rename = \"x\")]", "#[doc = \"text\"]",
                "#[cfg_attr(feature = \"x\", derive(Debug))]", "#[repr(C, align(8))]",
                "#[rustfmt::skip]", "#[doc = r\"raw\"]", "#[a::b(c = 1, d(e), [f])]", "#[w = -1]",
                "#[x{y}]", "#[⟦serde(skip)⟧]", "#[doc = ⟦\"frag\"⟧]", "#[unsafe(no_mangle)]"})
        .data();
  }

  std::string visibility() {
    switch (below(8)) {
      case 0:
        return "";
      case 1:
        return "⟦⟧ ";  // An empty `$vis`.
      default:
        // Six draws in eight give a written visibility, a quarter of them as a fragment. The space
        // after it keeps `pub` apart from the name or type that follows.
        return fragment(pick<std::string_view>({"pub", "pub(crate)", "pub(self)", "pub(super)",
                                                "pub(in crate::a)", "pub(in self::b::c)"})
                            .data(),
                        25) +
               " ";
    }
  }

  std::string path(unsigned depth) {
    std::string out = pick<std::string_view>({"", "", "::", "crate::", "self::", "super::"}).data();
    out += pick<std::string_view>({"u8", "String", "std::vec::Vec", "a::b::C", "Self", "r#ty"});
    // Arguments go one level deeper, so a path at `kMaxDepth` is a bare name and ends the
    // recursion. The `::<` form is also valid in a type, as in `Vec::<u8>`.
    if (depth < kMaxDepth && chance(35)) {
      out += chance(20) ? "::<" : "<";
      out += list(1, 3, [&] { return generic_arg(depth + 1); });
      out += ">";
    }
    return fragment(out, 10);
  }

  std::string generic_arg(unsigned depth) {
    switch (below(7)) {
      case 0:
        return lifetime();
      case 1:
        return const_arg(depth);
      case 2:
        return cat(
            {pick<std::string_view>({"Item", "Output", "Assoc"}).data(), " = ", type(depth)});
      case 3:
        return "Assoc: " + bounds(depth);
      default:
        return type(depth);
    }
  }

  std::string const_arg(unsigned depth) {
    switch (below(5)) {
      case 0:
        return "-1";
      case 1:
        // An expression with operators must stand in braces as a generic argument, or a `>` in it
        // could close the argument list.
        return block(expr(depth));
      case 2:
        return pick<std::string_view>({"'c'", "true", "0x10", "b'x'"}).data();
      case 3:
        return "N";
      default:
        return "3";
    }
  }

  std::string bound(unsigned depth) {
    switch (below(9)) {
      case 0:
        return "?Sized";
      case 1:
        return lifetime();
      case 2:
        return "for<'x> Fn(&'x u8) -> u8";
      case 3:
        return "Iterator<Item = " + type(depth) + ">";
      case 4:
        return "(Clone)";
      case 5:
        return "Tr<Assoc: Clone + Send>";
      case 6:
        return "FnMut(" + list(0, 2, [&] { return type(depth); }) + ")";
      default:
        return path(depth);
    }
  }
  std::string bounds(unsigned depth) {
    std::string out = bound(depth + 1);
    repeat(0, 2, [&] { out += " + " + bound(depth + 1); });
    return out;
  }

  // A type; `plus` when a `dyn A + B` may stand there unparenthesized.
  std::string type(unsigned depth, bool plus = true) {
    // `plus` has no effect here: a path holds a `+` only between its angle brackets, where it is
    // not ambiguous.
    if (depth >= kMaxDepth) return path(depth);
    unsigned d = depth + 1;
    std::string out;
    switch (below(16)) {
      case 0:
        // The target is made with `plus` off, because `&dyn A + B` is not a valid type; `dyn` and
        // `impl` then get the single bound `Tr`. Pointers and function return types do the same.
        out = cat({"&", chance(50) ? lifetime() + " " : std::string(), chance(30) ? "mut " : "",
                   type(d, false)});
        break;
      case 1:
        out = cat({pick<std::string_view>({"*const ", "*mut "}).data(), type(d, false)});
        break;
      case 2:
        out = "[" + type(d) + "]";
        break;
      case 3:
        out = cat({"[", type(d), "; ", expr(d), "]"});
        break;
      case 4:
        out = pick<std::string_view>({"()", "(u8,)"}).data();
        if (chance(50)) out = cat({"(", type(d), ", ", type(d), ")"});
        break;
      case 5:
        out = pick<std::string_view>({"fn", "unsafe fn", "extern \"C\" fn",
                                      "unsafe extern \"C\" fn", "for<'x> fn", "extern fn"})
                  .data();
        out += "(" + list(0, 2, [&] { return cat({chance(30) ? "x: " : "", type(d)}); });
        if (out.find("extern \"C\"") != std::string::npos && chance(50)) {
          // The `...` must follow a comma unless it comes first. What is written so far tells
          // which: `fn(` gives `fn(...`, `fn(u8,` gives `fn(u8, ...`, and `fn(u8` gives `fn(u8,
          // ...`.
          out += out.back() == '(' ? "..." : (out.back() == ',' ? " ..." : ", ...");
        }
        out += ")";
        if (chance(50)) out += " -> " + (chance(20) ? std::string("!") : type(d, false));
        break;
      case 6:
        out = cat({pick<std::string_view>({"dyn ", "impl "}).data(),
                   plus ? bounds(d) : std::string("Tr")});
        break;
      case 7:
        out = pick<std::string_view>({"!", "_"}).data();
        break;
      case 8:
        out = "(" + type(d) + ")";
        break;
      case 9:
        out = cat({"<", type(d), chance(70) ? " as Tr" : "", ">::Assoc"});
        break;
      case 10:
        out = pick<std::string_view>({"mac!(u8)", "a::m![x, y]", "m! { z }"}).data();
        break;
      case 11:
        // The return type is a `path()`, not a `type()`, so that the `+ Send` after it belongs to
        // the outer `dyn`.
        out = cat({"Box<dyn Fn(", type(d), ") -> ", path(d), " + Send + 'static>"});
        break;
      default:
        return path(depth);
    }
    // A fragment keeps a `+` inside it where one could not stand bare.
    return fragment(out);
  }

  std::string literal() {
    return fragment(
        pick<std::string_view>({"1", "0x1f", "3u8", "b'x'", "'c'", "\"s\"", "1.5", "true"}).data(),
        10);
  }

  // A block around `e`. A block-like expression (`if`, a block, a braced
  // macro) at the start of a block would be a statement, so it is
  // parenthesized.
  static std::string block(const std::string& e) {
    // The test looks at the start of the whole expression, and all of it goes into the
    // parentheses: `{ a } + 1` becomes `{ ({ a } + 1) }`, as otherwise the statement would end at
    // the first `}`.
    bool block_like = e.starts_with("if ") || e.starts_with("{") || e.starts_with("m! {");
    return block_like ? "{ (" + e + ") }" : "{ " + e + " }";
  }

  std::string atom(unsigned depth) {
    if (depth >= kMaxDepth) return literal();
    unsigned d = depth + 1;
    switch (below(14)) {
      case 0:
        return fragment(pick<std::string_view>({"X", "a::B", "Self::C", "foo::<u8>"}).data(), 10);
      case 1:
        return cat({pick<std::string_view>({"-", "!"}).data(), atom(d)});
      case 2:
        return "foo::<A, B>(" + list(0, 2, [&] { return expr(d); }) + ")";
      case 3:
        return cat({atom(d), ".count(", list(0, 1, [&] { return expr(d); }), ")"});
      case 4:
        return cat({"[", expr(d), ", ", expr(d), "][0]"});
      case 5:
        return cat({"(", expr(d), ", ", expr(d), ").0"});
      case 6:
        // The parentheses matter when an operator follows: in `1 as isize << 2` the `<<` would be
        // read as the start of generic arguments of `isize`.
        return "(" + atom(d) + " as isize)";
      case 7:
        return "{ const X: u8 = " + expr(d) + "; X }";
      case 8:
        return cat({"if ", atom(d), " ", block(expr(d)), " else ", block(expr(d))});
      case 9:
        return pick<std::string_view>({"mac!(x, y)", "m![1; 2]", "m! { a b }"}).data();
      case 10:
        return "(" + expr(d) + ")";
      case 11:
        // `<` is made only here and always in parentheses, so it cannot chain with another
        // comparison or be taken for generics after a cast.
        return cat({"(", atom(d), " < ", atom(d), ")"});
      case 12:
        return "⟦" + expr(d) + "⟧";
      default:
        return literal();
    }
  }

  std::string expr(unsigned depth) {
    std::string out = atom(depth);
    repeat(0, 2, [&] {
      out += pick<std::string_view>({" + ", " - ", " * ", " / ", " % ", " << ", " >> ", " & ",
                                     " | ", " ^ ", " && ", " || ", " == ", " != "})
                 .data();
      out += atom(depth + 1);
      // Comparisons do not chain: stop after one.
      if (out.find("==") != std::string::npos || out.find("!=") != std::string::npos) {
        // The search also finds a comparison nested in an operand; the extra parentheses then do
        // no harm. `1 == 2` becomes `(1 == 2)`, and a further ` != 3` gives `((1 == 2) != 3)`.
        out = "(" + out + ")";
      }
    });
    // A bare cast comes last, so no operator of this expression can follow its type.
    if (chance(10)) out += " as isize";
    return out;
  }

  std::string generic_param() {
    std::string out = chance(10) ? attribute() + " " : "";
    switch (below(3)) {
      case 0: {
        // Numbered by a counter, so lifetime parameters are distinct within an item, unlike the
        // `N` and `T` names with their random numbers. They may come after types and constants,
        // which makes the printer move them to the front.
        out += "'l" + std::to_string(lifetimes_++);
        if (chance(40)) out += ":";
        // A name ends in a digit, so a `:` at the end means one was just added. The outcomes are
        // `'l0`, `'l0:` with no bounds, `'l0: 'a` and `'l0: 'a + 'static`.
        if (out.back() == ':' && chance(80)) {
          out += " " + lifetime();
          if (chance(50)) out += " + 'static";
        }
        return out;
      }
      case 1:
        out += cat({"const N", std::to_string(below(100)), ": ",
                    pick<std::string_view>({"usize", "i32", "char", "bool"}).data()});
        if (chance(60)) out += " = " + const_arg(1);
        return out;
      default:
        out += "T" + std::to_string(below(100));
        if (chance(60)) out += ": " + bounds(1);
        if (chance(30)) {
          // Drawn again while it ends in an invisible group, so `⟦u8⟧` and `&⟦u8⟧` are both passed
          // over; the table in test_roundtrip.cpp has a default of the first kind.
          std::string default_type = type(1);
          while (default_type.ends_with("⟧")) default_type = type(1);
          out += " = " + default_type;
        }
        return out;
    }
  }

  std::string generics() {
    if (chance(25)) return "";
    // With no elements this is `<>`, as distinct from no list at all. The printer drops it, except
    // where a fragment at the top level makes the item come back whole.
    return "<" + list(0, 4, [&] { return generic_param(); }) + ">";
  }

  std::string where_predicate() {
    switch (below(6)) {
      case 0:
        return cat({lifetime(), ": ", lifetime(), " + 'static"});
      case 1:
        return "for<'x> &'x T: " + bounds(1);
      case 2:
        return "<T as Tr>::Assoc: " + bounds(1);
      case 3:
        return "Self: Sized";
      default: {
        // `where <T>` would start a parameter list, and the compiler takes a
        // `:` right after a function pointer type for a misspelt `->`.
        std::string bounded = type(1);
        while (bounded.starts_with("<") || bounded.ends_with(")")) bounded = type(1);
        // The filter above sees only the outermost characters: it drops tuples such as `(u8,)`
        // too, but lets `⟦fn(u8)⟧` through, as that ends in the group's mark. In 15 of 100 cases
        // the predicate stops at its colon, as `Self:` may.
        return bounded + ":" + (chance(85) ? " " + bounds(1) : std::string());
      }
    }
  }

  std::string where_clause() {
    if (chance(70)) return "";
    // An empty list leaves a bare `where`, which is valid and which the printer normalises away as
    // it does `<>`.
    return " where " + list(0, 3, [&] { return where_predicate(); });
  }

  std::string field(bool named) {
    std::string out;
    repeat(0, 1, [&] { out += attribute() + " "; });
    out += visibility();
    if (named) out += field_name() + ": ";
    // Without a name the type comes right after the visibility, so `pub (crate::u8)` can occur: a
    // public field of a parenthesized type, not a restricted visibility.
    return out + type(0);
  }
  std::string named_fields() {
    return list(0, 3, [&] { return field(true); });
  }
  std::string tuple_fields() {
    return list(0, 3, [&] { return field(false); });
  }

  std::string struct_body() {
    switch (below(3)) {
      case 0:
        return cat({where_clause(), " {", named_fields(), "}"});
      case 1:
        // A tuple struct has its where clause after the fields, a struct with braces before them.
        return cat({"(", tuple_fields(), ")", where_clause(), ";"});
      default:
        return where_clause() + ";";
    }
  }

  std::string variant() {
    std::string out;
    repeat(0, 1, [&] { out += attribute() + " "; });
    out += pick<std::string_view>({"A", "B", "r#C", "Variant"}).data();
    switch (below(3)) {
      case 0:
        out += " {" + named_fields() + "}";
        break;
      case 1:
        out += "(" + tuple_fields() + ")";
        break;
      default:
        break;
    }
    // A discriminant may follow a variant with fields as well, as in `B(u8) = 1`.
    if (chance(40)) out += " = " + expr(0);
    return out;
  }

  std::mt19937 random_;
  unsigned lifetimes_ = 0;
};

constexpr unsigned kItemsPerRun = 3000;

TEST(RandomItems, PrintBackAsWritten) {
  // The fixed seed makes a failure repeatable, but item `k` is reached only by generating those
  // before it. The message therefore carries the item's text, which can be copied into the table
  // of accepted items.
  ItemGenerator generator(20261221);
  unsigned failures = 0;
  for (unsigned k = 0; k < kItemsPerRun && failures < 10; ++k) {
    std::string item = generator.item();
    std::string direct = roundtrip_failure(item);
    std::string entry = entry_failure(item);
    // An item that fails both ways counts once. The loop ends after ten failing items, so one
    // broken rule does not flood the log with thousands of messages.
    if (!direct.empty() || !entry.empty()) ++failures;
    EXPECT_EQ(direct, "") << "item " << k << ": " << item;
    EXPECT_EQ(entry, "") << "item " << k << ": " << item;
  }
}

}  // namespace
}  // namespace ds::test
