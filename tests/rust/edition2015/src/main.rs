extern crate opforge;

include!("../../common/cases.rs");

fn main() {
    run_all();
    println!("edition 2015: ok");
}
