#include "rust_layout.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "syntax/parser.h"
#include "testhost/printer.h"

namespace ds::tools {
namespace {

// Levels of indent past which lines are not indented further.
constexpr int kMaxIndent = 32;

// Good for one run(), which moves the text out. It keeps a reference to the buffer, which must
// outlive it, and expects balanced groups.
class Layout {
 public:
  explicit Layout(const TokenBuffer& tokens) : t_(tokens) {}

  std::string run() {
    for (TokenIndex i{0}; i < t_.end(); ++i) {
      // Empty braces become one `{}`. The Open is not pushed on groups_, so its Close must be
      // skipped here, or it would pop the enclosing group.
      if (t_.is_open(i, Delimiter::Brace) && t_.partner(i) == i + 1) {
        write(i, "{}");
        ++i;
        line_break_after_block(i);
        continue;
      }
      if (t_.is_close(i)) {
        Group group = groups_.back();
        groups_.pop_back();
        // The indent is read when a token is written, so lowering it first puts the `}` level with
        // the line that opened the block.
        if (group.block) {
          new_line();
          --indent_;
        }
      }
      write(i, testhost::token_text(t_, i));
      if (t_.is_open(i)) {
        // `= { … }` is a value, kept on its line.
        bool block = t_.delimiter(i) == Delimiter::Brace && in_block() &&
                     !(i > TokenIndex{0} && t_.is_punct(i - 1, '='));
        // Pushed only after `block` is known, as in_block() asks about the enclosing group.
        groups_.push_back({t_.delimiter(i), block});
        if (block) {
          ++indent_;
          new_line();
        }
        continue;
      }
      // Must come before in_block(): among the fields `a: Map<A, B>, b: C`, the comma inside the
      // brackets keeps the line and the one after `>` ends it.
      track_angles(i);
      if (!in_block()) continue;
      // The `]` of `#[...]` or `#![...]`. The index checks keep the look back from passing the
      // first token.
      bool ends_attribute =
          t_.is_close(i) && t_.delimiter(i) == Delimiter::Bracket &&
          t_.partner(i) > TokenIndex{0} &&
          (t_.is_punct(t_.partner(i) - 1, '#') ||
           (t_.is_punct(t_.partner(i) - 1, '!') && t_.partner(i) > TokenIndex{1} &&
            t_.is_punct(t_.partner(i) - 2, '#')));
      if (ends_attribute || t_.is_punct(i, ';') || t_.is_punct(i, ',')) new_line();
      if (t_.is_close(i) && t_.delimiter(i) == Delimiter::Brace) line_break_after_block(i);
    }
    new_line();
    return std::move(out_);
  }

 private:
  // A group, and the `<` open in it; a brace group outside angle brackets
  // is a block, laid out over lines.
  struct Group {
    Delimiter delimiter;
    bool block;
    // Counted per group, so that the `<` of a comparison as in `(a < b)` is forgotten at the `)`
    // and does not stop later line breaks.
    unsigned angles = 0;
  };

  unsigned& open_angles() { return groups_.empty() ? top_angles_ : groups_.back().angles; }
  unsigned open_angles() const { return groups_.empty() ? top_angles_ : groups_.back().angles; }

  bool in_block() const { return open_angles() == 0 && (groups_.empty() || groups_.back().block); }

  // Generic brackets: `<` after a name or `<`, `>` that is no arrow.
  void track_angles(TokenIndex i) {
    if (t_.is_punct(i, '<') && i > TokenIndex{0} &&
        (is_plain_ident(i - 1) || t_.is_punct(i - 1, '<') || t_.is_punct(i - 1, ':'))) {
      ++open_angles();
    } else if (closes_generics(i) && open_angles() > 0) {
      // Guarded because the count is unsigned: a `>` with nothing open would wrap it round.
      --open_angles();
    }
  }

  // Does nothing at the start of a line, so repeated calls leave no blank lines and an empty
  // buffer gives an empty text.
  void new_line() {
    if (!at_line_start_) out_ += '\n';
    at_line_start_ = true;
  }

  // A block ends its line unless what follows belongs to the same one.
  void line_break_after_block(TokenIndex close) {
    // `};` and `}.f()` stay together, while an `else` goes to the next line.
    TokenIndex next = close + 1;
    bool continues = next < t_.end() &&
                     (t_.is_punct(next, ';') || t_.is_punct(next, ',') || t_.is_punct(next, '.') ||
                      t_.is_punct(next, '?') || t_.is_punct(next, ')'));
    if (!continues && in_block()) new_line();
  }

  // The first token is always at a line start, so glued() is only asked about later ones and can
  // look at `i - 1`.
  void write(TokenIndex i, std::string_view text) {
    if (at_line_start_) {
      // Capped, so that deep nesting cannot make the text quadratic.
      out_.append(4 * static_cast<std::size_t>(std::clamp(indent_, 0, kMaxIndent)), ' ');
    } else if (!glued(i)) {
      out_ += ' ';
    }
    out_ += text;
    at_line_start_ = false;
  }

  bool is_joint(TokenIndex i) const { return t_.is_punct(i) && t_.spacing(i) == Spacing::Joint; }
  // A name that a call, index or generic list can follow: no keyword (but
  // `pub`, `self`, `Self`, `fn`), no lifetime.
  bool is_plain_ident(TokenIndex i) const {
    if (!t_.is_ident(i) || (i > TokenIndex{0} && is_joint(i - 1) && t_.is_punct(i - 1, '\'')))
      return false;
    std::string_view text = t_.text(i);
    return !is_reserved_word(text) || text == "pub" || text == "Self" || text == "self" ||
           text == "fn";
  }
  // The `>` closing generics, not that of `->` or `=>`.
  bool closes_generics(TokenIndex i) const {
    return t_.is_punct(i, '>') && !(i > TokenIndex{0} && is_joint(i - 1) &&
                                    (t_.is_punct(i - 1, '-') || t_.is_punct(i - 1, '=')));
  }

  // Whether token `i` follows the previous one without a space.
  bool glued(TokenIndex i) const {
    TokenIndex prev = i - 1;
    // Comes first because a space here would change the tokens: `->` would fall apart into `-` and
    // `>`.
    if (is_joint(prev)) return true;
    if (t_.is_punct(i, ',') || t_.is_punct(i, ';') || t_.is_punct(i, '.') || t_.is_punct(i, '?') ||
        t_.is_punct(prev, '.') || t_.is_punct(prev, '&') || t_.is_punct(prev, '#') ||
        t_.is_punct(prev, '<') || t_.is_punct(i, '>')) {
      return true;
    }
    // The second `:` of `::` is alone; a path goes on after it.
    if (t_.is_punct(prev, ':') && prev > TokenIndex{0} && is_joint(prev - 1) &&
        t_.is_punct(prev - 1, ':')) {
      return true;
    }
    // Keeps `x: T` and `a::b` tight but leaves the space in `x: ::core::X`, where the path starts
    // after a single colon.
    if (t_.is_punct(i, ':')) {
      return is_joint(i) ? t_.is_ident(prev) || t_.is_punct(prev, '>') : !t_.is_punct(prev, ':');
    }
    // `f(x)`, `v[0]` and `vec![` are tight; `if (` keeps its space, as `if` is a reserved word.
    bool opens_call = t_.is_open(i, Delimiter::Parenthesis) || t_.is_open(i, Delimiter::Bracket);
    if (opens_call && (is_plain_ident(prev) || t_.is_punct(prev, '!') || closes_generics(prev))) {
      return true;
    }
    if (t_.is_punct(i, '!') && is_plain_ident(prev) && i + 1 < t_.end() && t_.is_open(i + 1)) {
      return true;
    }
    if (t_.is_punct(i, '<') && is_plain_ident(prev)) return true;
    bool after_open = t_.is_open(prev) && t_.delimiter(prev) != Delimiter::Brace;
    bool before_close = t_.is_close(i) && t_.delimiter(i) != Delimiter::Brace;
    return after_open || before_close;
  }

  const TokenBuffer& t_;
  std::string out_;
  std::vector<Group> groups_;
  unsigned top_angles_ = 0;
  int indent_ = 0;
  bool at_line_start_ = true;
};

}  // namespace

std::string layout_plain(const TokenBuffer& tokens) {
  return Layout(tokens).run();
}

std::optional<std::string> run_rustfmt(std::string_view source, const ProgramRunner& run) {
  // rustfmt's defaults merge derives and sort imports; the preview keeps
  // the tokens as they are.
  ProgramRun rustfmt{{"rustfmt", "--edition", "2021", "--emit", "stdout", "--config",
                      "merge_derives=false,reorder_imports=false,reorder_modules=false"},
                     {},
                     source};
  ProgramResult result = run(rustfmt);
  if (!result.succeeded()) return std::nullopt;
  return std::move(result.output);
}

}  // namespace ds::tools
