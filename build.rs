//! Compiles the C++ library into a static archive in `OUT_DIR` and links it
//! into this proc-macro crate; writes the crate's ten derive functions,
//! generated from src/derives.def, into `OUT_DIR/derives.rs`. Writes nothing
//! outside `OUT_DIR` and prints nothing on a normal build.
//!
//! The C++ compiler follows the conventions of the C toolchain and of cargo's
//! C builds: `CXX` (or `CXX_<target>`, `HOST_CXX`), which may carry a launcher
//! and arguments (`ccache g++`, `g++ -std=c++20`); `CXXFLAGS` (same forms),
//! appended after the library's own flags; `AR` for the archiver; and
//! `RUSTC_WRAPPER` naming sccache makes sccache the C++ compiler's launcher
//! too. The flags of each compiler family are in one table, `FAMILIES`.
//!
//! Written for the oldest rustc the package supports: no let-else, no inline
//! format arguments.

use std::env;
use std::ffi::OsString;
use std::fs;
use std::io::{ErrorKind, Read, Write};
use std::path::{Path, PathBuf};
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

const ARCHIVE: &str = "opforge_core";

/// What differs between C++ compilers: one row per family.
struct Family {
    name: &'static str,
    /// The compiler when `CXX` is unset.
    default_cxx: &'static str,
    /// The library's flags, before `CXXFLAGS`.
    flags: &'static [&'static str],
    include: &'static str,
    /// Compile only; then the output object, as one argument with its flag.
    compile: &'static str,
    output: &'static str,
    object: &'static str,
    archiver: &'static str,
    /// The archiver's arguments before the objects; the archive's path is
    /// appended to the last one.
    archive_args: &'static [&'static str],
    archive_file: &'static str,
}

const FAMILIES: &[Family] = &[
    // g++ and clang++ (tested here with g++ 12 and clang 14). -Og: a third
    // less compile time than -O1 for about 8 microseconds more per derive.
    // -w: the output is shown only when a compile fails. Hidden visibility:
    // the crate exports only what rustc reads.
    Family {
        name: "gcc",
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
        include: "-I",
        compile: "-c",
        output: "-o",
        object: "o",
        archiver: "ar",
        archive_args: &["crs", ""],
        archive_file: "lib{}.a",
    },
    // MSVC's cl, on paper: written from its documentation, not tried here.
    Family {
        name: "msvc",
        default_cxx: "cl",
        flags: &["/std:c++20", "/O1", "/EHsc", "/nologo", "/w", "/MD", "/Zc:__cplusplus"],
        include: "/I",
        compile: "/c",
        output: "/Fo",
        object: "obj",
        archiver: "lib",
        archive_args: &["/NOLOGO", "/OUT:"],
        archive_file: "{}.lib",
    },
];

/// Programs that run the compiler named after them.
const LAUNCHERS: &[&str] = &["ccache", "sccache", "distcc", "icecc", "cachepot"];

fn main() {
    let root = PathBuf::from(env::var_os("CARGO_MANIFEST_DIR").expect("CARGO_MANIFEST_DIR"));
    let out = PathBuf::from(env::var_os("OUT_DIR").expect("OUT_DIR"));
    println!("cargo:rerun-if-changed=build.rs");
    println!("cargo:rerun-if-changed=src");

    write_derives(&root, &out);

    let cxx = Cxx::from_env(&root);
    let objs = out.join("obj");
    fs::create_dir_all(&objs).unwrap_or_else(|e| fail(&format!("cannot create {}: {}", objs.display(), e)));
    // As many units as the build may run jobs at once; they compile as
    // tokens of its jobserver come free, so with none to share, one unit.
    let jobserver = Jobserver::from_env();
    let jobs = env::var("NUM_JOBS").ok().and_then(|n| n.parse::<usize>().ok()).unwrap_or(1);
    let count = if jobserver.is_some() { jobs.max(1) } else { 1 };
    let units = unity_units(cpp_files(&root), count, &objs, cxx.family.object);

    // The compiler's output is shown only if it fails.
    let failures = compile_units(&cxx, &objs, &units, jobserver.as_ref());
    if !failures.is_empty() {
        fail(&failures.join("\n"));
    }

    let archive = out.join(cxx.family.archive_file.replace("{}", ARCHIVE));
    let _ = fs::remove_file(&archive);
    let objects: Vec<PathBuf> = units.iter().map(|u| objs.join(&u.1)).collect();
    archive_objects(&cxx, &archive, &objects);

    println!("cargo:rustc-link-search=native={}", out.display());
    println!("cargo:rustc-link-lib=static={}", ARCHIVE);
    if let Some(lib) = cxx_runtime() {
        println!("cargo:rustc-link-lib={}", lib);
    }
}

/// Compiles the units, as many at a time as the build's jobserver allows:
/// this build script holds one token of its own, and each further compile
/// running beside it takes one more from the jobserver and gives it back
/// when it ends. Without a jobserver it can use, one at a time. The compiles
/// are child processes watched from this one thread, so the script needs
/// no threads of its own. Returns the distinct failures.
fn compile_units(cxx: &Cxx, dir: &Path, units: &[(String, String)], jobserver: Option<&Jobserver>) -> Vec<String> {
    // A compile that runs, its unit's index, and the token it holds (none:
    // the script's own).
    let mut running: Vec<(Child, usize, Option<u8>)> = Vec::new();
    let mut next = 0;
    let mut own_token_free = true;
    let mut failures: Vec<String> = Vec::new();
    while next < units.len() || !running.is_empty() {
        while next < units.len() {
            let token = if own_token_free {
                None
            } else {
                match jobserver.and_then(|j| j.try_acquire()) {
                    Some(byte) => Some(byte),
                    None => break,
                }
            };
            match cxx.spawn(dir, &units[next]) {
                Ok(child) => {
                    if token.is_none() {
                        own_token_free = false;
                    }
                    running.push((child, next, token));
                    next += 1;
                }
                Err(e) => {
                    if let (Some(byte), Some(j)) = (token, jobserver) {
                        j.release(byte);
                    }
                    // A compiler that cannot be run fails every unit the
                    // same way: start no more.
                    failures.push(e);
                    next = units.len();
                }
            }
        }
        // Reap the compiles that ended; if none has, look again shortly
        // (and at the jobserver, for the units that wait for a token).
        let mut ended = false;
        let mut i = 0;
        while i < running.len() {
            let status = match running[i].0.try_wait() {
                Ok(None) => {
                    i += 1;
                    continue;
                }
                Ok(Some(status)) => Ok(status),
                Err(e) => Err(e),
            };
            let (_, unit, token) = running.swap_remove(i);
            ended = true;
            match (token, jobserver) {
                (None, _) => own_token_free = true,
                (Some(byte), Some(j)) => j.release(byte),
                (Some(_), None) => {}
            }
            let failed = match status {
                Ok(status) if status.success() => None,
                Ok(status) => Some(status.to_string()),
                Err(e) => Some(e.to_string()),
            };
            if let Some(why) = failed {
                failures.push(cxx.failed(dir, &units[unit], &why));
            }
        }
        if !ended {
            thread::sleep(Duration::from_millis(5));
        }
    }
    failures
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
        let flags = env::var("CARGO_MAKEFLAGS").ok()?;
        let auth = flags
            .split_whitespace()
            .filter_map(|w| w.strip_prefix("--jobserver-auth=").or_else(|| w.strip_prefix("--jobserver-fds=")))
            .last()?
            .to_string();
        let (read_path, write_path) = match auth.strip_prefix("fifo:") {
            Some(path) => (PathBuf::from(path), PathBuf::from(path)),
            None => {
                let mut fds = auth.split(',');
                let r: u32 = fds.next()?.parse().ok()?;
                let w: u32 = fds.next()?.parse().ok()?;
                (PathBuf::from(format!("/proc/self/fd/{}", r)), PathBuf::from(format!("/proc/self/fd/{}", w)))
            }
        };
        let read = fs::OpenOptions::new().read(true).custom_flags(O_NONBLOCK).open(read_path).ok()?;
        let write = fs::OpenOptions::new().write(true).open(write_path).ok()?;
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
        let _ = (&self.write).write_all(&[byte]);
    }
}

/// Prints `message` as the build's error and stops, without a panic's
/// backtrace note.
fn fail(message: &str) -> ! {
    eprintln!("error: {}", message);
    process::exit(1);
}

/// An environment variable, target-specific forms first, as cargo's C
/// builds read them; each is watched.
fn tool_var(name: &str) -> Option<String> {
    let target = env::var("TARGET").unwrap_or_default();
    let host = env::var("HOST").unwrap_or_default();
    let kind = if target == host { "HOST" } else { "TARGET" };
    let names = [
        format!("{}_{}", name, target),
        format!("{}_{}", name, target.replace('-', "_")),
        format!("{}_{}", kind, name),
        name.to_string(),
    ];
    let mut found = None;
    for var in &names {
        println!("cargo:rerun-if-env-changed={}", var);
        if found.is_none() {
            if let Ok(value) = env::var(var) {
                found = Some(value);
            }
        }
    }
    found
}

fn words(text: &str) -> Vec<String> {
    text.split_whitespace().map(|w| w.to_string()).collect()
}

fn stem(program: &str) -> String {
    Path::new(program)
        .file_stem()
        .map(|s| s.to_string_lossy().to_lowercase())
        .unwrap_or_default()
}

/// The C++ compiler and everything it is run with.
#[derive(Clone)]
struct Cxx {
    /// The program, then its leading arguments: launcher, compiler and the
    /// arguments `CXX` carries.
    command: Vec<String>,
    flags: Vec<String>,
    family: &'static Family,
    include: PathBuf,
}

impl Cxx {
    fn from_env(root: &Path) -> Cxx {
        let msvc = env::var("CARGO_CFG_TARGET_ENV").map_or(false, |e| e == "msvc");
        let mut command = match tool_var("CXX") {
            Some(cxx) if !cxx.trim().is_empty() => words(&cxx),
            _ => vec![if msvc { FAMILIES[1].default_cxx } else { FAMILIES[0].default_cxx }.to_string()],
        };
        let has_launcher = LAUNCHERS.contains(&stem(&command[0]).as_str());
        // cargo's C builds take sccache from RUSTC_WRAPPER as their launcher.
        println!("cargo:rerun-if-env-changed=RUSTC_WRAPPER");
        if let Ok(wrapper) = env::var("RUSTC_WRAPPER") {
            let name = stem(&wrapper);
            if !has_launcher && (name == "sccache" || name == "cachepot") {
                command.insert(0, wrapper);
            }
        }
        let compiler = if LAUNCHERS.contains(&stem(&command[0]).as_str()) && command.len() > 1 {
            stem(&command[1])
        } else {
            stem(&command[0])
        };
        let family = if compiler == "cl" || compiler == "clang-cl" { &FAMILIES[1] } else { &FAMILIES[0] };
        let mut flags: Vec<String> = family.flags.iter().map(|f| f.to_string()).collect();
        if let Some(extra) = tool_var("CXXFLAGS") {
            flags.extend(words(&extra));
        }
        Cxx { command, flags, family, include: root.join("src") }
    }

    fn display(&self) -> String {
        self.command.join(" ")
    }

    /// Starts the compile of `unit.0` into `unit.1`, both relative to `dir`,
    /// which is the compiler's working folder: the command line and the
    /// preprocessed text then name no folder of this build, so a compiler
    /// cache finds the object again from another target directory. The
    /// compiler's output goes to a log beside the unit, shown only if the
    /// compile fails.
    fn spawn(&self, dir: &Path, unit: &(String, String)) -> Result<Child, String> {
        let mut cmd = Command::new(&self.command[0]);
        cmd.current_dir(dir).args(&self.command[1..]).args(&self.flags);
        let mut include = OsString::from(self.family.include);
        if self.family.name == "msvc" {
            include.push(&self.include);
            cmd.arg(include);
        } else {
            cmd.arg(include).arg(&self.include);
        }
        cmd.arg(self.family.compile).arg(&unit.0);
        if self.family.name == "msvc" {
            cmd.arg(format!("{}{}", self.family.output, unit.1));
        } else {
            cmd.arg(self.family.output).arg(&unit.1);
        }
        let log_path = dir.join(log_name(unit));
        let log = match fs::File::create(&log_path) {
            Ok(log) => log,
            Err(e) => return Err(format!("cannot write {}: {}", log_path.display(), e)),
        };
        let log_too = match log.try_clone() {
            Ok(log) => log,
            Err(e) => return Err(format!("cannot write {}: {}", log_path.display(), e)),
        };
        cmd.stdin(Stdio::null()).stdout(log).stderr(log_too);
        cmd.spawn().map_err(|e| self.cannot_run(&e))
    }

    /// The error for a compile of `unit` that ended in `why`, with what the
    /// compiler said.
    fn failed(&self, dir: &Path, unit: &(String, String), why: &str) -> String {
        let said = fs::read(dir.join(log_name(unit))).unwrap_or_default();
        format!(
            "the C++ compiler failed on {} (`{}`, {}):\n{}",
            unit.0,
            self.display(),
            why,
            String::from_utf8_lossy(&said)
        )
    }

    fn cannot_run(&self, e: &std::io::Error) -> String {
        let why = if e.kind() == ErrorKind::NotFound { "not found".to_string() } else { e.to_string() };
        format!(
            "opforge needs a C++20 compiler, and `{}` could not be run ({}). Set CXX to one \
             (for example CXX=g++ or CXX=clang++), or install one: g++ 12 or newer, or clang 14 \
             or newer (Debian and Ubuntu: `apt install g++`).",
            self.display(),
            why
        )
    }
}

fn archive_objects(cxx: &Cxx, archive: &Path, objects: &[PathBuf]) {
    let ar = match tool_var("AR") {
        Some(ar) if !ar.trim().is_empty() => words(&ar),
        _ => vec![cxx.family.archiver.to_string()],
    };
    let mut cmd = Command::new(&ar[0]);
    cmd.args(&ar[1..]);
    let args = cxx.family.archive_args;
    for arg in &args[..args.len() - 1] {
        cmd.arg(arg);
    }
    let mut last = OsString::from(args[args.len() - 1]);
    last.push(archive);
    cmd.arg(last).args(objects);
    match cmd.output() {
        Ok(output) if output.status.success() => {}
        Ok(output) => fail(&format!(
            "`{}` could not make {}:\n{}{}",
            ar.join(" "),
            archive.display(),
            String::from_utf8_lossy(&output.stdout),
            String::from_utf8_lossy(&output.stderr)
        )),
        Err(e) => fail(&format!(
            "opforge needs an archiver to build, and `{}` could not be run ({}). Set AR to one, \
             or install binutils (Debian and Ubuntu: `apt install binutils`).",
            ar.join(" "),
            e
        )),
    }
}

/// The C++ runtime the archive needs, by the host's system (the crate runs
/// inside rustc, on the host).
fn cxx_runtime() -> Option<&'static str> {
    let os = env::var("CARGO_CFG_TARGET_OS").unwrap_or_default();
    let target_env = env::var("CARGO_CFG_TARGET_ENV").unwrap_or_default();
    if target_env == "msvc" {
        None
    } else if os == "macos" || os == "ios" || os == "freebsd" || os == "openbsd" {
        Some("c++")
    } else {
        Some("stdc++")
    }
}

/// The `.cpp` files of SOURCE_DIRS, each with its weight: how many `;` it
/// has. The compile time follows the code, which that counts, more than the
/// bytes: a table of numbers is large and cheap to compile.
fn cpp_files(root: &Path) -> Vec<(u64, PathBuf)> {
    let mut files = Vec::new();
    for dir in SOURCE_DIRS {
        let entries = match fs::read_dir(root.join(dir)) {
            Ok(entries) => entries,
            Err(e) => fail(&format!("cannot read {}: {}", dir, e)),
        };
        for entry in entries {
            let path = entry.expect("read_dir entry").path();
            if path.extension().map_or(false, |e| e == "cpp") {
                let text = match fs::read(&path) {
                    Ok(text) => text,
                    Err(e) => fail(&format!("cannot read {}: {}", path.display(), e)),
                };
                let mut weight = 0;
                for byte in text {
                    if byte == b';' {
                        weight += 1;
                    }
                }
                files.push((weight, path));
            }
        }
    }
    files
}

/// Splits `sources` into at most `count` unity units of about equal weight
/// (each header is then read and its templates instantiated once per unit,
/// which makes a one-job build a third of the CPU time), writes each into
/// `dir` as a file that includes its sources, and returns the names of the
/// unit and of its object, relative to `dir`.
fn unity_units(mut sources: Vec<(u64, PathBuf)>, count: usize, dir: &Path, object: &str) -> Vec<(String, String)> {
    // Heaviest first into the lightest unit, so the units come out even and
    // the longest compile does not start last; by path among equals, so the
    // units do not depend on the order the folder lists its files in. (An
    // insertion sort: a few dozen files, and a smaller build script than
    // the library's sort makes.)
    for i in 1..sources.len() {
        let mut j = i;
        while j > 0 && (sources[j].0 > sources[j - 1].0 || (sources[j].0 == sources[j - 1].0 && sources[j].1 < sources[j - 1].1)) {
            sources.swap(j, j - 1);
            j -= 1;
        }
    }
    let count = count.min(sources.len()).max(1);
    let mut weights = vec![0u64; count];
    let mut texts = vec![String::new(); count];
    for (weight, src) in &sources {
        let mut lightest = 0;
        for u in 1..count {
            if weights[u] < weights[lightest] {
                lightest = u;
            }
        }
        weights[lightest] += weight;
        texts[lightest].push_str(&format!("#include \"{}\"\n", src.display()));
    }
    let mut out = Vec::new();
    for (i, text) in texts.iter().enumerate() {
        if text.is_empty() {
            continue;
        }
        let name = format!("unit-{}.cpp", i);
        let path = dir.join(&name);
        // Rewritten only when it changes, so the unit keeps its timestamp.
        if fs::read_to_string(&path).ok().as_deref() != Some(text.as_str()) {
            if let Err(e) = fs::write(&path, text) {
                fail(&format!("cannot write {}: {}", path.display(), e));
            }
        }
        out.push((name, format!("unit-{}.{}", i, object)));
    }
    out
}

/// The compiler's log of `unit`, beside it.
fn log_name(unit: &(String, String)) -> String {
    format!("{}.log", unit.0)
}

/// Writes `OUT_DIR/derives.rs`: one `#[proc_macro_derive]` function per row
/// of src/derives.def, in its order, with the row's doc text, each handing
/// its input to the glue with its row number. tools/gen_decls.cpp prints the
/// same text (`--glue`) for the CMake build; a test compares the two.
fn write_derives(root: &Path, out: &Path) {
    let def = root.join("src/derives.def");
    let text = fs::read_to_string(&def)
        .unwrap_or_else(|e| fail(&format!("cannot read {}: {}", def.display(), e)));
    let mut rust = String::new();
    let mut index = 0;
    let mut rest = text.as_str();
    while let Some(at) = rest.find("\nOPFORGE_DERIVE(") {
        rest = &rest[at + "\nOPFORGE_DERIVE(".len()..];
        let mut fields = rest.splitn(4, ',');
        let trait_name = fields.next().unwrap_or("").trim();
        let entry = fields.next().unwrap_or("").trim();
        let _family = fields.next();
        let doc = c_string(fields.next().unwrap_or(""))
            .unwrap_or_else(|| fail(&format!("src/derives.def: no doc text for {}", trait_name)));
        rust.push('\n');
        for line in doc.lines() {
            if line.is_empty() {
                rust.push_str("///\n");
            } else {
                rust.push_str("/// ");
                rust.push_str(line);
                rust.push('\n');
            }
        }
        rust.push_str(&format!(
            "#[proc_macro_derive({})]\npub fn {}(input: proc_macro::TokenStream) -> proc_macro::TokenStream {{\n    glue::expand({}, input)\n}}\n",
            trait_name, entry, index
        ));
        index += 1;
    }
    if index == 0 {
        fail("src/derives.def declares no derive");
    }
    let path = out.join("derives.rs");
    fs::write(&path, rust).unwrap_or_else(|e| fail(&format!("cannot write {}: {}", path.display(), e)));
}

/// The value of the C string literal that `text` starts with (after
/// blanks), with its escapes `\"`, `\\` and `\n` read.
fn c_string(text: &str) -> Option<String> {
    let text = text.trim_start();
    let mut chars = text.strip_prefix('"')?.chars();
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
