//! Moves a point by a few offsets.

use shapes::Offset;

/// A point on the grid.
#[derive(opforge::Sub, opforge::SubAssign, Clone, Copy, Debug, PartialEq)]
struct Point {
    x: i32,
    y: i32,
}

fn moved(p: Point, by: &[Offset]) -> Point {
    let d = by.iter().fold(Offset { dx: 0, dy: 0 }, |sum, &o| sum + o);
    Point { x: p.x + d.dx, y: p.y + d.dy }
}

fn main() {
    let mut p = moved(Point { x: 0, y: 0 }, &[Offset { dx: 2, dy: 1 }, Offset { dx: 1, dy: 1 }]);
    p -= Point { x: 1, y: 0 };
    assert_eq!(p - Point { x: 2, y: 2 }, Point { x: 0, y: 0 });
    println!("{:?}", p);
}

#[cfg(test)]
mod tests {
    #[test]
    fn moves() {
        let p = super::moved(super::Point { x: 1, y: 1 }, &[shapes::Offset { dx: 1, dy: -1 }]);
        assert_eq!(p, super::Point { x: 2, y: 0 });
    }
}
