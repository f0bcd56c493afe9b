"""The plug-in's build script run as Cargo runs it for hosts this machine is
not: compiled as for such a host (see build_script_program), run with the
variables Cargo sets for it
(TARGET, HOST, CARGO_CFG_TARGET_*, OUT_DIR, OPT_LEVEL, NUM_JOBS, ...), and
stand-ins for the host's tools where it has none. Used by build_script.py:

  * x86_64-pc-windows-msvc, a PATH holding only stand-ins of cl.exe and
    lib.exe that accept nothing but their own options: cl's commands, the C
    runtime (/MD, /MT with crt-static), `NAME.lib` by lib.exe, no GNU
    runtime linked; a too old cl refused;
  * the search for Visual Studio's tools when cl.exe is not on PATH,
    against a made-up installation layout (vswhere.exe, VC\\Tools\\MSVC, the
    Windows SDK) under ProgramFiles(x86), and the one message when there
    is none;
  * clang-cl (LLVM's, when installed) as the compiler and llvm-lib as the
    archiver, for real, with libc++'s and Wine's C runtime headers (when
    installed): the core compiled in cl's syntax, a .lib that defines its
    entry points;
  * x86_64-pc-windows-gnu with mingw-w64 (when installed): the C++ runtime
    linked statically, and a DLL linked with those directives as rustc
    links one imports no C++ runtime DLL;
  * macOS: the deployment target passed, libc++ linked.
"""

import json
import os
import re
import shlex
import shutil
import stat
import subprocess
import sys

TRIPLES = {
    # triple: (arch, os, env, vendor, family)
    "x86_64-pc-windows-msvc": ("x86_64", "windows", "msvc", "pc", "windows"),
    "x86_64-pc-windows-gnu": ("x86_64", "windows", "gnu", "pc", "windows"),
    "x86_64-apple-darwin": ("x86_64", "macos", "", "apple", "unix"),
    "aarch64-apple-darwin": ("aarch64", "macos", "", "apple", "unix"),
}

# cl.exe's stand-in: takes only cl's options (a path that exists is an
# input), answers the compiler probe as MSVC $STANDIN_MSC_VER would, writes
# /Fo's object, and notes each run with its INCLUDE, LIB and PATH.
CL = r'''
import json, os, re, sys
OPTION = re.compile(r"/(nologo|std:c\+\+20|O[d12]|D\w+(=.*)?|EHsc|utf-8|Zc:__cplusplus|W[0-4]"
                    r"|M[DT]|c|EP|Fo.+)$")
args, inputs, output = sys.argv[1:], [], None
with open(os.environ["STANDIN_LOG"], "a") as log:
    log.write(json.dumps({"tool": sys.argv[0], "args": args, "INCLUDE": os.environ.get("INCLUDE"),
                          "LIB": os.environ.get("LIB"), "PATH": os.environ.get("PATH")}) + "\n")
version = os.environ.get("STANDIN_MSC_VER", "1938")
if "/nologo" not in args:
    sys.stderr.write("Microsoft (R) C/C++ Optimizing Compiler Version %s.%s.33133 for x64\n"
                     % (version[:2], version[2:]))
i = 0
while i < len(args):
    arg = args[i]
    if arg == "/I" and i + 1 < len(args):
        i += 2
        continue
    if arg == "--":
        inputs += args[i + 1:]
        break
    if OPTION.match(arg):
        if arg.startswith("/Fo"):
            output = arg[3:]
    elif os.path.exists(arg):
        inputs.append(arg)
    else:
        sys.stderr.write("cl : Command line error D8021 : invalid argument '%s'\n" % arg)
        sys.exit(2)
    i += 1
if len(inputs) != 1:
    sys.stderr.write("cl : Command line error D8003 : missing source filename\n")
    sys.exit(2)
if "/EP" in args:
    for line in open(inputs[0]):
        if line.startswith("ds_compiler MSVC _MSC_VER"):
            print(line.replace("_MSC_VER", version, 1), end="")
    sys.exit(0)
if "/c" not in args or not output:
    sys.stderr.write("cl : stand-in: only /c with /Fo is done here\n")
    sys.exit(2)
open(output, "w").write("object of " + inputs[0])
'''

# lib.exe's stand-in: /NOLOGO, /OUT:FILE and the objects, which must exist.
LIB = r'''
import json, os, sys
args, output = sys.argv[1:], None
with open(os.environ["STANDIN_LOG"], "a") as log:
    log.write(json.dumps({"tool": sys.argv[0], "args": args}) + "\n")
for arg in args:
    if arg.upper().startswith("/OUT:"):
        output = arg[5:]
    elif arg.upper() != "/NOLOGO" and not (arg.endswith(".obj") and os.path.isfile(arg)):
        sys.stderr.write("LIB : fatal error LNK1181: cannot open input file '%s'\n" % arg)
        sys.exit(2)
if not output:
    sys.stderr.write("LIB : fatal error LNK1104: no /OUT\n")
    sys.exit(2)
open(output, "w").write("archive")
'''

# A GCC-style compiler's stand-in for macOS: answers the probe as Apple
# clang 15, writes -o's object, notes each run.
APPLE_CLANG = r'''
import json, os, sys
args = sys.argv[1:]
with open(os.environ["STANDIN_LOG"], "a") as log:
    log.write(json.dumps({"tool": sys.argv[0], "args": args}) + "\n")
if "-E" in args:
    for arg in args:
        if arg.endswith(".cpp"):
            for line in open(arg):
                if line.startswith("ds_compiler apple-clang"):
                    print(line.replace("__clang_major__", "15"), end="")
    sys.exit(0)
open(args[args.index("-o") + 1], "w").write("object")
'''

# Calls into the core, so that a DLL linked with it takes it in.
DLL_SOURCE = """\
#include <stddef.h>
struct ds_result { void* handle; const unsigned char* data; size_t size; unsigned status; };
struct ds_result ds_expand(const unsigned char*, size_t);
void ds_release(void*);
__declspec(dllexport) void ds_try(void) { ds_release(ds_expand(NULL, 0).handle); }
"""

# What rustc adds when it links a windows-gnu DLL whose crates are all
# linked statically (a proc macro, with the standard library as an rlib).
RUSTC_GNU_LATE_LIBS = ["-lgcc_eh", "-l:libpthread.a", "-lmsvcrt", "-lmingwex", "-lmingw32",
                       "-lgcc", "-lmsvcrt", "-lmingwex", "-luser32", "-lkernel32"]
RUNTIME_DLL = re.compile(r"libstdc\+\+|libgcc_s|libwinpthread", re.I)


def script(path, body):
    """Writes an executable Python script."""
    with open(path, "w") as f:
        f.write("#!{}\n{}".format(sys.executable, body))
    os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR)


def build_script_program(root, work):
    """The plug-in's build script, compiled as Cargo compiles it, with the
    branches for every host in (`--cfg data_struct_every_host`: a build
    script otherwise holds only those of the host it is compiled for)."""
    program = os.path.join(work, "build-script-build")
    proc = subprocess.run([os.environ.get("RUSTC", "rustc"), "--edition=2021", "--crate-name",
                           "build_script_build", "--crate-type", "bin", "--cfg",
                           "data_struct_every_host", "-o", program,
                           os.path.join(root, "build.rs")],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          universal_newlines=True)
    if proc.returncode != 0 or proc.stdout.strip():
        print(proc.stdout)
        return None
    return program


class Run:
    """One run of the build script: its exit code, its output, the runs the
    stand-ins noted, its OUT_DIR."""

    def __init__(self, code, stdout, stderr, log, out_dir):
        self.code, self.stdout, self.stderr, self.out_dir = code, stdout, stderr, out_dir
        self.runs = []
        if os.path.exists(log):
            with open(log) as f:
                self.runs = [json.loads(line) for line in f]

    def directives(self, key):
        return [line.split("=", 1)[1] for line in self.stdout.splitlines()
                if line.startswith("cargo:" + key + "=")]

    def errors(self):
        return [line for line in self.stderr.splitlines() if line.startswith("error: ")]


def run_build_script(program, root, work, name, triple, variables, path, features=""):
    """Runs `program` in a fresh OUT_DIR under `work` as Cargo would for a
    `triple` host, PATH being `path`."""
    arch, target_os, target_env, vendor, family = TRIPLES[triple]
    out_dir = os.path.join(work, name, "out")
    shutil.rmtree(os.path.join(work, name), ignore_errors=True)
    os.makedirs(out_dir)
    log = os.path.join(work, name, "standins.log")
    env = {
        "PATH": path, "TARGET": triple, "HOST": triple,
        "CARGO_CFG_TARGET_ARCH": arch, "CARGO_CFG_TARGET_OS": target_os,
        "CARGO_CFG_TARGET_ENV": target_env, "CARGO_CFG_TARGET_VENDOR": vendor,
        "CARGO_CFG_TARGET_FAMILY": family, "CARGO_CFG_TARGET_ENDIAN": "little",
        "CARGO_CFG_TARGET_POINTER_WIDTH": "64",
        "CARGO_CFG_TARGET_FEATURE": features or "fxsr,sse,sse2",
        "OUT_DIR": out_dir, "OPT_LEVEL": "0", "PROFILE": "debug", "DEBUG": "true",
        "NUM_JOBS": "2", "CARGO_MANIFEST_DIR": root, "CARGO_PKG_NAME": "data-struct",
        "CARGO_PKG_VERSION": "0.1.0", "CARGO_ENCODED_RUSTFLAGS": "",
        "RUSTC": shutil.which("rustc") or "rustc", "CARGO": shutil.which("cargo") or "cargo",
        "STANDIN_LOG": log,
    }
    if target_os == "windows":
        env.update({"SystemRoot": "C:\\Windows", "ProgramFiles": os.path.join(work, "none")})
    env.update(variables)
    proc = subprocess.run([program], cwd=root, env=env, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, universal_newlines=True)
    return Run(proc.returncode, proc.stdout, proc.stderr, log, out_dir)


def units(root):
    with open(os.path.join(root, "src", "core.units")) as f:
        return [line.split()[0] for line in f if line.strip() and not line.startswith("#")]


def shown_commands(run):
    """The commands the build script showed (`running: "a" "b"`, after the
    variables it set on them), as argument lists."""
    commands = []
    for line in run.stdout.splitlines():
        if line.startswith("running: "):
            words = shlex.split(line[len("running: "):])
            while words and re.match(r"[A-Z_]+=", words[0]):
                words.pop(0)
            commands.append(words)
    return commands


def msvc_checks(run, root, crt):
    """What a build with cl's syntax must have done: every unit compiled
    with cl's options and the C runtime `crt`, none of GCC's, and shown;
    the archive `data_struct_core.lib` made with /OUT:; only it linked."""
    if run.code != 0:
        return ["the build script failed:\n" + run.stderr[-3000:]]
    problems = []
    commands = shown_commands(run)
    for unit in units(root):
        source = os.path.join(root, unit)
        stem = os.path.splitext(os.path.basename(unit))[0]
        mine = [c for c in commands if "/c" in c and c[-1] == source]
        if len(mine) != 1:
            problems.append("{} was compiled {} times".format(unit, len(mine)))
            continue
        args = mine[0]
        obj = os.path.join(run.out_dir, stem + ".obj")
        for option in ("/std:c++20", "/EHsc", "/DNDEBUG", crt, "/Fo" + obj):
            if option not in args:
                problems.append("{} was compiled without {}: {}".format(unit, option, args))
        gnu = [a for a in args if a.startswith("-") and a != "--" and not a.startswith("--target")]
        if gnu or "/MT" in args and "/MD" in args:
            problems.append("{} was compiled with {}".format(unit, gnu or "both C runtimes"))
        if not os.path.isfile(obj):
            problems.append("no {}".format(obj))
    archive = os.path.join(run.out_dir, "data_struct_core.lib")
    if not [c for c in commands if "/OUT:" + archive in c and "/NOLOGO" in c] \
            or not os.path.isfile(archive):
        problems.append("no data_struct_core.lib made with /NOLOGO /OUT:")
    linked = run.directives("rustc-link-lib")
    if linked != ["static=data_struct_core"]:
        problems.append("linked {}, not only static=data_struct_core".format(linked))
    if "native=" + run.out_dir not in run.directives("rustc-link-search"):
        problems.append("link search path {}".format(run.directives("rustc-link-search")))
    return problems


def fake_visual_studio(base, kits_base):
    """A made-up installation layout under `base` (as ProgramFiles(x86)):
    three installations, the newest without the C++ tools, the next with
    two toolsets; three SDKs under `kits_base`, the newest without its
    libraries. Gives the directory the search must take the tools from,
    and INCLUDE and LIB as they must be set."""
    installer = os.path.join(base, "Microsoft Visual Studio", "Installer")
    os.makedirs(installer)
    instances = [
        ("2019/BuildTools", "16.11.34031.81", ["14.29.30133"]),
        ("2022/Community", "17.8.34330.188", ["14.36.32532", "14.38.33130"]),
        ("2022/Preview", "17.9.34407.89", []),
    ]
    text = ""
    for i, (where, version, toolsets) in enumerate(instances):
        home = os.path.join(base, "Microsoft Visual Studio", *where.split("/"))
        text += ("instanceId: {0:08x}\ninstallDate: 1/2/2026 3:04:05 PM\n"
                 "installationName: VisualStudio/{1}\ninstallationPath: {2}\n"
                 "installationVersion: {1}\nproductId: Microsoft.VisualStudio.Product\n"
                 "isPrerelease: 0\n\n").format(i + 1, version, home)
        os.makedirs(os.path.join(home, "Common7", "IDE"))
        for toolset in toolsets:
            bin_dir = os.path.join(home, "VC", "Tools", "MSVC", toolset, "bin", "HostX64", "x64")
            os.makedirs(bin_dir)
            script(os.path.join(bin_dir, "cl.exe"), CL)
            script(os.path.join(bin_dir, "lib.exe"), LIB)
            for sub in ("include", os.path.join("lib", "x64")):
                os.makedirs(os.path.join(home, "VC", "Tools", "MSVC", toolset, sub))
    script(os.path.join(installer, "vswhere.exe"),
           "import json, os, sys\n"
           "open(os.environ['STANDIN_LOG'], 'a').write("
           "json.dumps({{'tool': sys.argv[0], 'args': sys.argv[1:]}}) + '\\n')\n"
           "sys.stdout.write({!r})\n".format(text))
    kits = os.path.join(kits_base, "Windows Kits", "10")
    for version, complete in (("10.0.19041.0", True), ("10.0.22621.0", True),
                              ("10.0.26100.0", False)):
        for sub in ("ucrt", "um", "shared"):
            os.makedirs(os.path.join(kits, "Include", version, sub))
        os.makedirs(os.path.join(kits, "Lib", version, "ucrt", "x64"))
        os.makedirs(os.path.join(kits, "Lib", version, "um", "x64"))
        if complete:
            open(os.path.join(kits, "Lib", version, "um", "x64", "kernel32.lib"), "w").close()
    toolset = os.path.join(base, "Microsoft Visual Studio", "2022", "Community", "VC", "Tools",
                           "MSVC", "14.38.33130")
    sdk_include = os.path.join(kits, "Include", "10.0.22621.0")
    sdk_lib = os.path.join(kits, "Lib", "10.0.22621.0")
    include = [os.path.join(toolset, "include")] + [os.path.join(sdk_include, s)
                                                    for s in ("ucrt", "um", "shared")]
    lib = [os.path.join(toolset, "lib", "x64"), os.path.join(sdk_lib, "ucrt", "x64"),
           os.path.join(sdk_lib, "um", "x64")]
    cl_dir = os.path.join(toolset, "bin", "HostX64", "x64")
    return cl_dir, include, lib


def cases(root, work):
    """[(name, check)]: each check runs the build script and gives its
    problems."""
    os.makedirs(work, exist_ok=True)
    program = build_script_program(root, work)
    if not program:
        return [("the build script compiles with every host's branch, warning-free",
                 lambda: ["it does not (see above)"])]
    standins = os.path.join(work, "standins")
    os.makedirs(standins, exist_ok=True)
    script(os.path.join(standins, "cl.exe"), CL)
    script(os.path.join(standins, "lib.exe"), LIB)
    empty = os.path.join(work, "empty")
    os.makedirs(empty, exist_ok=True)
    msvc = "x86_64-pc-windows-msvc"

    def on_path(name, crt, features):
        def check():
            run = run_build_script(program, root, work, name, msvc, {}, standins, features)
            return msvc_checks(run, root, crt)
        return check

    def too_old():
        run = run_build_script(program, root, work, "msvc-old", msvc,
                               {"STANDIN_MSC_VER": "1928"}, standins)
        problems = [] if run.code else ["the build script succeeded"]
        errors = run.errors()
        if len(errors) != 1 or "MSVC 19.28, too old" not in errors[0] \
                or "Visual Studio Build Tools" not in errors[0]:
            problems.append("not one error saying MSVC 19.28 is too old: {!r}".format(errors))
        if any("/c" in r["args"] for r in run.runs):
            problems.append("a unit was compiled")
        return problems

    def visual_studio(name, sdk_elsewhere):
        """The search, the SDK where ProgramFiles(x86) has it, or elsewhere
        as the registry says (a `reg` that answers as Windows' does)."""
        def check():
            base = os.path.join(work, name, "Program Files (x86)")
            kits_base = os.path.join(work, name, "D drive") if sdk_elsewhere else base
            path = os.path.join(work, name, "bin")
            shutil.rmtree(os.path.join(work, name), ignore_errors=True)
            os.makedirs(path)
            cl_dir, include, lib = fake_visual_studio(base, kits_base)
            if sdk_elsewhere:
                script(os.path.join(path, "reg"), (
                    "import sys\n"
                    "if sys.argv[1:] != ['query', r'HKLM\\SOFTWARE\\Microsoft\\Windows Kits"
                    "\\Installed Roots', '/v', 'KitsRoot10']: sys.exit(1)\n"
                    "print()\nprint(r'HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows Kits"
                    "\\Installed Roots')\nprint('    KitsRoot10    REG_SZ    {}/')\n").format(
                        os.path.join(kits_base, "Windows Kits", "10")))
            run = run_build_script(program, root, work, name + "-run", msvc,
                                   {"ProgramFiles(x86)": base, "INCLUDE": "/old/include"}, path)
            problems = msvc_checks(run, root, "/MD")
            tools = {r["tool"] for r in run.runs if not r["tool"].endswith("vswhere.exe")}
            wanted = {os.path.join(cl_dir, "cl.exe"), os.path.join(cl_dir, "lib.exe")}
            if tools != wanted:
                problems.append("ran {}, not {}".format(sorted(tools), sorted(wanted)))
            searches = [r for r in run.runs if r["tool"].endswith("vswhere.exe")]
            if not searches or "Microsoft.VisualStudio.Component.VC.Tools.x86.x64" \
                    not in searches[0]["args"] or "*" not in searches[0]["args"]:
                problems.append("vswhere was not asked for every product with the C++ tools: "
                                "{}".format(searches))
            for r in run.runs:
                if r["tool"].endswith("cl.exe"):
                    if r["INCLUDE"] != os.pathsep.join(include + ["/old/include"]):
                        problems.append("INCLUDE was {!r}".format(r["INCLUDE"]))
                    if r["LIB"] != os.pathsep.join(lib):
                        problems.append("LIB was {!r}".format(r["LIB"]))
                    if (r["PATH"] or "").split(os.pathsep)[0] != cl_dir:
                        problems.append("PATH was {!r}".format(r["PATH"]))
                    break
            return problems
        return check

    def no_visual_studio():
        base = os.path.join(work, "no Visual Studio")
        os.makedirs(base, exist_ok=True)
        run = run_build_script(program, root, work, "msvc-none", msvc,
                               {"ProgramFiles(x86)": base}, empty)
        errors = run.errors()
        problems = [] if run.code else ["the build script succeeded"]
        if len(errors) != 1 or not all(s in errors[0] for s in (
                "cl.exe", "Visual Studio Build Tools", "C++ workload", "set CXX")):
            problems.append("not one error naming cl.exe, Visual Studio Build Tools with the C++ "
                            "workload and CXX: {!r}".format(errors))
        return problems

    result = [
        ("windows-msvc: cl.exe and lib.exe on PATH, /MD", on_path("msvc-md", "/MD", "")),
        ("windows-msvc with crt-static: /MT",
         on_path("msvc-mt", "/MT", "crt-static,fxsr,sse,sse2")),
        ("windows-msvc: a too old cl.exe is refused with one message", too_old),
        ("windows-msvc: cl.exe and lib.exe found in the newest Visual Studio installation",
         visual_studio("msvc-vs", False)),
        ("windows-msvc: the Windows SDK where the registry says",
         visual_studio("msvc-vs-registry", True)),
        ("windows-msvc: no compiler and no installation, one message", no_visual_studio),
    ]
    result += apple_cases(program, root, work, standins)
    clang_cl = shutil.which("clang-cl") or "/usr/lib/llvm-14/bin/clang-cl"
    if os.path.exists(clang_cl):
        result.append(("windows-msvc with clang-cl, for real",
                       lambda: clang_cl_case(program, root, work, clang_cl)))
    else:
        print("note: no clang-cl: the core is not compiled by it")
    if shutil.which("x86_64-w64-mingw32-g++"):
        result.append(("windows-gnu: the C++ runtime linked statically, the DLL imports none",
                       lambda: windows_gnu_case(program, root, work)))
    else:
        print("note: no x86_64-w64-mingw32-g++: the windows-gnu build is not tried")
    return result


def apple_cases(program, root, work, standins):
    clang = os.path.join(standins, "clang++")
    script(clang, APPLE_CLANG)
    old_rustc = "/usr/bin/rustc"

    def deployment_target(name, triple, variables, wanted):
        def check():
            variables.update({"HOST_CXX": clang, "HOST_AR": shutil.which("ar")})
            run = run_build_script(program, root, work, name, triple, variables,
                                   os.environ["PATH"])
            if run.code != 0:
                return ["the build script failed:\n" + run.stderr[-3000:]]
            problems = []
            compiles = [r["args"] for r in run.runs if "-c" in r["args"]]
            if len(compiles) != len(units(root)) or not all(
                    "-mmacosx-version-min=" + wanted in args for args in compiles):
                problems.append("not every unit compiled with -mmacosx-version-min={}: {}"
                                .format(wanted, compiles))
            linked = run.directives("rustc-link-lib")
            if linked != ["static=data_struct_core", "dylib=c++"]:
                problems.append("linked {}".format(linked))
            return problems
        return check

    result = [
        ("macOS: rustc's deployment target for x86_64",
         deployment_target("apple-rustc", "x86_64-apple-darwin", {}, "10.12")),
        ("macOS: MACOSX_DEPLOYMENT_TARGET",
         deployment_target("apple-variable", "aarch64-apple-darwin",
                           {"MACOSX_DEPLOYMENT_TARGET": "13.1"}, "13.1")),
    ]
    if os.path.exists(old_rustc):
        result.append(("macOS: the default for aarch64 where rustc does not print it",
                       deployment_target("apple-old-rustc", "aarch64-apple-darwin",
                                         {"RUSTC": old_rustc}, "11.0")))
    return result


# What Wine's C runtime headers lack that libc++'s <cmath> and <ctime>
# name, for clang-cl to compile the core with them: the long double
# functions (as their double ones) and struct timespec.
MATH_SHIM_UNARY = ("acos asin atan ceil cos cosh exp fabs floor log log10 sin sinh sqrt tan tanh "
                   "acosh asinh atanh cbrt erf exp2 expm1 lgamma log1p log2 logb nearbyint rint "
                   "round trunc tgamma").split()
MATH_SHIM_BINARY = "atan2 fmod pow copysign fdim fmax fmin hypot nextafter remainder".split()
MATH_SHIM_OTHERS = """\
static inline long double erfcl(long double x) { return 1.0 - erf((double)x); }
static inline float erfcf(float x) { return (float)(1.0 - erf(x)); }
static inline long double frexpl(long double x, int* e) { return frexp((double)x, e); }
static inline long double ldexpl(long double x, int e) { return ldexp((double)x, e); }
static inline long double modfl(long double x, long double* i) {
  double d; long double r = modf((double)x, &d); *i = d; return r; }
static inline long double scalbnl(long double x, int e) { return scalbn((double)x, e); }
static inline long double scalblnl(long double x, long e) { return scalbln((double)x, e); }
static inline int ilogbl(long double x) { return ilogb((double)x); }
static inline long double remquol(long double x, long double y, int* q) {
  return remquo((double)x, (double)y, q); }
static inline long double nexttowardl(long double x, long double y) {
  return nextafter((double)x, (double)y); }
static inline float nexttowardf(float x, long double y) { return nextafterf(x, (float)y); }
static inline double nexttoward(double x, long double y) { return nextafter(x, (double)y); }
"""
LIBCXX_HEADERS = "/usr/lib/llvm-14/include/c++/v1"
WINE_HEADERS = "/usr/include/wine/wine"


def windows_headers(work):
    """clang-cl's options for the headers to be had here (libc++'s, a shim,
    Wine's C runtime and Windows headers), or None without them."""
    if not (os.path.isdir(LIBCXX_HEADERS) and os.path.isdir(os.path.join(WINE_HEADERS, "msvcrt"))):
        return None
    shim = os.path.join(work, "crt-shim")
    os.makedirs(shim, exist_ok=True)
    math = ["#pragma once", "#include_next <math.h>", 'extern "C++" {']
    math += ["static inline long double {0}l(long double x) {{ return {0}((double)x); }}".format(f)
             for f in MATH_SHIM_UNARY]
    math += ["static inline long double {0}l(long double x, long double y) "
             "{{ return {0}((double)x, (double)y); }}".format(f) for f in MATH_SHIM_BINARY]
    with open(os.path.join(shim, "math.h"), "w") as f:
        f.write("\n".join(math) + "\n" + MATH_SHIM_OTHERS + "}\n")
    with open(os.path.join(shim, "time.h"), "w") as f:
        f.write("#pragma once\n#include_next <time.h>\n"
                "struct timespec { time_t tv_sec; long tv_nsec; };\n")
    # libc++ on the MSVC ABI takes exceptions from vcruntime's headers,
    # which only Visual Studio has.
    return " ".join(["/imsvc " + d for d in (LIBCXX_HEADERS, shim, os.path.join(WINE_HEADERS, "msvcrt"),
                                            os.path.join(WINE_HEADERS, "windows"))]
                    + ["/D_LIBCPP_NO_VCRUNTIME"])


def clang_cl_case(program, root, work, clang_cl):
    """LLVM's clang-cl for x86_64-pc-windows-msvc and llvm-lib, for real,
    with the only Windows headers to be had here (libc++'s and Wine's C
    runtime, see windows_headers): cl's commands as with cl.exe, and an
    archive that defines the core's entry points. Without those headers,
    as far as the probe and the first standard header."""
    llvm_lib = shutil.which("llvm-lib") or os.path.join(
        os.path.dirname(os.path.realpath(clang_cl)), "llvm-lib")
    headers = windows_headers(work)
    variables = {"CXX": clang_cl + " --target=x86_64-pc-windows-msvc", "AR": llvm_lib}
    if headers:
        variables["CXXFLAGS"] = headers
    run = run_build_script(program, root, work, "clang-cl", "x86_64-pc-windows-msvc", variables,
                           os.environ["PATH"])
    if headers:
        problems = msvc_checks(run, root, "/MD")
        if problems:
            return problems
        nm = shutil.which("llvm-nm")
        if nm:
            symbols = subprocess.run([nm, os.path.join(run.out_dir, "data_struct_core.lib")],
                                     stdout=subprocess.PIPE, universal_newlines=True).stdout
            for name in ("ds_expand", "ds_release"):
                if not re.search(r" T {}$".format(name), symbols, re.M):
                    problems.append("data_struct_core.lib does not define " + name)
        return problems
    probe = re.search(r'running: .*clang-cl.*"/EP"', run.stdout)
    missing = re.search(r"fatal error: '([^']+)' file not found", run.stderr)
    if run.code != 0 and probe and missing and "compiling the C++ core" in run.stderr:
        print("    note: no libc++ or Wine headers: clang-cl took the probe and cl's options, "
              "the units stop at <{}>".format(missing.group(1)))
        return []
    return ["clang-cl failed otherwise than for want of headers:\n" + run.stderr[-3000:]]


def windows_gnu_case(program, root, work):
    mingw = "x86_64-w64-mingw32-"
    run = run_build_script(program, root, work, "windows-gnu", "x86_64-pc-windows-gnu", {
        "HOST_CXX": mingw + "g++", "HOST_AR": mingw + "ar"}, os.environ["PATH"])
    if run.code != 0:
        return ["the build script failed:\n" + run.stderr[-3000:]]
    problems = []
    linked = run.directives("rustc-link-lib")
    if linked != ["static=data_struct_core", "static=stdc++"]:
        problems.append("linked {}, not static=data_struct_core, static=stdc++".format(linked))
    if not os.path.isfile(os.path.join(run.out_dir, "libdata_struct_core.a")):
        problems.append("no libdata_struct_core.a")
    if problems:
        return problems
    # The DLL linked as rustc links one with these directives (and, to show
    # that the check sees it, once with the runtime as a DLL).
    source = os.path.join(run.out_dir, "dll.c")
    with open(source, "w") as f:
        f.write(DLL_SOURCE)
    for name, libs, imports_runtime in (
            ("static", ["-Wl,-Bstatic", "-ldata_struct_core", "-lstdc++", "-Wl,-Bdynamic"], False),
            ("dynamic", ["-Wl,-Bstatic", "-ldata_struct_core", "-Wl,-Bdynamic", "-lstdc++"],
             True)):
        dll = os.path.join(run.out_dir, name + ".dll")
        command = ([mingw + "gcc", "-shared", "-o", dll, source, "-L", run.out_dir]
                   + libs + RUSTC_GNU_LATE_LIBS)
        proc = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              universal_newlines=True)
        if proc.returncode != 0:
            problems.append("linking {} failed: {}".format(" ".join(command), proc.stdout))
            continue
        dump = subprocess.run([mingw + "objdump", "-p", dll], stdout=subprocess.PIPE,
                              universal_newlines=True).stdout
        dlls = re.findall(r"DLL Name: (\S+)", dump)
        if bool([d for d in dlls if RUNTIME_DLL.search(d)]) != imports_runtime:
            problems.append("the DLL linked with the C++ runtime {}ally imports {}".format(
                name, dlls))
    return problems
