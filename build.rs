//! Compiles the C++ library into a static archive in `OUT_DIR` and links it
//! into this proc-macro crate; writes the crate's ten derive functions,
//! generated from src/derives.def, into `OUT_DIR/derives.rs`; and compiles
//! the glue (rust/glue.rs) optimised, as a library crate in `OUT_DIR` that
//! this crate links (see `Glue`). Writes nothing outside `OUT_DIR` and prints
//! nothing on a normal build.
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

/// Files of SOURCE_DIRS the derives do not reach, left out of the build:
/// what only the tests call.
const SKIPPED: &[&str] = &[
    "src/utils_copies.cpp",
    "src/platform/builder/builder_trees.cpp",
    "src/platform/syntax/generics_trees.cpp",
    "src/platform/tokens/token_compare.cpp",
];

/// The most unity units a build splits the library into, however many jobs
/// it may run: each unit reads the headers again, and past this many the
/// longest unit, one or two large sources, barely shortens.
const MAX_UNITS: usize = 8;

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
    println!("cargo:rerun-if-changed=rust/glue.rs");

    write_derives(&root, &out);
    let glue = Glue::from_env(&root, &out);

    let cxx = Cxx::from_env(&root);
    let objs = out.join("obj");
    if let Err(e) = fs::create_dir_all(&objs) {
        fail(&format!("cannot create {}: {}", objs.display(), e));
    }
    // As many units as the build may run jobs at once, MAX_UNITS at most;
    // they compile as tokens of its jobserver come free, so with none to
    // share, one unit.
    let jobserver = Jobserver::from_env();
    let jobs = match env::var("NUM_JOBS") {
        Ok(n) => n.parse::<usize>().unwrap_or(1),
        Err(_) => 1,
    };
    let count = if jobserver.is_some() { jobs.clamp(1, MAX_UNITS) } else { 1 };
    let units = unity_units(cpp_files(&root), count, &objs, cxx.family.object);

    // The glue (a fraction of a second) first, then the C++ units, each on a
    // token of its own. The compilers' output is shown only if they fail.
    let mut jobs = vec![Job::Glue(&glue)];
    for unit in &units {
        jobs.push(Job::Unit(unit));
    }
    let failures = compile_jobs(&cxx, &objs, &jobs, jobserver.as_ref());
    if !failures.is_empty() {
        fail(&failures.join("\n"));
    }

    let archive = out.join(cxx.family.archive_file.replace("{}", ARCHIVE));
    let _ = fs::remove_file(&archive);
    let mut objects: Vec<String> = Vec::new();
    for unit in &units {
        objects.push(unit.1.clone());
    }
    archive_objects(&cxx, &archive, &objs, &objects);

    // The glue's crate names the archive and the C++ runtime it needs, so
    // they come after it on the linker's command line. rust/lib.rs links
    // that crate where `opforge_glue_crate` is set, and reads the glue as a
    // module elsewhere (the CMake build's compile of it, rustdoc).
    println!("cargo:rustc-link-search=native={}", out.display());
    println!("cargo:rustc-link-search=crate={}", out.display());
    println!("cargo:rustc-cfg=opforge_glue_crate");
}

/// One compile of the build: a unity unit of the C++ library, or the glue.
enum Job<'a> {
    Unit(&'a (String, String)),
    Glue(&'a Glue),
}

impl<'a> Job<'a> {
    fn spawn(&self, cxx: &Cxx, dir: &Path) -> Result<Child, String> {
        match self {
            Job::Unit(unit) => cxx.spawn(dir, unit),
            Job::Glue(glue) => glue.spawn(),
        }
    }

    fn failed(&self, cxx: &Cxx, dir: &Path, why: &str) -> String {
        match self {
            Job::Unit(unit) => cxx.failed(dir, unit, why),
            Job::Glue(glue) => glue.failed(why),
        }
    }
}

/// Runs the compiles, as many at a time as the build's jobserver allows:
/// this build script holds one token of its own, and each further compile
/// running beside it takes one more from the jobserver and gives it back
/// when it ends. Without a jobserver it can use, one at a time. The compiles
/// are child processes watched from this one thread, so the script needs
/// no threads of its own. Returns the distinct failures.
fn compile_jobs(cxx: &Cxx, dir: &Path, jobs: &[Job], jobserver: Option<&Jobserver>) -> Vec<String> {
    // A compile that runs, its job's index, and the token it holds (none:
    // the script's own).
    let mut running: Vec<(Child, usize, Option<u8>)> = Vec::new();
    let mut next = 0;
    let mut own_token_free = true;
    let mut failures: Vec<String> = Vec::new();
    while next < jobs.len() || !running.is_empty() {
        while next < jobs.len() {
            let token = if own_token_free {
                None
            } else {
                match jobserver {
                    Some(j) => match j.try_acquire() {
                        Some(byte) => Some(byte),
                        None => break,
                    },
                    None => break,
                }
            };
            match jobs[next].spawn(cxx, dir) {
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
                    // same way: start no more of its units.
                    let skip_units = matches!(jobs[next], Job::Unit(_));
                    failures.push(e);
                    next += 1;
                    if skip_units {
                        while next < jobs.len() && matches!(jobs[next], Job::Unit(_)) {
                            next += 1;
                        }
                    }
                }
            }
        }
        // Reap the compiles that ended; if none has, look again shortly
        // (and at the jobserver, for the jobs that wait for a token).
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
            let (_, job, token) = running.swap_remove(i);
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
                failures.push(jobs[job].failed(cxx, dir, &why));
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
        let mut auth = "";
        for w in flags.split_whitespace() {
            if let Some(a) = w.strip_prefix("--jobserver-auth=") {
                auth = a;
            } else if let Some(a) = w.strip_prefix("--jobserver-fds=") {
                auth = a;
            }
        }
        if auth.is_empty() {
            return None;
        }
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

/// A compile's log at `path`, as its standard output and error.
fn open_log(path: &Path) -> Result<(fs::File, fs::File), String> {
    match fs::File::create(path) {
        Ok(log) => match log.try_clone() {
            Ok(log_too) => Ok((log, log_too)),
            Err(e) => Err(format!("cannot write {}: {}", path.display(), e)),
        },
        Err(e) => Err(format!("cannot write {}: {}", path.display(), e)),
    }
}

fn write_or_fail(path: &Path, text: &str) {
    if let Err(e) = fs::write(path, text) {
        fail(&format!("cannot write {}: {}", path.display(), e));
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
    let mut words = Vec::new();
    for w in text.split_whitespace() {
        words.push(w.to_string());
    }
    words
}

fn stem(program: &str) -> String {
    match Path::new(program).file_stem() {
        Some(s) => s.to_string_lossy().to_lowercase(),
        None => String::new(),
    }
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
        let msvc = env::var("CARGO_CFG_TARGET_ENV").unwrap_or_default() == "msvc";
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
        let mut flags: Vec<String> = Vec::new();
        for f in family.flags {
            flags.push(f.to_string());
        }
        if let Some(extra) = tool_var("CXXFLAGS") {
            flags.append(&mut words(&extra));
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
        let (log, log_too) = open_log(&dir.join(log_name(unit)))?;
        cmd.stdin(Stdio::null()).stdout(log).stderr(log_too);
        match cmd.spawn() {
            Ok(child) => Ok(child),
            Err(e) => Err(self.cannot_run(&e)),
        }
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

/// The glue, rust/glue.rs: the walk over the item's trees and the making of
/// the answer's, most of what a derive costs on the Rust side. Compiled here
/// optimised, as a library crate in `OUT_DIR` that this crate links with
/// `extern crate` (rust/lib.rs), found through a `crate` search path;
/// compiled by the compiler cargo uses (`RUSTC`, behind `RUSTC_WRAPPER` and
/// `RUSTC_WORKSPACE_WRAPPER` as cargo runs it), for the host, with the
/// rustflags cargo gives this crate, so both link the same `proc_macro` and
/// agree on everything that must match; only the optimisation settings are
/// this build's own. The crate's name is this package's own, by version and
/// folder, so it cannot be one of the user's, nor another copy's.
struct Glue {
    command: Vec<OsString>,
    args: Vec<OsString>,
    root: PathBuf,
    log: PathBuf,
}

impl Glue {
    fn from_env(root: &Path, out: &Path) -> Glue {
        let name = glue_crate_name(root);
        let path = out.join("glue_crate.rs");
        let text = format!("extern crate {} as glue;\n", name);
        write_or_fail(&path, &text);

        let mut command: Vec<OsString> = Vec::new();
        for wrapper in &["RUSTC_WRAPPER", "RUSTC_WORKSPACE_WRAPPER"] {
            println!("cargo:rerun-if-env-changed={}", wrapper);
            if let Some(w) = env::var_os(wrapper) {
                if !w.is_empty() {
                    command.push(w);
                }
            }
        }
        command.push(match env::var_os("RUSTC") {
            Some(rustc) => rustc,
            None => OsString::from("rustc"),
        });

        let mut args: Vec<OsString> = Vec::new();
        if let Ok(flags) = env::var("CARGO_ENCODED_RUSTFLAGS") {
            let mut split: Vec<&str> = Vec::new();
            if !flags.is_empty() {
                for flag in flags.split('\x1f') {
                    split.push(flag);
                }
            }
            for flag in shared_rustflags(&split) {
                args.push(OsString::from(flag));
            }
        }
        for arg in &[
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
            "--cap-lints",
            "allow",
        ] {
            args.push(OsString::from(arg));
        }
        // Linked where the glue is, after it, from the search path this
        // crate gives the linker.
        args.push(OsString::from("-l"));
        args.push(OsString::from(format!("static:-bundle={}", ARCHIVE)));
        if let Some(lib) = cxx_runtime() {
            args.push(OsString::from("-l"));
            args.push(OsString::from(lib));
        }
        args.push(OsString::from("--out-dir"));
        args.push(out.as_os_str().to_os_string());
        args.push(OsString::from("rust/glue.rs"));
        Glue { command, args, root: root.to_path_buf(), log: out.join("glue.log") }
    }

    fn display(&self) -> String {
        let mut words = String::new();
        for w in &self.command {
            if !words.is_empty() {
                words.push(' ');
            }
            words.push_str(&w.to_string_lossy());
        }
        words
    }

    /// Starts the compile, from the package's folder as cargo compiles it;
    /// its output goes to a log, shown only if it fails. It runs on the
    /// token this script holds for it, so it is not handed cargo's
    /// jobserver.
    fn spawn(&self) -> Result<Child, String> {
        let (log, log_too) = open_log(&self.log)?;
        let mut cmd = Command::new(&self.command[0]);
        cmd.args(&self.command[1..]).args(&self.args).current_dir(&self.root);
        cmd.env_remove("CARGO_MAKEFLAGS").env_remove("MAKEFLAGS").env_remove("MFLAGS");
        cmd.stdin(Stdio::null()).stdout(log).stderr(log_too);
        match cmd.spawn() {
            Ok(child) => Ok(child),
            Err(e) => Err(format!("`{}` could not be run to compile rust/glue.rs ({})", self.display(), e)),
        }
    }

    fn failed(&self, why: &str) -> String {
        let said = fs::read(&self.log).unwrap_or_default();
        format!(
            "`{}` failed on rust/glue.rs ({}):\n{}",
            self.display(),
            why,
            String::from_utf8_lossy(&said)
        )
    }
}

/// `opforge_glue_` and a hash of this package's version and folder.
fn glue_crate_name(root: &Path) -> String {
    let version = env::var("CARGO_PKG_VERSION").unwrap_or_default();
    // FNV-1a, 64 bits.
    let mut hash: u64 = 0xcbf2_9ce4_8422_2325;
    let root = root.to_string_lossy();
    let mut bytes = version.into_bytes();
    bytes.push(0);
    bytes.extend_from_slice(root.as_bytes());
    for i in 0..bytes.len() {
        hash ^= bytes[i] as u64;
        hash = hash.wrapping_mul(0x0100_0000_01b3);
    }
    format!("opforge_glue_{:016x}", hash)
}

/// The rustflags cargo gives this crate that the glue's compile takes too:
/// all but what says how to optimise, what to make and where, which are the
/// glue's own. Flags whose value is the next argument are read with it.
fn shared_rustflags<'a>(flags: &[&'a str]) -> Vec<&'a str> {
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
    let mut kept = Vec::new();
    let mut i = 0;
    while i < flags.len() {
        let flag = flags[i];
        let codegen = if flag == "-C" || flag == "--codegen" {
            if i + 1 < flags.len() {
                Some((flags[i + 1], 2))
            } else {
                None
            }
        } else if let Some(v) = flag.strip_prefix("--codegen=") {
            Some((v, 1))
        } else if flag.len() > 2 && flag.starts_with("-C") {
            Some((&flag[2..], 1))
        } else {
            None
        };
        let (drop, width) = if let Some((setting, width)) = codegen {
            let key = setting.split('=').next().unwrap_or("");
            (OWN_CODEGEN.contains(&key.trim()), width)
        } else if flag == "-O" || flag == "-g" {
            (true, 1)
        } else if VALUED.contains(&flag) {
            (OWN.contains(&flag), 2)
        } else {
            let name = flag.split('=').next().unwrap_or("");
            (flag.starts_with("--") && OWN.contains(&name), 1)
        };
        let end = (i + width).min(flags.len());
        if !drop {
            kept.extend_from_slice(&flags[i..end]);
        }
        i = end;
    }
    kept
}

/// Archives `objects`, named relative to `dir`, into `archive`.
fn archive_objects(cxx: &Cxx, archive: &Path, dir: &Path, objects: &[String]) {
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
    cmd.current_dir(dir).arg(last).args(objects);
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
fn cpp_files(root: &Path) -> Vec<(u64, String)> {
    let mut files = Vec::new();
    for dir in SOURCE_DIRS {
        let entries = match fs::read_dir(root.join(dir)) {
            Ok(entries) => entries,
            Err(e) => fail(&format!("cannot read {}: {}", dir, e)),
        };
        for entry in entries {
            let path = entry.expect("read_dir entry").path();
            let name = format!("{}/{}", dir, path.file_name().unwrap_or_default().to_string_lossy());
            if !name.ends_with(".cpp") || SKIPPED.contains(&name.as_str()) {
                continue;
            }
            let text = match fs::read(&path) {
                Ok(text) => text,
                Err(e) => fail(&format!("cannot read {}: {}", path.display(), e)),
            };
            let mut weight = 0;
            for i in 0..text.len() {
                if text[i] == b';' {
                    weight += 1;
                }
            }
            files.push((weight, path.to_string_lossy().into_owned()));
        }
    }
    files
}

/// Splits `sources` into at most `count` unity units of about equal weight
/// (each header is then read and its templates instantiated once per unit,
/// which makes a one-job build a third of the CPU time), writes each into
/// `dir` as a file that includes its sources, and returns the names of the
/// unit and of its object, relative to `dir`.
fn unity_units(mut sources: Vec<(u64, String)>, count: usize, dir: &Path, object: &str) -> Vec<(String, String)> {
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
        texts[lightest].push_str("#include \"");
        texts[lightest].push_str(src);
        texts[lightest].push_str("\"\n");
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
            write_or_fail(&path, text);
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
    let text = match fs::read_to_string(&def) {
        Ok(text) => text,
        Err(e) => fail(&format!("cannot read {}: {}", def.display(), e)),
    };
    let mut rust = String::new();
    let mut index = 0;
    let mut rest = text.as_str();
    while let Some(at) = rest.find("\nOPFORGE_DERIVE(") {
        rest = &rest[at + "\nOPFORGE_DERIVE(".len()..];
        let mut fields = rest.splitn(4, ',');
        let trait_name = fields.next().unwrap_or("").trim();
        let entry = fields.next().unwrap_or("").trim();
        let _family = fields.next();
        let doc = match c_string(fields.next().unwrap_or("")) {
            Some(doc) => doc,
            None => fail(&format!("src/derives.def: no doc text for {}", trait_name)),
        };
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
    write_or_fail(&path, &rust);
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
