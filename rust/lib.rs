//! Derives for the operator traits of `core::ops`, implemented field by field.
//!
//! ```
//! use opforge::{Add, AddAssign};
//!
//! #[derive(Add, AddAssign, Clone, Copy, Debug, PartialEq)]
//! struct Meters(u32);
//!
//! let mut m = Meters(1) + Meters(2);
//! m += Meters(4);
//! assert_eq!(m, Meters(7));
//! ```
//!
//! - `Add`, `Sub`, `BitAnd`, `BitOr` and `BitXor` combine two values of the
//!   type into a new one: field *i* of the left operand with field *i* of the
//!   right one, through the same trait. Tuple structs, structs with named
//!   fields and enums are accepted; for an enum the method returns a
//!   `Result`, `Ok` when both operands are the same variant with fields.
//! - `AddAssign`, `SubAssign`, `BitAndAssign`, `BitOrAssign` and
//!   `BitXorAssign` update every field of the left operand in place. Tuple
//!   structs and structs with named fields are accepted.
//!
//! Generic parameters get the operator bound; the generated code names
//! everything by absolute `::core` paths, so it works in `#![no_std]` crates
//! and in every edition.
//!
//! The derives are a C++ library; the build script compiles it with the C++
//! compiler (`CXX`, else `c++`) and the rustc that cargo uses. rustc 1.95 to
//! 1.97 loads it directly; any other rustc from 1.56 on reaches it through a
//! small proc-macro crate on the stable `proc_macro` API (`OPFORGE_BRIDGE=stable`
//! picks that one everywhere).
#![no_std]

// The library itself: a proc-macro crate made by the build script.
#[cfg(not(doc))]
extern crate opforge_derive;

#[cfg(not(doc))]
pub use opforge_derive::{
    Add, AddAssign, BitAnd, BitAndAssign, BitOr, BitOrAssign, BitXor, BitXorAssign, Sub,
    SubAssign,
};

// rustdoc is not told where the build script put the library, so this
// package's own documentation shows placeholders with the same names and
// docs. Crates that depend on this one see the real derives, docs included.
#[cfg(doc)]
include!(concat!(env!("OUT_DIR"), "/doc_placeholders.rs"));
