include!("../../common/cases.rs");

fn main() {
    run_all();
    println!("edition 2018: ok");
}
