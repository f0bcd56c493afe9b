// data-struct-expand: shows what #[data_struct] makes of a Rust source file.
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data_struct_expand.h"
#include "file_expansion.h"
#include "rust_layout.h"
#include "source_items.h"
#include "token_listing.h"

namespace {

using ds::tools::Diagnostic;
using ds::tools::Expected;
using ds::tools::FileExpansion;
using ds::tools::LexedSource;
using ds::tools::Location;

// Also the status of a run that prints only notes, and of --lex, --help and --version.
constexpr int kOk = 0;
constexpr int kReported = 1;  // The result holds compile errors or a failed expansion.
constexpr int kCannot = 2;    // Bad usage, or a file that cannot be read or lexed.

// A raw string, printed by --help exactly as it stands, line breaks included. A closing
// parenthesis directly followed by a double quote would end it, so text added here must not hold
// that pair.
constexpr std::string_view kHelp = R"(usage: data-struct-expand [OPTIONS] FILE

Shows what the #[data_struct] attribute makes of the Rust source in FILE
('-' reads standard input). Every item at the top level or inside a
`mod name { ... }` block that carries the attribute as an outer attribute
is expanded as the compiler would expand it: the attribute is taken away
and its arguments and the rest of the item (its other outer attributes and
the item up to its closing `;` or brace group) go to the plug-in. A second
data_struct attribute on an item is expanded in turn on the first one's
output. Items made by macros and items inside function bodies are not
looked at. Every other token is kept, comments dropped. The result is
printed as Rust source, formatted by `rustfmt --edition 2021 --emit stdout`
when rustfmt is on the PATH (with merge_derives, reorder_imports and
reorder_modules off, so that no token moves), else laid out plainly.

The attribute is found as #[data_struct], #[data_struct::data_struct], under
the names `use` declarations anywhere in the file give it or its crate
(`use data_struct::data_struct as ds;` then #[ds(...)]), and under the paths
given with --attribute.

Before that, as in the compiler, the items' #[cfg(...)] and #[cfg_attr(...)]
attributes are applied when their predicates are built of all(), any(),
not(), true and false alone: a false cfg removes the item, markers and all,
a true cfg_attr becomes the attributes it guards; a false inner #![cfg(...)]
removes its inline module, or at the top of FILE everything. Others depend on
the build's configuration: they are kept as written, with a note.

The file is read as the compiler reads it (a byte-order mark and a shebang
line skipped, CRLF read as LF), with one difference: non-ASCII identifiers
are not NFC-normalised, so an identifier written with combining characters
(`Cafe` and U+0301) stays as written where the compiler composes it (`Café`);
a note points at each identifier with combining characters.

options:
  --args TEXT    the whole of FILE is the item and TEXT its argument list,
                 as in one call of the compiler: `--args 'FooV1Marker'`
                 stands for #[data_struct(FooV1Marker)] on FILE
  --attribute PATH
                 also take #[PATH] and #[PATH(...)] for the attribute, as
                 for a dependency renamed in Cargo.toml: `--attribute
                 ds::data_struct`; may be given more than once
  --print-item   parse FILE as one struct, enum or union and print it back
                 as the plug-in does, undecorated (the parser alone)
  --tokens       print the result one token per line instead of as source
  --lex          print FILE's own tokens one per line, and nothing else
  --no-rustfmt   lay the source out plainly even when rustfmt is there
  -h, --help     this text
  -V, --version  the tool's version, which is the plug-in's

--tokens and --lex print, tab-separated: the nesting depth, the kind
(ident, punct, literal, open, close), the text, the spacing of a punct
(alone, joint) or the delimiter of a group (parenthesis, brace, bracket,
none) or '-', and where the token comes from: LINE:COL in FILE, args:LINE:COL
in the --args text, or call-site (made by the plug-in).

diagnostics, on standard error:
  FILE:LINE:COL: error: MESSAGE
      a compile error the plug-in put into the result (shown in the output
      as ::core::compile_error!{...}), where the compiler reports it
  FILE:LINE:COL: error: custom attribute panicked: MESSAGE
      a failed expansion, at the attribute; nothing of the item is output
  FILE:LINE:COL: note: not evaluated (...), kept as written: ATTRIBUTE
      a cfg or cfg_attr attribute whose predicate is not constant
  FILE:LINE:COL: note: identifier `...` is kept as written; ...
      an identifier that NFC may change, which the tool does not do
  Positions in the --args text are written args:LINE:COL; with --args and
  --print-item the call site is FILE:1:1, and cfgs are not looked at. A file
  without data_struct items is printed as it is, with a note.

exit status: 0 when the expansion is clean, 1 when it reports an error,
2 when FILE cannot be read or lexed or the command line is wrong.
)";

// Filled by parse_options and only read after that. With `help` or `version` set, the checks on
// FILE are skipped and `file` stays empty.
struct Options {
  std::string file;
  // Unset and empty differ: `--args ''` expands the whole of FILE as one item with no arguments,
  // while without --args the file is searched for attributes.
  std::optional<std::string> args;
  std::vector<std::string> attribute_paths;
  bool print_item = false;
  bool tokens = false;
  bool lex_only = false;
  bool rustfmt = true;
  bool help = false;
  bool version = false;
};

// `value` as the `a::b` text of a path; nothing if it is none.
std::optional<std::string> attribute_path(std::string_view value) {
  // The value is lexed as Rust first, so text that does not lex is no path either, and path_text
  // judges the tokens as a whole, not just a leading part.
  auto lexed = ds::testhost::lex(value);
  if (!lexed) return std::nullopt;
  return ds::tools::path_text(lexed->tokens, lexed->tokens.all());
}

// Goes through the arguments once, left to right, with options and FILE in any order. The first
// bad argument ends the parse with its message, even when --help comes after it. Of a repeated
// --args the last one counts, while --attribute values add up.
Expected<Options, std::string> parse_options(int argc, char** argv) {
  Options options;
  std::vector<std::string_view> files;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--args") {
      // The next argument is taken as the value whatever it looks like: `--args --tokens` makes
      // `--tokens` the argument text and does not switch the listing on.
      if (i + 1 >= argc) return std::string("--args needs a value");
      options.args = argv[++i];
    } else if (arg.starts_with("--args=")) {
      // `--args=` is 7 characters long, so `--args=A, B` gives `A, B` and a bare `--args=` gives
      // an empty but set value.
      options.args = std::string(arg.substr(7));
    } else if (arg == "--attribute" || arg.starts_with("--attribute=")) {
      std::string_view value;
      // `--attribute` is 11 characters long. Anything longer that got here has its `=` at index
      // 11, and the value starts at 12: `--attribute=ds::x` gives `ds::x`. A bare `--attribute=`
      // gives an empty value and does not take the next argument.
      if (arg.size() > 11) {
        value = arg.substr(12);
      } else if (i + 1 < argc) {
        value = argv[++i];
      } else {
        return std::string("--attribute needs a value");
      }
      // Checked while parsing, so that a bad path is a usage error reported before FILE is opened.
      auto path = attribute_path(value);
      if (!path) {
        return "--attribute takes a path, as `ds::data_struct`, not `" + std::string(value) + "`";
      }
      options.attribute_paths.push_back(*std::move(path));
    } else if (arg == "--print-item") {
      options.print_item = true;
    } else if (arg == "--tokens") {
      options.tokens = true;
    } else if (arg == "--lex") {
      options.lex_only = true;
    } else if (arg == "--no-rustfmt") {
      options.rustfmt = false;
    } else if (arg == "-h" || arg == "--help") {
      options.help = true;
    } else if (arg == "-V" || arg == "--version") {
      // A lone `-` has size 1 and falls through to the files, where it stands for standard input.
      // There is no `--` terminator: it is reported as unknown, and a file whose name starts with
      // a dash has to be given as `./-name`.
      options.version = true;
    } else if (arg.size() > 1 && arg.starts_with('-')) {
      return "unknown option " + std::string(arg);
    } else {
      files.push_back(arg);
    }
  }
  // Comes before the count of files, so that `--help` works without a FILE.
  if (options.help || options.version) return options;
  if (files.size() != 1) return std::string("expected one FILE");
  // Each of the two picks its own way to expand in run(), which can follow only one. --lex is not
  // refused with either, as run() returns for it before that choice.
  if (options.args && options.print_item) {
    return std::string("--args and --print-item cannot be used together");
  }
  options.file = files.front();
  return options;
}

// The whole of `file`, or of standard input for "-"; nothing (with errno
// set) when it cannot be read, a directory included.
std::optional<std::string> read_input(const std::string& file) {
  // Closes what fopen opened but leaves stdin open, as this function did not open it. A unique_ptr
  // holding null does not call its deleter, so a failed fopen needs no check here.
  struct Closer {
    void operator()(std::FILE* f) const {
      if (f != stdin) std::fclose(f);
    }
  };
  // Opened in binary mode, so that the lexer gets the file's own bytes, CRLF and byte-order mark
  // included.
  std::unique_ptr<std::FILE, Closer> in(file == "-" ? stdin : std::fopen(file.c_str(), "rb"));
  if (!in) return std::nullopt;
  std::string text;
  std::array<char, 65536> buffer;
  std::size_t n = 0;
  // The last block is usually short, so only the `n` bytes read are appended. An empty file never
  // enters the loop and gives an empty text, which is not the same as nothing.
  while ((n = std::fread(buffer.data(), 1, buffer.size(), in.get())) > 0)
    text.append(buffer.data(), n);
  // fread gives 0 at the end of the file and on an error alike; only ferror tells them apart. A
  // directory, for one, can be opened on Linux and fails at the first read.
  if (std::ferror(in.get())) return std::nullopt;
  return text;
}

std::string where(const std::string& file_label, const Location& location) {
  std::string position = ds::testhost::to_string(location.position);
  if (location.origin == Location::Origin::Args) return "args:" + position;
  return file_label + ":" + position;
}

// The error is a finished line for standard error, in the same form as where() gives. Passing
// "args" as the label therefore makes lexing errors in the --args text look like its other
// diagnostics.
Expected<LexedSource, std::string> lex_or_explain(std::string_view text, std::string_view label) {
  auto lexed = ds::testhost::lex(text);
  if (!lexed) {
    return std::string(label) + ":" + ds::testhost::to_string(lexed.error().position) +
           ": error: cannot lex: " + lexed.error().message;
  }
  return *std::move(lexed);
}

// The plain layout is made in either case: it is both the input for rustfmt and what is printed
// when run_rustfmt gives nothing. That fallback is silent. For an empty text no process is
// started.
std::string as_source(const ds::TokenBuffer& tokens, bool use_rustfmt) {
  std::string plain = ds::tools::layout_plain(tokens);
  if (use_rustfmt && !plain.empty()) {
    if (auto formatted = ds::tools::run_rustfmt(plain)) return *formatted;
  }
  return plain;
}

// Reads, lexes, expands in one of three ways, then prints: the result to standard output, all
// messages to standard error. A failure before there is a result returns kCannot with nothing
// printed to standard output.
int run(const Options& options) {
  // For messages only; read_input still needs the plain "-" to choose standard input.
  std::string label = options.file == "-" ? "<stdin>" : options.file;
  auto text = read_input(options.file);
  if (!text) {
    std::cerr << "data-struct-expand: cannot read " << label << ": " << std::strerror(errno)
              << "\n";
    return kCannot;
  }
  auto file = lex_or_explain(*text, label);
  if (!file) {
    std::cerr << file.error() << "\n";
    return kCannot;
  }
  // Returns before any expansion, so --lex wins over --args and --print-item, and an --args text
  // is then not even lexed.
  if (options.lex_only) {
    std::cout << ds::tools::list_tokens(ds::tools::located_source(*file, Location::Origin::File));
    return kOk;
  }

  // Starts as an error that each branch below replaces. A new branch must assign it too, or the
  // run ends as an internal error with an empty message.
  Expected<FileExpansion, std::string> expansion = std::string();
  if (options.args) {
    // A text that does not lex leaves no argument list to expand with, so it gives status 2 and
    // not a diagnostic with status 1.
    auto args = lex_or_explain(*options.args, "args");
    if (!args) {
      std::cerr << args.error() << "\n";
      return kCannot;
    }
    expansion = ds::tools::expand_with_args(*file, *args);
  } else if (options.print_item) {
    expansion = ds::tools::reprint_item(*file);
  } else {
    // The only branch that searches for attributes, and so the only one where --attribute has an
    // effect.
    expansion = ds::tools::expand_file(*file, options.attribute_paths);
  }
  // Only trouble between the tool and the core ends here, such as output that cannot be decoded. A
  // parse error or a failed expansion arrives as a diagnostic in a valid result and gives
  // kReported.
  if (!expansion) {
    std::cerr << "data-struct-expand: internal error: " << expansion.error() << "\n";
    return kCannot;
  }

  // Printed even when there are diagnostics: with one failed item among three, the other two are
  // still shown.
  const ds::tools::LocatedTokens& output = expansion->output;
  // The compiler skips a shebang line, and its expanded output keeps it.
  if (!options.tokens && !file->shebang.empty()) std::cout << file->shebang << "\n";
  std::cout << (options.tokens ? ds::tools::list_tokens(output)
                               : as_source(output.tokens, options.rustfmt));
  // Puts the whole result before the first message when both streams go to the same terminal.
  std::cout.flush();
  // Errors come first and notes after them, each in the order they were found; the two lists are
  // not merged by position.
  for (const Diagnostic& d : expansion->diagnostics) {
    std::cerr << where(label, d.location) << ": error: " << d.message << "\n";
  }
  for (const Diagnostic& d : expansion->notes) {
    std::cerr << where(label, d.location) << ": note: " << d.message << "\n";
  }
  // A failed expansion counts as an expanded item, so this note appears only when no attribute was
  // found at all. The other two modes do not look for one.
  if (!options.args && !options.print_item && expansion->expanded_items == 0) {
    std::cerr << label << ": note: no item with a #[data_struct] attribute\n";
  }
  // Notes do not count: a file with an unevaluated cfg and no errors still gives 0.
  return expansion->diagnostics.empty() ? kOk : kReported;
}

// Turns a usage error into a message and status 2. When both --help and --version are given, the
// help is printed; neither of them reads FILE.
int run_command_line(int argc, char** argv) {
  auto options = parse_options(argc, argv);
  if (!options) {
    std::cerr << "data-struct-expand: " << options.error() << "\n"
              << "try 'data-struct-expand --help'\n";
    return kCannot;
  }
  if (options->help) {
    std::cout << kHelp;
    return kOk;
  }
  if (options->version) {
    std::cout << "data-struct-expand " << DS_EXPAND_VERSION << "\n";
    return kOk;
  }
  return run(*options);
}

}  // namespace

// Any exception ends in kCannot, the same status as bad usage, and what was already printed stays
// printed. run_rustfmt relies on SIGPIPE being ignored here: its write to a child that has quit
// then returns an error it can handle.
extern "C" int data_struct_expand_main(int argc, char** argv) {
  // A pipe closed early (rustfmt failing, `| head`) is an error to see, not a
  // signal that ends the tool.
  std::signal(SIGPIPE, SIG_IGN);
  // Nothing is thrown on purpose; this keeps an allocation failure from
  // crossing into the caller, which may be Rust.
  try {
    return run_command_line(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "data-struct-expand: internal error: " << e.what() << "\n";
  } catch (...) {
    std::cerr << "data-struct-expand: internal error\n";
  }
  return kCannot;
}
