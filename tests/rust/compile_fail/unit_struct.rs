// error: Unit structs cannot use derive(Add)
#[derive(opforge::Add)]
struct Unit;
fn main() {}
