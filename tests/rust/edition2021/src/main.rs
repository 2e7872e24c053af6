include!("../../common/cases.rs");

fn main() {
    run_all();
    println!("edition 2021: ok");
}
