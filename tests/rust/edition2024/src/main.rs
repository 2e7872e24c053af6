include!("../../common/cases.rs");

fn main() {
    run_all();
    println!("edition 2024: ok");
}
