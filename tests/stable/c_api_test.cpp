#include "platform/stable/c_api.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/stable/codec.h"
#include "test_support.h"

namespace opforge::stable {
namespace {

using tokens::Span;
using tokens::TokenStream;

struct Call {
  uint32_t status;
  std::vector<uint8_t> data;

  std::string text() const { return std::string(data.begin(), data.end()); }
};

Call expand(uint32_t derive, const std::vector<uint8_t>& input) {
  OpforgeStableResult result{reinterpret_cast<uint8_t*>(1), 7};  // overwritten
  uint32_t status = opforge_stable_expand(derive, input.data(), input.size(), &result);
  Call call{status, std::vector<uint8_t>(result.data, result.data + result.len)};
  EXPECT_NE(result.data, nullptr);
  opforge_stable_free(&result);
  EXPECT_EQ(result.data, nullptr);
  EXPECT_EQ(result.len, 0u);
  return call;
}

TEST(StableApi, ExpandsAndKeepsInputSpans) {
  TokenStream item = testing::lex("struct Meters(u32);");
  item[1].ident()->span = Span::host(5);  // `Meters`
  Call call = expand(0, encode(item));
  ASSERT_EQ(call.status, kOpforgeStableOk) << call.text();
  TokenStream output = decode(call.data);
  EXPECT_EQ(text::to_string(output),
            "impl :: core :: ops :: Add for Meters { type Output = Meters ; # [inline] "
            "fn add (self , rhs : Meters) -> Meters { Meters (:: core :: ops :: Add :: add (self . 0 , rhs . 0)) } }");
  // `impl` is made by the library: the call site; `Meters` is the input's.
  EXPECT_EQ(output[0].ident()->span, Span::call_site());
  EXPECT_EQ(output[11].ident()->span, Span::host(5));
}

TEST(StableApi, PanicsComeBackAsMessages) {
  struct Case {
    const char* name;
    uint32_t derive;
    std::vector<uint8_t> input;
    const char* message;
  };
  const Case cases[] = {
      {"unit struct", 5, encode(testing::lex("struct U;")),
       "Unit structs cannot use derive(AddAssign)"},
      {"enum for an assignment", 9, encode(testing::lex("enum E { A(u8) }")),
       "Only structs can use derive(BitXorAssign)"},
      {"no such derive", 10, encode(testing::lex("struct S(u8);")),
       "the library has no derive number 10"},
      {"malformed input", 0, {9}, "malformed token stream from the stable bridge: bad tree tag"},
      {"no input", 0, {}, "malformed token stream from the stable bridge: unexpected end"},
  };
  for (const Case& c : cases) {
    Call call = expand(c.derive, c.input);
    EXPECT_EQ(call.status, kOpforgeStablePanic) << c.name;
    EXPECT_EQ(call.text(), c.message) << c.name;
  }
}

TEST(StableApi, NullInputOfLengthZero) {
  OpforgeStableResult result{};
  EXPECT_EQ(opforge_stable_expand(0, nullptr, 0, &result), kOpforgeStablePanic);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(result.data), result.len),
            "malformed token stream from the stable bridge: unexpected end");
  opforge_stable_free(&result);
}

}  // namespace
}  // namespace opforge::stable
