// data-struct-expand: shows what #[data_struct] makes of a Rust source file.
#include <array>
#include <cerrno>
#include <cstring>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cfg_evaluation.h"
#include "compiler_expansion.h"
#include "data_struct_expand.h"
#include "file_expansion.h"
#include "module_files.h"
#include "program_run.h"
#include "rust_layout.h"
#include "source_items.h"
#include "token_listing.h"
#include "utf8_files.h"

#ifndef DS_EXPAND_VERSION
#error "DS_EXPAND_VERSION (the package version, a string literal) must be defined"
#endif

namespace {

using ds::tools::Diagnostic;
using ds::tools::Expected;
using ds::tools::FileExpansion;
using ds::tools::LexedSource;
using ds::tools::Location;
using ds::tools::ProgramRunner;

// These values are spelled out at the end of kHelp, so a change here needs one there. When a run
// has both errors and unexpanded attributes, kReported wins over kIncomplete.
constexpr int kOk = 0;
constexpr int kReported = 1;    // Compile errors, a failed expansion, or the compiler failed.
constexpr int kCannot = 2;      // Bad usage, or a file that cannot be read or lexed.
constexpr int kIncomplete = 3;  // Attributes left unexpanded (inside macros, functions).

// Kept in step by hand with the option tables kValued, kCargoFlags and kFlags. The raw literal
// ends at the first closing parenthesis followed by a double quote, so the text must not contain
// that pair.
constexpr std::string_view kHelp = R"(usage: data-struct-expand [OPTIONS] FILE
       data-struct-expand --compiler [CARGO OPTIONS]

Shows what the #[data_struct] attribute makes of Rust source.

With FILE ('-' reads standard input), the tool reads the crate or module
in FILE as the compiler would and expands every item at the top level or in
a module that carries the attribute as an outer attribute: the attribute is
taken away and its arguments and the rest of the item (its other outer
attributes and the item up to its closing `;` or brace group) go to the
plug-in. A second data_struct attribute on an item is expanded in turn on
the first one's output. Every other token is kept, comments dropped; what
`use` declarations import of the attribute alone (whole declarations, or
entries in braces) is left out (public re-exports stay), so that the output
compiles without warnings.

`mod name;` is followed to the file the compiler reads: name.rs or
name/mod.rs beside FILE when FILE is a mod.rs, lib.rs or main.rs (or
standard input), else in the folder named after FILE (for src/calendar.rs,
src/calendar/); inside `mod inner { ... }` one folder deeper; or the file a
#[path = "..."] attribute names. The module's items are printed in its place
as `mod name { ... }`, as the compiler's expanded output shows them.

The attribute is found as #[data_struct], #[data_struct::data_struct], under
the names `use` declarations anywhere in the crate give it or its crate
(`use data_struct::data_struct as ds;` then #[ds(...)]), and under the paths
given with --attribute.

Before that, as in the compiler, #[cfg(...)] and #[cfg_attr(...)] on items
and a module's inner #![cfg(...)] are applied when their predicates can be
decided: all(), any(), not(), true, false, and the names set with --cfg
and --features. A false cfg removes the item, markers and all; a true
cfg_attr becomes the attributes it guards. Predicates on other names (unix,
target_os = "...") are kept as written, with a note.

Items made by macros (macro_rules! or others), items inside function bodies
and attributes under an undecided cfg_attr are not expanded: each such
attribute gets a note and the exit status is 3. --compiler shows them.

With --compiler, the compiler does the work: the tool runs
`cargo rustc --profile=check [CARGO OPTIONS] -- -Zunpretty=expanded` (with
RUSTC_BOOTSTRAP=1, so that a stable toolchain accepts it; $CARGO or `cargo`
from the PATH) in the current directory and prints, from the expanded
crate, just the annotated items and their markers, in their modules, so that
items made by macros, features and every cfg come out exactly as built. The
compiler's messages are shown as it writes them. An annotated item without
markers leaves no trace in the compiler's output (its derives are expanded
too) and is not shown.

The file is read as the compiler reads it (a byte-order mark and a shebang
line skipped, CRLF read as LF), with one difference: non-ASCII identifiers
are not NFC-normalised, so an identifier written with combining characters
(`Cafe` and U+0301) stays as written where the compiler composes it (`Café`);
a note points at each identifier with combining characters.

The result is printed as Rust source, formatted by
`rustfmt --edition 2021 --emit stdout` when rustfmt is on the PATH (with
merge_derives, reorder_imports and reorder_modules off, so that no token
moves), else laid out plainly.

options:
  --cfg NAME, --cfg NAME="value"
                 set a cfg for the tool's reading (or the compiler's, with
                 --compiler); may be given more than once
  --features LIST
                 the crate's features that are on, separated by commas or
                 spaces; may be given more than once. Without it,
                 `feature = "..."` is not evaluated
  --no-modules   leave `mod name;` as written, reading FILE alone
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

cargo options, with --compiler (passed to cargo as given):
  --manifest-path PATH, -p SPEC, --package SPEC, --lib, --bin NAME,
  --example NAME, --target TRIPLE, --no-default-features, --all-features,
  and --features and --cfg above

--tokens and --lex print, tab-separated: the nesting depth, the kind
(ident, punct, literal, open, close), the text, the spacing of a punct
(alone, joint) or the delimiter of a group (parenthesis, brace, bracket,
none) or '-', and where the token comes from: LINE:COL in FILE (FILE:LINE:COL
in another file of the crate; with --compiler, in the compiler's expanded
source), args:LINE:COL in the --args text, or call-site (made by the
plug-in).

diagnostics, on standard error:
  FILE:LINE:COL: error: MESSAGE
      a compile error the plug-in put into the result (shown in the output
      as ::core::compile_error!{...}), where the compiler reports it; or a
      module file that cannot be found or read
  FILE:LINE:COL: error: custom attribute panicked: MESSAGE
      a failed expansion, at the attribute; nothing of the item is output
  FILE:LINE:COL: note: not evaluated (...), kept as written: ATTRIBUTE
      a cfg or cfg_attr attribute whose predicate cannot be decided
  FILE:LINE:COL: note: not expanded: ...
      a data_struct attribute the tool did not expand
  FILE:LINE:COL: note: identifier `...` is kept as written; ...
      an identifier that NFC may change, which the tool does not do
  Positions in the --args text are written args:LINE:COL; with --args and
  --print-item the call site is FILE:1:1, and cfgs are not looked at. A file
  without data_struct items is printed as it is, with a note.

exit status: 0 when the expansion is clean; 1 when it reports an error (with
--compiler: when the compiler fails); 2 when FILE cannot be read or lexed
or the command line is wrong; 3 when attributes were left unexpanded.
)";

// The command line once parsed. The defaults describe a plain run on one FILE; parse_options()
// checks which settings may stand together, and the code after it relies on those checks.
struct Options {
  // `-` means standard input. Stays empty with --compiler, --help and --version, which return
  // before it is set.
  std::string file;
  // Absent and empty differ: `--args ''` expands FILE as one item with an empty argument list,
  // while no --args reads FILE as a crate.
  std::optional<std::string> args;
  std::vector<std::string> attribute_paths;
  // Filled by --cfg and --features in both modes: run() hands it to read_crate(), run_compiler()
  // turns it back into command line options.
  ds::tools::BuildConfiguration configuration;
  std::vector<std::string> cargo_options;  // For --compiler, as given.
  bool compiler = false;
  bool follow_modules = true;
  bool print_item = false;
  bool tokens = false;
  bool lex_only = false;
  bool rustfmt = true;
  bool help = false;
  bool version = false;
};

// `value` as the `a::b` text of a path; nothing if it is none.
std::optional<std::string> attribute_path(std::string_view value) {
  // Text that does not lex and tokens that are no path end the same way, as nothing, which
  // parse_options() reports as a bad --attribute.
  auto lexed = ds::testhost::lex(value);
  if (!lexed) return std::nullopt;
  return ds::tools::path_text(lexed->tokens, lexed->tokens.all());
}

// The options that take a value, as `--name VALUE` or `--name=VALUE`.
constexpr std::array<std::string_view, 10> kValued = {
    "--args",    "--attribute", "--cfg", "--features", "--manifest-path",
    "--package", "-p",          "--bin", "--example",  "--target"};
// Cargo's own options that take no value.
constexpr std::array<std::string_view, 3> kCargoFlags = {"--lib", "--no-default-features",
                                                         "--all-features"};

template <std::size_t N>
bool one_of(const std::array<std::string_view, N>& names, std::string_view name) {
  for (std::string_view known : names) {
    if (known == name) return true;
  }
  return false;
}

// The options that set a flag.
struct Flag {
  // Pairs a spelling with the member it writes and the value written, so that `--no-rustfmt` can
  // clear a field that starts out true with the same code that sets the others.
  std::string_view name;
  bool Options::*field;
  bool value;
};
// The array size must equal the number of rows. A larger one would add rows with an empty name and
// a null member pointer, and an empty argument would then match such a row in flag_named().
constexpr std::array<Flag, 10> kFlags = {{
    {"--compiler", &Options::compiler, true},
    {"--no-modules", &Options::follow_modules, false},
    {"--print-item", &Options::print_item, true},
    {"--tokens", &Options::tokens, true},
    {"--lex", &Options::lex_only, true},
    {"--no-rustfmt", &Options::rustfmt, false},
    {"-h", &Options::help, true},
    {"--help", &Options::help, true},
    {"-V", &Options::version, true},
    {"--version", &Options::version, true},
}};

// The pointer leads into the constant table, so it stays valid; null means that the name is no
// flag, and parse_options() then goes on to its next case.
const Flag* flag_named(std::string_view name) {
  for (const Flag& flag : kFlags) {
    if (flag.name == name) return &flag;
  }
  return nullptr;
}

// Gives the options or a message without the program's name, which run_command_line() adds.
// Arguments are sorted in one pass, stopping at the first bad one; rules on combinations come
// after the loop, so the order of options on the command line does not matter to them.
Expected<Options, std::string> parse_options(int argc, char** argv) {
  Options options;
  std::vector<std::string_view> files;
  bool cargo_only = false;  // An option that only --compiler takes.
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    // Only the first `=` splits, so `--cfg=foo="x"` gives the name `--cfg` and the value
    // `foo="x"`. Without a `=`, find() gives npos and the name is the whole argument.
    std::string_view name = arg.substr(0, arg.find('='));
    // The second condition keeps `=` to the long options: `-p SPEC` is taken, but `-p=SPEC` has
    // the name `-p`, differs from the argument and ends as an unknown option.
    if (one_of(kValued, name) && (name.starts_with("--") || name == arg)) {
      std::string_view value;
      if (name.size() < arg.size()) {
        value = arg.substr(name.size() + 1);
      } else if (i + 1 < argc) {
        // The next argument is taken whatever it looks like, so a value may begin with `-`;
        // advancing `i` keeps it from being read as an option itself.
        value = argv[++i];
      } else {
        return std::string(name) + " needs a value";
      }
      if (name == "--args") {
        options.args = std::string(value);
      } else if (name == "--attribute") {
        auto path = attribute_path(value);
        if (!path) {
          return "--attribute takes a path, as `ds::data_struct`, not `" + std::string(value) + "`";
        }
        options.attribute_paths.push_back(*std::move(path));
      } else if (name == "--cfg") {
        if (!options.configuration.add_cfg(value)) {
          return "--cfg takes NAME or NAME=\"value\", not `" + std::string(value) + "`";
        }
      } else if (name == "--features") {
        options.configuration.add_features(value);
      } else {
        // Passed on as two arguments even when given as one: `--bin=x` becomes `--bin` and `x`.
        // --cfg and --features are not stored here, since run_compiler() adds them from the
        // configuration and they would otherwise be given twice.
        cargo_only = true;
        options.cargo_options.emplace_back(name);
        options.cargo_options.emplace_back(value);
      }
    } else if (one_of(kCargoFlags, arg)) {
      cargo_only = true;
      options.cargo_options.emplace_back(arg);
    } else if (const Flag* flag = flag_named(arg)) {
      options.*(flag->field) = flag->value;
    } else if (arg.size() > 1 && arg.starts_with('-')) {
      // The size test lets a lone `-` through to the files, where it stands for standard input.
      return "unknown option " + std::string(arg);
    } else {
      files.push_back(arg);
    }
  }
  // Comes before the checks below so that `--help` works without a FILE. An unknown option or a
  // missing value has already been reported by then.
  if (options.help || options.version) return options;
  if (options.compiler) {
    if (!files.empty())
      return std::string("--compiler takes no FILE: it reads the crate Cargo builds");
    if (options.args || options.print_item || options.lex_only) {
      return std::string("--compiler cannot be used with --args, --print-item or --lex");
    }
    return options;
  }
  // Refused rather than ignored, as without --compiler no Cargo runs that could take them.
  if (cargo_only) return std::string("cargo options are for --compiler");
  if (files.size() != 1) return std::string("expected one FILE");
  if (options.args && options.print_item) {
    return std::string("--args and --print-item cannot be used together");
  }
  options.file = files.front();
  return options;
}

// Writes a location as the diagnostics show it, such as `src/lib.rs:3:5`, or `args:1:4` for the
// --args text, which has no entry in `files`. An index outside the list prints `?` in place of the
// name.
std::string where(const std::vector<std::string>& files, const Location& location) {
  std::string position = ds::testhost::to_string(location.position);
  if (location.origin == Location::Origin::Args) return "args:" + position;
  std::string file = location.file < files.size() ? files[location.file] : "?";
  return file + ":" + position;
}

// Puts the label before the position of the lexer's error, so with the label `args` the message
// has the same `args:LINE:COL` form that where() gives.
Expected<LexedSource, std::string> lex_or_explain(std::string_view text, std::string_view label) {
  auto lexed = ds::testhost::lex(text);
  if (!lexed) {
    return std::string(label) + ":" + ds::testhost::to_string(lexed.error().position) +
           ": error: cannot lex: " + lexed.error().message;
  }
  return *std::move(lexed);
}

// The plain layout is made first because it is both the input for rustfmt and the fallback: when
// run_rustfmt() gives nothing, the result is still complete source. Empty output is not sent to
// rustfmt at all.
std::string as_source(const ds::TokenBuffer& tokens, bool use_rustfmt, const ProgramRunner& run) {
  std::string plain = ds::tools::layout_plain(tokens);
  if (use_rustfmt && !plain.empty()) {
    if (auto formatted = ds::tools::run_rustfmt(plain, run)) return *formatted;
  }
  return plain;
}

// Asks the compiler for the expanded crate and prints its annotated items.
int run_compiler(const Options& options, const ProgramRunner& run) {
  ds::tools::ProgramRun expand{
      {"cargo", "rustc", "--profile=check"}, {"RUSTC_BOOTSTRAP=1"}, {}, true};
  // The order of arguments matters: what stands before `--` is read by Cargo, what follows goes to
  // the compiler. Cargo's options and the features therefore come first, and the cfgs after the
  // `--`.
  expand.argv.insert(expand.argv.end(), options.cargo_options.begin(), options.cargo_options.end());
  const std::vector<std::string>& features = options.configuration.features();
  if (!features.empty()) {
    std::string list;
    // Joins with commas into one argument: `a` and `b` become `a,b`, the separator being left out
    // while the list is empty.
    for (const std::string& feature : features) list += (list.empty() ? "" : ",") + feature;
    expand.argv.insert(expand.argv.end(), {"--features", list});
  }
  expand.argv.insert(expand.argv.end(), {"--", "-Zunpretty=expanded"});
  for (const std::string& cfg : options.configuration.as_cfg_flags()) {
    expand.argv.insert(expand.argv.end(), {"--cfg", cfg});
  }
  ds::tools::ProgramResult result = run(expand);
  // A program that could not be started counts as a usage problem, status 2. One that ran and
  // failed falls to the next check and gives 1, after its own messages have been shown.
  if (result.status == -1) {
    std::cerr << "data-struct-expand: cannot run " << expand.argv.front() << "\n";
    return kCannot;
  }
  if (!result.succeeded()) {
    std::cerr << "data-struct-expand: the compiler failed (" << expand.argv.front()
              << " exited with " << result.status << ")\n";
    return kReported;
  }
  // Positions in a message from here refer to the compiler's printed text, which is no file on
  // disk, hence the label. The failure gives kReported, as the user's own input was not what
  // failed to lex.
  auto expanded = lex_or_explain(result.output, "<expanded>");
  if (!expanded) {
    std::cerr << expanded.error() << "\n";
    return kReported;
  }
  ds::tools::AnnotatedItems items = ds::tools::annotated_items(*expanded);
  if (options.tokens) {
    std::cout << ds::tools::list_tokens(items.tokens);
  } else {
    std::cout << as_source(items.tokens.tokens, options.rustfmt, run);
  }
  // Flushed before the note, so that when both streams go to one terminal the note comes after the
  // source.
  std::cout.flush();
  // Finding nothing is no failure: the crate did compile, so the status stays 0.
  if (items.items == 0) std::cerr << "data-struct-expand: note: no item with data_struct markers\n";
  return kOk;
}

// Reads and lexes FILE, expands it in one of three ways, then prints the source, the errors and
// the notes in that order. Output is printed even when there are errors, since a partly failed
// expansion still shows what the rest became.
int run(const Options& options, const ProgramRunner& runner) {
  if (options.compiler) return run_compiler(options, runner);
  std::string label = options.file == "-" ? "<stdin>" : options.file;
  auto text = ds::tools::read_source(options.file);
  if (!text) {
    // The reason is taken from errno, which a library call placed between the failed read and this
    // line could overwrite.
    std::cerr << "data-struct-expand: cannot read " << label << ": " << std::strerror(errno)
              << "\n";
    return kCannot;
  }
  auto file = lex_or_explain(*text, label);
  if (!file) {
    std::cerr << file.error() << "\n";
    return kCannot;
  }
  // Leaves before modules are followed, cfgs applied or anything expanded, so the listing shows
  // the tokens of FILE alone.
  if (options.lex_only) {
    std::cout << ds::tools::list_tokens(ds::tools::located_source(*file, Location::Origin::File));
    return kOk;
  }

  // Starts as an empty error only because it needs some value before the branches; each of them
  // assigns it.
  Expected<FileExpansion, std::string> expansion = std::string();
  bool whole_crate = !options.args && !options.print_item;
  // parse_options() refuses --args together with --print-item, so the order of these tests hides
  // no option.
  if (options.args) {
    auto args = lex_or_explain(*options.args, "args");
    if (!args) {
      std::cerr << args.error() << "\n";
      return kCannot;
    }
    expansion = ds::tools::expand_with_args(*file, *args);
  } else if (options.print_item) {
    expansion = ds::tools::reprint_item(*file);
  } else {
    // read_crate() gets the configuration and the choice on modules, and what it gives is then
    // expanded. Standard input is passed as an empty path, as `-` names no file beside which
    // modules could be looked up.
    expansion = ds::tools::expand_crate(
        ds::tools::read_crate(*file, options.file == "-" ? "" : options.file, options.configuration,
                              options.follow_modules),
        options.attribute_paths);
  }
  // This is a failure of the expansion as a whole, with nothing to print. Errors in single items
  // arrive in `diagnostics` of an expansion that succeeded and are handled further down.
  if (!expansion) {
    std::cerr << "data-struct-expand: internal error: " << expansion.error() << "\n";
    return kCannot;
  }
  std::vector<std::string> files = expansion->files;
  // With no file list from the expansion, the label becomes entry 0, so that where() can name FILE
  // for locations with index 0.
  if (files.empty()) files.push_back(label);

  const ds::tools::LocatedTokens& output = expansion->output;
  // The compiler skips a shebang line, and its expanded output keeps it.
  if (!options.tokens && !file->shebang.empty()) std::cout << file->shebang << "\n";
  // Both forms print the same tokens; only the listing needs `files`, to say which file a token
  // comes from.
  std::cout << (options.tokens ? ds::tools::list_tokens(output, files)
                               : as_source(output.tokens, options.rustfmt, runner));
  std::cout.flush();
  for (const Diagnostic& d : expansion->diagnostics) {
    std::cerr << where(files, d.location) << ": error: " << d.message << "\n";
  }
  for (const Diagnostic& d : expansion->notes) {
    std::cerr << where(files, d.location) << ": note: " << d.message << "\n";
  }
  // Silent when attributes were found but left unexpanded, as saying that there are none would be
  // wrong. With --args or --print-item the whole FILE is the item, so the note does not apply.
  if (whole_crate && expansion->expanded_items == 0 && expansion->unexpanded_attributes == 0) {
    std::cerr << label << ": note: no item with a #[data_struct] attribute\n";
  }
  // Errors are tested first: a run with one error and two unexpanded attributes gives 1, not 3.
  if (!expansion->diagnostics.empty()) return kReported;
  return expansion->unexpanded_attributes > 0 ? kIncomplete : kOk;
}

// Help goes before version, so `--version --help` prints the help. Both go to standard output with
// status 0, while a bad command line writes to standard error and leaves standard output empty.
int run_command_line(int argc, char** argv, const ProgramRunner& runner) {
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
  return run(*options, runner);
}

}  // namespace

extern "C" int data_struct_expand_main(int argc, char** argv, ds_tool_run run) {
  // Nothing is thrown on purpose; this keeps an allocation failure from
  // crossing into the caller, which may be Rust.
  try {
    // Has to come before the first read or write, since the streams are used from here on for
    // source text and messages alike.
    ds::tools::use_binary_standard_streams();
    // The runner made from the callback lives until this call returns, which is as long as the
    // functions below hold their references to it.
    return run_command_line(argc, argv, ProgramRunner(run));
  } catch (const std::exception& e) {
    std::cerr << "data-struct-expand: internal error: " << e.what() << "\n";
  } catch (...) {
    std::cerr << "data-struct-expand: internal error\n";
  }
  // Reached only from the two handlers, so an exception ends with status 2 like input that cannot
  // be used.
  return kCannot;
}
