struct Meters(u32);
