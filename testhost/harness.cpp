/*
 * Takes Rust source through the core and back: the text is lexed, the attribute cut out, the other
 * tokens encoded as bytes, the core called and its answer decoded into tokens with spans. `expand`
 * runs these steps in that order. The token index ties the data together: record `i` of the bytes,
 * token `i` of the decoded view and position `i` describe the same token, so a span in the answer
 * leads back to the source. Output keeps one span beside each token in the same way. Problems on
 * the way come back as message strings, apart from a failure that the core itself reports.
 */
#include "testhost/harness.h"

#include <array>
#include <optional>

#include "host/wire.h"
#include "syntax/parser.h"
#include "syntax/path.h"
#include "testhost/literal.h"
#include "testhost/ops.h"
#include "testhost/printer.h"

namespace ds::testhost {

// Group entries are replayed through `open_group` and `close_group`, not copied with their partner
// index, which can differ in the new buffer. A caller copying a range must pass its entries in
// order and with both ends of each group. Spans and positions live beside a buffer, so the caller
// appends those itself.
void push_token(TokenBuffer& to, const TokenBuffer& from, TokenIndex i) {
  switch (from.kind(i)) {
    case TokenKind::Ident:
      to.push_ident(from.text(i));
      break;
    case TokenKind::Punct:
      to.push_punct(from.punct(i), from.spacing(i));
      break;
    case TokenKind::Literal:
      to.push_literal(from.text(i));
      break;
    case TokenKind::Open:
      to.open_group(from.delimiter(i));
      break;
    case TokenKind::Close:
      to.close_group();
      break;
  }
}

namespace {

// The length goes first because the text has no terminator: `ab` becomes the count 2 and then two
// bytes.
void put_text(std::vector<std::uint8_t>& out, std::string_view text) {
  wire::append_u32(out, static_cast<std::uint32_t>(text.size()));
  out.insert(out.end(), text.begin(), text.end());
}

// Each delimiter must have its partner inside the range. In `a ( b )`, with indices 0 to 3, the
// range 0 to 3 fails because the partner of entry 1 is entry 3, and 2 to 4 fails because the
// partner of entry 3 is entry 1. An empty range passes. The bounds are tested first, since the
// loop reads every entry of the range.
bool holds_whole_trees(const TokenBuffer& tokens, TokenRange range) {
  if (range.begin > range.end || range.end > tokens.end()) return false;
  for (TokenIndex i = range.begin; i < range.end; ++i) {
    if (tokens.is_open(i) && tokens.partner(i) >= range.end) return false;
    if (tokens.is_close(i) && tokens.partner(i) < range.begin) return false;
  }
  return true;
}

// Appends the tokens of `range` as input records, and to the decoded view.
void append_records(const LexedSource& source, TokenRange range, EncodedInput& out) {
  const TokenBuffer& tokens = source.tokens;
  for (TokenIndex i = range.begin; i < range.end; ++i) {
    switch (tokens.kind(i)) {
      case TokenKind::Ident:
        out.bytes.push_back(static_cast<std::uint8_t>(wire::InputTag::Ident));
        put_text(out.bytes, tokens.text(i));
        break;
      case TokenKind::Punct:
        out.bytes.push_back(static_cast<std::uint8_t>(wire::InputTag::Punct));
        out.bytes.push_back(static_cast<std::uint8_t>(tokens.punct(i)));
        out.bytes.push_back(static_cast<std::uint8_t>(tokens.spacing(i)));
        break;
      case TokenKind::Literal:
        out.bytes.push_back(static_cast<std::uint8_t>(wire::InputTag::Literal));
        put_text(out.bytes, tokens.text(i));
        break;
      case TokenKind::Open:
        out.bytes.push_back(static_cast<std::uint8_t>(wire::InputTag::Open));
        out.bytes.push_back(static_cast<std::uint8_t>(tokens.delimiter(i)));
        break;
      case TokenKind::Close:
        out.bytes.push_back(static_cast<std::uint8_t>(wire::InputTag::Close));
        break;
    }
    // One token and one position per record keep the three sequences in step; a record without
    // them would shift every later span.
    push_token(out.tokens, tokens, i);
    out.positions.push_back(source.positions[i.index()]);
  }
}

// Returns nothing for a span that can be used, else the reason against it. A group is named
// through its Open entry, with part 0 for the whole group and another part for one delimiter. So a
// Close entry can't be named directly, and a nonzero part needs an Open.
std::optional<std::string> span_error(Span span, const TokenBuffer& input) {
  if (span.is_call_site()) return std::nullopt;
  std::string name = "span " + std::to_string(span.raw());
  if (span.token() >= input.end()) return name + " names no input token";
  if (span.part() == 0 && input.is_close(span.token())) return name + " names a closing entry";
  if (span.part() != 0 && !input.is_open(span.token())) {
    return name + " is a delimiter span of a token that is no group";
  }
  return std::nullopt;
}

// Replays the ops one after another into `out_`, stopping at the first that breaks a rule. Each
// step that adds tokens adds as many spans. The input is held by reference and must outlive the
// decoder, and `run` is good for one call because it moves the result out.
class OutputDecoder {
 public:
  OutputDecoder(std::span<const std::uint8_t> ops, const TokenBuffer& input, TokenRange item)
      : reader_(ops), input_(input), item_(item) {}

  Expected<ResolvedTokens, std::string> run() {
    while (!reader_.at_end()) {
      // Taken before the op is read, so that a message names the op's first byte and not the one
      // after it.
      std::size_t at = reader_.offset();
      auto op = reader_.next();
      if (!op) return "at byte " + std::to_string(at) + ": " + op.error();
      if (auto error = step(*op)) return "at byte " + std::to_string(at) + ": " + *error;
    }
    // A Close too many is caught in `step`; a missing one can only be seen once the ops have run
    // out.
    if (!open_spans_.empty()) {
      return std::to_string(open_spans_.size()) + " group(s) left open at the end";
    }
    return std::move(out_);
  }

 private:
  std::optional<std::string> step(const Op& op) {
    switch (op.kind) {
      case wire::OutputOp::Copy:
        return copy(op.value);
      case wire::OutputOp::Ident:
        return text_token(op, TokenKind::Ident, false);
      case wire::OutputOp::Literal:
        return text_token(op, TokenKind::Literal, false);
      case wire::OutputOp::String:
        return text_token(op, TokenKind::Literal, true);
      case wire::OutputOp::Punct: {
        // Checks come before the first push, so a refused op leaves neither a token without a span
        // nor the reverse.
        if (auto error = span_error(op.span(), input_)) return error;
        if (!is_punct_char(static_cast<char>(op.byte))) {
          return "punct character " + std::to_string(op.byte) + " is no punctuation";
        }
        // The range is tested on the raw number, before the cast could make a `Spacing` that has
        // no enumerator. The delimiter code below is handled alike.
        if (op.spacing >= wire::kSpacingCodes) return "spacing " + std::to_string(op.spacing);
        out_.tokens.push_punct(static_cast<char>(op.byte), static_cast<Spacing>(op.spacing));
        out_.spans.push_back(op.span());
        return std::nullopt;
      }
      case wire::OutputOp::Open: {
        if (auto error = span_error(op.span(), input_)) return error;
        if (op.byte >= wire::kDelimiterCodes) return "delimiter " + std::to_string(op.byte);
        out_.tokens.open_group(static_cast<Delimiter>(op.byte));
        out_.spans.push_back(op.span());
        // Close ops take their span from here, so the Close entry gets that of the matching Open.
        open_spans_.push_back(op.span());
        return std::nullopt;
      }
      case wire::OutputOp::Close:
        if (open_spans_.empty()) return "close without an open group";
        out_.tokens.close_group();
        out_.spans.push_back(open_spans_.back());
        open_spans_.pop_back();
        return std::nullopt;
      case wire::OutputOp::Sources:
        return sources(op.text);
      case wire::OutputOp::Source:
        // Before a sources op the list is empty, so any index is refused. With two groups, 0 and 1
        // are accepted, and each can be used repeatedly.
        if (op.value >= source_groups_.size()) {
          return "source " + std::to_string(op.value) + " of none so far";
        }
        copy_made(sources_.tokens, source_groups_[op.value]);
        return std::nullopt;
      case wire::OutputOp::CopyItem:
        if (item_.empty()) return std::string("copy of the item, but there is none");
        // `tree_end` leads from one top-level tree of the item to the next, so nested tokens are
        // copied once, as part of their tree.
        for (TokenIndex i = item_.begin; i < item_.end; i = input_.tree_end(i)) copy_tree(i);
        return std::nullopt;
    }
    return std::nullopt;  // The reader knows every op.
  }

  // Shared by the three ops that carry text. A string value is given unquoted and may be empty,
  // since quoting turns it into a literal of two quotes. An identifier or a finished literal has
  // to have text of its own.
  std::optional<std::string> text_token(const Op& op, TokenKind kind, bool is_string_value) {
    if (auto error = span_error(op.span(), input_)) return error;
    std::string_view text = op.text;
    if (first_invalid_utf8(text) != text.size()) return "text is not UTF-8";
    if (is_string_value) {
      out_.tokens.push_literal(quote_string(text, SingleQuotes::Keep));
    } else if (text.empty()) {
      return "empty token text";
    } else if (kind == TokenKind::Ident) {
      out_.tokens.push_ident(text);
    } else {
      out_.tokens.push_literal(text);
    }
    out_.spans.push_back(op.span());
    return std::nullopt;
  }

  std::optional<std::string> copy(std::uint32_t index) {
    TokenIndex tree{index};
    if (!input_.starts_tree(tree)) {
      return "copy of " + std::to_string(index) + ", which starts no input token tree";
    }
    // A whole tree brings its own Close entries, so `open_spans_` stays as it is, even when the
    // copy lands inside an open group.
    copy_tree(tree);
    return std::nullopt;
  }

  // Lexed as the compiler lexes source text handed to `TokenStream::from_str`;
  // each of its groups is one run of made tokens.
  std::optional<std::string> sources(std::string_view text) {
    if (!source_groups_.empty()) return std::string("a second sources op");
    if (first_invalid_utf8(text) != text.size()) return "text is not UTF-8";
    auto lexed = lex(text);
    if (!lexed) return "sources do not lex: " + lexed.error().message;
    // Kept in a member because `source_groups_` holds index ranges into these tokens, which later
    // source ops read.
    sources_ = *std::move(lexed);
    const TokenBuffer& tokens = sources_.tokens;
    // For `(a b)(c)` this records two groups, `a b` as source 0 and `c` as source 1. The
    // parentheses only separate the groups and are left out of them.
    for (TokenIndex i{0}; i < tokens.end(); i = tokens.tree_end(i)) {
      if (!tokens.is_open(i, Delimiter::Parenthesis))
        return std::string("sources hold a token outside parentheses");
      source_groups_.push_back(tokens.contents(i));
    }
    // Steps by token, not by tree as above, so that groups nested at any depth are looked at.
    for (TokenIndex i{0}; i < tokens.end(); ++i) {
      if (tokens.is_open(i, Delimiter::None)) return std::string("invisible group in the sources");
    }
    return std::nullopt;
  }

  // The tokens of `range` with the call-site span.
  void copy_made(const TokenBuffer& tokens, TokenRange range) {
    push_tokens(tokens, range, [](TokenIndex) { return Span::call_site(); });
  }

  void copy_tree(TokenIndex index) {
    // Flat and in order, so a deep group copies without recursion.
    push_tokens(input_, {index, input_.tree_end(index)},
                [this](TokenIndex i) { return input_.span(i); });
  }

  // `span_of` is given the index in `tokens`, not the one the token gets in the output.
  template <typename SpanOf>
  void push_tokens(const TokenBuffer& tokens, TokenRange range, SpanOf span_of) {
    for (TokenIndex i = range.begin; i < range.end; ++i) {
      push_token(out_.tokens, tokens, i);
      out_.spans.push_back(span_of(i));
    }
  }

  OpReader reader_;
  const TokenBuffer& input_;
  TokenRange item_;
  LexedSource sources_;
  std::vector<TokenRange> source_groups_;
  ResolvedTokens out_;
  // Spans of the groups opened by ops and not yet closed, innermost last.
  std::vector<Span> open_spans_;
};

// Releases a core result however the caller leaves.
class CoreResult {
 public:
  CoreResult(ds_result result, void (*release)(void*)) : result_(result), release_(release) {}
  // A copy would hand the same handle to `release_` a second time.
  CoreResult(const CoreResult&) = delete;
  CoreResult& operator=(const CoreResult&) = delete;
  ~CoreResult() { release_(result_.handle); }
  const ds_result& get() const { return result_; }

 private:
  ds_result result_;
  void (*release_)(void*);
};

// The first top-level `#[data_struct]` or `#[data_struct(…)]`.
std::optional<AttributeCut> find_attribute(const TokenBuffer& tokens) {
  // The path must be one token, so `a::data_struct`, which is four, doesn't match.
  auto names = [&](TokenRange path) {
    return path.size() == 1 && tokens.text(path.begin) == "data_struct";
  };
  for (TokenIndex i{0}; i < tokens.end(); i = tokens.tree_end(i)) {
    if (auto cut = attribute_at(tokens, i, names)) return cut;
  }
  return std::nullopt;
}

}  // namespace

// Gives nothing for whatever is not such an attribute, so a caller can try one `#` after another.
// An inner attribute doesn't match, because its `!` stands where the bracket is expected. After
// the path, either the bracket group ends or one parenthesised group fills the rest: `#[a]` and
// `#[a(b)]` match, while `#[a = "x"]` and `#[a(b) c]` don't.
std::optional<AttributeCut> attribute_at(const TokenBuffer& tokens, TokenIndex hash,
                                         const std::function<bool(TokenRange)>& names) {
  if (!tokens.is_punct(hash, '#') || hash + 1 >= tokens.end() ||
      !tokens.is_open(hash + 1, Delimiter::Bracket)) {
    return std::nullopt;
  }
  TokenRange inside = tokens.contents(hash + 1);
  ParseState state;
  Parser p(tokens, inside, Span::call_site(), state);
  if (!parse_path(p, PathStyle::Attribute).ok()) return std::nullopt;
  TokenIndex after_path = p.position();
  if (!names({inside.begin, after_path})) return std::nullopt;
  TokenIndex close = tokens.partner(hash + 1);
  // No parentheses were written, so the arguments are an empty range, placed just before the `]`.
  if (after_path == inside.end) return AttributeCut{hash, close, {after_path, after_path}};
  if (tokens.is_open(after_path, Delimiter::Parenthesis) &&
      tokens.tree_end(after_path) == inside.end) {
    return AttributeCut{hash, close, tokens.contents(after_path)};
  }
  return std::nullopt;
}

// All ranges are checked before a byte is written. The counts in the header are token entries,
// delimiters included. With one argument token and item parts of 2 and 5 tokens, it says 1 and 7,
// and the resulting ranges are 0 to 1 for the arguments and 1 to 8 for the item.
Expected<EncodedInput, std::string> encode_input(const LexedSource& source, TokenRange args,
                                                 std::span<const TokenRange> item_parts) {
  if (!holds_whole_trees(source.tokens, args)) return std::string("arguments are no whole trees");
  std::uint32_t item_size = 0;
  for (TokenRange part : item_parts) {
    if (!holds_whole_trees(source.tokens, part)) return std::string("item part is no whole trees");
    item_size += part.size();
  }
  EncodedInput out;
  wire::append_u32(out.bytes, wire::kInputMagic);
  wire::append_u32(out.bytes, args.size());
  wire::append_u32(out.bytes, item_size);
  append_records(source, args, out);
  for (TokenRange part : item_parts) append_records(source, part, out);
  // These index the new buffer, where the tokens have moved together, and not `source`.
  out.args = {TokenIndex{0}, TokenIndex{args.size()}};
  out.item = {out.args.end, out.args.end + item_size};
  return out;
}

// Copies kinds and ranges out of the input, so the table stays valid when the input is moved or
// destroyed.
SpanTable::SpanTable(const EncodedInput& input, SourceRange call_site) : call_site_(call_site) {
  const TokenBuffer& tokens = input.tokens;
  entries_.reserve(tokens.size());
  for (TokenIndex i{0}; i < tokens.end(); ++i) {
    SourceRange close_range =
        tokens.is_open(i) ? input.positions[tokens.partner(i).index()] : SourceRange{};
    entries_.push_back({tokens.kind(i), input.positions[i.index()], close_range});
  }
}

// For `(a)` starting at 1:5, part 0 of the Open entry gives 1:5 to 1:8, part 1 the opening
// delimiter at 1:5 to 1:6, and a higher part the closing one at 1:7 to 1:8. A plain token has part
// 0 alone, and a Close entry has no span under its own index.
std::optional<SourceRange> SpanTable::resolve(Span span) const {
  if (span.is_call_site()) return call_site_;
  if (span.token().index() >= entries_.size()) return std::nullopt;
  const Entry& entry = entries_[span.token().index()];
  bool is_group = entry.kind == TokenKind::Open;
  switch (span.part()) {
    case 0:
      if (entry.kind == TokenKind::Close) return std::nullopt;
      if (is_group) return SourceRange{entry.range.start, entry.close_range.end};
      return entry.range;
    case 1:
      if (is_group) return entry.range;
      return std::nullopt;
    default:
      if (is_group) return entry.close_range;
      return std::nullopt;
  }
}

std::string SpanTable::describe(Span span) const {
  if (span.is_call_site()) return "call-site";
  auto range = resolve(span);
  if (!range) return "invalid span " + std::to_string(span.raw());
  // Indexing is within bounds here because `resolve` has already refused a token past the end.
  bool joined = span.part() == 0 && entries_[span.token().index()].kind == TokenKind::Open;
  if (joined) return to_string(range->start) + "-" + to_string(range->end);
  return to_string(range->start);
}

Expected<ResolvedTokens, std::string> decode_output(std::span<const std::uint8_t> ops,
                                                    const TokenBuffer& input, TokenRange item) {
  return OutputDecoder(ops, input, item).run();
}

// Two kinds of failure stay apart: a message from the core is a valid answer, while an answer that
// can't be understood is the error of the `Expected`.
Expected<CoreAnswer, std::string> call_core(const EncodedInput& input, const CoreEntry& core) {
  if (!core.expand || !core.release) return std::string("no core entry");
  // From here each return releases the result, so `data` below may be used only while `result`
  // lives.
  CoreResult result(core.expand(input.bytes.data(), input.bytes.size()), core.release);
  const ds_result& raw = result.get();
  // A null pointer counts as no bytes, whatever size comes with it.
  std::span<const std::uint8_t> data(raw.data, raw.data ? raw.size : 0);
  if (raw.status == static_cast<std::uint32_t>(Expansion::Status::Failed)) {
    // The explicit `CoreAnswer` matters: a bare string would become the error of the `Expected`.
    return CoreAnswer(std::string(reinterpret_cast<const char*>(data.data()), data.size()));
  }
  if (raw.status != static_cast<std::uint32_t>(Expansion::Status::Tokens)) {
    return "unknown result status " + std::to_string(raw.status);
  }
  auto output = decode_output(data, input.tokens, input.item);
  if (!output) return "malformed output: " + output.error();
  return CoreAnswer(*std::move(output));
}

Expected<HostExpansion, std::string> expand(std::string_view source, const ExpandOptions& options) {
  auto lexed = lex(source, options.lex);
  if (!lexed) {
    return "lex error at " + to_string(lexed.error().position) + ": " + lexed.error().message;
  }
  const TokenBuffer& tokens = lexed->tokens;
  auto cut = find_attribute(tokens);
  if (!cut) return std::string("no #[data_struct] attribute in the source");
  // The item is what stands before the `#` and after the `]`. In `#[data_struct] struct S;` the
  // attribute takes entries 0 to 3, so the parts are the empty range at 0 and 4 to 7, an item of
  // three tokens.
  const std::array<TokenRange, 2> item_parts = {TokenRange{TokenIndex{0}, cut->hash},
                                                TokenRange{cut->close + 1, tokens.end()}};
  auto input = encode_input(*lexed, cut->args, item_parts);
  if (!input) return input.error();
  SourceRange call_site{lexed->positions[cut->hash.index()].start,
                        lexed->positions[cut->close.index()].end};
  // Built before `input` is moved into the result below.
  SpanTable spans(*input, call_site);

  auto result = call_core(*input, options.core);
  if (!result) return result.error();
  return HostExpansion{*std::move(input), std::move(spans), *std::move(result)};
}

std::string print(const ResolvedTokens& output) {
  return print(output.tokens);
}

std::string print_with_spans(const ResolvedTokens& output, const SpanTable& spans) {
  std::string out;
  for (TokenIndex i{0}; i < output.tokens.end(); ++i) {
    if (i > TokenIndex{0}) out += ' ';
    out += token_text(output.tokens, i);
    if (!output.tokens.is_close(i)) out += "@" + spans.describe(output.spans[i.index()]);
  }
  return out;
}

// Slides a window of ten entries over the flat token list, so forms inside groups are found too.
// The loop bound keeps `i + 9` within the buffer, and a buffer of fewer than ten entries yields no
// forms.
std::vector<CompileErrorForm> compile_error_forms(const TokenBuffer& t) {
  auto is = [&](TokenIndex i, char c, Spacing spacing) {
    return t.is_punct(i, c) && t.spacing(i) == spacing;
  };
  auto is_ident = [&](TokenIndex i, std::string_view text) {
    return t.is_ident(i) && t.text(i) == text;
  };
  constexpr std::uint32_t kFormSize = 10;  // Eight trees; the last is three entries.
  std::vector<CompileErrorForm> forms;
  for (TokenIndex i{0}; i + kFormSize <= t.end(); ++i) {
    bool matches = is(i, ':', Spacing::Joint) && is(i + 1, ':', Spacing::Alone) &&
                   is_ident(i + 2, "core") && is(i + 3, ':', Spacing::Joint) &&
                   is(i + 4, ':', Spacing::Alone) && is_ident(i + 5, "compile_error") &&
                   is(i + 6, '!', Spacing::Alone) && t.is_open(i + 7, Delimiter::Brace) &&
                   t.partner(i + 7) == i + 9 && t.is_literal(i + 8);
    if (!matches) continue;
    std::string_view literal = t.text(i + 8);
    auto value = string_literal_value(literal);
    // A literal that is no string still makes a form, with its text in the message, so that it
    // shows up in the result.
    forms.push_back({i, i + 8, value ? *value : "invalid literal: " + std::string(literal)});
    // With the loop's own increment this moves ten entries on, to the first one after the form.
    i += kFormSize - 1;
  }
  return forms;
}

std::vector<CompileError> compile_errors(const ResolvedTokens& output, const SpanTable& spans) {
  std::vector<CompileError> errors;
  for (CompileErrorForm& form : compile_error_forms(output.tokens)) {
    errors.push_back({std::move(form.message), spans.describe(output.spans[form.start.index()]),
                      spans.describe(output.spans[form.literal.index()])});
  }
  return errors;
}

}  // namespace ds::testhost
