#[repr(C)]
/// docs
union U<'a, const N: usize = 2> { a: &'a [u8; N], b: *const dyn for<'b> Fn(&'b u8) -> u8 }
