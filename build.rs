//! Compiles the C++ library into a static archive in `OUT_DIR` and links it
//! into this proc-macro crate; writes the crate's ten derive functions,
//! generated from src/derives.def, into `OUT_DIR/derives.rs`; and compiles
//! the glue (rust/glue.rs) optimised, as a library crate in `OUT_DIR` that
//! this crate links (see `glue_command`). Writes nothing outside `OUT_DIR`
//! and prints nothing on a normal build.
//!
//! The C++ compiler follows the conventions of the C toolchain and of cargo's
//! C builds: `CXX` (or `CXX_<target>`, `HOST_CXX`), which may carry a launcher
//! and arguments (`ccache g++`, `g++ -std=c++20`); `CXXFLAGS` (same forms),
//! appended after the library's own flags; `AR` for the archiver; and
//! `RUSTC_WRAPPER` naming sccache makes sccache the C++ compiler's launcher
//! too. The flags of each compiler family are in one table, `FAMILIES`.
//!
//! Written for the oldest rustc the package supports: no let-else, no inline
//! format arguments. Written to be cheap to compile, since its compile
//! delays every build that starts cold: each generic function of std it
//! calls, and each of std's modules such a function comes from, is compiled
//! into it again (a codegen unit per module, as cargo compiles it). So:
//! plain loops over bytes and strings, with `while` rather than ranges; one
//! string type for names and paths; texts put together by `cat` and
//! `decimal` rather than `format!`; `match` rather than `Option`'s and
//! `Result`'s combinators or `?`; one function that makes a `Command`, and
//! never drops it; no generic code of its own.

use std::env;
use std::fs;
use std::io::{self, ErrorKind, Read, Write};
use std::mem::ManuallyDrop;
use std::process::{self, Child, Command, Stdio};
use std::thread;
use std::time::Duration;

/// Folders whose `.cpp` files make the library: the core and the C
/// interface the glue calls (rust/glue.rs).
const SOURCE_DIRS: &[&str] = &[
    "src",
    "src/platform/support",
    "src/platform/tokens",
    "src/platform/builder",
    "src/platform/syntax",
    "src/platform/stable",
];

/// Files of SOURCE_DIRS the derives do not reach, left out of the build:
/// what only the tests call.
const SKIPPED: &[&str] = &[
    "src/utils_copies.cpp",
    "src/platform/builder/builder_trees.cpp",
    "src/platform/syntax/generics_trees.cpp",
    "src/platform/syntax/parse_owned.cpp",
    "src/platform/tokens/token_compare.cpp",
];

/// The most unity units a build splits the library into, however many jobs
/// it may run: each unit reads the headers again, and past this many the
/// longest unit, the largest sources alone, barely shortens.
const MAX_UNITS: usize = 12;

const ARCHIVE: &str = "opforge_core";

/// What differs between C++ compilers: one row per family.
struct Family {
    /// The compiler when `CXX` is unset.
    default_cxx: &'static str,
    /// The library's flags, before `CXXFLAGS`.
    flags: &'static [&'static str],
    /// Whether a flag and its value (the include folder, the output
    /// object) are one argument, `/Ifolder`, or two, `-I folder`.
    joined: bool,
    include: &'static str,
    /// Compile only; then the output object, with its flag.
    compile: &'static str,
    output: &'static str,
    object: &'static str,
    archiver: &'static str,
    /// The archiver's arguments before the objects; the archive's path is
    /// appended to the last one.
    archive_args: &'static [&'static str],
    /// The archive's file name, around ARCHIVE.
    archive_file: (&'static str, &'static str),
}

const FAMILIES: &[Family] = &[
    // g++ and clang++ (tested here with g++ 12 and clang 14). -Og: a third
    // less compile time than -O1 for about 8 microseconds more per derive.
    // -w: the output is shown only when a compile fails. Hidden visibility:
    // the crate exports only what rustc reads.
    Family {
        default_cxx: "c++",
        flags: &[
            "-std=c++20",
            "-Og",
            "-g0",
            "-w",
            "-fPIC",
            "-fvisibility=hidden",
            "-fvisibility-inlines-hidden",
        ],
        joined: false,
        include: "-I",
        compile: "-c",
        output: "-o",
        object: "o",
        archiver: "ar",
        archive_args: &["crs", ""],
        archive_file: ("lib", ".a"),
    },
    // MSVC's cl, on paper: written from its documentation, not tried here.
    Family {
        default_cxx: "cl",
        flags: &["/std:c++20", "/O1", "/EHsc", "/nologo", "/w", "/MD", "/Zc:__cplusplus"],
        joined: true,
        include: "/I",
        compile: "/c",
        output: "/Fo",
        object: "obj",
        archiver: "lib",
        archive_args: &["/NOLOGO", "/OUT:"],
        archive_file: ("", ".lib"),
    },
];

/// Programs that run the compiler named after them.
const LAUNCHERS: &[&str] = &["ccache", "sccache", "distcc", "icecc", "cachepot"];

fn main() {
    let root = required_var("CARGO_MANIFEST_DIR");
    let out = required_var("OUT_DIR");
    tell_cargo(&["rerun-if-changed=build.rs"]);
    tell_cargo(&["rerun-if-changed=src"]);
    tell_cargo(&["rerun-if-changed=rust/glue.rs"]);

    write_derives(&root, &out);
    let glue = glue_command(&root, &out);

    let cxx = Cxx::from_env(&root);
    let objs = join(&out, "obj");
    if let Err(e) = fs::create_dir_all(objs.as_str()) {
        fail(&io_failure("cannot create ", &objs, &e));
    }
    // As many units as the build may run jobs at once, MAX_UNITS at most;
    // they compile as tokens of its jobserver come free, so with none to
    // share, one unit.
    let jobserver = Jobserver::from_env();
    let mut count = 1;
    if let Some(_) = jobserver {
        if let Some(jobs) = var("NUM_JOBS") {
            count = match number(&jobs) {
                Some(n) => n,
                None => 1,
            };
            if count > MAX_UNITS {
                count = MAX_UNITS;
            }
            if count == 0 {
                count = 1;
            }
        }
    }
    let units = unity_units(&root, count, &objs);

    // The glue (a fraction of a second) first, then the C++ units, each on a
    // token of its own. The compilers' output is shown only if they fail.
    let failures = match &jobserver {
        Some(j) => compile_all(&cxx, &glue, &units, &root, &out, &objs, Some(j)),
        None => compile_all(&cxx, &glue, &units, &root, &out, &objs, None),
    };
    if !failures.is_empty() {
        fail(&failures);
    }

    archive_objects(&cxx, &out, &objs, &units);

    // The glue's crate names the archive and the C++ runtime it needs, so
    // they come after it on the linker's command line. rust/lib.rs links
    // that crate where `opforge_glue_crate` is set, and reads the glue as a
    // module elsewhere (the CMake build's compile of it, rustdoc).
    tell_cargo(&["rustc-link-search=native=", &out]);
    tell_cargo(&["rustc-link-search=crate=", &out]);
    tell_cargo(&["rustc-cfg=opforge_glue_crate"]);
    if leave_out_debuginfo(&cxx) {
        tell_cargo(&["rustc-link-arg=-Wl,--strip-debug"]);
    }
}

/// Runs the compiles, the glue's (job 0) then the units' (job 1 + i), as
/// many at a time as the build's jobserver allows: this build script holds
/// one token of its own, and each further compile running beside it takes
/// one more from the jobserver and gives it back when it ends. Without a
/// jobserver it can use, one at a time. The compiles are child processes
/// watched from this one thread, so the script needs no threads of its own.
/// The glue compiles from the package's folder `root`, as cargo compiles
/// it, with its log in `out`; the units in `dir`, each with its log beside
/// it. Returns the failures, one after another.
fn compile_all(
    cxx: &Cxx,
    glue: &Tool,
    units: &[String],
    root: &str,
    out: &str,
    dir: &str,
    jobserver: Option<&Jobserver>,
) -> String {
    let jobs = 1 + units.len();
    // The compiles that run: the child, its job, and the token it holds
    // (none: the script's own).
    let mut running: Vec<Running> = Vec::new();
    let mut next = 0;
    let mut own_token_free = true;
    let mut failures = String::new();
    while next < jobs || !running.is_empty() {
        while next < jobs {
            let mut token = None;
            if !own_token_free {
                token = match jobserver {
                    Some(j) => j.try_acquire(),
                    None => None,
                };
                if let None = token {
                    break;
                }
            }
            let mut unit_args = Vec::new();
            let (command, log, folder): (&[String], String, &str) = if next == 0 {
                (&glue.command, join(out, "glue.log"), root)
            } else {
                let unit = &units[next - 1];
                unit_args = cxx.unit_args(unit);
                (&cxx.tool.command, join(dir, &log_name(unit)), dir)
            };
            let started = match open_log(&log) {
                Ok(logs) => match spawn(command, &unit_args, folder, logs) {
                    Ok(child) => Ok(child),
                    Err(e) if next == 0 => Err(glue_cannot_run(glue, &e)),
                    Err(e) => Err(cxx_cannot_run(cxx, &e)),
                },
                Err(message) => Err(message),
            };
            match started {
                Ok(child) => {
                    if let None = token {
                        own_token_free = false;
                    }
                    running.push(Running { child, job: next, token });
                    next += 1;
                }
                Err(message) => {
                    if let (Some(byte), Some(j)) = (token, jobserver) {
                        j.release(byte);
                    }
                    add_failure(&mut failures, &message);
                    // A compiler that cannot be run fails every unit the
                    // same way: start no more of its units.
                    next = if next == 0 { 1 } else { jobs };
                }
            }
        }
        // Reap the compiles that ended; if none has, look again shortly
        // (and at the jobserver, for the jobs that wait for a token).
        let mut ended = false;
        let mut i = 0;
        while i < running.len() {
            let why = match running[i].child.try_wait() {
                Ok(None) => {
                    i += 1;
                    continue;
                }
                Ok(Some(status)) if status.success() => None,
                Ok(Some(status)) => Some(status.to_string()),
                Err(e) => Some(error_text(&e)),
            };
            let done = running.swap_remove(i);
            ended = true;
            match (done.token, jobserver) {
                (None, _) => own_token_free = true,
                (Some(byte), Some(j)) => j.release(byte),
                (Some(_), None) => {}
            }
            if let Some(why) = why {
                let message = if done.job == 0 {
                    cat(&["`", &glue.display(), "` failed on rust/glue.rs (", &why, "):\n", &read_log(&join(out, "glue.log"))])
                } else {
                    let unit = &units[done.job - 1];
                    cat(&[
                        "the C++ compiler failed on ",
                        unit,
                        " (`",
                        &cxx.tool.display(),
                        "`, ",
                        &why,
                        "):\n",
                        &read_log(&join(dir, &log_name(unit))),
                    ])
                };
                add_failure(&mut failures, &message);
            }
        }
        if !ended {
            thread::sleep(POLL);
        }
    }
    failures
}

/// How long `compile_all` waits before it looks at its compiles again.
const POLL: Duration = Duration::from_millis(5);

/// A compile that runs.
struct Running {
    child: ManuallyDrop<Child>,
    job: usize,
    token: Option<u8>,
}

fn add_failure(failures: &mut String, message: &str) {
    if !failures.is_empty() {
        failures.push_str("\n");
    }
    failures.push_str(message);
}

/// The jobserver cargo passes its jobs in `CARGO_MAKEFLAGS`
/// (`--jobserver-auth=R,W`, two inherited pipe descriptors, or
/// `--jobserver-auth=fifo:PATH`), read without blocking: the pipe is opened
/// again, so the non-blocking mode is this process's own and not that of the
/// descriptors it shares with cargo. Only where that can be done (Linux);
/// elsewhere the units compile one at a time.
struct Jobserver {
    read: fs::File,
    write: fs::File,
}

impl Jobserver {
    #[cfg(target_os = "linux")]
    fn from_env() -> Option<Jobserver> {
        use std::os::unix::fs::OpenOptionsExt;
        // The architectures whose O_NONBLOCK has the generic value.
        let generic = cfg!(any(
            target_arch = "x86",
            target_arch = "x86_64",
            target_arch = "arm",
            target_arch = "aarch64",
            target_arch = "riscv64",
            target_arch = "powerpc64",
            target_arch = "s390x"
        ));
        if !generic {
            return None;
        }
        const O_NONBLOCK: i32 = 0o4000;
        let flags = match var("CARGO_MAKEFLAGS") {
            Some(flags) => words(&flags),
            None => return None,
        };
        let mut auth = "";
        for w in &flags {
            if let Some(a) = after_prefix(w, "--jobserver-auth=") {
                auth = a;
            } else if let Some(a) = after_prefix(w, "--jobserver-fds=") {
                auth = a;
            }
        }
        if auth.is_empty() {
            return None;
        }
        let (read_path, write_path) = match after_prefix(auth, "fifo:") {
            Some(path) => (path.to_string(), path.to_string()),
            None => {
                let (r, rest) = cut(auth, b',');
                let w = match rest {
                    Some(rest) => cut(rest, b',').0,
                    None => return None,
                };
                match (number(r), number(w)) {
                    (Some(r), Some(w)) => {
                        (cat(&["/proc/self/fd/", &decimal(r as u64)]), cat(&["/proc/self/fd/", &decimal(w as u64)]))
                    }
                    _ => return None,
                }
            }
        };
        let read = match fs::OpenOptions::new().read(true).custom_flags(O_NONBLOCK).open(read_path.as_str()) {
            Ok(file) => file,
            Err(_) => return None,
        };
        let write = match fs::OpenOptions::new().write(true).open(write_path.as_str()) {
            Ok(file) => file,
            Err(_) => return None,
        };
        Some(Jobserver { read, write })
    }

    #[cfg(not(target_os = "linux"))]
    fn from_env() -> Option<Jobserver> {
        None
    }

    /// A token, if one is free now.
    fn try_acquire(&self) -> Option<u8> {
        let mut byte = [0u8; 1];
        match (&self.read).read(&mut byte) {
            Ok(1) => Some(byte[0]),
            _ => None,
        }
    }

    fn release(&self, byte: u8) {
        // One byte to a pipe: written whole or not at all.
        let _ = (&self.write).write(&[byte]);
    }
}

/// A compile's log at `path`, as its standard output and error.
fn open_log(path: &str) -> Result<(fs::File, fs::File), String> {
    match fs::File::create(path) {
        Ok(log) => match log.try_clone() {
            Ok(log_too) => Ok((log, log_too)),
            Err(e) => Err(io_failure("cannot write ", path, &e)),
        },
        Err(e) => Err(io_failure("cannot write ", path, &e)),
    }
}

/// The one place a process is started: `words` are the program and its
/// arguments, then `more` arguments, run from `dir` with no input, its
/// standard output and error going to `logs`. Neither the command nor the
/// child is dropped: what they hold is a few bytes and the two descriptors
/// of the log, which end with this short-lived process, and their drops
/// would compile std's cleanup of a command (its environment map, its
/// argument strings) into this script.
fn spawn(
    words: &[String],
    more: &[String],
    dir: &str,
    logs: (fs::File, fs::File),
) -> Result<ManuallyDrop<Child>, io::Error> {
    let mut cmd = ManuallyDrop::new(Command::new(words[0].as_str()));
    for w in &words[1..] {
        cmd.arg(w.as_str());
    }
    for w in more {
        cmd.arg(w.as_str());
    }
    // The glue's rustc runs on the token this script holds for it, and the
    // C++ compilers on their own: none is handed cargo's jobserver.
    cmd.env_remove("CARGO_MAKEFLAGS").env_remove("MAKEFLAGS").env_remove("MFLAGS");
    cmd.current_dir(dir).stdin(Stdio::null()).stdout(logs.0).stderr(logs.1);
    match cmd.spawn() {
        Ok(child) => Ok(ManuallyDrop::new(child)),
        Err(e) => Err(e),
    }
}

/// What a process wrote to its log, for the error when it fails.
fn read_log(path: &str) -> String {
    match fs::read(path) {
        Ok(said) => String::from_utf8_lossy(&said).into_owned(),
        Err(_) => String::new(),
    }
}

fn write_or_fail(path: &str, text: &str) {
    if let Err(e) = fs::write(path, text) {
        fail(&io_failure("cannot write ", path, &e));
    }
}

/// Prints `message` as the build's error and stops, without a panic's
/// backtrace note.
fn fail(message: &str) -> ! {
    let _ = io::stderr().write_all(cat(&["error: ", message, "\n"]).as_bytes());
    process::exit(1);
}

/// Hands cargo the instruction `cargo:` `parts`, on a line of its own.
fn tell_cargo(parts: &[&str]) {
    let mut line = cat(&["cargo:"]);
    for part in parts {
        line.push_str(part);
    }
    line.push_str("\n");
    if let Err(e) = io::stdout().write_all(line.as_bytes()) {
        fail(&cat(&["cannot write to cargo: ", &error_text(&e)]));
    }
}

/// `parts`, one after another: the messages and file texts are put
/// together with this rather than `format!`, whose arguments compile each
/// into code of its own.
fn cat(parts: &[&str]) -> String {
    let mut text = String::new();
    for part in parts {
        text.push_str(part);
    }
    text
}

/// `n` in decimal.
fn decimal(n: u64) -> String {
    // The digits, the last first.
    let mut digits = [0usize; 20];
    let mut count = 0;
    let mut rest = n;
    loop {
        digits[count] = (rest % 10) as usize;
        count += 1;
        rest /= 10;
        if rest == 0 {
            break;
        }
    }
    let mut text = String::new();
    while count > 0 {
        count -= 1;
        let d = digits[count];
        text.push_str(&"0123456789"[d..d + 1]);
    }
    text
}

/// What `e` says.
fn error_text(e: &io::Error) -> String {
    e.to_string()
}

/// `what` `path` could not be done, and why: "cannot read src: ...".
fn io_failure(what: &str, path: &str, e: &io::Error) -> String {
    cat(&[what, path, ": ", &error_text(e)])
}

/// An environment variable, if set; one that is set but not UTF-8 is an
/// error rather than unset, which would quietly build with something else.
fn var(name: &str) -> Option<String> {
    match env::var(name) {
        Ok(value) => Some(value),
        Err(env::VarError::NotPresent) => None,
        Err(env::VarError::NotUnicode(_)) => fail(&cat(&[name, " is not valid UTF-8"])),
    }
}

/// An environment variable, or the empty string if unset.
fn var_or_empty(name: &str) -> String {
    match var(name) {
        Some(value) => value,
        None => String::new(),
    }
}

/// A variable cargo always sets.
fn required_var(name: &str) -> String {
    match var(name) {
        Some(value) => value,
        None => fail(&cat(&[name, " is not set: run the build through cargo"])),
    }
}

fn watch_var(name: &str) {
    tell_cargo(&["rerun-if-env-changed=", name]);
}

/// An environment variable, target-specific forms first, as cargo's C
/// builds read them; each is watched.
fn tool_var(name: &str) -> Option<String> {
    let target = var_or_empty("TARGET");
    let host = var_or_empty("HOST");
    let kind = if target == host { "HOST_" } else { "TARGET_" };
    let mut underscored = String::new();
    let mut rest = Some(target.as_str());
    while let Some(text) = rest {
        let (part, after) = cut(text, b'-');
        underscored.push_str(part);
        if let Some(_) = after {
            underscored.push_str("_");
        }
        rest = after;
    }
    let names: &[String] =
        &[join_with(name, "_", &target), join_with(name, "_", &underscored), join_with(kind, "", name), name.to_string()];
    let mut found = None;
    for var_name in names {
        let var_name = var_name.as_str();
        watch_var(var_name);
        if let None = found {
            found = var(var_name);
        }
    }
    found
}

/// `a`, `sep` and `b`.
fn join_with(a: &str, sep: &str, b: &str) -> String {
    let mut s = String::with_capacity(a.len() + sep.len() + b.len());
    s.push_str(a);
    s.push_str(sep);
    s.push_str(b);
    s
}

/// The path `b` inside the folder `a`.
fn join(a: &str, b: &str) -> String {
    join_with(a, "/", b)
}

/// `text` split at blanks, as a shell splits a command without quotes.
fn words(text: &str) -> Vec<String> {
    let bytes = text.as_bytes();
    let mut words = Vec::new();
    let mut start = 0;
    let mut i = 0;
    while i <= bytes.len() {
        if i == bytes.len() || blank(bytes[i]) {
            if start < i {
                words.push(text[start..i].to_string());
            }
            start = i + 1;
        }
        i += 1;
    }
    words
}

/// Whether `text` starts with `prefix`.
fn starts(text: &str, prefix: &str) -> bool {
    text.len() >= prefix.len() && text.as_bytes()[..prefix.len()] == *prefix.as_bytes()
}

/// Whether `text` ends with `suffix`.
fn ends(text: &str, suffix: &str) -> bool {
    text.len() >= suffix.len() && text.as_bytes()[text.len() - suffix.len()..] == *suffix.as_bytes()
}

/// What follows `prefix` in `text`, if `text` starts with it.
fn after_prefix<'a>(text: &'a str, prefix: &str) -> Option<&'a str> {
    if starts(text, prefix) {
        Some(&text[prefix.len()..])
    } else {
        None
    }
}

/// `text` before the first `sep`, and what follows it if there is one.
fn cut(text: &str, sep: u8) -> (&str, Option<&str>) {
    let bytes = text.as_bytes();
    let mut i = 0;
    while i < bytes.len() {
        if bytes[i] == sep {
            return (&text[..i], Some(&text[i + 1..]));
        }
        i += 1;
    }
    (text, None)
}

/// A decimal number, digits only.
fn number(text: &str) -> Option<usize> {
    if text.is_empty() {
        return None;
    }
    let mut n: usize = 0;
    for &b in text.as_bytes() {
        if b < b'0' || b > b'9' {
            return None;
        }
        // Digits past what a usize holds are not a number.
        if n > (usize::MAX - 9) / 10 {
            return None;
        }
        n = n * 10 + (b - b'0') as usize;
    }
    Some(n)
}

fn listed(list: &[&str], name: &str) -> bool {
    for item in list {
        if *item == name {
            return true;
        }
    }
    false
}

/// The program's name without folder or extension, in lower case.
fn stem(program: &str) -> String {
    let bytes = program.as_bytes();
    // The name: after the last separator; its stem: before its last dot,
    // unless that dot starts it. As `Path::file_stem` reads it, for the
    // names a variable gives.
    let mut start = 0;
    let mut end = bytes.len();
    let mut i = 0;
    while i < bytes.len() {
        if bytes[i] == b'/' || (cfg!(windows) && bytes[i] == b'\\') {
            start = i + 1;
        }
        i += 1;
    }
    i = end;
    while i > start + 1 {
        i -= 1;
        if bytes[i] == b'.' {
            end = i;
            break;
        }
    }
    program[start..end].to_ascii_lowercase()
}

/// A program and its arguments; the first `shown` words (the program,
/// behind its launcher or wrappers, with the arguments its variable gives
/// it) name it in messages.
struct Tool {
    command: Vec<String>,
    shown: usize,
}

impl Tool {
    fn display(&self) -> String {
        let mut line = String::new();
        for w in &self.command[..self.shown] {
            if !line.is_empty() {
                line.push_str(" ");
            }
            line.push_str(w);
        }
        line
    }
}

/// The C++ compiler and everything it is run with: launcher, compiler and
/// the arguments `CXX` carries, then the flags.
struct Cxx {
    tool: Tool,
    family: &'static Family,
    include: String,
}

impl Cxx {
    fn from_env(root: &str) -> Cxx {
        let msvc = var_or_empty("CARGO_CFG_TARGET_ENV") == "msvc";
        let mut named = match tool_var("CXX") {
            Some(cxx) => words(&cxx),
            None => Vec::new(),
        };
        if named.is_empty() {
            named.push(FAMILIES[msvc as usize].default_cxx.to_string());
        }
        // cargo's C builds take sccache from RUSTC_WRAPPER as their launcher.
        let mut command = Vec::new();
        watch_var("RUSTC_WRAPPER");
        if let Some(wrapper) = var("RUSTC_WRAPPER") {
            let name = stem(&wrapper);
            if !listed(LAUNCHERS, &stem(&named[0])) && (name == "sccache" || name == "cachepot") {
                command.push(wrapper);
            }
        }
        command.append(&mut named);
        let compiler = if listed(LAUNCHERS, &stem(&command[0])) && command.len() > 1 {
            stem(&command[1])
        } else {
            stem(&command[0])
        };
        let family = &FAMILIES[(compiler == "cl" || compiler == "clang-cl") as usize];
        let shown = command.len();
        for f in family.flags {
            command.push(f.to_string());
        }
        if let Some(extra) = tool_var("CXXFLAGS") {
            command.append(&mut words(&extra));
        }
        Cxx { tool: Tool { command, shown }, family, include: join(root, "src") }
    }

    /// The arguments, after the command, of the compile of `unit` into its
    /// object, both relative to the units' folder, which is the compiler's
    /// working folder: the command line and the preprocessed text then name
    /// no folder of this build, so a compiler cache finds the object again
    /// from another target directory.
    fn unit_args(&self, unit: &str) -> Vec<String> {
        let f = self.family;
        let mut cmd = Vec::new();
        let object = object_name(unit, f.object);
        if f.joined {
            cmd.push(join_with(f.include, "", &self.include));
            cmd.push(f.compile.to_string());
            cmd.push(unit.to_string());
            cmd.push(join_with(f.output, "", &object));
        } else {
            cmd.push(f.include.to_string());
            cmd.push(self.include.clone());
            cmd.push(f.compile.to_string());
            cmd.push(unit.to_string());
            cmd.push(f.output.to_string());
            cmd.push(object);
        }
        cmd
    }
}

fn cxx_cannot_run(cxx: &Cxx, e: &io::Error) -> String {
    let why = if e.kind() == ErrorKind::NotFound { "not found".to_string() } else { error_text(e) };
    cat(&[
        "opforge needs a C++20 compiler, and `",
        &cxx.tool.display(),
        "` could not be run (",
        &why,
        "). Set CXX to one (for example CXX=g++ or CXX=clang++), or install one: g++ 12 or newer, \
         or clang 14 or newer (Debian and Ubuntu: `apt install g++`).",
    ])
}

fn glue_cannot_run(glue: &Tool, e: &io::Error) -> String {
    cat(&["`", &glue.display(), "` could not be run to compile rust/glue.rs (", &error_text(e), ")"])
}

/// The object the compile of `unit` (`unit-N.cpp`) makes.
fn object_name(unit: &str, object: &str) -> String {
    let mut name = unit[..unit.len() - "cpp".len()].to_string();
    name.push_str(object);
    name
}

/// The compiler's log of `unit`, beside it.
fn log_name(unit: &str) -> String {
    join_with(unit, ".", "log")
}

/// The compile of the glue, rust/glue.rs: the walk over the item's trees and
/// the making of the answer's, most of what a derive costs on the Rust
/// side. Compiled here optimised, as a library crate in `OUT_DIR` that this
/// crate links with `extern crate` (rust/lib.rs), found through a `crate`
/// search path; compiled by the compiler cargo uses (`RUSTC`, behind
/// `RUSTC_WRAPPER` and `RUSTC_WORKSPACE_WRAPPER` as cargo runs it), for the
/// host, with the rustflags cargo gives this crate, so both link the same
/// `proc_macro` and agree on everything that must match; only the
/// optimisation settings are this build's own. The crate's name is this
/// package's own, by version and folder, so it cannot be one of the user's,
/// nor another copy's. It runs from the package's folder, as cargo
/// compiles it; its output goes to a log, shown only if it fails. Returns
/// the command: the wrappers and rustc, which messages show, then the
/// arguments.
fn glue_command(root: &str, out: &str) -> Tool {
    let name = glue_crate_name(root);
    let text = cat(&["extern crate ", &name, " as glue;\n"]);
    write_or_fail(&join(out, "glue_crate.rs"), &text);

    let mut command: Vec<String> = Vec::new();
    let wrappers: &[&str] = &["RUSTC_WRAPPER", "RUSTC_WORKSPACE_WRAPPER"];
    for wrapper in wrappers {
        watch_var(wrapper);
        if let Some(w) = var(wrapper) {
            if !w.is_empty() {
                command.push(w);
            }
        }
    }
    command.push(match var("RUSTC") {
        Some(rustc) => rustc,
        None => "rustc".to_string(),
    });
    let shown = command.len();

    if let Some(flags) = var("CARGO_ENCODED_RUSTFLAGS") {
        shared_rustflags(&flags, &mut command);
    }
    let args: &[&str] = &[
        "--crate-name",
        &name,
        "--crate-type",
        "rlib",
        "--edition=2021",
        "--emit=link",
        "-C",
        "opt-level=3",
        "-C",
        "codegen-units=1",
        "-C",
        "debuginfo=0",
        // No LLVM bitcode beside the code: this crate links the glue as
        // machine code, as cargo links a proc-macro's dependencies.
        "-C",
        "embed-bitcode=no",
        "--cap-lints",
        "allow",
        // Linked where the glue is, after it, from the search path this
        // crate gives the linker.
        "-l",
        &join_with("static:-bundle", "=", ARCHIVE),
    ];
    for arg in args {
        command.push(arg.to_string());
    }
    if let Some(lib) = cxx_runtime() {
        command.push("-l".to_string());
        command.push(lib.to_string());
    }
    command.push("--out-dir".to_string());
    command.push(out.to_string());
    command.push("rust/glue.rs".to_string());
    Tool { command, shown }
}

/// `opforge_glue_` and a hash of this package's version and folder.
fn glue_crate_name(root: &str) -> String {
    let version = var_or_empty("CARGO_PKG_VERSION");
    // FNV-1a, 64 bits, over the version, a zero byte and the folder.
    let mut hash: u64 = 0xcbf2_9ce4_8422_2325;
    let parts: &[&str] = &[version.as_str(), "\0", root];
    for part in parts {
        for &b in part.as_bytes() {
            hash ^= b as u64;
            hash = hash.wrapping_mul(0x0100_0000_01b3);
        }
    }
    let mut name = "opforge_glue_".to_string();
    let mut shift = 64;
    while shift > 0 {
        shift -= 4;
        let d = ((hash >> shift) & 0xf) as usize;
        name.push_str(&"0123456789abcdef"[d..d + 1]);
    }
    name
}

/// Appends to `kept` the rustflags cargo gives this crate (`flags`, as
/// cargo encodes them: separated by 0x1f) that the glue's compile takes
/// too: all but what says how to optimise, what to make and where, which
/// are the glue's own. Flags whose value is the next argument are read with
/// it.
fn shared_rustflags(flags: &str, kept: &mut Vec<String>) {
    // -C settings of the glue's own, or that ask for more than a library.
    const OWN_CODEGEN: &[&str] = &[
        "opt-level",
        "debuginfo",
        "codegen-units",
        "incremental",
        "lto",
        "embed-bitcode",
        "metadata",
        "extra-filename",
        "prefer-dynamic",
    ];
    const OWN: &[&str] = &[
        "--crate-name",
        "--crate-type",
        "--edition",
        "--emit",
        "-o",
        "--out-dir",
        "--cap-lints",
        "--error-format",
        "--json",
        "--print",
    ];
    const VALUED: &[&str] = &[
        "-L", "-l", "--cfg", "--check-cfg", "-Z", "-A", "-W", "-D", "-F", "--force-warn", "--target", "--sysroot",
        "--extern", "--remap-path-prefix", "--crate-name", "--crate-type", "--edition", "--emit", "-o",
        "--out-dir", "--cap-lints", "--error-format", "--json", "--print", "--explain",
    ];
    if flags.is_empty() {
        return;
    }
    let mut rest = Some(flags);
    while let Some(text) = rest {
        let (flag, after) = cut(text, 0x1f);
        rest = after;
        // The flag's value, when it is the next argument.
        let mut value = None;
        let drop = if flag == "-C" || flag == "--codegen" {
            if let Some(text) = rest {
                let (setting, after) = cut(text, 0x1f);
                value = Some(setting);
                rest = after;
                listed(OWN_CODEGEN, trim(cut(setting, b'=').0))
            } else {
                false
            }
        } else if let Some(setting) = after_prefix(flag, "--codegen=") {
            listed(OWN_CODEGEN, trim(cut(setting, b'=').0))
        } else if flag.len() > 2 && starts(flag, "-C") {
            listed(OWN_CODEGEN, trim(cut(&flag[2..], b'=').0))
        } else if flag == "-O" || flag == "-g" {
            true
        } else if listed(VALUED, flag) {
            if let Some(text) = rest {
                let (v, after) = cut(text, 0x1f);
                value = Some(v);
                rest = after;
            }
            listed(OWN, flag)
        } else {
            starts(flag, "--") && listed(OWN, cut(flag, b'=').0)
        };
        if !drop {
            kept.push(flag.to_string());
            if let Some(v) = value {
                kept.push(v.to_string());
            }
        }
    }
}

/// An ASCII blank, as `u8::is_ascii_whitespace` reads it.
fn blank(b: u8) -> bool {
    b == b' ' || b == b'\t' || b == b'\n' || b == b'\x0c' || b == b'\r'
}

/// `text` without the ASCII blanks around it.
fn trim(text: &str) -> &str {
    let bytes = text.as_bytes();
    let mut start = 0;
    let mut end = bytes.len();
    while start < end && blank(bytes[start]) {
        start += 1;
    }
    while end > start && blank(bytes[end - 1]) {
        end -= 1;
    }
    &text[start..end]
}

/// Archives the objects of `units`, in `dir`, into the library's archive in
/// `out`.
fn archive_objects(cxx: &Cxx, out: &str, dir: &str, units: &[String]) {
    let family = cxx.family;
    let mut ar = match tool_var("AR") {
        Some(ar) => words(&ar),
        None => Vec::new(),
    };
    if ar.is_empty() {
        ar.push(family.archiver.to_string());
    }
    let shown = ar.len();
    let (prefix, suffix) = family.archive_file;
    let archive = join(out, &join_with(prefix, ARCHIVE, suffix));
    let _ = fs::remove_file(archive.as_str());
    let args = family.archive_args;
    for arg in &args[..args.len() - 1] {
        ar.push(arg.to_string());
    }
    ar.push(join_with(args[args.len() - 1], "", &archive));
    for unit in units {
        ar.push(object_name(unit, family.object));
    }
    let ar = Tool { command: ar, shown };
    let log = join(dir, "archive.log");
    let status = match open_log(&log) {
        Ok(logs) => match spawn(&ar.command, &[], dir, logs) {
            Ok(mut child) => child.wait(),
            Err(e) => fail(&cat(&[
                "opforge needs an archiver to build, and `",
                &ar.display(),
                "` could not be run (",
                &error_text(&e),
                "). Set AR to one, or install binutils (Debian and Ubuntu: `apt install binutils`).",
            ])),
        },
        Err(message) => fail(&message),
    };
    match status {
        Ok(status) if status.success() => {}
        _ => fail(&cat(&["`", &ar.display(), "` could not make ", &archive, ":\n", &read_log(&log)])),
    }
}

/// Whether this crate's link may leave out the debug information of what it
/// links: std's, which the linker otherwise copies from std's archive into
/// the library (about 5 MB, most of what the link writes), where nobody
/// asked for any: cargo builds this crate without (`DEBUG`), the C++
/// compiler is asked for none, and the linker is the host's default, a C
/// compiler driver on Linux, which takes `-Wl,--strip-debug` whichever of
/// the GNU linkers or lld it runs.
fn leave_out_debuginfo(cxx: &Cxx) -> bool {
    let env = var_or_empty("CARGO_CFG_TARGET_ENV");
    if var_or_empty("DEBUG") != "false"
        || var_or_empty("CARGO_CFG_TARGET_OS") != "linux"
        || (env != "gnu" && env != "musl")
    {
        return false;
    }
    // A linker of the user's: cargo names it in RUSTC_LINKER, rustflags
    // with `-C linker=` or `-C linker-flavor=`.
    if let Some(_) = var("RUSTC_LINKER") {
        return false;
    }
    if let Some(_) = find(&var_or_empty("CARGO_ENCODED_RUSTFLAGS"), "linker") {
        return false;
    }
    for word in &cxx.tool.command {
        if starts(word, "-g") && word != "-g0" {
            return false;
        }
    }
    true
}

/// The C++ runtime the archive needs, by the host's system (the crate runs
/// inside rustc, on the host).
fn cxx_runtime() -> Option<&'static str> {
    let os = var_or_empty("CARGO_CFG_TARGET_OS");
    if var_or_empty("CARGO_CFG_TARGET_ENV") == "msvc" {
        None
    } else if os == "macos" || os == "ios" || os == "freebsd" || os == "openbsd" {
        Some("c++")
    } else {
        Some("stdc++")
    }
}

/// Splits the `.cpp` files of SOURCE_DIRS into at most `count` unity units
/// of about equal weight (each header is then read and its templates
/// instantiated once per unit, which makes a one-job build a third of the
/// CPU time), writes each into `dir` as a file that includes its sources,
/// and returns the units' names, relative to `dir`. A file's weight is
/// `weight`'s count of its code.
fn unity_units(root: &str, count: usize, dir: &str) -> Vec<String> {
    let mut sources: Vec<String> = Vec::new();
    let mut weights: Vec<u64> = Vec::new();
    for folder in SOURCE_DIRS {
        let path = join(root, folder);
        let entries = match fs::read_dir(path.as_str()) {
            Ok(entries) => entries,
            Err(e) => fail(&io_failure("cannot read ", folder, &e)),
        };
        for entry in entries {
            let name = match entry {
                Ok(entry) => match entry.file_name().into_string() {
                    Ok(name) => name,
                    // Not a name of this package's.
                    Err(_) => continue,
                },
                Err(e) => fail(&io_failure("cannot read ", folder, &e)),
            };
            if !ends(&name, ".cpp") || listed(SKIPPED, &join(folder, &name)) {
                continue;
            }
            let file = join(&path, &name);
            let text = match fs::read(file.as_str()) {
                Ok(text) => text,
                Err(e) => fail(&io_failure("cannot read ", &file, &e)),
            };
            sources.push(file);
            weights.push(weight(&text));
        }
    }
    // Heaviest first into the lightest unit, so the units come out even and
    // the longest compile does not start last; by path among equals, so the
    // units do not depend on the order the folder lists its files in. (An
    // insertion sort: a few dozen files.)
    let mut i = 1;
    while i < sources.len() {
        let mut j = i;
        while j > 0 && (weights[j] > weights[j - 1] || (weights[j] == weights[j - 1] && sources[j] < sources[j - 1])) {
            sources.swap(j, j - 1);
            weights.swap(j, j - 1);
            j -= 1;
        }
        i += 1;
    }
    let count = if count > sources.len() { sources.len() } else { count };
    let count = if count == 0 { 1 } else { count };
    let mut texts: Vec<String> = Vec::new();
    let mut loads: Vec<u64> = Vec::new();
    while texts.len() < count {
        texts.push(String::new());
        loads.push(0);
    }
    let mut i = 0;
    while i < sources.len() {
        let mut lightest = 0;
        let mut u = 1;
        while u < count {
            if loads[u] < loads[lightest] {
                lightest = u;
            }
            u += 1;
        }
        loads[lightest] += weights[i];
        let text = &mut texts[lightest];
        text.push_str("#include \"");
        text.push_str(&sources[i]);
        text.push_str("\"\n");
        i += 1;
    }
    let mut units = Vec::new();
    let mut i = 0;
    while i < count {
        let text = &texts[i];
        i += 1;
        if text.is_empty() {
            continue;
        }
        let name = cat(&["unit-", &decimal(i as u64 - 1), ".cpp"]);
        let path = join(dir, &name);
        // Rewritten only when it changes, so the unit keeps its timestamp.
        let same = match fs::read(path.as_str()) {
            Ok(old) => old == text.as_bytes(),
            Err(_) => false,
        };
        if !same {
            write_or_fail(&path, text);
        }
        units.push(name);
    }
    units
}

/// How much compiling a source costs, as a count of its code outside
/// comments and string literals: its statements (`;`) and its member
/// accesses (`a.b`, `a->b`). The compile time follows the code more than the
/// bytes (a table of numbers is large and cheap to compile), and a member
/// access is where the small accessors of the token and cursor layers,
/// always inlined, and the item's aggregates are expanded: the parser's
/// and the generators' code costs about twice as much per statement as
/// the plain loops of the lower layers.
fn weight(text: &[u8]) -> u64 {
    let word = |b: u8| b == b'_' || (b >= b'0' && b <= b'9') || ((b | 0x20) >= b'a' && (b | 0x20) <= b'z');
    let mut count = 0;
    let mut i = 0;
    while i < text.len() {
        let b = text[i];
        if b == b'/' && i + 1 < text.len() && text[i + 1] == b'/' {
            while i < text.len() && text[i] != b'\n' {
                i += 1;
            }
            continue;
        }
        if b == b'\'' {
            // A character literal, `'x'` or `'\x'`, which may be a quote.
            if i + 1 < text.len() && text[i + 1] == b'\\' {
                i += 1;
            }
            i += 2;
        } else if b == b'"' {
            i += 1;
            while i < text.len() && text[i] != b'"' {
                if text[i] == b'\\' {
                    i += 1;
                }
                i += 1;
            }
        } else if b == b';' {
            count += 1;
        } else if b == b'.' && i > 0 && i + 1 < text.len() {
            let before = text[i - 1];
            if (word(before) || before == b')' || before == b']') && word(text[i + 1]) {
                count += 1;
            }
        } else if b == b'-' && i + 1 < text.len() && text[i + 1] == b'>' {
            count += 1;
        }
        i += 1;
    }
    count
}

/// Writes `OUT_DIR/derives.rs`: one `#[proc_macro_derive]` function per row
/// of src/derives.def, in its order, with the row's doc text, each handing
/// its input to the glue with its row number. tools/gen_decls.cpp prints the
/// same text (`--glue`) for the CMake build; a test compares the two.
fn write_derives(root: &str, out: &str) {
    const ROW: &str = "\nOPFORGE_DERIVE(";
    let def = join(root, "src/derives.def");
    let text = match fs::read_to_string(def.as_str()) {
        Ok(text) => text,
        Err(e) => fail(&io_failure("cannot read ", &def, &e)),
    };
    let mut rust = String::new();
    let mut index = 0;
    let mut rest = text.as_str();
    while let Some(at) = find(rest, ROW) {
        rest = &rest[at + ROW.len()..];
        // The trait, the entry function, the generator module, and the doc
        // text, which runs on to the row's end.
        let (trait_name, after) = cut(rest, b',');
        let (entry, after) = cut(or_empty(after), b',');
        let doc = match cut(or_empty(after), b',').1 {
            Some(doc) => c_string(doc),
            None => None,
        };
        let trait_name = trim(trait_name);
        let doc = match doc {
            Some(doc) => doc,
            None => fail(&cat(&["src/derives.def: no doc text for ", trait_name])),
        };
        rust.push_str("\n");
        let mut lines = Some(doc.as_str());
        while let Some(text) = lines {
            let (line, after) = cut(text, b'\n');
            lines = after;
            if line.is_empty() {
                // A doc text that ends in a line break has no line after it.
                if let Some(_) = lines {
                    rust.push_str("///\n");
                }
            } else {
                rust.push_str("/// ");
                rust.push_str(line);
                rust.push_str("\n");
            }
        }
        rust.push_str(&cat(&[
            "#[proc_macro_derive(",
            trait_name,
            ")]\npub fn ",
            trim(entry),
            "(input: proc_macro::TokenStream) -> proc_macro::TokenStream {\n    glue::expand(",
            &decimal(index),
            ", input)\n}\n",
        ]));
        index += 1;
    }
    if index == 0 {
        fail("src/derives.def declares no derive");
    }
    write_or_fail(&join(out, "derives.rs"), &rust);
}

fn or_empty(text: Option<&str>) -> &str {
    match text {
        Some(text) => text,
        None => "",
    }
}

/// Where `needle` first occurs in `text`.
fn find(text: &str, needle: &str) -> Option<usize> {
    let (text, needle) = (text.as_bytes(), needle.as_bytes());
    let mut i = 0;
    while i + needle.len() <= text.len() {
        if &text[i..i + needle.len()] == needle {
            return Some(i);
        }
        i += 1;
    }
    None
}

/// The value of the C string literal that `text` starts with (after
/// blanks), with its escapes `\"`, `\\` and `\n` read.
fn c_string(text: &str) -> Option<String> {
    let text = trim(text);
    let bytes = text.as_bytes();
    if bytes.is_empty() || bytes[0] != b'"' {
        return None;
    }
    let mut value = String::new();
    // The text since the last escape, copied as it is.
    let mut start = 1;
    let mut i = 1;
    while i < bytes.len() {
        if bytes[i] == b'"' {
            value.push_str(&text[start..i]);
            return Some(value);
        }
        if bytes[i] == b'\\' {
            if i + 1 == bytes.len() {
                return None;
            }
            value.push_str(&text[start..i]);
            // `\n` is a line break; any other escaped character stands for
            // itself and starts the next run.
            if bytes[i + 1] == b'n' {
                value.push_str("\n");
                start = i + 2;
            } else {
                start = i + 1;
            }
            i += 2;
            continue;
        }
        i += 1;
    }
    None
}
