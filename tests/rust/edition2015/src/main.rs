// Warnings are errors: a generated impl that only warns (an unreachable
// arm, say) fails here. Dead code is allowed: the cases define traits and
// methods only to shadow the operators' names.
#![deny(warnings)]
#![allow(dead_code)]

extern crate opforge;

include!("../../common/cases.rs");

fn main() {
    run_all();
    println!("edition 2015: ok");
}
