enum Value<T: Copy> where T: Add<Output = T> {
    Int(i32),
    Pair { a: T, b: T },
    Nothing,
    Tagged = 1 << 3,
}
