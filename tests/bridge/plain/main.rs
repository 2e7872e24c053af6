// Loaded with plain `rustc --extern opforge=libopforge.so`: no cargo.
#[derive(opforge::Add, opforge::BitXorAssign, Clone, Copy, Debug, PartialEq)]
struct Meters(u32);

#[derive(opforge::Sub, Debug)]
struct Span<T> {
    start: T,
    end: T,
}

fn main() {
    let mut m = Meters(40) + Meters(2);
    m ^= Meters(1);
    let s = Span { start: 10i64, end: 20 } - Span { start: 3, end: 4 };
    println!("{:?} {:?}", m, s);
}
