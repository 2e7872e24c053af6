//! Compiles the C++ library into a static archive in `OUT_DIR`, links it and
//! the C++ runtime into this proc-macro crate, and writes the crate's ten
//! derive functions, generated from src/derives.def, into
//! `OUT_DIR/derives.rs`. Writes nothing outside `OUT_DIR` and prints nothing
//! on a normal build.
//!
//! The C++ compiler follows the conventions of the C toolchain and of cargo's
//! C builds: `CXX` (or `CXX_<target>`, `HOST_CXX`), which may carry a launcher
//! and arguments (`ccache g++`, `g++ -std=c++20`); `CXXFLAGS` (same forms),
//! placed after the library's own flags, except the few that would give a
//! library rustc cannot load, which the library sets again after them;
//! `AR` for the archiver; and `RUSTC_WRAPPER` naming sccache makes sccache
//! the C++ compiler's launcher too. The flags are in src/cxx_flags.txt,
//! which the CMake build reads too; the sources are the folders of
//! Cargo.toml's `include` list.
//!
//! Written for the oldest rustc the package supports (1.63), and to compile
//! quickly (docs/design.md says how).

use std::env;
use std::fs;
use std::io::{self, ErrorKind, Read, Write};
use std::path::{Path, PathBuf};
use std::process::{self, Child, Command, Output, Stdio};
use std::thread;
use std::time::Duration;

/// The most unity units a build splits the library into, however many jobs
/// it may run: each unit reads the headers again, and past this many the
/// longest unit, the largest sources alone, barely shortens.
const MAX_UNITS: usize = 12;

const ARCHIVE: &str = "opforge_core";

/// What differs between C++ compilers, beyond their flags: one row per
/// family.
struct Family {
    /// The family's name in src/cxx_flags.txt.
    name: &'static str,
    /// The compiler when `CXX` is unset.
    default_cxx: &'static str,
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
    // g++ and clang++ (tested here with g++ 12 and clang 14).
    Family {
        name: "gnu",
        default_cxx: "c++",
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
        name: "msvc",
        default_cxx: "cl",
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

/// How often the compile loop looks at the jobserver while compiles wait
/// for a token.
const POLL: Duration = Duration::from_millis(5);

fn main() {
    if let Err(message) = build() {
        // A short error, without a panic's backtrace note.
        eprintln!("error: {}", message);
        process::exit(1);
    }
}

fn build() -> Result<(), String> {
    let root = PathBuf::from(required_var("CARGO_MANIFEST_DIR")?);
    let out = PathBuf::from(required_var("OUT_DIR")?);
    println!("cargo:rerun-if-changed=build.rs");
    println!("cargo:rerun-if-changed=Cargo.toml");
    println!("cargo:rerun-if-changed=src");

    let derives = read(&root.join("src/derives.def"))?;
    let rust = derive_functions(&derives).map_err(|e| format!("src/derives.def: {}", e))?;
    write(&out.join("derives.rs"), &rust)?;

    let manifest = read(&root.join("Cargo.toml"))?;
    let sources = library_sources(&root, &manifest)?;
    let table = read(&root.join("src/cxx_flags.txt"))?;
    let cxx = Cxx::from_env(&table, root.join("src"))?;

    let objs = out.join("obj");
    fs::create_dir_all(&objs).map_err(|e| io_failure("cannot create", &objs, &e))?;
    // As many units as the build may run jobs at once, MAX_UNITS at most;
    // they compile as tokens of its jobserver come free, so with none to
    // share, one unit.
    let jobserver = Jobserver::from_env();
    let count = match jobserver {
        Some(_) => var("NUM_JOBS")?.and_then(|n| n.parse().ok()).unwrap_or(1).clamp(1, MAX_UNITS),
        None => 1,
    };
    let units = write_units(&objs, &unity_units(&root, &sources, count)?)?;
    compile_all(&cxx, &units, &objs, jobserver.as_ref())?;
    archive(&cxx, &out, &objs, &units)?;

    println!("cargo:rustc-link-search=native={}", out.display());
    println!("cargo:rustc-link-lib=static={}", ARCHIVE);
    if let Some(runtime) = cxx_runtime()? {
        println!("cargo:rustc-link-lib={}", runtime);
    }
    if leave_out_debuginfo(&cxx)? {
        println!("cargo:rustc-link-arg=-Wl,--strip-debug");
    }
    Ok(())
}

/// The Rust text of the ten derive functions, one per row of src/derives.def
/// (`def`), in its order, with the row's doc text, each handing its input to
/// the glue with its row number.
fn derive_functions(def: &str) -> Result<String, String> {
    // A row starts a line and runs on to the next row.
    let mut rows: Vec<String> = Vec::new();
    for line in def.lines() {
        if let Some(start) = line.strip_prefix("OPFORGE_DERIVE(") {
            rows.push(start.to_string());
        } else if let Some(row) = rows.last_mut() {
            row.push('\n');
            row.push_str(line);
        }
    }
    let mut rust = String::new();
    for (index, row) in rows.iter().enumerate() {
        // The trait, the entry function, the generator module, and the doc
        // text, which runs on to the row's end.
        let mut fields = row.splitn(4, ',');
        let trait_name = fields.next().unwrap_or("").trim();
        let entry = fields.next().unwrap_or("").trim();
        let doc = fields
            .nth(1)
            .and_then(c_string)
            .ok_or_else(|| format!("no doc text for {}", trait_name))?;
        rust.push('\n');
        for line in doc.lines() {
            if line.is_empty() {
                rust.push_str("///\n");
            } else {
                rust.push_str(&format!("/// {}\n", line));
            }
        }
        rust.push_str(&format!(
            "#[proc_macro_derive({})]\npub fn {}(input: proc_macro::TokenStream) -> proc_macro::TokenStream {{\n    \
             glue::expand({}, input)\n}}\n",
            trait_name, entry, index
        ));
    }
    if rust.is_empty() {
        return Err("no derive declared".to_string());
    }
    Ok(rust)
}

/// The value of the C string literal that `text` starts with (after
/// blanks), with its escapes `\"`, `\\` and `\n` read.
fn c_string(text: &str) -> Option<String> {
    let mut chars = text.trim_start().strip_prefix('"')?.chars();
    let mut value = String::new();
    loop {
        match chars.next()? {
            '"' => return Some(value),
            '\\' => match chars.next()? {
                'n' => value.push('\n'),
                c => value.push(c),
            },
            c => value.push(c),
        }
    }
}

/// The `.cpp` files the library is built from: those of the folders under
/// src/ that Cargo.toml's `include` list ships (`manifest`), but the ones
/// its `test-only-sources` list names.
fn library_sources(root: &Path, manifest: &str) -> Result<Vec<String>, String> {
    let included = toml_strings(manifest, "include").ok_or("Cargo.toml: no `include` list")?;
    let skipped = toml_strings(manifest, "test-only-sources").unwrap_or_default();
    let mut folders: Vec<&str> = Vec::new();
    for pattern in &included {
        let folder = pattern.strip_prefix("/src/").and_then(|_| pattern.rfind('/').map(|end| &pattern[1..end]));
        if let Some(folder) = folder.filter(|f| !folders.contains(f)) {
            folders.push(folder);
        }
    }
    let mut sources = Vec::new();
    for folder in folders {
        let path = root.join(folder);
        let entries = fs::read_dir(&path).map_err(|e| io_failure("cannot read", &path, &e))?;
        for entry in entries {
            let entry = entry.map_err(|e| io_failure("cannot read", &path, &e))?;
            // A name that is not UTF-8 is not one of this package's.
            if let Ok(name) = entry.file_name().into_string() {
                let source = format!("{}/{}", folder, name);
                if name.ends_with(".cpp") && !skipped.contains(&source) {
                    sources.push(source);
                }
            }
        }
    }
    Ok(sources)
}

/// The strings of the TOML array `key = [...]` that starts a line of `toml`,
/// as Cargo.toml writes them (basic strings without escapes or `#`), in the
/// manifest's own layout or the one `cargo package` writes.
fn toml_strings(toml: &str, key: &str) -> Option<Vec<String>> {
    let mut strings = Vec::new();
    let mut inside = false;
    for line in toml.lines() {
        let mut code = line;
        if !inside {
            let value = match line.strip_prefix(key).and_then(|rest| rest.trim_start().strip_prefix('=')) {
                Some(value) => value,
                None => continue,
            };
            code = &value[value.find('[')? + 1..];
            inside = true;
        }
        let code = code.split('#').next().unwrap_or("");
        let (body, closed) = match code.split_once(']') {
            Some((body, _)) => (body, true),
            None => (code, false),
        };
        // The strings are every other part, between the quotes.
        for (i, part) in body.split('"').enumerate() {
            if i % 2 == 1 {
                strings.push(part.to_string());
            }
        }
        if closed {
            return Some(strings);
        }
    }
    None
}

/// Splits `sources` (paths from the package's folder, all under src/) into
/// at most `count` unity units of about equal weight (each header is then
/// read and its templates instantiated once per unit, which makes a one-job
/// build a third of the CPU time), and returns each unit's text. A unit
/// includes its sources by their paths from src/, the compiler's include
/// folder, so it names no folder of the machine: it compiles wherever the
/// package is, and a compiler cache finds it again from another target
/// directory.
fn unity_units(root: &Path, sources: &[String], count: usize) -> Result<Vec<String>, String> {
    let mut weighed = Vec::new();
    for source in sources {
        let path = source.strip_prefix("src/").filter(|p| !p.contains(&['"', '\\', '\n'][..]));
        let path = path.ok_or_else(|| format!("{}: not a source the library can include", source))?;
        let file = root.join(source);
        let text = fs::read(&file).map_err(|e| io_failure("cannot read", &file, &e))?;
        weighed.push((weight(&text), path));
    }
    Ok(split_units(weighed, count))
}

/// The units of `weighed` sources (weight, path), at most `count`:
/// heaviest first into the lightest unit, so the units come out even and
/// the longest compile does not start last; by path among equals, so the
/// units do not depend on the order a folder lists its files in.
fn split_units(mut weighed: Vec<(u64, &str)>, count: usize) -> Vec<String> {
    let count = count.min(weighed.len()).max(1);
    let mut units = vec![(0u64, String::new()); count];
    while !weighed.is_empty() {
        let mut heaviest = 0;
        for (i, &(weight, path)) in weighed.iter().enumerate() {
            let (most, first) = weighed[heaviest];
            if weight > most || (weight == most && path < first) {
                heaviest = i;
            }
        }
        let (weight, path) = weighed.swap_remove(heaviest);
        let lightest = (0..count).min_by_key(|&u| units[u].0).unwrap_or(0);
        units[lightest].0 += weight;
        units[lightest].1.push_str(&format!("#include \"{}\"\n", path));
    }
    let mut texts = Vec::new();
    for (_, text) in units {
        if !text.is_empty() {
            texts.push(text);
        }
    }
    texts
}

/// Writes each unit's text into `dir` as `unit-N.cpp`, rewritten only when
/// it changes, so that it keeps its timestamp; returns their names.
fn write_units(dir: &Path, texts: &[String]) -> Result<Vec<String>, String> {
    let mut names = Vec::new();
    for (i, text) in texts.iter().enumerate() {
        let name = format!("unit-{}.cpp", i);
        let path = dir.join(&name);
        if fs::read(&path).ok().as_deref() != Some(text.as_bytes()) {
            write(&path, text)?;
        }
        names.push(name);
    }
    Ok(names)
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
    let word = |b: u8| b == b'_' || b.is_ascii_alphanumeric();
    let mut count = 0;
    let mut i = 0;
    while i < text.len() {
        match text[i] {
            b'/' if text.get(i + 1) == Some(&b'/') => {
                while i < text.len() && text[i] != b'\n' {
                    i += 1;
                }
                continue;
            }
            // A character literal, `'x'` or `'\x'`, which may be a quote.
            b'\'' => i += (if text.get(i + 1) == Some(&b'\\') { 2 } else { 1 }) + 1,
            b'"' => {
                i += 1;
                while i < text.len() && text[i] != b'"' {
                    i += if text[i] == b'\\' { 2 } else { 1 };
                }
            }
            b';' => count += 1,
            b'.' if i > 0 => {
                let before = text[i - 1];
                if (word(before) || before == b')' || before == b']') && text.get(i + 1).map_or(false, |&b| word(b)) {
                    count += 1;
                }
            }
            b'-' if text.get(i + 1) == Some(&b'>') => count += 1,
            _ => {}
        }
        i += 1;
    }
    count
}

/// The C++ compiler and everything it is run with: launcher, compiler and
/// the arguments `CXX` carries, the library's flags, then the user's
/// `CXXFLAGS`, then the flags that keep the library loadable.
struct Cxx {
    command: Vec<String>,
    /// The first words of `command` (launcher, compiler and the arguments
    /// `CXX` gives it), which name it in messages.
    shown: usize,
    /// The words of `CXX` after the compiler and of `CXXFLAGS`: what the
    /// user asked for.
    user: Vec<String>,
    family: &'static Family,
    include: PathBuf,
}

impl Cxx {
    fn from_env(table: &str, include: PathBuf) -> Result<Cxx, String> {
        let msvc = var("CARGO_CFG_TARGET_ENV")?.as_deref() == Some("msvc");
        // cargo's C builds take sccache from RUSTC_WRAPPER as their
        // launcher. Not watched: a launcher does not change what is built.
        let wrapper = var("RUSTC_WRAPPER")?;
        let cxx = tool_var("CXX")?;
        let cxxflags = tool_var("CXXFLAGS")?;
        Ok(Cxx::new(cxx.as_deref(), cxxflags.as_deref(), wrapper.as_deref(), msvc, table, include))
    }

    /// The compiler `cxx` names (a `CXX`, else the family's default) with
    /// the flags of `table` (src/cxx_flags.txt) for its family: those of
    /// every build and of this one, then `cxxflags`, then the fixed ones.
    fn new(
        cxx: Option<&str>,
        cxxflags: Option<&str>,
        wrapper: Option<&str>,
        msvc: bool,
        table: &str,
        include: PathBuf,
    ) -> Cxx {
        let mut named = words(cxx.unwrap_or(""));
        if named.is_empty() {
            named.push(FAMILIES[msvc as usize].default_cxx.to_string());
        }
        // The launcher, if any, and the compiler; then its arguments.
        let program = if LAUNCHERS.contains(&stem(&named[0]).as_str()) { named.len().min(2) } else { 1 };
        let mut command = Vec::new();
        if let Some(wrapper) = wrapper {
            let name = stem(wrapper);
            if program == 1 && (name == "sccache" || name == "cachepot") {
                command.push(wrapper.to_string());
            }
        }
        let compiler = stem(&named[program - 1]);
        let family = &FAMILIES[(compiler == "cl" || compiler == "clang-cl") as usize];
        let cxxflags = words(cxxflags.unwrap_or(""));
        let mut user = named[program..].to_vec();
        user.extend_from_slice(&cxxflags);
        command.extend(named);
        let shown = command.len();
        command.extend(table_flags(table, family.name, "both"));
        command.extend(table_flags(table, family.name, "cargo"));
        command.extend(cxxflags);
        command.extend(table_flags(table, family.name, "fixed"));
        Cxx { command, shown, user, family, include }
    }

    fn display(&self) -> String {
        self.command[..self.shown].join(" ")
    }

    /// The arguments, after the command, of the compile of `unit` into its
    /// object, both relative to the units' folder, which is the compiler's
    /// working folder: the command line and the preprocessed text then name
    /// no folder of this build, so a compiler cache finds the object again
    /// from another target directory.
    fn unit_args(&self, unit: &str) -> Vec<String> {
        let f = self.family;
        let include = self.include.display().to_string();
        let object = object_name(unit, f.object);
        if f.joined {
            vec![format!("{}{}", f.include, include), f.compile.to_string(), unit.to_string(), format!("{}{}", f.output, object)]
        } else {
            vec![f.include.to_string(), include, f.compile.to_string(), unit.to_string(), f.output.to_string(), object]
        }
    }

    fn cannot_run(&self, e: &io::Error) -> String {
        let why = if e.kind() == ErrorKind::NotFound { "not found".to_string() } else { e.to_string() };
        format!(
            "opforge needs a C++20 compiler, and `{}` could not be run ({}). Set CXX to one (for example \
             CXX=g++ or CXX=clang++), or install one: g++ 12 or newer, or clang 14 or newer (Debian and \
             Ubuntu: `apt install g++`).",
            self.display(),
            why
        )
    }
}

/// The flags src/cxx_flags.txt (`table`) gives `family` for `use_`.
fn table_flags(table: &str, family: &str, use_: &str) -> Vec<String> {
    let mut flags = Vec::new();
    for line in table.lines() {
        let words = words(line);
        if words.len() >= 2 && words[0] == family && words[1] == use_ {
            flags.extend_from_slice(&words[2..]);
        }
    }
    flags
}

/// The object the compile of `unit` (`unit-N.cpp`) makes.
fn object_name(unit: &str, object: &str) -> String {
    format!("{}.{}", unit.strip_suffix(".cpp").unwrap_or(unit), object)
}

/// Runs the compiles of `units` in `dir`, as many at a time as the build's
/// jobserver allows: this build script holds one token of its own, and each
/// further compile running beside it takes one more from the jobserver,
/// which goes back when the compile ends, whatever way it ends. Without a
/// jobserver it can use, one at a time. Each compile's output is kept in
/// memory, shown only if it fails. Fails with every compile's failure, one
/// after another.
///
/// The compiles are child processes watched from this one thread. Once
/// every unit has started, it waits for the oldest compile, reading its
/// output as it comes; while units still wait for a token, it looks every
/// POLL for a token and for a compile that has ended. (A compiler that
/// writes more than a pipe holds waits there until the units that wait for
/// tokens have started: slower, never stuck.)
fn compile_all(cxx: &Cxx, units: &[String], dir: &Path, jobserver: Option<&Jobserver>) -> Result<(), String> {
    let mut results: Vec<Option<Compiled>> = Vec::new();
    for _ in units {
        results.push(None);
    }
    // The compiles that run, oldest first: the unit, its compiler, and the
    // token it runs on, none for the one on this script's own token.
    let mut running: Vec<(usize, Child, Option<Token>)> = Vec::new();
    let mut next = 0;
    loop {
        while next < units.len() {
            let token = if running.iter().all(|(_, _, token)| token.is_some()) {
                None
            } else {
                match jobserver.and_then(Jobserver::try_acquire) {
                    Some(token) => Some(token),
                    None => break,
                }
            };
            match start(cxx, &units[next], dir) {
                Ok(child) => running.push((next, child, token)),
                // A compiler that cannot be run fails every unit the same
                // way: start no more of them.
                Err(e) => {
                    results[next] = Some(Err(Failure::CannotRun(cxx.cannot_run(&e))));
                    next = units.len();
                }
            }
            next += 1;
        }
        if running.is_empty() {
            break;
        }
        let ended = if next >= units.len() {
            Some(0)
        } else {
            running.iter_mut().position(|(_, child, _)| !matches!(child.try_wait(), Ok(None)))
        };
        match ended {
            Some(i) => {
                let (unit, child, token) = running.remove(i);
                results[unit] = Some(finish(cxx, &units[unit], dir, child));
                drop(token);
            }
            None => thread::sleep(POLL),
        }
    }
    let mut failures = Vec::new();
    // The units whose compile exited successfully without an object, by
    // what it made instead: one message for all of them.
    let mut no_object: Vec<((&str, &str), Vec<String>)> = Vec::new();
    for (unit, result) in units.iter().zip(results) {
        match result {
            Some(Err(Failure::CannotRun(message))) | Some(Err(Failure::Failed(message))) => failures.push(message),
            Some(Err(Failure::NoObject(fault))) => match no_object.iter_mut().find(|(f, _)| *f == fault) {
                Some((_, same)) => same.push(unit.clone()),
                None => no_object.push((fault, vec![unit.clone()])),
            },
            _ => {}
        }
    }
    for ((fault, cause), units) in no_object {
        failures.push(format!(
            "the C++ compiler (`{}`) exited successfully on {}, but {}: {}",
            cxx.display(),
            units.join(", "),
            fault,
            cause
        ));
    }
    if failures.is_empty() {
        Ok(())
    } else {
        Err(failures.join("\n"))
    }
}

type Compiled = Result<(), Failure>;

enum Failure {
    CannotRun(String),
    Failed(String),
    NoObject((&'static str, &'static str)),
}

/// Starts the compile of `unit` in `dir`, its output read into memory.
fn start(cxx: &Cxx, unit: &str, dir: &Path) -> io::Result<Child> {
    // An object of an earlier build must not pass for this one's.
    let _ = fs::remove_file(dir.join(object_name(unit, cxx.family.object)));
    command(&cxx.command, &cxx.unit_args(unit), dir).stdout(Stdio::piped()).stderr(Stdio::piped()).spawn()
}

/// Waits for the compile of `unit` in `dir` to end, and checks that it made
/// an object.
fn finish(cxx: &Cxx, unit: &str, dir: &Path, child: Child) -> Compiled {
    let output = child.wait_with_output().map_err(|e| Failure::Failed(format!("the compile of {} was lost: {}", unit, e)))?;
    if !output.status.success() {
        return Err(Failure::Failed(format!(
            "the C++ compiler failed on {} (`{}`, {}):\n{}",
            unit,
            cxx.display(),
            output.status,
            said(&output)
        )));
    }
    let bytes = fs::read(dir.join(object_name(unit, cxx.family.object))).unwrap_or_default();
    object_fault(&bytes).map_or(Ok(()), |fault| Err(Failure::NoObject(fault)))
}

/// What is wrong with `bytes` as an object file of machine code that the
/// library rustc loads can be linked from: nothing, or what it is instead
/// and what asks for that.
fn object_fault(bytes: &[u8]) -> Option<(&'static str, &'static str)> {
    // How an object starts: ELF; Mach-O's four; COFF's machine field for
    // i386, x86-64 and arm64.
    const OBJECT: &[&[u8]] = &[
        b"\x7fELF",
        b"\xfe\xed\xfa\xce",
        b"\xfe\xed\xfa\xcf",
        b"\xce\xfa\xed\xfe",
        b"\xcf\xfa\xed\xfe",
        b"\x4c\x01",
        b"\x64\x86",
        b"\x64\xaa",
    ];
    const BITCODE: &[&[u8]] = &[b"BC\xc0\xde", b"\xde\xc0\x17\x0b"];
    // The marker of an object gcc made for link-time optimisation only.
    const SLIM_LTO: &[u8] = b"__gnu_lto_slim";
    // The prefixes of the runtimes that coverage and profiling
    // instrumentation calls (gcc's and clang's gcov, clang's profile, the
    // sanitizers' coverage), which rustc does not load.
    const INSTRUMENTED: &[&[u8]] = &[b"__gcov_", b"llvm_gcda_", b"__llvm_profile_", b"__sanitizer_cov_"];
    const NOT_COMPILED: &str = "CXX or CXXFLAGS asks it for something else (as -E, -S, -M or -fsyntax-only do)";
    if bytes.is_empty() {
        Some(("it wrote no object", NOT_COMPILED))
    } else if starts_with_any(bytes, BITCODE) {
        Some(("its object is LLVM bitcode, not machine code", "CXX or CXXFLAGS asks for it (as -emit-llvm does)"))
    } else if !starts_with_any(bytes, OBJECT) {
        Some(("what it wrote is not an object file", NOT_COMPILED))
    } else if contains_any(bytes, &[SLIM_LTO]) {
        Some((
            "its object holds code for link-time optimisation only, not machine code",
            "CXX or CXXFLAGS asks for it (as -flto does)",
        ))
    } else if contains_any(bytes, INSTRUMENTED) {
        Some((
            "its code calls the runtime of coverage or profiling instrumentation, which rustc does not load",
            "CXX or CXXFLAGS asks for it (as --coverage, -fprofile-arcs, -fprofile-generate or -fsanitize-coverage do)",
        ))
    } else {
        None
    }
}

/// Archives the objects of `units`, in `dir`, into the library's archive in
/// `out`.
fn archive(cxx: &Cxx, out: &Path, dir: &Path, units: &[String]) -> Result<(), String> {
    let family = cxx.family;
    let mut archiver = words(&tool_var("AR")?.unwrap_or_default());
    if archiver.is_empty() {
        archiver.push(family.archiver.to_string());
    }
    let shown = archiver.join(" ");
    let (prefix, suffix) = family.archive_file;
    let archive = out.join(format!("{}{}{}", prefix, ARCHIVE, suffix));
    let _ = fs::remove_file(&archive);
    let (last, first) = family.archive_args.split_last().expect("archiver arguments");
    for arg in first {
        archiver.push(arg.to_string());
    }
    archiver.push(format!("{}{}", last, archive.display()));
    for unit in units {
        archiver.push(object_name(unit, family.object));
    }
    let output = command(&archiver, &[], dir).output().map_err(|e| {
        format!(
            "opforge needs an archiver to build, and `{}` could not be run ({}). Set AR to one, or install \
             binutils (Debian and Ubuntu: `apt install binutils`).",
            shown, e
        )
    })?;
    if !output.status.success() || !archive.is_file() {
        return Err(format!("`{}` could not make {}:\n{}", shown, archive.display(), said(&output)));
    }
    Ok(())
}

/// The command that runs `words` and then `more` arguments from `dir`, with
/// no input. It is not handed cargo's jobserver: each compile runs on a
/// token this script holds for it.
fn command(words: &[String], more: &[String], dir: &Path) -> Command {
    let mut command = Command::new(&words[0]);
    command
        .args(&words[1..])
        .args(more)
        .env_remove("CARGO_MAKEFLAGS")
        .env_remove("MAKEFLAGS")
        .env_remove("MFLAGS")
        .current_dir(dir)
        .stdin(Stdio::null());
    command
}

/// What a process wrote, its errors first, for the message when it fails.
fn said(output: &Output) -> String {
    format!("{}{}", String::from_utf8_lossy(&output.stderr), String::from_utf8_lossy(&output.stdout))
}

/// The jobserver cargo passes its jobs in `CARGO_MAKEFLAGS`
/// (`--jobserver-auth=R,W`, two inherited descriptors of a pipe, or
/// `--jobserver-auth=fifo:PATH`), used only when what it names is a pipe or
/// a FIFO, and read without blocking: it is opened again, so the
/// non-blocking mode is this process's own and not that of the descriptors
/// it shares with cargo. Only where that can be done (Linux); elsewhere the
/// units compile one at a time.
struct Jobserver {
    read: fs::File,
    write: fs::File,
}

/// A token taken from the jobserver, handed back when dropped.
struct Token<'a> {
    jobserver: &'a Jobserver,
    byte: u8,
}

impl Drop for Token<'_> {
    fn drop(&mut self) {
        // One byte to a pipe: written whole or not at all.
        let _ = (&self.jobserver.write).write(&[self.byte]);
    }
}

/// Where a jobserver is: two descriptors, or a FIFO's path.
#[cfg_attr(test, derive(Debug, PartialEq))]
enum Auth {
    Fds(usize, usize),
    Fifo(String),
}

/// The jobserver the make flags `flags` name, the last one if several.
fn jobserver_auth(flags: &str) -> Option<Auth> {
    let mut last = None;
    for word in flags.split_whitespace() {
        let auth = word.strip_prefix("--jobserver-auth=").or_else(|| word.strip_prefix("--jobserver-fds="));
        if auth.is_some() {
            last = auth;
        }
    }
    let auth = last?;
    if let Some(path) = auth.strip_prefix("fifo:") {
        return Some(Auth::Fifo(path.to_string()));
    }
    let (read, write) = auth.split_once(',')?;
    Some(Auth::Fds(read.parse().ok()?, write.parse().ok()?))
}

impl Jobserver {
    fn from_env() -> Option<Jobserver> {
        Jobserver::open(&jobserver_auth(&env::var("CARGO_MAKEFLAGS").ok()?)?)
    }

    #[cfg(target_os = "linux")]
    fn open(auth: &Auth) -> Option<Jobserver> {
        use std::os::unix::fs::{FileTypeExt, OpenOptionsExt};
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
        const O_NONBLOCK: i32 = 0o4000;
        let (read, write) = match auth {
            Auth::Fifo(path) => (PathBuf::from(path), PathBuf::from(path)),
            Auth::Fds(r, w) => (format!("/proc/self/fd/{}", r).into(), format!("/proc/self/fd/{}", w).into()),
        };
        let fifo = |path: &Path| fs::metadata(path).map_or(false, |m| m.file_type().is_fifo());
        if !generic || !fifo(&read) || !fifo(&write) {
            return None;
        }
        let read = fs::OpenOptions::new().read(true).custom_flags(O_NONBLOCK).open(read).ok()?;
        let write = fs::OpenOptions::new().write(true).open(write).ok()?;
        Some(Jobserver { read, write })
    }

    #[cfg(not(target_os = "linux"))]
    fn open(_: &Auth) -> Option<Jobserver> {
        None
    }

    /// A token, if one is free now.
    fn try_acquire(&self) -> Option<Token<'_>> {
        let mut byte = [0u8; 1];
        match (&self.read).read(&mut byte) {
            Ok(1) => Some(Token { jobserver: self, byte: byte[0] }),
            _ => None,
        }
    }
}

/// Whether this crate's link may leave out the debug information of what it
/// links: std's, which the linker otherwise copies from std's archive into
/// the library (about 5 MB, most of what the link writes), where nobody
/// asked for any: cargo builds this crate without (`DEBUG`), the C++
/// compiler is asked for none, and the linker is the host's default, a C
/// compiler driver on Linux, which takes `-Wl,--strip-debug` whichever of
/// the GNU linkers or lld it runs.
fn leave_out_debuginfo(cxx: &Cxx) -> Result<bool, String> {
    let target_env = var("CARGO_CFG_TARGET_ENV")?.unwrap_or_default();
    Ok(var("DEBUG")?.as_deref() == Some("false")
        && var("CARGO_CFG_TARGET_OS")?.as_deref() == Some("linux")
        && (target_env == "gnu" || target_env == "musl")
        // A linker of the user's: cargo names it in RUSTC_LINKER, rustflags
        // with `-C linker=` or `-C linker-flavor=`.
        && var("RUSTC_LINKER")?.is_none()
        && !contains_any(var("CARGO_ENCODED_RUSTFLAGS")?.unwrap_or_default().as_bytes(), &[b"linker"])
        && !cxx.user.iter().any(|w| w.starts_with("-g") && w != "-g0"))
}

/// The C++ runtime the archive needs, by the host's system (the crate runs
/// inside rustc, on the host).
fn cxx_runtime() -> Result<Option<&'static str>, String> {
    let os = var("CARGO_CFG_TARGET_OS")?.unwrap_or_default();
    Ok(if var("CARGO_CFG_TARGET_ENV")?.as_deref() == Some("msvc") {
        None
    } else if ["macos", "ios", "freebsd", "openbsd"].contains(&os.as_str()) {
        Some("c++")
    } else {
        Some("stdc++")
    })
}

/// An environment variable, if set; one that is set but not UTF-8 is an
/// error rather than unset, which would quietly build with something else.
fn var(name: &str) -> Result<Option<String>, String> {
    match env::var(name) {
        Ok(value) => Ok(Some(value)),
        Err(env::VarError::NotPresent) => Ok(None),
        Err(env::VarError::NotUnicode(_)) => Err(format!("{} is not valid UTF-8", name)),
    }
}

/// A variable cargo always sets.
fn required_var(name: &str) -> Result<String, String> {
    var(name)?.ok_or_else(|| format!("{} is not set: run the build through cargo", name))
}

/// An environment variable, target-specific forms first, as cargo's C
/// builds read them; each is watched.
fn tool_var(name: &str) -> Result<Option<String>, String> {
    let target = var("TARGET")?.unwrap_or_default();
    let kind = if Some(&target) == var("HOST")?.as_ref() { "HOST" } else { "TARGET" };
    let names = [
        format!("{}_{}", name, target),
        format!("{}_{}", name, target.replace('-', "_")),
        format!("{}_{}", kind, name),
        name.to_string(),
    ];
    let mut found = None;
    for name in &names {
        println!("cargo:rerun-if-env-changed={}", name);
        if found.is_none() {
            found = var(name)?;
        }
    }
    Ok(found)
}

/// Whether `bytes` starts with one of `prefixes`.
fn starts_with_any(bytes: &[u8], prefixes: &[&[u8]]) -> bool {
    prefixes.iter().any(|prefix| bytes.starts_with(prefix))
}

/// Whether one of `needles` (none empty) is somewhere in `haystack`, found
/// in one pass that looks further only at the bytes a needle starts with:
/// an object is hundreds of kilobytes, and this script runs unoptimised.
fn contains_any(haystack: &[u8], needles: &[&[u8]]) -> bool {
    let mut starts = [false; 256];
    for needle in needles {
        starts[needle[0] as usize] = true;
    }
    for at in 0..haystack.len() {
        if starts[haystack[at] as usize] {
            for needle in needles {
                if haystack[at..].starts_with(needle) {
                    return true;
                }
            }
        }
    }
    false
}

/// `text` split at blanks, as a shell splits a command without quotes.
fn words(text: &str) -> Vec<String> {
    text.split_whitespace().map(String::from).collect()
}

/// The program's name without folder or extension, in lower case.
fn stem(program: &str) -> String {
    let stem = Path::new(program).file_stem().and_then(|stem| stem.to_str());
    stem.unwrap_or(program).to_ascii_lowercase()
}

fn read(path: &Path) -> Result<String, String> {
    fs::read_to_string(path).map_err(|e| io_failure("cannot read", path, &e))
}

fn write(path: &Path, text: &str) -> Result<(), String> {
    fs::write(path, text).map_err(|e| io_failure("cannot write", path, &e))
}

/// `what` `path` could not be done, and why: "cannot read src: ...".
fn io_failure(what: &str, path: &Path, e: &io::Error) -> String {
    format!("{} {}: {}", what, path.display(), e)
}

#[cfg(test)]
mod tests {
    use super::*;

    const TABLE: &str = "# family use flags\n\
                         gnu both -std=c++20 -fPIC\n\
                         gnu cargo -Og -g0\n\
                         gnu fixed -fno-lto -fno-sanitize=all\n\
                         msvc both /std:c++20\n\
                         msvc cargo /O1\n\
                         msvc fixed /GL-\n";

    fn command(cxx: Option<&str>, cxxflags: Option<&str>, wrapper: Option<&str>, msvc: bool) -> Cxx {
        Cxx::new(cxx, cxxflags, wrapper, msvc, TABLE, PathBuf::from("/pkg/src"))
    }

    #[test]
    fn flags_in_order_the_users_after_the_librarys_the_fixed_last() {
        struct Case {
            cxx: Option<&'static str>,
            cxxflags: Option<&'static str>,
            wrapper: Option<&'static str>,
            msvc: bool,
            command: &'static str,
            shown: &'static str,
        }
        let cases = [
            Case {
                cxx: None,
                cxxflags: Some(" -g\t-flto=auto "),
                wrapper: None,
                msvc: false,
                command: "c++ -std=c++20 -fPIC -Og -g0 -g -flto=auto -fno-lto -fno-sanitize=all",
                shown: "c++",
            },
            Case {
                cxx: Some("ccache g++-12 -DX"),
                cxxflags: None,
                wrapper: Some("/usr/bin/sccache"),
                msvc: false,
                command: "ccache g++-12 -DX -std=c++20 -fPIC -Og -g0 -fno-lto -fno-sanitize=all",
                shown: "ccache g++-12 -DX",
            },
            Case {
                cxx: Some("clang++"),
                cxxflags: Some("-O2"),
                wrapper: Some("sccache"),
                msvc: false,
                command: "sccache clang++ -std=c++20 -fPIC -Og -g0 -O2 -fno-lto -fno-sanitize=all",
                shown: "sccache clang++",
            },
            // A wrapper that is not a compiler cache is rustc's alone.
            Case {
                cxx: Some("g++"),
                cxxflags: None,
                wrapper: Some("/opt/rustc-notes.sh"),
                msvc: false,
                command: "g++ -std=c++20 -fPIC -Og -g0 -fno-lto -fno-sanitize=all",
                shown: "g++",
            },
            Case {
                cxx: None,
                cxxflags: Some("/Zi"),
                wrapper: None,
                msvc: true,
                command: "cl /std:c++20 /O1 /Zi /GL-",
                shown: "cl",
            },
            Case {
                cxx: Some("C:/LLVM/bin/clang-cl.exe"),
                cxxflags: None,
                wrapper: None,
                msvc: false,
                command: "C:/LLVM/bin/clang-cl.exe /std:c++20 /O1 /GL-",
                shown: "C:/LLVM/bin/clang-cl.exe",
            },
        ];
        for c in &cases {
            let cxx = command(c.cxx, c.cxxflags, c.wrapper, c.msvc);
            assert_eq!(cxx.command.join(" "), c.command, "CXX={:?} CXXFLAGS={:?}", c.cxx, c.cxxflags);
            assert_eq!(cxx.display(), c.shown, "CXX={:?}", c.cxx);
        }
    }

    #[test]
    fn unit_arguments_name_no_folder_but_the_include_folder() {
        let gnu = command(None, None, None, false);
        assert_eq!(gnu.unit_args("unit-3.cpp").join(" "), "-I /pkg/src -c unit-3.cpp -o unit-3.o");
        let msvc = command(None, None, None, true);
        assert_eq!(msvc.unit_args("unit-3.cpp").join(" "), "/I/pkg/src /c unit-3.cpp /Founit-3.obj");
    }

    #[test]
    fn debug_information_asked_for_by_the_user_only() {
        assert!(command(None, Some("-g"), None, false).user.iter().any(|w| w == "-g"));
        // The library's own -g0 is not the user's.
        assert!(!command(None, None, None, false).user.iter().any(|w| w.starts_with("-g")));
    }

    #[test]
    fn make_flags_name_the_jobserver() {
        let cases: &[(&str, Option<Auth>)] = &[
            ("-j4 --jobserver-auth=3,4", Some(Auth::Fds(3, 4))),
            ("--jobserver-fds=5,6 -j", Some(Auth::Fds(5, 6))),
            ("-j --jobserver-auth=fifo:/tmp/GMfifo1", Some(Auth::Fifo("/tmp/GMfifo1".to_string()))),
            // The last one counts, as make reads them.
            ("--jobserver-fds=5,6 --jobserver-auth=fifo:/f", Some(Auth::Fifo("/f".to_string()))),
            ("-j4", None),
            ("--jobserver-auth=3", None),
            ("--jobserver-auth=3,x", None),
            ("--jobserver-auth=-1,-1", None),
            ("", None),
        ];
        for (flags, auth) in cases {
            assert_eq!(&jobserver_auth(flags), auth, "{:?}", flags);
        }
    }

    /// A folder of this test's own, removed when dropped.
    struct Scratch(PathBuf);

    impl Scratch {
        fn new(name: &str) -> Scratch {
            let dir = env::temp_dir().join(format!("opforge-build-test-{}-{}", process::id(), name));
            let _ = fs::remove_dir_all(&dir);
            fs::create_dir_all(&dir).unwrap();
            Scratch(dir)
        }
    }

    impl Drop for Scratch {
        fn drop(&mut self) {
            let _ = fs::remove_dir_all(&self.0);
        }
    }

    fn fifo(dir: &Path) -> PathBuf {
        let path = dir.join("fifo");
        let made = Command::new("mkfifo").arg(&path).status().map_or(false, |s| s.success());
        assert!(made, "mkfifo {}", path.display());
        path
    }

    /// A jobserver on a FIFO in `dir` that holds `tokens`, and the FIFO held
    /// open for both ends, so that it keeps its bytes.
    #[cfg(target_os = "linux")]
    fn fifo_jobserver(dir: &Path, tokens: &[u8]) -> (fs::File, Jobserver) {
        let path = fifo(dir);
        let keep = fs::OpenOptions::new().read(true).write(true).open(&path).unwrap();
        (&keep).write_all(tokens).unwrap();
        let jobserver = Jobserver::open(&Auth::Fifo(path.display().to_string())).expect("a FIFO is a jobserver");
        (keep, jobserver)
    }

    /// Every token `jobserver` holds now, taken for good.
    #[cfg(target_os = "linux")]
    fn drain(jobserver: &Jobserver) -> Vec<u8> {
        let mut bytes = Vec::new();
        while let Some(token) = jobserver.try_acquire() {
            bytes.push(token.byte);
            std::mem::forget(token);
        }
        bytes
    }

    #[cfg(target_os = "linux")]
    #[test]
    fn only_a_pipe_or_fifo_is_a_jobserver() {
        use std::os::unix::io::AsRawFd;
        let scratch = Scratch::new("regular");
        let path = scratch.0.join("tokens");
        fs::write(&path, "0123456789abcdefghij").unwrap();
        let file = fs::OpenOptions::new().read(true).write(true).open(&path).unwrap();
        let fd = file.as_raw_fd() as usize;
        assert!(Jobserver::open(&Auth::Fds(fd, fd)).is_none());
        assert!(Jobserver::open(&Auth::Fifo(path.display().to_string())).is_none());
        assert!(Jobserver::open(&Auth::Fds(1_000_000, 1_000_000)).is_none());
        assert_eq!(fs::read_to_string(&path).unwrap(), "0123456789abcdefghij");
    }

    #[cfg(target_os = "linux")]
    #[test]
    fn every_token_taken_goes_back() {
        let scratch = Scratch::new("fifo");
        let (_keep, jobserver) = fifo_jobserver(&scratch.0, b"abc");
        {
            let first = jobserver.try_acquire().expect("a first token");
            let _second = jobserver.try_acquire().expect("a second token");
            assert_eq!(first.byte, b'a');
            // A compile that panics still hands its token back.
            let third = jobserver.try_acquire().expect("a third token");
            thread::scope(|scope| {
                let thread = scope.spawn(move || {
                    let _held = third;
                    panic!("a compile's thread fails");
                });
                assert!(thread.join().is_err());
            });
        }
        let mut bytes = drain(&jobserver);
        bytes.sort_unstable();
        assert_eq!(bytes, b"abc");
    }

    #[cfg(target_os = "linux")]
    #[test]
    fn compiles_hand_back_their_tokens_and_report_each_failure() {
        let scratch = Scratch::new("compile");
        let (_keep, jobserver) = fifo_jobserver(&scratch.0, b"++");
        // A compiler that writes an object for some units and fails others,
        // one of them with more errors than a pipe holds, written while a
        // unit still waits for a token.
        let script = scratch.0.join("cxx.sh");
        fs::write(
            &script,
            "#!/bin/sh\nfor a; do out=$a; done\ncase $out in\n  \
             unit-1.o) head -c 300000 /dev/zero | tr '\\0' e >&2; echo 'unit 1: refused' >&2; exit 1 ;;\n  \
             unit-2.o) exit 0 ;;\nesac\nprintf '\\177ELF' >$out\n",
        )
        .unwrap();
        let mut cxx = command(Some("sh"), None, None, false);
        cxx.command.truncate(1);
        cxx.command.push(script.display().to_string());
        let units: Vec<String> = (0..4).map(|i| format!("unit-{}.cpp", i)).collect();
        let failures = compile_all(&cxx, &units, &scratch.0, Some(&jobserver)).unwrap_err();
        assert!(failures.contains("failed on unit-1.cpp") && failures.contains("eeeeunit 1: refused"), "{}", failures);
        assert!(failures.len() > 300_000, "{} bytes of errors", failures.len());
        assert!(failures.contains("exited successfully on unit-2.cpp, but it wrote no object"), "{}", failures);
        assert!(!failures.contains("unit-0.cpp") && !failures.contains("unit-3.cpp"), "{}", failures);
        assert_eq!(drain(&jobserver), b"++");
    }

    #[test]
    fn objects_of_machine_code_only() {
        const INSTRUMENTED: &str =
            "its code calls the runtime of coverage or profiling instrumentation, which rustc does not load";
        let cases: &[(&[u8], Option<&str>)] = &[
            (b"\x7fELF\x02\x01\x01\0rest", None),
            (b"\xcf\xfa\xed\xfe\x07\0\0\x01", None),
            (b"\x64\x86\x05\0", None),
            (b"", Some("it wrote no object")),
            (b"# 1 \"unit-0.cpp\"\n", Some("what it wrote is not an object file")),
            (b"\t.file\t\"unit-0.cpp\"\n", Some("what it wrote is not an object file")),
            (b"BC\xc0\xde\x35\x14", Some("its object is LLVM bitcode, not machine code")),
            (b"\xde\xc0\x17\x0b\0\0", Some("its object is LLVM bitcode, not machine code")),
            (
                b"\x7fELF\x02\x01\x01\0...__gnu_lto_slim...",
                Some("its object holds code for link-time optimisation only, not machine code"),
            ),
            (b"\x7fELF\x02\x01\x01\0...__gcov_merge_add...", Some(INSTRUMENTED)),
            (b"\x7fELF\x02\x01\x01\0...llvm_gcda_start_file...", Some(INSTRUMENTED)),
            (b"\x7fELF\x02\x01\x01\0...__llvm_profile_runtime...", Some(INSTRUMENTED)),
            (b"\x64\x86\x05\0...__sanitizer_cov_trace_pc...", Some(INSTRUMENTED)),
        ];
        for (bytes, fault) in cases {
            assert_eq!(object_fault(bytes).map(|(what, _)| what), *fault, "{:?}", String::from_utf8_lossy(bytes));
        }
    }

    #[test]
    fn units_even_and_independent_of_listing_order() {
        let weighed = vec![(5, "a.cpp"), (9, "b.cpp"), (5, "c.cpp"), (1, "d.cpp"), (4, "e.cpp")];
        let units = split_units(weighed.clone(), 2);
        assert_eq!(units, ["#include \"b.cpp\"\n#include \"e.cpp\"\n", "#include \"a.cpp\"\n#include \"c.cpp\"\n#include \"d.cpp\"\n"]);
        let mut reversed = weighed.clone();
        reversed.reverse();
        assert_eq!(split_units(reversed, 2), units);
        // Never more units than sources, never none.
        assert_eq!(split_units(weighed.clone(), 12).len(), 5);
        assert_eq!(split_units(weighed, 0).len(), 1);
    }

    #[test]
    fn units_name_sources_from_the_include_folder() {
        let scratch = Scratch::new("units");
        let root = scratch.0.join("a \"b\" \\c #$ é");
        fs::create_dir_all(root.join("src/platform")).unwrap();
        fs::write(root.join("src/lib.cpp"), "int f();").unwrap();
        fs::write(root.join("src/platform/x.cpp"), "int g();").unwrap();
        let sources = ["src/lib.cpp".to_string(), "src/platform/x.cpp".to_string()];
        let units = unity_units(&root, &sources, 1).unwrap();
        assert_eq!(units, ["#include \"lib.cpp\"\n#include \"platform/x.cpp\"\n"]);
    }

    #[test]
    fn weight_counts_code_outside_comments_and_literals() {
        let cases: &[(&str, u64)] = &[
            ("a.b; c->d;", 4),
            ("// a.b; c;\nx;", 1),
            ("s = \"a.b; \\\" c;\";", 1),
            ("c = ';'; d = '\\'';", 2),
        ];
        for (text, weight_of) in cases {
            assert_eq!(weight(text.as_bytes()), *weight_of, "{:?}", text);
        }
    }

    #[test]
    fn manifest_lists_read_in_both_layouts() {
        let written = "[package]\n# What ships\ninclude = [\n    \"/Cargo.toml\", # the manifest\n    \"/src/*.cpp\",\n]\n\
                       [package.metadata.opforge]\ntest-only-sources = [\"src/a.cpp\", \"src/b.cpp\"]\n";
        assert_eq!(toml_strings(written, "include").unwrap(), ["/Cargo.toml", "/src/*.cpp"]);
        assert_eq!(toml_strings(written, "test-only-sources").unwrap(), ["src/a.cpp", "src/b.cpp"]);
        let packaged = "include = [\n    \"/Cargo.toml\",\n    \"/src/*.cpp\",\n]\n";
        assert_eq!(toml_strings(packaged, "include").unwrap(), ["/Cargo.toml", "/src/*.cpp"]);
        assert_eq!(toml_strings(written, "exclude"), None);
        assert_eq!(toml_strings("include = [\n\"/a\",\n", "include"), None);
    }

    #[test]
    fn derive_functions_from_the_table() {
        let def = "// OPFORGE_DERIVE(trait, entry, module, doc)\n\
                   OPFORGE_DERIVE(Add, add_derive, add_like,\n  \"Adds, field by field.\\n\\nSee `a + b`, \\\"quoted\\\".\")\n\
                   OPFORGE_DERIVE(SubAssign, sub_assign_derive, add_assign_like, \"Subtracts, in place.\")\n";
        let rust = derive_functions(def).unwrap();
        assert_eq!(
            rust,
            "\n/// Adds, field by field.\n///\n/// See `a + b`, \"quoted\".\n#[proc_macro_derive(Add)]\n\
             pub fn add_derive(input: proc_macro::TokenStream) -> proc_macro::TokenStream {\n    glue::expand(0, input)\n}\n\
             \n/// Subtracts, in place.\n#[proc_macro_derive(SubAssign)]\n\
             pub fn sub_assign_derive(input: proc_macro::TokenStream) -> proc_macro::TokenStream {\n    glue::expand(1, input)\n}\n"
        );
        // A row on the first line counts too.
        assert_eq!(derive_functions("OPFORGE_DERIVE(Add, add_derive, add_like)\n\nOPFORGE_DERIVE(Sub, s, m, \"x\")").unwrap_err(), "no doc text for Add");
        assert_eq!(derive_functions("// rows\nOPFORGE_DERIVE(Add, a, m, \"x\")\nOPFORGE_DERIVE(Sub, s, m, x)").unwrap_err(), "no doc text for Sub");
        assert_eq!(derive_functions("// nothing\n").unwrap_err(), "no derive declared");
    }

    #[test]
    fn program_stems() {
        let cases = [("/usr/bin/g++-12", "g++-12"), ("ccache", "ccache"), ("CL.EXE", "cl"), (".hidden", ".hidden"), ("sccache.exe", "sccache")];
        for (program, stem_of) in &cases {
            assert_eq!(stem(program), *stem_of, "{}", program);
        }
    }
}
