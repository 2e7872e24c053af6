//! Vectors that add and scale by field.

use core::ops::Add;
use opforge::{Add, AddAssign, BitOr};

/// A displacement.
///
/// ```
/// use shapes::Offset;
/// assert_eq!(Offset { dx: 1, dy: 2 } + Offset { dx: 3, dy: 4 }, Offset { dx: 4, dy: 6 });
/// ```
#[derive(Add, AddAssign, Clone, Copy, Debug, PartialEq)]
pub struct Offset {
    pub dx: i32,
    pub dy: i32,
}

/// A pair of any addable values.
#[derive(Add, Debug, PartialEq)]
pub struct Pair<T>(pub T, pub T);

/// Layers a shape is drawn on.
#[derive(BitOr, Clone, Copy, Debug, PartialEq)]
pub struct Layers(pub u8);

/// The sum of all the pairs.
pub fn total<T: Add<Output = T> + Copy>(pairs: &[Pair<T>], zero: T) -> Pair<T> {
    pairs.iter().fold(Pair(zero, zero), |sum, p| sum + Pair(p.0, p.1))
}

#[cfg(test)]
mod tests {
    use super::*;

    #[test]
    fn offsets_and_pairs_add() {
        let mut o = Offset { dx: 1, dy: 1 };
        o += Offset { dx: 2, dy: 3 };
        assert_eq!(o, Offset { dx: 3, dy: 4 });
        assert_eq!(total(&[Pair(1, 2), Pair(3, 4)], 0), Pair(4, 6));
        assert_eq!(Layers(1) | Layers(4), Layers(5));
    }
}
