#![feature(prelude_import)]
#![no_std]
// Default field values: the derives take them as written, and leave them out.
#![feature(default_field_values)]
#![allow(dead_code)]
extern crate core;
#[prelude_import]
use core::prelude::rust_2021::*;

use opforge::{Add, AddAssign, BitAndAssign, BitXor, Sub, SubAssign};

struct MyInts(i32, i32);
impl ::core::ops::Add for MyInts {
    type Output = MyInts;
    #[inline]
    fn add(self, rhs: MyInts) -> MyInts {
        MyInts(::core::ops::Add::add(self.0, rhs.0),
            ::core::ops::Add::add(self.1, rhs.1))
    }
}

struct Point<T> {
    x: T,
    y: T,
}
impl<T: ::core::ops::Sub<Output = T>> ::core::ops::Sub for Point<T> {
    type Output = Point<T>;
    #[inline]
    fn sub(self, rhs: Point<T>) -> Point<T> {
        Point {
            x: ::core::ops::Sub::sub(self.x, rhs.x),
            y: ::core::ops::Sub::sub(self.y, rhs.y),
        }
    }
}

enum Flags { Small(u8), Large(u32), }
impl ::core::ops::BitXor for Flags {
    type Output = ::core::result::Result<Flags, &'static str>;
    #[inline]
    fn bitxor(self, rhs: Flags)
        -> ::core::result::Result<Flags, &'static str> {
        match (self, rhs) {
            (Flags::Small(__l_0), Flags::Small(__r_0)) => {
                ::core::result::Result::Ok(Flags::Small(::core::ops::BitXor::bitxor(__l_0,
                            __r_0)))
            }
            (Flags::Large(__l_0), Flags::Large(__r_0)) => {
                ::core::result::Result::Ok(Flags::Large(::core::ops::BitXor::bitxor(__l_0,
                            __r_0)))
            }
            _ =>
                ::core::result::Result::Err("Trying to bitxor mismatched enum variants"),
        }
    }
}

enum Value {
    Pair(i32, i32),
    Single {
        amount: i32,
    },
    Nothing,
}
impl ::core::ops::Add for Value {
    type Output = ::core::result::Result<Value, &'static str>;
    #[inline]
    fn add(self, rhs: Value) -> ::core::result::Result<Value, &'static str> {
        match (self, rhs) {
            (Value::Pair(__l_0, __l_1), Value::Pair(__r_0, __r_1)) => {
                ::core::result::Result::Ok(Value::Pair(::core::ops::Add::add(__l_0,
                            __r_0), ::core::ops::Add::add(__l_1, __r_1)))
            }
            (Value::Single { amount: __l_0 }, Value::Single { amount: __r_0 })
                => {
                ::core::result::Result::Ok(Value::Single {
                        amount: ::core::ops::Add::add(__l_0, __r_0),
                    })
            }
            (Value::Nothing, Value::Nothing) =>
                ::core::result::Result::Err("Cannot add() unit variants"),
            _ =>
                ::core::result::Result::Err("Trying to add mismatched enum variants"),
        }
    }
}

struct Pair<T>(T, T);
impl<T: ::core::ops::Add<Output = T>> ::core::ops::Add for Pair<T> {
    type Output = Pair<T>;
    #[inline]
    fn add(self, rhs: Pair<T>) -> Pair<T> {
        Pair(::core::ops::Add::add(self.0, rhs.0),
            ::core::ops::Add::add(self.1, rhs.1))
    }
}

struct W<'a, T: Copy, const N : usize> where T: Default {
    r: &'a [T; N],
}
impl<'a, T: Copy + ::core::ops::Add<Output = T>, const N : usize>
    ::core::ops::Add for W<'a, T, N> where T: Default {
    type Output = W<'a, T, N>;
    #[inline]
    fn add(self, rhs: W<'a, T, N>) -> W<'a, T, N> {
        W { r: ::core::ops::Add::add(self.r, rhs.r) }
    }
}

struct Acc<U: Copy, T = i64>(U, T);
impl<U: Copy + ::core::ops::AddAssign, T: ::core::ops::AddAssign>
    ::core::ops::AddAssign for Acc<U, T> {
    #[inline]
    fn add_assign(&mut self, rhs: Acc<U, T>) {
        ::core::ops::AddAssign::add_assign(&mut self.0, rhs.0);
        ::core::ops::AddAssign::add_assign(&mut self.1, rhs.1);
    }
}

struct Meters<T>(T, u32);
impl<T: ::core::ops::AddAssign> ::core::ops::AddAssign for Meters<T> {
    #[inline]
    fn add_assign(&mut self, rhs: Meters<T>) {
        ::core::ops::AddAssign::add_assign(&mut self.0, rhs.0);
        ::core::ops::AddAssign::add_assign(&mut self.1, rhs.1);
    }
}

mod assign {
    use opforge::BitAndAssign;

    struct Flags {
        read: bool,
        write: bool,
    }
    impl ::core::ops::BitAndAssign for Flags {
        #[inline]
        fn bitand_assign(&mut self, rhs: Flags) {
            ::core::ops::BitAndAssign::bitand_assign(&mut self.read,
                rhs.read);
            ::core::ops::BitAndAssign::bitand_assign(&mut self.write,
                rhs.write);
        }
    }
}

struct Interval<T: Copy, const N : usize = 1> where T: Default {
    lo: T,
    hi: T,
}
impl<T: Copy + ::core::ops::SubAssign, const N : usize> ::core::ops::SubAssign
    for Interval<T, N> where T: Default {
    #[inline]
    fn sub_assign(&mut self, rhs: Interval<T, N>) {
        ::core::ops::SubAssign::sub_assign(&mut self.lo, rhs.lo);
        ::core::ops::SubAssign::sub_assign(&mut self.hi, rhs.hi);
    }
}

struct Colon<T>(T);
impl<T: ::core::ops::BitAndAssign> ::core::ops::BitAndAssign for Colon<T> {
    #[inline]
    fn bitand_assign(&mut self, rhs: Colon<T>) {
        ::core::ops::BitAndAssign::bitand_assign(&mut self.0, rhs.0);
    }
}

struct Defaults {
    a: u8,
    b: u16,
}
impl ::core::ops::Add for Defaults {
    type Output = Defaults;
    #[inline]
    fn add(self, rhs: Defaults) -> Defaults {
        Defaults {
            a: ::core::ops::Add::add(self.a, rhs.a),
            b: ::core::ops::Add::add(self.b, rhs.b),
        }
    }
}
