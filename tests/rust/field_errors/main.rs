// Fields whose type lacks the operator: each error is E0277 at the field
// that lacks it, not at the derive. A line ending in `// E0277 <type>`
// must carry exactly one such error, naming that type, and no other line
// any error.
#![allow(dead_code)]

struct NoOps;
struct NoAssign;

#[derive(opforge::Add)]
struct Named {
    fine: u8,
    broken: NoOps, // E0277 NoOps
}

#[derive(opforge::Add)]
struct Tuple(u8, u16, NoOps); // E0277 NoOps

#[derive(opforge::Sub)]
enum Either {
    Fine(u8),
    Broken {
        ok: u8,
        bad: NoOps, // E0277 NoOps
    },
}

#[derive(opforge::SubAssign)]
struct Assign {
    n: u8,
    left: NoAssign, // E0277 NoAssign
}

fn main() {}
