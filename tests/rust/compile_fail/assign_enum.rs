// error: Only structs can use derive(SubAssign)
#[derive(opforge::SubAssign)]
enum E {
    A(u8),
}
fn main() {}
