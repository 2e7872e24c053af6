//! Many derives in one crate, for nightly's parallel front end: the crate
//! must build, and expand the same with eight threads as with one.
#![no_std]

use opforge::{
    Add, AddAssign, BitAnd, BitAndAssign, BitOr, BitOrAssign, BitXor, BitXorAssign, Sub, SubAssign,
};

// Every item gets all ten derives; the macro's fragments reach them inside
// invisible groups.
macro_rules! named {
    ($($name:ident: $ty:ty),* $(,)?) => {$(
        #[derive(Add, Sub, BitAnd, BitOr, BitXor, AddAssign, SubAssign, BitAndAssign,
                 BitOrAssign, BitXorAssign, Clone, Copy, Debug, PartialEq)]
        pub struct $name { pub a: $ty, pub b: $ty, pub c: Wrap<$ty> }
    )*};
}

macro_rules! tuple {
    ($($name:ident: $ty:ty),* $(,)?) => {$(
        #[derive(Add, Sub, BitAnd, BitOr, BitXor, AddAssign, SubAssign, BitAndAssign,
                 BitOrAssign, BitXorAssign, Clone, Copy, Debug, PartialEq)]
        pub struct $name(pub $ty, pub Wrap<$ty>, pub $ty);
    )*};
}

macro_rules! enums {
    ($($name:ident: $ty:ty),* $(,)?) => {$(
        #[derive(Add, Sub, BitAnd, BitOr, BitXor, Clone, Copy, Debug, PartialEq)]
        pub enum $name { A($ty, Wrap<$ty>), B { x: $ty }, C }
    )*};
}

#[derive(Add, Sub, BitAnd, BitOr, BitXor, AddAssign, SubAssign, BitAndAssign, BitOrAssign,
         BitXorAssign, Clone, Copy, Debug, PartialEq)]
pub struct Wrap<T>(pub T);

named! {
    N0: u8, N1: u16, N2: u32, N3: u64, N4: u128, N5: usize, N6: i8, N7: i16, N8: i32, N9: i64,
    N10: u8, N11: u16, N12: u32, N13: u64, N14: u128, N15: usize, N16: i8, N17: i16, N18: i32,
    N19: i64, N20: u8, N21: u16, N22: u32, N23: u64, N24: u128, N25: usize, N26: i8, N27: i16,
    N28: i32, N29: i64, N30: u8, N31: u16, N32: u32, N33: u64, N34: u128, N35: usize, N36: i8,
    N37: i16, N38: i32, N39: i64,
}

tuple! {
    T0: u8, T1: u16, T2: u32, T3: u64, T4: u128, T5: usize, T6: i8, T7: i16, T8: i32, T9: i64,
    T10: u8, T11: u16, T12: u32, T13: u64, T14: u128, T15: usize, T16: i8, T17: i16, T18: i32,
    T19: i64, T20: u8, T21: u16, T22: u32, T23: u64, T24: u128, T25: usize, T26: i8, T27: i16,
    T28: i32, T29: i64, T30: u8, T31: u16, T32: u32, T33: u64, T34: u128, T35: usize, T36: i8,
    T37: i16, T38: i32, T39: i64,
}

enums! {
    E0: u8, E1: u16, E2: u32, E3: u64, E4: u128, E5: usize, E6: i8, E7: i16, E8: i32, E9: i64,
    E10: u8, E11: u16, E12: u32, E13: u64, E14: u128, E15: usize, E16: i8, E17: i16, E18: i32,
    E19: i64,
}

/// Uses a few of the impls, so that a wrong one fails the build.
pub fn check() -> bool {
    let mut n = N3 { a: 1, b: 2, c: Wrap(3) } + N3 { a: 10, b: 20, c: Wrap(30) };
    n ^= N3 { a: 1, b: 0, c: Wrap(0) };
    let t = T8(5, Wrap(6), 7) - T8(1, Wrap(2), 3);
    let e = E2::A(1, Wrap(2)) | E2::A(4, Wrap(8));
    n == N3 { a: 10, b: 22, c: Wrap(33) }
        && t == T8(4, Wrap(4), 4)
        && e == Ok(E2::A(5, Wrap(10)))
        && (E5::C + E5::C).is_err()
}
