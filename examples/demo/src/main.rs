//! A tour of the ten derives: `cargo run --offline` in this folder.

use opforge::{
    Add, AddAssign, BitAnd, BitAndAssign, BitOr, BitOrAssign, BitXor, BitXorAssign, Sub,
    SubAssign,
};

/// A tuple struct: fields are combined by position.
#[derive(Add, Sub, AddAssign, SubAssign, Clone, Copy, Debug, PartialEq)]
struct Meters(u32);

/// Named fields: each field with the same field of the other operand.
#[derive(Add, Sub, AddAssign, SubAssign, Clone, Copy, Debug, PartialEq)]
struct Point {
    x: i32,
    y: i32,
}

/// Bit flags: the bitwise derives, by value and in place.
#[derive(BitAnd, BitOr, BitXor, BitAndAssign, BitOrAssign, BitXorAssign)]
#[derive(Clone, Copy, Debug, PartialEq)]
struct Flags(u8);

/// A generic struct: the impl requires `T: Add<Output = T>` and so on.
#[derive(Add, Sub, AddAssign, Clone, Copy, Debug, PartialEq)]
struct Pair<T> {
    first: T,
    second: T,
}

/// An enum: the result is `Ok` for the same variant with fields, `Err`
/// otherwise.
#[derive(Add, Sub, Clone, Copy, Debug, PartialEq)]
enum Amount {
    Cents(i64),
    Split { left: i64, right: i64 },
    Nothing,
}

fn main() {
    let mut m = Meters(3) + Meters(4);
    println!("Meters(3) + Meters(4) = {:?}", m);
    m -= Meters(2);
    println!("after -= Meters(2): {:?}", m);

    let p = Point { x: 1, y: 2 } + Point { x: 10, y: 20 };
    println!("Point sum = {:?}", p);
    let mut q = p - Point { x: 1, y: 1 };
    q += Point { x: 100, y: 100 };
    println!("Point after - and += = {:?}", q);

    let a = Flags(0b1100);
    let b = Flags(0b1010);
    println!("and = {:?}, or = {:?}, xor = {:?}", a & b, a | b, a ^ b);
    let mut f = a;
    f |= Flags(0b0001);
    f &= Flags(0b0111);
    f ^= Flags(0b0010);
    println!("flags after |= &= ^= = {:?}", f);

    let mut pair = Pair { first: 1.5, second: 2.0 } + Pair { first: 0.5, second: 1.0 };
    println!("Pair<f64> sum = {:?}", pair);
    pair += Pair { first: 1.0, second: 1.0 };
    println!("Pair<f64> after += = {:?}", pair);
    let ints = Pair { first: 7u8, second: 9u8 } - Pair { first: 2, second: 4 };
    println!("Pair<u8> difference = {:?}", ints);

    println!("Cents + Cents = {:?}", Amount::Cents(250) + Amount::Cents(199));
    println!(
        "Split - Split = {:?}",
        Amount::Split { left: 5, right: 7 } - Amount::Split { left: 1, right: 2 }
    );
    println!("Cents + Nothing = {:?}", Amount::Cents(1) + Amount::Nothing);
    println!("Nothing - Nothing = {:?}", Amount::Nothing - Amount::Nothing);
}
