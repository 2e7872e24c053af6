#![no_std]
// Default field values: the derives take them as written, and leave them out.
#![feature(default_field_values)]
#![allow(dead_code)]

use opforge::{Add, AddAssign, BitAndAssign, BitXor, Sub, SubAssign};

#[derive(Add)]
struct MyInts(i32, i32);

#[derive(Sub)]
struct Point<T> {
    x: T,
    y: T,
}

#[derive(BitXor)]
enum Flags {
    Small(u8),
    Large(u32),
}

#[derive(Add)]
enum Value {
    Pair(i32, i32),
    Single { amount: i32 },
    Nothing,
}

#[derive(Add)]
struct Pair<T>(T, T);

#[derive(Add)]
struct W<'a, T: Copy, const N: usize>
where
    T: Default,
{
    r: &'a [T; N],
}

#[derive(AddAssign)]
struct Acc<U: Copy +, T = i64>(U, T);

#[derive(AddAssign)]
struct Meters<T>(T, u32);

mod assign {
    use opforge::BitAndAssign;

    #[derive(BitAndAssign)]
    struct Flags {
        read: bool,
        write: bool,
    }
}

#[derive(SubAssign)]
struct Interval<T: Copy, const N: usize = 1>
where
    T: Default,
{
    lo: T,
    hi: T,
}

#[derive(BitAndAssign)]
struct Colon<T:>(T);

#[derive(Add)]
struct Defaults {
    a: u8 = 5,
    b: u16 = 1 + 2,
}
