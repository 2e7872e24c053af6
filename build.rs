//! Builds the C++ derive library that rustc loads, `libopforge_derive.so`,
//! with the C++ compiler directly (`CXX`, else `c++`) and the metadata record
//! made by the same rustc that cargo uses. The library runs inside rustc, so
//! it is always built for the host, whatever `--target` says.

use std::env;
use std::ffi::OsString;
use std::fs;
use std::path::{Path, PathBuf};
use std::process::Command;
use std::sync::atomic::{AtomicUsize, Ordering};
use std::sync::Mutex;
use std::thread;

/// The inner proc-macro crate that `rust/lib.rs` re-exports.
const CRATE_NAME: &str = "opforge_derive";

/// Folders whose `.cpp` files make the library (the text lexer is for tests
/// and tools only).
const SOURCE_DIRS: &[&str] = &[
    "src",
    "src/platform/support",
    "src/platform/tokens",
    "src/platform/builder",
    "src/platform/syntax",
    "src/platform/bridge",
];

/// Compiled apart: it needs the symbol name that the metadata step finds.
const DECLS_SOURCE: &str = "src/platform/bridge/decls.cpp";

fn main() {
    let root = PathBuf::from(env::var_os("CARGO_MANIFEST_DIR").expect("CARGO_MANIFEST_DIR"));
    let out = PathBuf::from(env::var_os("OUT_DIR").expect("OUT_DIR"));
    let rustc = env::var_os("RUSTC").unwrap_or_else(|| "rustc".into());
    let cxx = env::var_os("CXX").unwrap_or_else(|| "c++".into());

    println!("cargo:rerun-if-changed=build.rs");
    println!("cargo:rerun-if-changed=src");
    println!("cargo:rerun-if-changed=tools/gen_decls.cpp");
    println!("cargo:rerun-if-env-changed=CXX");

    check_rustc(&rustc);

    let gen = out.join("gen");
    let objs = out.join("obj");
    fs::create_dir_all(&gen).expect("create OUT_DIR/gen");
    fs::create_dir_all(&objs).expect("create OUT_DIR/obj");

    let mut sources = Vec::new();
    for dir in SOURCE_DIRS {
        for entry in fs::read_dir(root.join(dir)).unwrap_or_else(|e| panic!("read {dir}: {e}")) {
            let path = entry.expect("read_dir entry").path();
            if path.extension().is_some_and(|e| e == "cpp") && !path.ends_with(DECLS_SOURCE) {
                sources.push(path);
            }
        }
    }
    // Biggest first, so the longest compiles do not start last.
    sources.sort_by_key(|p| std::cmp::Reverse(fs::metadata(p).map(|m| m.len()).unwrap_or(0)));

    let compiler = Cxx { cxx: cxx.clone(), include: vec![root.join("src"), gen.clone()] };
    let object_of = |src: &Path| {
        let rel = src.strip_prefix(&root).unwrap_or(src).with_extension("o");
        objs.join(rel.to_string_lossy().replace(['/', '\\'], "_"))
    };

    let threads = thread::available_parallelism().map_or(4, |n| n.get()).max(2);
    let next = AtomicUsize::new(0);
    let failures = Mutex::new(Vec::new());
    let meta = thread::scope(|s| {
        // The metadata chain runs beside the compiles: declarations, rustc
        // stub, section and symbol, then decls.cpp.
        let chain = s.spawn(|| {
            let meta = metadata(&root, &gen, &rustc, &cxx);
            compiler.compile(&root.join(DECLS_SOURCE), &object_of(&root.join(DECLS_SOURCE)));
            meta
        });
        for _ in 1..threads {
            s.spawn(|| loop {
                let i = next.fetch_add(1, Ordering::Relaxed);
                let Some(src) = sources.get(i) else { break };
                if let Err(e) = compiler.try_compile(src, &object_of(src)) {
                    failures.lock().unwrap().push(e);
                }
            });
        }
        chain.join().unwrap_or_else(|_| panic!("the metadata step failed"))
    });
    let failures = failures.into_inner().unwrap();
    if !failures.is_empty() {
        panic!("C++ compilation failed:\n{}", failures.join("\n"));
    }

    let exports = gen.join("exports.map");
    fs::write(&exports, "{ global: __rustc_proc_macro_decls_*; local: *; };\n")
        .expect("write exports.map");
    let unlinked = gen.join(format!("lib{CRATE_NAME}_nometa.so"));
    let mut link = Command::new(&cxx);
    link.arg("-shared").arg("-o").arg(&unlinked);
    link.arg(object_of(&root.join(DECLS_SOURCE)));
    for src in &sources {
        link.arg(object_of(src));
    }
    link.arg(format!("-Wl,--version-script={}", exports.display())).arg("-Wl,-z,defs");
    run(&mut link, "linking the derive library");

    let library = out.join(format!("lib{CRATE_NAME}.so"));
    run(
        Command::new(tool("OBJCOPY", "objcopy"))
            .arg("--add-section")
            .arg(format!(".rustc={}", meta.display()))
            .arg(&unlinked)
            .arg(&library),
        "adding the metadata record",
    );

    // rustc and rustdoc look for the crates a dependency needs only in
    // `-L dependency=` folders, which is cargo's deps folder of this profile
    // (OUT_DIR is <profile>/build/<package>-<hash>/out): a copy there lets
    // user crates be documented.
    if let Some(deps) = out.ancestors().nth(3).map(|p| p.join("deps")) {
        if deps.is_dir() {
            let copy = deps.join(format!("lib{CRATE_NAME}.so"));
            let tmp = deps.join(format!(".lib{CRATE_NAME}.so.tmp"));
            if fs::copy(&library, &tmp).is_ok() && fs::rename(&tmp, &copy).is_err() {
                let _ = fs::remove_file(&tmp);
            }
        }
    }

    println!("cargo:rustc-link-search={}", out.display());
}

/// Fails the build unless `rustc` speaks the bridge this library implements.
fn check_rustc(rustc: &OsString) {
    let output = Command::new(rustc)
        .arg("-vV")
        .output()
        .unwrap_or_else(|e| panic!("cannot run {}: {e}", rustc.to_string_lossy()));
    let text = String::from_utf8_lossy(&output.stdout);
    let release = text
        .lines()
        .find_map(|l| l.strip_prefix("release: "))
        .unwrap_or("unknown")
        .trim()
        .to_string();
    let mut parts = release.split(['.', '-']);
    let major = parts.next().and_then(|p| p.parse::<u32>().ok());
    let minor = parts.next().and_then(|p| p.parse::<u32>().ok());
    if major != Some(1) || !matches!(minor, Some(95..=97)) {
        panic!(
            "{} is rustc {release}; opforge's bridge supports rustc 1.95.x to 1.97.x \
             (stable, beta or nightly)",
            rustc.to_string_lossy()
        );
    }
}

/// Makes the metadata record: prints the declarations with gen_decls,
/// compiles them with `rustc` as a proc-macro stub, and takes the stub's
/// `.rustc` section and declaration table symbol. Writes the symbol into
/// `gen/decls_symbol.h` and the documentation placeholders into OUT_DIR;
/// returns the path of the section's bytes.
fn metadata(root: &Path, gen: &Path, rustc: &OsString, cxx: &OsString) -> PathBuf {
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
    let decls_rs = gen.join("decls.rs");
    fs::write(&decls_rs, capture(&mut Command::new(&gen_decls), "gen_decls"))
        .expect("write decls.rs");
    let out = gen.parent().expect("OUT_DIR");
    fs::write(
        out.join("doc_placeholders.rs"),
        capture(Command::new(&gen_decls).arg("--doc"), "gen_decls --doc"),
    )
    .expect("write doc_placeholders.rs");

    let stub = gen.join("stub.so");
    run(
        Command::new(rustc)
            .args(["--crate-type", "proc-macro", "--edition", "2021", "--crate-name", CRATE_NAME])
            .arg("-C")
            .arg(format!("metadata={CRATE_NAME}-cpp-{}", env!("CARGO_PKG_VERSION")))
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
    let symbols = capture(Command::new(tool("NM", "nm")).args(["-D", "--defined-only"]).arg(&stub), "nm");
    let symbol = symbols
        .split_whitespace()
        .find(|s| s.starts_with("__rustc_proc_macro_decls_") && s.ends_with("__"))
        .unwrap_or_else(|| panic!("no declaration table symbol in {}", stub.display()))
        .to_string();
    let header = format!(
        "// Generated by build.rs from rustc's declarations stub.\n#pragma once\n\
         #define OPFORGE_DECLS_SYMBOL {symbol}\n"
    );
    fs::write(gen.join("decls_symbol.h"), header).expect("write decls_symbol.h");
    meta
}

/// The C++ compiler and its flags for the library's units.
struct Cxx {
    cxx: OsString,
    include: Vec<PathBuf>,
}

impl Cxx {
    fn try_compile(&self, src: &Path, obj: &Path) -> Result<(), String> {
        let mut cmd = Command::new(&self.cxx);
        cmd.args(["-std=c++20", "-O1", "-g0", "-fPIC", "-fvisibility=hidden"])
            .args(["-fvisibility-inlines-hidden", "-Wall", "-Wextra"])
            .arg("-Wno-missing-field-initializers");
        for dir in &self.include {
            cmd.arg("-I").arg(dir);
        }
        cmd.arg("-c").arg(src).arg("-o").arg(obj);
        let output = cmd.output().map_err(|e| format!("cannot run {:?}: {e}", self.cxx))?;
        if output.status.success() {
            Ok(())
        } else {
            Err(format!("{}:\n{}", src.display(), String::from_utf8_lossy(&output.stderr)))
        }
    }

    fn compile(&self, src: &Path, obj: &Path) {
        if let Err(e) = self.try_compile(src, obj) {
            panic!("C++ compilation failed:\n{e}");
        }
    }
}

/// A binutils tool, from its environment variable if set.
fn tool(var: &str, default: &str) -> OsString {
    println!("cargo:rerun-if-env-changed={var}");
    env::var_os(var).unwrap_or_else(|| default.into())
}

fn run(cmd: &mut Command, what: &str) {
    let output = cmd.output().unwrap_or_else(|e| panic!("{what}: cannot run {cmd:?}: {e}"));
    if !output.status.success() {
        panic!(
            "{what} failed ({}):\n{cmd:?}\n{}{}",
            output.status,
            String::from_utf8_lossy(&output.stdout),
            String::from_utf8_lossy(&output.stderr)
        );
    }
}

fn capture(cmd: &mut Command, what: &str) -> String {
    let output = cmd.output().unwrap_or_else(|e| panic!("{what}: cannot run {cmd:?}: {e}"));
    if !output.status.success() {
        panic!("{what} failed ({}):\n{}", output.status, String::from_utf8_lossy(&output.stderr));
    }
    String::from_utf8(output.stdout).unwrap_or_else(|_| panic!("{what}: output is not UTF-8"))
}
