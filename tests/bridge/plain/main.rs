// Loaded with plain `rustc --extern opforge=libopforge.so`: no cargo. Uses
// every one of the ten derives, on a tuple struct, a generic struct with
// named fields and an enum, and checks what each computes; then the cases
// the cargo crates of every edition run (lookalike methods among them).
#![allow(dead_code)]

mod cases {
    include!("../../rust/common/cases.rs");
}

#[derive(opforge::Add, opforge::BitXorAssign, Clone, Copy, Debug, PartialEq)]
struct Meters(u32);

#[derive(opforge::Sub, opforge::AddAssign, opforge::SubAssign, Clone, Copy, Debug, PartialEq)]
struct Span<T> {
    start: T,
    end: T,
}

#[derive(opforge::BitAnd, opforge::BitOr, opforge::BitXor, Clone, Copy, Debug, PartialEq)]
#[derive(opforge::BitAndAssign, opforge::BitOrAssign)]
struct Flags(u8, u16);

#[derive(opforge::Add, opforge::Sub, Clone, Copy, Debug, PartialEq)]
enum Amount {
    Cents(i64),
    Split { left: i64, right: i64 },
    Nothing,
}

fn main() {
    let mut m = Meters(40) + Meters(2);
    m ^= Meters(1);
    let s = Span { start: 10i64, end: 20 } - Span { start: 3, end: 4 };
    println!("{:?} {:?}", m, s);

    let mut t = s;
    t += Span { start: 100, end: 200 };
    assert_eq!(t, Span { start: 107, end: 216 });
    t -= Span { start: 7, end: 16 };
    assert_eq!(t, Span { start: 100, end: 200 });

    let (a, b) = (Flags(0b1100, 0xff00), Flags(0b1010, 0x0ff0));
    assert_eq!(a & b, Flags(0b1000, 0x0f00));
    assert_eq!(a | b, Flags(0b1110, 0xfff0));
    assert_eq!(a ^ b, Flags(0b0110, 0xf0f0));
    let mut f = a;
    f &= b;
    assert_eq!(f, Flags(0b1000, 0x0f00));
    f |= Flags(1, 1);
    assert_eq!(f, Flags(0b1001, 0x0f01));

    assert_eq!(Amount::Cents(3) + Amount::Cents(4), Ok(Amount::Cents(7)));
    assert_eq!(
        Amount::Split { left: 9, right: 8 } - Amount::Split { left: 1, right: 2 },
        Ok(Amount::Split { left: 8, right: 6 })
    );
    assert_eq!(Amount::Cents(1) + Amount::Nothing, Err("Trying to add mismatched enum variants"));
    assert_eq!(Amount::Nothing - Amount::Nothing, Err("Cannot sub() unit variants"));
    cases::run_all();
    println!("all ten derives: ok");
}
