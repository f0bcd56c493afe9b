/*
 * Turns a root file and the files its `mod name;` items lead to into one token stream, with a
 * location for each token. file() applies the configuration to a lexed file, items() copies the
 * result out and walks into inline modules, and module_file() finds, reads and lexes the file of
 * an out-of-line one and calls file() again, so the three recurse. They append to one shared
 * result in source order. A module that cannot be read is recorded as an error and the walk goes
 * on.
 */
#include "module_files.h"

#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

#include "source_items.h"
#include "testhost/harness.h"
#include "testhost/literal.h"
#include "utf8_files.h"

namespace ds::tools {
namespace {

namespace fs = std::filesystem;
using testhost::push_token;

// Where the modules of one place in a file find their files.
struct ModuleDirs {
  fs::path children;   // `mod name;` without a path attribute: name.rs, name/mod.rs.
  fs::path path_base;  // What a `#[path]` on it is relative to.
};

// The value of a `#[path = "…"]` among the outer attributes in `attributes`.
std::optional<std::string> path_attribute(const TokenBuffer& tokens, TokenRange attributes) {
  // Overwritten by each match, so with two such attributes the later one counts.
  std::optional<std::string> value;
  TokenIndex i = attributes.begin;
  while (auto past = outer_attribute_end(tokens, i, attributes.end)) {
    // `i` is at the `#`, so `i + 1` is the bracket; the three tokens sought are `path`, `=` and
    // the literal, and other shapes are passed over.
    TokenRange inside = tokens.contents(i + 1);
    if (inside.size() == 3 && tokens.is_ident(inside.begin) &&
        tokens.text(inside.begin) == "path" && tokens.is_punct(inside.begin + 1, '=') &&
        tokens.is_literal(inside.begin + 2)) {
      value = testhost::string_literal_value(tokens.text(inside.begin + 2));
    }
    i = *past;
  }
  return value;
}

constexpr unsigned kMaxFileDepth = 128;

class CrateReader {
 public:
  CrateReader(const BuildConfiguration& configuration, bool follow)
      : configuration_(configuration), follow_(follow) {}

  CrateSource run(const LexedSource& root, const std::string& root_path) {
    fs::path path = path_from_utf8(root_path.empty() ? "main.rs" : root_path);
    out_.files.push_back(root_path.empty() ? "<stdin>" : root_path);
    fs::path dir = path.parent_path();
    std::string name = utf8_label(path.filename());
    bool mod_rs = root_path.empty() || name == "mod.rs" || name == "lib.rs" || name == "main.rs";
    // `src/lib.rs` gives `src` for both; `src/foo.rs` gives children in `src/foo`, while a
    // `#[path]` stays relative to `src`.
    ModuleDirs dirs{mod_rs ? dir : dir / path.stem(), dir};
    file(root, 0, dirs, path, 0);
    return std::move(out_);
  }

 private:
  void file(const LexedSource& lexed, std::uint32_t index, const ModuleDirs& dirs,
            const fs::path& path, unsigned depth) {
    LocatedTokens located = located_source(lexed, Location::Origin::File);
    // located_source() leaves this at 0, the root's index, so without it a module file's tokens
    // would be reported against the root.
    for (Location& location : located.locations) location.file = index;
    Configured configured = configure(located, configuration_);
    out_.notes.insert(out_.notes.end(), configured.notes.begin(), configured.notes.end());
    // Only the files around the current one are on this stack: two sibling modules may name the
    // same file, while one inside itself is caught in module_file().
    open_.push_back(canonical(path));
    items(configured.tokens, configured.tokens.tokens.all(), dirs, depth);
    open_.pop_back();
  }

  void copy(const LocatedTokens& from, TokenIndex i) {
    push_token(out_.tokens.tokens, from.tokens, i);
    out_.tokens.locations.push_back(from.locations[i.index()]);
  }
  void copy(const LocatedTokens& from, TokenRange range) {
    for (TokenIndex i = range.begin; i < range.end; ++i) copy(from, i);
  }

  void items(const LocatedTokens& source, TokenRange range, const ModuleDirs& dirs,
             unsigned depth) {
    const TokenBuffer& tokens = source.tokens;
    TokenIndex i = range.begin;
    while (i < range.end) {
      if (auto past = inner_attribute_end(tokens, i, range.end)) {
        copy(source, {i, *past});
        i = *past;
        continue;
      }
      TokenIndex item_begin = i;
      while (auto past = outer_attribute_end(tokens, i, range.end)) i = *past;
      if (i >= range.end) {
        copy(source, {item_begin, i});
        break;
      }
      std::optional<std::string> path = path_attribute(tokens, {item_begin, i});
      if (auto brace = inline_module_brace(tokens, i, range.end)) {
        // Past the limit the module is copied whole, and a `mod name;` in it stays as written.
        if (depth >= kMaxModuleDepth) {
          copy(source, {item_begin, tokens.tree_end(*brace)});
        } else {
          // The token before the brace is the module's name. With children in `src`, `mod a { mod
          // b; }` looks for `src/a/b.rs` or `src/a/b/mod.rs`; a path attribute on `a` takes the
          // place of the folder name `a`.
          fs::path inner = dirs.children / path_from_utf8(path ? *path : tokens.text(*brace - 1));
          copy(source, {item_begin, *brace + 1});
          items(source, tokens.contents(*brace), {inner, inner}, depth + 1);
          copy(source, tokens.partner(*brace));
        }
        i = tokens.tree_end(*brace);
        continue;
      }
      auto name = out_of_line_module_name(tokens, i, range.end);
      if (!name || !follow_) {
        TokenIndex end = item_end(tokens, i, range.end);
        copy(source, {item_begin, end});
        i = end;
        continue;
      }
      // The `;` is held back: module_file() writes either a brace group or the `;`, exactly one of
      // them on every way out, or the item would be left unfinished.
      TokenIndex semicolon = *name + 1;
      copy(source, {item_begin, semicolon});
      module_file(source, *name, path, dirs, depth);
      i = semicolon + 1;
    }
  }

  // Writes `{ … }` with the module file's items for `mod NAME;` (its `;`
  // being the token after `name`), or the `;` when there is no such file.
  void module_file(const LocatedTokens& source, TokenIndex name,
                   const std::optional<std::string>& path_value, const ModuleDirs& dirs,
                   unsigned depth) {
    const TokenBuffer& tokens = source.tokens;
    Location at = source.locations[name.index()];
    std::string module(tokens.text(name));
    if (module.starts_with("r#")) module.erase(0, 2);
    fs::path path;
    ModuleDirs inner;
    if (path_value) {
      path = dirs.path_base / path_from_utf8(*path_value);
      // A file a path attribute names owns its directory, as a mod.rs does.
      inner = {path.parent_path(), path.parent_path()};
    } else {
      fs::path plain = dirs.children / path_from_utf8(module + ".rs");
      fs::path folder = dirs.children / path_from_utf8(module) / "mod.rs";
      std::error_code error;
      bool has_plain = fs::is_regular_file(plain, error);
      bool has_folder = fs::is_regular_file(folder, error);
      if (has_plain && has_folder) {
        fail(source, name,
             "file for module `" + module + "` found at both \"" + label(plain) + "\" and \"" +
                 label(folder) + "\"");
        return;
      }
      // With neither file present this is the plain name, which the not-found error below then
      // shows.
      path = has_folder ? folder : plain;
      inner = {dirs.children / path_from_utf8(module), dirs.children / path_from_utf8(module)};
    }
    fs::path resolved = canonical(path);
    // Links are resolved on both sides, so a file reached by another spelling of its path still
    // matches.
    for (const fs::path& open : open_) {
      if (open == resolved) {
        fail(source, name, "circular modules: \"" + label(path) + "\" includes itself");
        return;
      }
    }
    if (depth >= kMaxFileDepth) {
      fail(source, name,
           "module files nested deeper than " + std::to_string(kMaxFileDepth) +
               " levels are not read");
      return;
    }
    std::error_code error;
    auto text = fs::is_regular_file(path, error) ? read_source(utf8_label(path)) : std::nullopt;
    if (!text) {
      fail(source, name, "file not found for module `" + module + "`: \"" + label(path) + "\"");
      return;
    }
    auto lexed = testhost::lex(*text);
    // Taken before the push, so it is the new label's position; the label is added even if lexing
    // fails, because that error's location refers to it.
    auto index = static_cast<std::uint32_t>(out_.files.size());
    out_.files.push_back(label(path));
    if (!lexed) {
      out_.errors.push_back({{Location::Origin::File, lexed.error().position, index},
                             "cannot lex: " + lexed.error().message});
      copy(source, name + 1);
      return;
    }
    // The group is opened in the output itself, and file() fills it. Each brace gets the location
    // of the module's name, which keeps one location per token.
    out_.tokens.tokens.open_group(Delimiter::Brace);
    out_.tokens.locations.push_back(at);
    file(*lexed, index, inner, path, depth + 1);
    out_.tokens.tokens.close_group();
    out_.tokens.locations.push_back(at);
  }

  // Records the error at the module's name and writes the `;`, so the caller must return without
  // writing anything more for the module.
  void fail(const LocatedTokens& source, TokenIndex name, std::string message) {
    out_.errors.push_back({source.locations[name.index()], std::move(message)});
    copy(source, name + 1);
  }

  // The path with its links resolved as far as it exists; as written when
  // that fails.
  static fs::path canonical(const fs::path& path) {
    std::error_code error;
    fs::path resolved = fs::weakly_canonical(path, error);
    return error ? path.lexically_normal() : resolved;
  }

  // Normalised by text alone: `src/a/../b.rs` is shown as `src/b.rs`, with links left as written.
  static std::string label(const fs::path& path) { return utf8_label(path.lexically_normal()); }

  const BuildConfiguration& configuration_;
  bool follow_;
  CrateSource out_;
  std::vector<fs::path> open_;  // The files being read, outermost first.
};

}  // namespace

CrateSource read_crate(const LexedSource& root, const std::string& root_path,
                       const BuildConfiguration& configuration, bool follow) {
  return CrateReader(configuration, follow).run(root, root_path);
}

}  // namespace ds::tools
