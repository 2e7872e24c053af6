pub struct Point<T> { pub x: T, y: T }
