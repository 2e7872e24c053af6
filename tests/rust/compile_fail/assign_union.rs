// error: Only structs can use derive(BitXorAssign)
#[derive(opforge::BitXorAssign)]
union U {
    a: u8,
}
fn main() {}
