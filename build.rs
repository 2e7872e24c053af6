//! Builds the derive library that rustc loads, `libopforge_derive.so`, with
//! the C++ compiler directly (`CXX`, else `c++`). The library runs inside
//! rustc, so it is always built for the host, whatever `--target` says.
//!
//! Two ways in, one C++ core:
//!
//! - direct: the C++ library speaks rustc's proc-macro bridge itself and
//!   carries the metadata record made by the same rustc. Only for the rustc
//!   releases whose bridge it implements.
//! - stable: a small proc-macro crate, compiled here by the same rustc,
//!   uses the stable `proc_macro` API and hands each item to the C++ core
//!   through a C interface. Works with every rustc from 1.56 on.
//!
//! `OPFORGE_BRIDGE=direct` or `=stable` forces one; unset, the direct path
//! is taken for the rustc releases it knows, if a small crate compiled
//! against the library confirms that rustc can use it, and the stable path
//! otherwise. Written for rustc 1.56 too, the oldest release
//! the stable path supports.

use std::env;
use std::ffi::OsString;
use std::fs;
use std::path::{Path, PathBuf};
use std::process::Command;
use std::thread;

/// The inner proc-macro crate that `rust/lib.rs` re-exports.
const CRATE_NAME: &str = "opforge_derive";

/// Folders whose `.cpp` files make the core, on both paths (the text lexer
/// is for tests and tools only).
const CORE_DIRS: &[&str] = &[
    "src",
    "src/platform/support",
    "src/platform/tokens",
    "src/platform/builder",
    "src/platform/syntax",
];

/// The host layer of each path.
const DIRECT_DIR: &str = "src/platform/bridge";
const STABLE_DIR: &str = "src/platform/stable";

/// Compiled apart: it needs the symbol name that the metadata step finds.
const DECLS_SOURCE: &str = "src/platform/bridge/decls.cpp";

/// The Rust side of the stable path.
const SHIM_SOURCE: &str = "src/platform/stable/shim.rs";

/// The rustc releases whose bridge the direct path speaks (1.x minor).
const DIRECT_MINORS: std::ops::RangeInclusive<u32> = 95..=97;

#[derive(Clone, Copy, PartialEq)]
enum Bridge {
    Direct,
    Stable,
}

fn main() {
    let root = PathBuf::from(env::var_os("CARGO_MANIFEST_DIR").expect("CARGO_MANIFEST_DIR"));
    let out = PathBuf::from(env::var_os("OUT_DIR").expect("OUT_DIR"));
    let rustc = env::var_os("RUSTC").unwrap_or_else(|| "rustc".into());
    let cxx = env::var_os("CXX").unwrap_or_else(|| "c++".into());

    println!("cargo:rerun-if-changed=build.rs");
    println!("cargo:rerun-if-changed=src");
    println!("cargo:rerun-if-changed=tools/gen_decls.cpp");
    println!("cargo:rerun-if-env-changed=CXX");
    println!("cargo:rerun-if-env-changed=OPFORGE_BRIDGE");

    let release = rustc_release(&rustc);
    let (mut bridge, forced) = choose_bridge(&release);

    let gen = out.join("gen");
    let objs = out.join("obj");
    fs::create_dir_all(&gen).expect("create OUT_DIR/gen");
    fs::create_dir_all(&objs).expect("create OUT_DIR/obj");

    let core = cpp_files(&root, CORE_DIRS);
    let direct = cpp_files(&root, &[DIRECT_DIR]);
    let stable = cpp_files(&root, &[STABLE_DIR]);
    let compiler = Cxx { cxx: cxx.clone(), include: vec![root.join("src"), gen.clone()] };
    let threads = env::var("NUM_JOBS").ok().and_then(|n| n.parse::<usize>().ok()).unwrap_or(4);
    let threads = threads.max(1);

    // The sources compile as unity units, one per job: each header is then
    // read and its templates instantiated once per unit rather than once
    // per file, which makes a one-job build a third of the CPU time. The
    // compiles run on worker threads while this one makes what the path
    // needs from rustc.
    let first: Vec<PathBuf> = match bridge {
        Bridge::Direct => core.iter().chain(direct.iter()).cloned().collect(),
        Bridge::Stable => core.iter().chain(stable.iter()).cloned().collect(),
    };
    let units = unity_units(&first, threads, &objs, "core");
    let workers = spawn_compiles(&compiler, &units);
    let gen_decls = gen_decls(&root, &gen, &cxx);
    let meta = match bridge {
        Bridge::Direct => {
            // Declarations, rustc stub, section and symbol, then decls.cpp.
            let meta = metadata(&gen, &gen_decls, &rustc);
            compiler.compile(&root.join(DECLS_SOURCE), &objs.join("decls.o"));
            Some(meta)
        }
        Bridge::Stable => None,
    };
    join_compiles(workers);
    let mut objects: Vec<PathBuf> = units.iter().map(|(_, obj)| obj.clone()).collect();

    let library = out.join(format!("lib{}.so", CRATE_NAME));
    if let Some(meta) = meta {
        let mut direct_objects = objects.clone();
        direct_objects.push(objs.join("decls.o"));
        link_direct(&gen, &cxx, &direct_objects, &meta, &library);
        // The release number says this rustc speaks the direct bridge; a
        // small crate compiled against the library makes sure of it.
        if let Err(e) = probe_direct(&gen, &rustc, &library) {
            if forced {
                panic!(
                    "OPFORGE_BRIDGE=direct, but rustc {} could not use the direct bridge; \
                     unset OPFORGE_BRIDGE or set it to `stable`:\n{}",
                    release, e
                );
            }
            println!(
                "cargo:warning=opforge: rustc {} could not use the direct bridge, so the \
                 stable one is used instead; the error was: {}",
                release,
                e.lines().find(|l| l.starts_with("error")).unwrap_or("unknown")
            );
            bridge = Bridge::Stable;
            // The core's objects serve both paths; without the direct
            // layer's, only the stable layer is left to compile.
            let core_units = unity_units(&core, threads, &objs, "core-only");
            let stable_units = unity_units(&stable, threads, &objs, "stable");
            let all: Vec<(PathBuf, PathBuf)> =
                core_units.into_iter().chain(stable_units.into_iter()).collect();
            join_compiles(spawn_compiles(&compiler, &all));
            objects = all.into_iter().map(|(_, obj)| obj).collect();
        }
    }
    if bridge == Bridge::Stable {
        link_stable(&root, &gen, &gen_decls, &rustc, &objects, &library);
    }
    match bridge {
        Bridge::Direct => println!(
            "cargo:warning=opforge: direct bridge (rustc {} loads the C++ library itself)",
            release
        ),
        Bridge::Stable => println!(
            "cargo:warning=opforge: stable bridge (a proc_macro shim for rustc {} calls the C++ library)",
            release
        ),
    }

    // rustc and rustdoc look for the crates a dependency needs only in
    // `-L dependency=` folders, which is cargo's deps folder of this profile
    // (OUT_DIR is <profile>/build/<package>-<hash>/out): a copy there lets
    // user crates be documented.
    if let Some(deps) = out.ancestors().nth(3).map(|p| p.join("deps")) {
        if deps.is_dir() {
            let copy = deps.join(format!("lib{}.so", CRATE_NAME));
            let tmp = deps.join(format!(".lib{}.so.tmp", CRATE_NAME));
            if fs::copy(&library, &tmp).is_ok() && fs::rename(&tmp, &copy).is_err() {
                let _ = fs::remove_file(&tmp);
            }
        }
    }

    println!("cargo:rustc-link-search={}", out.display());
}

/// Splits `sources` into at most `count` unity units of about equal size,
/// writes each as a file that includes its sources, and returns the pairs
/// of unit file and object file.
fn unity_units(sources: &[PathBuf], count: usize, dir: &Path, tag: &str) -> Vec<(PathBuf, PathBuf)> {
    let size = |p: &PathBuf| fs::metadata(p).map(|m| m.len()).unwrap_or(0);
    let mut sorted: Vec<&PathBuf> = sources.iter().collect();
    // Biggest first into the lightest unit, so the units come out even and
    // the longest compile does not start last.
    sorted.sort_by_key(|p| std::cmp::Reverse(size(p)));
    let count = count.min(sorted.len()).max(1);
    let mut units: Vec<(u64, Vec<&PathBuf>)> = (0..count).map(|_| (0, Vec::new())).collect();
    for src in sorted {
        let lightest = units.iter_mut().min_by_key(|u| u.0).expect("a unit");
        lightest.0 += size(src);
        lightest.1.push(src);
    }
    let mut out = Vec::new();
    for (i, (_, members)) in units.into_iter().enumerate() {
        if members.is_empty() {
            continue;
        }
        let mut text = String::new();
        for src in members {
            text.push_str(&format!("#include \"{}\"\n", src.display()));
        }
        let unit = dir.join(format!("{}-{}.cpp", tag, i));
        // Rewritten only when it changes, so the unit keeps its timestamp.
        if fs::read_to_string(&unit).ok().as_deref() != Some(text.as_str()) {
            fs::write(&unit, text).expect("write a unity unit");
        }
        out.push((unit.clone(), unit.with_extension("o")));
    }
    out
}

/// Starts one thread per unit; join them with `join_compiles`.
fn spawn_compiles(
    compiler: &Cxx,
    units: &[(PathBuf, PathBuf)],
) -> Vec<thread::JoinHandle<Result<(), String>>> {
    units
        .iter()
        .map(|(src, obj)| {
            let (compiler, src, obj) = (compiler.clone(), src.clone(), obj.clone());
            thread::spawn(move || compiler.try_compile(&src, &obj))
        })
        .collect()
}

fn join_compiles(workers: Vec<thread::JoinHandle<Result<(), String>>>) {
    let mut failures = Vec::new();
    for worker in workers {
        match worker.join() {
            Ok(Ok(())) => {}
            Ok(Err(e)) => failures.push(e),
            Err(_) => failures.push("a compile thread failed".to_string()),
        }
    }
    if !failures.is_empty() {
        panic!("C++ compilation failed:\n{}", failures.join("\n"));
    }
}

/// The `.cpp` files of `dirs`, but decls.cpp, which is compiled apart.
fn cpp_files(root: &Path, dirs: &[&str]) -> Vec<PathBuf> {
    let mut files = Vec::new();
    for dir in dirs {
        let entries =
            fs::read_dir(root.join(dir)).unwrap_or_else(|e| panic!("read {}: {}", dir, e));
        for entry in entries {
            let path = entry.expect("read_dir entry").path();
            if path.extension().map_or(false, |e| e == "cpp") && !path.ends_with(DECLS_SOURCE) {
                files.push(path);
            }
        }
    }
    files
}

/// The `release:` of `rustc -vV`, such as "1.95.0" or "1.97.0-nightly".
fn rustc_release(rustc: &OsString) -> String {
    let output = Command::new(rustc)
        .arg("-vV")
        .output()
        .unwrap_or_else(|e| panic!("cannot run {}: {}", rustc.to_string_lossy(), e));
    let text = String::from_utf8_lossy(&output.stdout);
    text.lines().find_map(|l| l.strip_prefix("release: ")).unwrap_or("unknown").trim().to_string()
}

/// Whether the direct path speaks the bridge of rustc `release`.
fn speaks_direct(release: &str) -> bool {
    let mut parts = release.split(|c| c == '.' || c == '-');
    let major = parts.next().and_then(|p| p.parse::<u32>().ok());
    let minor = parts.next().and_then(|p| p.parse::<u32>().ok());
    major == Some(1) && minor.map_or(false, |m| DIRECT_MINORS.contains(&m))
}

/// The path to build: `OPFORGE_BRIDGE` if set, else direct where it works;
/// and whether the setting asked for it.
fn choose_bridge(release: &str) -> (Bridge, bool) {
    let setting = env::var("OPFORGE_BRIDGE").unwrap_or_default();
    match setting.as_str() {
        "" | "auto" => {
            if speaks_direct(release) {
                (Bridge::Direct, false)
            } else {
                (Bridge::Stable, false)
            }
        }
        "stable" => (Bridge::Stable, true),
        "direct" if speaks_direct(release) => (Bridge::Direct, true),
        "direct" => panic!(
            "OPFORGE_BRIDGE=direct, but rustc {} does not speak the proc-macro bridge of \
             opforge's direct path, which supports rustc 1.{}.x to 1.{}.x (stable, beta or \
             nightly); unset OPFORGE_BRIDGE or set it to `stable`",
            release,
            DIRECT_MINORS.start(),
            DIRECT_MINORS.end()
        ),
        other => {
            panic!("OPFORGE_BRIDGE is `{}`; it must be `direct`, `stable`, `auto` or unset", other)
        }
    }
}

/// Compiles tools/gen_decls.cpp, and with it writes the documentation
/// placeholders into OUT_DIR. Returns the tool's path.
fn gen_decls(root: &Path, gen: &Path, cxx: &OsString) -> PathBuf {
    let gen_decls = gen.join("gen_decls");
    run(
        Command::new(cxx)
            .args(["-std=c++20", "-O0", "-g0", "-I"])
            .arg(root.join("src"))
            .arg(root.join("tools/gen_decls.cpp"))
            .arg("-o")
            .arg(&gen_decls),
        "compiling tools/gen_decls.cpp",
    );
    let out = gen.parent().expect("OUT_DIR");
    fs::write(
        out.join("doc_placeholders.rs"),
        capture(Command::new(&gen_decls).arg("--doc"), "gen_decls --doc"),
    )
    .expect("write doc_placeholders.rs");
    gen_decls
}

/// Makes the direct path's metadata record: prints the declarations with
/// gen_decls, compiles them with `rustc` as a proc-macro stub, and takes the
/// stub's `.rustc` section and declaration table symbol. Writes the symbol
/// into `gen/decls_symbol.h`; returns the path of the section's bytes.
fn metadata(gen: &Path, gen_decls: &Path, rustc: &OsString) -> PathBuf {
    let decls_rs = gen.join("decls.rs");
    fs::write(&decls_rs, capture(&mut Command::new(gen_decls), "gen_decls"))
        .expect("write decls.rs");

    let stub = gen.join("stub.so");
    run(
        Command::new(rustc)
            .args(["--crate-type", "proc-macro", "--edition", "2021", "--crate-name", CRATE_NAME])
            .arg("-C")
            .arg(format!("metadata={}-cpp-{}", CRATE_NAME, env!("CARGO_PKG_VERSION")))
            .args(["-C", "opt-level=0", "-C", "debuginfo=0"])
            .arg(&decls_rs)
            .arg("-o")
            .arg(&stub),
        "compiling the declarations stub",
    );
    let meta = gen.join("meta.bin");
    run(
        Command::new(tool("OBJCOPY", "objcopy"))
            .arg("--dump-section")
            .arg(format!(".rustc={}", meta.display()))
            .arg(&stub)
            .arg(gen.join("stub.stripped")),
        "reading the stub's .rustc section",
    );
    let symbols =
        capture(Command::new(tool("NM", "nm")).args(["-D", "--defined-only"]).arg(&stub), "nm");
    let symbol = symbols
        .split_whitespace()
        .find(|s| s.starts_with("__rustc_proc_macro_decls_") && s.ends_with("__"))
        .unwrap_or_else(|| panic!("no declaration table symbol in {}", stub.display()))
        .to_string();
    let header = format!(
        "// Generated by build.rs from rustc's declarations stub.\n#pragma once\n\
         #define OPFORGE_DECLS_SYMBOL {}\n",
        symbol
    );
    fs::write(gen.join("decls_symbol.h"), header).expect("write decls_symbol.h");
    meta
}

/// The direct path: links the C++ library and adds the metadata record.
fn link_direct(gen: &Path, cxx: &OsString, objects: &[PathBuf], meta: &Path, library: &Path) {
    let exports = gen.join("exports.map");
    fs::write(&exports, "{ global: __rustc_proc_macro_decls_*; local: *; };\n")
        .expect("write exports.map");
    let unlinked = gen.join(format!("lib{}_nometa.so", CRATE_NAME));
    let mut link = Command::new(cxx);
    link.arg("-shared").arg("-o").arg(&unlinked).args(objects);
    link.arg(format!("-Wl,--version-script={}", exports.display())).arg("-Wl,-z,defs");
    run(&mut link, "linking the derive library");

    run(
        Command::new(tool("OBJCOPY", "objcopy"))
            .arg("--add-section")
            .arg(format!(".rustc={}", meta.display()))
            .arg(&unlinked)
            .arg(library),
        "adding the metadata record",
    );
}

/// Compiles a small crate that uses the derives of the direct library with
/// `rustc`; the error output if that fails.
fn probe_direct(gen: &Path, rustc: &OsString, library: &Path) -> Result<(), String> {
    let probe = gen.join("probe.rs");
    fs::write(
        &probe,
        "#![no_std]\n\
         #[derive(opforge_derive::Add, opforge_derive::BitXorAssign)]\n\
         pub struct Probe<T>(pub T, pub u8) where T: Copy;\n\
         #[derive(opforge_derive::Sub)]\n\
         pub enum Choice { A { r#type: i32 }, B(u8, i8), C }\n\
         pub fn sum(a: Probe<u16>, b: Probe<u16>) -> u16 { (a + b).0 }\n",
    )
    .expect("write probe.rs");
    let output = Command::new(rustc)
        .args(["--edition", "2021", "--crate-type", "lib", "--crate-name", "opforge_probe"])
        .args(["--emit", "metadata", "--cap-lints", "allow", "--extern"])
        .arg(format!("{}={}", CRATE_NAME, library.display()))
        .arg("--out-dir")
        .arg(gen)
        .arg(&probe)
        .output()
        .map_err(|e| format!("cannot run {}: {}", rustc.to_string_lossy(), e))?;
    if output.status.success() {
        Ok(())
    } else {
        Err(format!("{}{}", String::from_utf8_lossy(&output.stderr), output.status))
    }
}

/// The stable path: archives the C++ core with its C interface and compiles
/// the shim crate around it with `rustc`.
fn link_stable(
    root: &Path,
    gen: &Path,
    gen_decls: &Path,
    rustc: &OsString,
    objects: &[PathBuf],
    library: &Path,
) {
    let archive_name = format!("{}_core", CRATE_NAME);
    let archive = gen.join(format!("lib{}.a", archive_name));
    let _ = fs::remove_file(&archive);
    let mut ar = Command::new(tool("AR", "ar"));
    ar.arg("crs").arg(&archive).args(objects);
    run(&mut ar, "archiving the C++ core");

    let shim = root.join(SHIM_SOURCE);
    let crate_rs = gen.join("stable.rs");
    fs::write(
        &crate_rs,
        capture(Command::new(gen_decls).arg("--stable").arg(&shim), "gen_decls --stable"),
    )
    .expect("write stable.rs");
    run(
        Command::new(rustc)
            .args(["--crate-type", "proc-macro", "--edition", "2021", "--crate-name", CRATE_NAME])
            .arg("-C")
            .arg(format!("metadata={}-stable-{}", CRATE_NAME, env!("CARGO_PKG_VERSION")))
            .args(["-C", "opt-level=2", "-C", "debuginfo=0"])
            .arg("-L")
            .arg(format!("native={}", gen.display()))
            .arg("-l")
            .arg(format!("static={}", archive_name))
            .args(["-l", "stdc++"])
            .arg(&crate_rs)
            .arg("-o")
            .arg(library),
        "compiling the stable bridge",
    );
}

/// The C++ compiler and its flags for the library's units.
#[derive(Clone)]
struct Cxx {
    cxx: OsString,
    include: Vec<PathBuf>,
}

impl Cxx {
    fn try_compile(&self, src: &Path, obj: &Path) -> Result<(), String> {
        let mut cmd = Command::new(&self.cxx);
        // -Og: a third less compile time than -O1 (about 2.8 s instead of
        // 3.9 s for the one-job unit), for about 8 microseconds more per
        // derive, which a crate notices only past thousands of derives.
        // -w: the output is shown only when a compile fails, so warnings
        // would be analysis for nothing; the CMake build has them as errors.
        cmd.args(["-std=c++20", "-Og", "-g0", "-w", "-fPIC", "-fvisibility=hidden"])
            .arg("-fvisibility-inlines-hidden");
        for dir in &self.include {
            cmd.arg("-I").arg(dir);
        }
        cmd.arg("-c").arg(src).arg("-o").arg(obj);
        let output = cmd.output().map_err(|e| format!("cannot run {:?}: {}", self.cxx, e))?;
        if output.status.success() {
            Ok(())
        } else {
            Err(format!("{}:\n{}", src.display(), String::from_utf8_lossy(&output.stderr)))
        }
    }

    fn compile(&self, src: &Path, obj: &Path) {
        if let Err(e) = self.try_compile(src, obj) {
            panic!("C++ compilation failed:\n{}", e);
        }
    }
}

/// A binutils tool, from its environment variable if set.
fn tool(var: &str, default: &str) -> OsString {
    println!("cargo:rerun-if-env-changed={}", var);
    env::var_os(var).unwrap_or_else(|| default.into())
}

fn run(cmd: &mut Command, what: &str) {
    let output = cmd.output().unwrap_or_else(|e| panic!("{}: cannot run {:?}: {}", what, cmd, e));
    if !output.status.success() {
        panic!(
            "{} failed ({}):\n{:?}\n{}{}",
            what,
            output.status,
            cmd,
            String::from_utf8_lossy(&output.stdout),
            String::from_utf8_lossy(&output.stderr)
        );
    }
}

fn capture(cmd: &mut Command, what: &str) -> String {
    let output = cmd.output().unwrap_or_else(|e| panic!("{}: cannot run {:?}: {}", what, cmd, e));
    if !output.status.success() {
        panic!("{} failed ({}):\n{}", what, output.status, String::from_utf8_lossy(&output.stderr));
    }
    String::from_utf8(output.stdout).unwrap_or_else(|_| panic!("{}: output is not UTF-8", what))
}
