struct Deep<T: ?Sized + Iterator<Item = (u8, [T; 3])>>(<T as Tr>::Out, fn(u8, ...) -> !, impl Sized + 'static, r#type, b"x\n", br##"y"##, 'c', 1.5e3f32);
