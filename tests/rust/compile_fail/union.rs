// error: Only structs and enums can use derive(BitOr)
#[derive(opforge::BitOr)]
union Bits {
    a: u8,
    b: i8,
}
fn main() {}
