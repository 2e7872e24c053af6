// Each derive is its own call: the good one still expands, the bad ones fail
// with their own names.
// error: Unit structs cannot use derive(BitAnd)
// error: Unit structs cannot use derive(BitAndAssign)
#[derive(opforge::BitAnd, opforge::BitAndAssign)]
struct Unit;
#[derive(opforge::Add)]
struct Fine(u8);
fn main() {
    let _ = Fine(1) + Fine(2);
}
