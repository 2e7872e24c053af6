// Runtime behaviour of the derives, shared by the crates of every edition.
// Each crate includes this file and calls `run_all()`.

#[derive(opforge::Add, opforge::Sub, opforge::BitAnd, opforge::BitOr, opforge::BitXor)]
#[derive(opforge::AddAssign, opforge::SubAssign, opforge::BitAndAssign)]
#[derive(opforge::BitOrAssign, opforge::BitXorAssign)]
#[derive(Clone, Copy, Debug, PartialEq)]
pub struct Pair(u32, u8);

#[derive(opforge::Add, opforge::Sub, opforge::BitAnd, opforge::BitOr, opforge::BitXor)]
#[derive(opforge::AddAssign, opforge::SubAssign, opforge::BitAndAssign)]
#[derive(opforge::BitOrAssign, opforge::BitXorAssign)]
#[derive(Clone, Copy, Debug, PartialEq)]
pub struct Named {
    pub a: i64,
    pub r#type: u16,
}

/// A generic struct with a lifetime-free where clause and a const parameter.
#[derive(opforge::Add, opforge::Sub, opforge::AddAssign, opforge::SubAssign)]
#[derive(Clone, Copy, Debug, PartialEq)]
pub struct Interval<T: Copy, const N: usize = 1>
where
    T: Default,
{
    pub lo: T,
    pub hi: T,
}

#[derive(opforge::Add, opforge::BitOr, opforge::AddAssign, Clone, Copy, Debug, PartialEq)]
pub struct Wrapped<T>(T);

/// Two type parameters, both in the fields: each needs its own bound.
#[derive(opforge::Add, opforge::Sub, opforge::AddAssign, opforge::BitXorAssign)]
#[derive(Clone, Copy, Debug, PartialEq)]
pub struct Mixed<A, B> {
    pub a: A,
    pub b: B,
}

/// A suffixed literal in the where clause, which the impl header repeats.
#[derive(opforge::BitXor, opforge::BitXorAssign, Clone, Copy, Debug, PartialEq)]
pub struct Tagged<T>(pub T)
where
    [T; 4usize]: Copy;

#[derive(opforge::Add, opforge::BitXor, opforge::AddAssign, Debug, PartialEq)]
pub struct Empty();

#[derive(opforge::Sub, opforge::BitAndAssign, Debug, PartialEq)]
pub struct EmptyBraced {}

#[derive(opforge::Add, opforge::Sub, opforge::BitAnd, opforge::BitOr, opforge::BitXor)]
#[derive(Clone, Copy, Debug, PartialEq)]
pub enum Value {
    Pair(i32, i32),
    Single { amount: i32 },
    Nothing,
    Tuple0(),
    Braced0 {},
}

#[derive(opforge::Add, Clone, Copy, Debug, PartialEq)]
pub enum Generic<T> {
    One(T),
    Two(T, T),
}

#[derive(opforge::Add, Clone, Copy, Debug, PartialEq)]
pub enum OnlyUnit {
    A,
}

#[derive(opforge::BitXor, Clone, Copy, Debug, PartialEq)]
#[repr(u8)]
pub enum WithDiscriminants {
    A(u8) = 1 << 2,
    B = 9,
}

// A derive inside a macro_rules! expansion, with fragments the macro
// captured: types, a visibility and an identifier.
macro_rules! newtype {
    ($vis:vis $name:ident($ty:ty)) => {
        #[derive(opforge::Add, opforge::SubAssign, Clone, Copy, Debug, PartialEq)]
        $vis struct $name($vis $ty);
    };
}
newtype!(pub Meters(u32));
newtype!(Seconds(f64));

macro_rules! whole_item {
    ($item:item) => {
        $item
    };
}
whole_item! {
    #[derive(opforge::BitOr, Clone, Copy, Debug, PartialEq)]
    struct Mask { bits: u8 }
}

// Names the user has in scope do not change what the generated code means.
#[allow(dead_code, non_camel_case_types)]
mod shadowing {
    struct Result;
    struct Ok;
    struct Err;
    struct Output;
    mod core {}
    pub trait Add {}

    #[derive(opforge::Add, opforge::AddAssign, Clone, Copy, Debug, PartialEq)]
    pub struct S(pub u8);

    #[derive(opforge::Sub, Clone, Copy, Debug, PartialEq)]
    pub enum E {
        A(u8),
        B,
    }
}

// A field type whose inherent methods share the operator methods' names but
// do something else, and a trait in scope with those names too: the
// derives must reach the operator traits' methods all the same.
mod lookalikes {
    #[derive(Clone, Copy, Debug, PartialEq)]
    pub struct W(pub u32);

    impl core::ops::Add for W {
        type Output = W;
        fn add(self, rhs: W) -> W {
            W(self.0 + rhs.0)
        }
    }
    impl core::ops::BitXor for W {
        type Output = W;
        fn bitxor(self, rhs: W) -> W {
            W(self.0 ^ rhs.0)
        }
    }
    impl core::ops::AddAssign for W {
        fn add_assign(&mut self, rhs: W) {
            self.0 += rhs.0;
        }
    }
    impl core::ops::SubAssign for W {
        fn sub_assign(&mut self, rhs: W) {
            self.0 -= rhs.0;
        }
    }

    // Found first by method lookup; never called, since the derives go
    // through the traits.
    #[allow(dead_code)]
    impl W {
        pub fn add(self, _: W) -> W {
            W(999)
        }
        pub fn bitxor(self, _: W) -> W {
            W(999)
        }
        pub fn add_assign(&mut self, _: W) {
            self.0 = 999;
        }
        pub fn sub_assign(&mut self, _: W) {
            self.0 = 999;
        }
    }

    // With method calls, a second candidate for `u8` fields.
    #[allow(dead_code)]
    pub trait Rival {
        fn add(self, rhs: Self) -> Self;
        fn bitxor(self, rhs: Self) -> Self;
        fn add_assign(&mut self, rhs: Self);
        fn sub_assign(&mut self, rhs: Self);
    }
    impl Rival for u8 {
        fn add(self, _: u8) -> u8 {
            99
        }
        fn bitxor(self, _: u8) -> u8 {
            99
        }
        fn add_assign(&mut self, _: u8) {
            *self = 99;
        }
        fn sub_assign(&mut self, _: u8) {
            *self = 99;
        }
    }

    #[derive(opforge::Add, opforge::BitXor, opforge::AddAssign, opforge::SubAssign)]
    #[derive(Clone, Copy, Debug, PartialEq)]
    pub struct Named {
        pub w: W,
        pub n: u8,
    }

    #[derive(opforge::Add, opforge::BitXor, opforge::AddAssign, opforge::SubAssign)]
    #[derive(Clone, Copy, Debug, PartialEq)]
    pub struct Tuple(pub W, pub u8);

    #[derive(opforge::Add, opforge::BitXor, Clone, Copy, Debug, PartialEq)]
    pub enum Either {
        T(W, u8),
        N { w: W, n: u8 },
    }

    pub fn check() {
        assert_eq!(W(1) + W(2), W(3));
        let (a, b) = (Named { w: W(6), n: 3 }, Named { w: W(3), n: 5 });
        assert_eq!(a + b, Named { w: W(9), n: 8 });
        assert_eq!(a ^ b, Named { w: W(5), n: 6 });
        let mut m = a;
        m += b;
        assert_eq!(m, Named { w: W(9), n: 8 });
        m -= b;
        assert_eq!(m, a);

        let (a, b) = (Tuple(W(6), 3), Tuple(W(3), 5));
        assert_eq!(a + b, Tuple(W(9), 8));
        assert_eq!(a ^ b, Tuple(W(5), 6));
        let mut m = a;
        m += b;
        assert_eq!(m, Tuple(W(9), 8));
        m -= b;
        assert_eq!(m, a);

        assert_eq!(Either::T(W(6), 3) + Either::T(W(3), 5), Ok(Either::T(W(9), 8)));
        assert_eq!(Either::N { w: W(6), n: 3 } ^ Either::N { w: W(3), n: 5 },
                   Ok(Either::N { w: W(5), n: 6 }));
    }
}

pub fn run_all() {
    lookalikes::check();

    let (x, y) = (Pair(10, 0b1100), Pair(3, 0b1010));
    assert_eq!(x + y, Pair(13, 0b1100 + 0b1010));
    assert_eq!(x - y, Pair(7, 0b0010));
    assert_eq!(x & y, Pair(2, 0b1000));
    assert_eq!(x | y, Pair(11, 0b1110));
    assert_eq!(x ^ y, Pair(9, 0b0110));

    let mut p = x;
    p += y;
    assert_eq!(p, Pair(13, 22));
    p -= y;
    assert_eq!(p, x);
    p &= y;
    assert_eq!(p, Pair(2, 0b1000));
    p |= Pair(1, 1);
    assert_eq!(p, Pair(3, 0b1001));
    p ^= Pair(3, 0b1001);
    assert_eq!(p, Pair(0, 0));

    let n = Named { a: -4, r#type: 0xf0 };
    let m = Named { a: 6, r#type: 0x3c };
    assert_eq!(n + m, Named { a: 2, r#type: 0x12c });
    assert_eq!(n - m, Named { a: -10, r#type: 0xb4 });
    assert_eq!(n & m, Named { a: 4, r#type: 0x30 });
    assert_eq!(n | m, Named { a: -2, r#type: 0xfc });
    assert_eq!(n ^ m, Named { a: -6, r#type: 0xcc });
    let mut k = n;
    k += m;
    k -= m;
    k &= m;
    k |= n;
    k ^= m;
    assert_eq!(k, Named { a: (((-4i64 & 6) | -4) ^ 6), r#type: (((0xf0 & 0x3c) | 0xf0) ^ 0x3c) });

    let i: Interval<i32> = Interval { lo: 1, hi: 5 };
    let j: Interval<i32, 1> = Interval { lo: 2, hi: 3 };
    assert_eq!(i + j, Interval { lo: 3, hi: 8 });
    assert_eq!(i - j, Interval { lo: -1, hi: 2 });
    let mut l = i;
    l += j;
    l -= j;
    l -= j;
    assert_eq!(l, Interval { lo: -1, hi: 2 });

    assert_eq!(Wrapped(2u8) + Wrapped(3u8), Wrapped(5u8));
    assert_eq!(Wrapped(true) | Wrapped(false), Wrapped(true));
    let mut w = Wrapped(1.5f32);
    w += Wrapped(2.0);
    assert_eq!(w, Wrapped(3.5));

    let mixed = Mixed { a: 1u8, b: 2.5f64 };
    assert_eq!(mixed + Mixed { a: 2, b: 0.5 }, Mixed { a: 3, b: 3.0 });
    assert_eq!(mixed - Mixed { a: 1, b: 2.0 }, Mixed { a: 0, b: 0.5 });
    let mut mx = Mixed { a: 6u32, b: 3i8 };
    mx += Mixed { a: 1, b: -1 };
    mx ^= Mixed { a: 2, b: 1 };
    assert_eq!(mx, Mixed { a: 5, b: 3 });
    let mut tagged = Tagged(0b1100u8) ^ Tagged(0b1010);
    assert_eq!(tagged, Tagged(0b0110));
    tagged ^= Tagged(0b0110);
    assert_eq!(tagged, Tagged(0));

    assert_eq!(Empty() + Empty(), Empty());
    assert_eq!(Empty() ^ Empty(), Empty());
    let mut e = Empty();
    e += Empty();
    assert_eq!(EmptyBraced {} - EmptyBraced {}, EmptyBraced {});
    let mut eb = EmptyBraced {};
    eb &= EmptyBraced {};

    assert_eq!(Value::Pair(1, 2) + Value::Pair(3, 4), Ok(Value::Pair(4, 6)));
    assert_eq!(Value::Single { amount: 5 } - Value::Single { amount: 7 },
               Ok(Value::Single { amount: -2 }));
    assert_eq!(Value::Pair(6, 3) & Value::Pair(3, 5), Ok(Value::Pair(2, 1)));
    assert_eq!(Value::Pair(6, 3) | Value::Pair(3, 5), Ok(Value::Pair(7, 7)));
    assert_eq!(Value::Pair(6, 3) ^ Value::Pair(3, 5), Ok(Value::Pair(5, 6)));
    assert_eq!(Value::Tuple0() + Value::Tuple0(), Ok(Value::Tuple0()));
    assert_eq!(Value::Braced0 {} + Value::Braced0 {}, Ok(Value::Braced0 {}));
    assert_eq!(Value::Nothing + Value::Nothing, Err("Cannot add() unit variants"));
    assert_eq!(Value::Nothing - Value::Nothing, Err("Cannot sub() unit variants"));
    assert_eq!(Value::Nothing & Value::Nothing, Err("Cannot bitand() unit variants"));
    assert_eq!(Value::Nothing | Value::Nothing, Err("Cannot bitor() unit variants"));
    assert_eq!(Value::Nothing ^ Value::Nothing, Err("Cannot bitxor() unit variants"));
    assert_eq!(Value::Pair(1, 2) + Value::Nothing, Err("Trying to add mismatched enum variants"));
    assert_eq!(Value::Nothing - Value::Pair(1, 2), Err("Trying to sub mismatched enum variants"));
    assert_eq!(Value::Tuple0() & Value::Braced0 {},
               Err("Trying to bitand mismatched enum variants"));
    assert_eq!(Value::Single { amount: 1 } | Value::Pair(1, 1),
               Err("Trying to bitor mismatched enum variants"));
    assert_eq!(Value::Pair(1, 1) ^ Value::Tuple0(),
               Err("Trying to bitxor mismatched enum variants"));

    assert_eq!(Generic::Two(1u8, 2) + Generic::Two(3, 4), Ok(Generic::Two(4, 6)));
    assert_eq!(Generic::One(1u8) + Generic::Two(3, 4),
               Err("Trying to add mismatched enum variants"));
    assert_eq!(OnlyUnit::A + OnlyUnit::A, Err("Cannot add() unit variants"));
    assert_eq!(WithDiscriminants::A(3) ^ WithDiscriminants::A(5), Ok(WithDiscriminants::A(6)));
    assert_eq!(WithDiscriminants::B ^ WithDiscriminants::B, Err("Cannot bitxor() unit variants"));

    assert_eq!(Meters(2) + Meters(3), Meters(5));
    let mut s = Seconds(2.5);
    s -= Seconds(1.0);
    assert_eq!(s, Seconds(1.5));
    assert_eq!(Mask { bits: 1 } | Mask { bits: 4 }, Mask { bits: 5 });

    let mut sh = shadowing::S(1) + shadowing::S(2);
    sh += shadowing::S(3);
    assert_eq!(sh, shadowing::S(6));
    assert_eq!(shadowing::E::A(5) - shadowing::E::A(2), Ok(shadowing::E::A(3)));
    assert_eq!(shadowing::E::B - shadowing::E::B, Err("Cannot sub() unit variants"));
}
