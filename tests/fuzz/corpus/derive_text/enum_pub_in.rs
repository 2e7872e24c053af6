pub(in crate::a) enum E { A(u8, u16), B { x: u8 } }
