#![feature(prelude_import)]
#![no_std]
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
        MyInts(self.0.add(rhs.0), self.1.add(rhs.1))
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
        Point { x: self.x.sub(rhs.x), y: self.y.sub(rhs.y) }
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
                ::core::result::Result::Ok(Flags::Small(__l_0.bitxor(__r_0)))
            }
            (Flags::Large(__l_0), Flags::Large(__r_0)) => {
                ::core::result::Result::Ok(Flags::Large(__l_0.bitxor(__r_0)))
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
                ::core::result::Result::Ok(Value::Pair(__l_0.add(__r_0),
                        __l_1.add(__r_1)))
            }
            (Value::Single { amount: __l_0 }, Value::Single { amount: __r_0 })
                => {
                ::core::result::Result::Ok(Value::Single {
                        amount: __l_0.add(__r_0),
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
        Pair(self.0.add(rhs.0), self.1.add(rhs.1))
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
        W { r: self.r.add(rhs.r) }
    }
}

struct Acc<U: Copy, T = i64>(U, T);
impl<U: Copy + ::core::ops::AddAssign, T: ::core::ops::AddAssign>
    ::core::ops::AddAssign for Acc<U, T> {
    #[inline]
    fn add_assign(&mut self, rhs: Acc<U, T>) {
        self.0.add_assign(rhs.0);
        self.1.add_assign(rhs.1);
    }
}

struct Meters<T>(T, u32);
impl<T: ::core::ops::AddAssign> ::core::ops::AddAssign for Meters<T> {
    #[inline]
    fn add_assign(&mut self, rhs: Meters<T>) {
        self.0.add_assign(rhs.0);
        self.1.add_assign(rhs.1);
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
            self.read.bitand_assign(rhs.read);
            self.write.bitand_assign(rhs.write);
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
        self.lo.sub_assign(rhs.lo);
        self.hi.sub_assign(rhs.hi);
    }
}

struct Colon<T>(T);
impl<T: ::core::ops::BitAndAssign> ::core::ops::BitAndAssign for Colon<T> {
    #[inline]
    fn bitand_assign(&mut self, rhs: Colon<T>) {
        self.0.bitand_assign(rhs.0);
    }
}
