//! A `#![no_std]` library using the derives: the generated code names only
//! `::core` items.
#![no_std]
#![deny(warnings)]

use opforge::{Add, AddAssign, BitXor};

#[derive(Add, AddAssign, Clone, Copy, Debug, PartialEq)]
pub struct Ticks(pub u32);

#[derive(BitXor, Clone, Copy, Debug, PartialEq)]
pub enum Reg {
    A(u8),
    B { bits: u16 },
}

pub fn tick(a: Ticks, b: Ticks) -> Ticks {
    let mut t = a + b;
    t += Ticks(1);
    t
}

pub fn flip(a: Reg, b: Reg) -> Result<Reg, &'static str> {
    a ^ b
}

#[cfg(test)]
mod tests {
    use super::*;

    #[test]
    fn works_without_std() {
        assert_eq!(tick(Ticks(2), Ticks(3)), Ticks(6));
        assert_eq!(flip(Reg::A(3), Reg::A(1)), Ok(Reg::A(2)));
        assert_eq!(flip(Reg::B { bits: 3 }, Reg::A(1)),
                   Err("Trying to bitxor mismatched enum variants"));
    }
}
