// The items the benchmarks derive on: the four kinds the generated crates
// cycle through, and which of the ten derives apply to each.
#pragma once

#include <string>
#include <string_view>

namespace opforge::bench {

struct Item {
  std::string_view kind;  // a short label for tables
  std::string source;     // the item definition, without its derive attribute
  bool is_enum = false;
};

// The `i`th item of a generated crate; its name ends in `i`.
inline Item make_item(int i) {
  const std::string n = std::to_string(i);
  switch (i % 4) {
    case 0:
      return {"tuple", "pub struct Tuple" + n + "(pub u32, pub u64, pub i16);"};
    case 1:
      return {"named", "pub struct Named" + n + " { pub a: u32, pub b: u64, pub c: u8, pub d: i32 }"};
    case 2:
      return {"generic", "pub struct Generic" + n +
                             "<T, U> where T: Copy, U: Clone { pub x: T, pub y: U, pub z: u32 }"};
    default:
      return {"enum", "pub enum Choice" + n + " { A(u32, u16), B { x: u64, y: u8 }, C }", true};
  }
}

inline constexpr int kItemKinds = 4;

// Structs take all ten derives; enums only the five binary operators (the
// compound assignments refuse them).
inline bool applies(std::string_view trait_name, const Item& item) {
  if (!item.is_enum) return true;
  for (std::string_view b : {"Add", "Sub", "BitAnd", "BitOr", "BitXor"}) {
    if (trait_name == b) return true;
  }
  return false;
}

}  // namespace opforge::bench
