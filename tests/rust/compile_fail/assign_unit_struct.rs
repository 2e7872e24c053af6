// error: Unit structs cannot use derive(AddAssign)
#[derive(opforge::AddAssign)]
struct Unit<T>
where
    T: Copy;
fn main() {}
