// The built library under the fake host when things get rough: items nested
// past the limit or tens of thousands wide, the host refusing any one
// request of a call, and expansions on several threads at once. Every call
// must answer, and leave no stream handle or buffer alive in the host.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "fake_host.h"
#include "libraries.h"
#include "small_stack.h"

namespace opforge::bridge {
namespace {

using fake::FakeHost;
using fake::host_tokens;
using fake::Library;
using fake::wire_protocol;
using fake::real_library;
using fake::Reply;
using opforge::testing::kSmallStack;
using opforge::testing::run_on_stack;
using tokens::Delimiter;
using tokens::Group;
using tokens::Ident;
using tokens::Punct;
using tokens::Span;
using tokens::TokenStream;


void expect_clean(const FakeHost& host, const std::string& name) {
  EXPECT_EQ(host.live_streams(), 0u) << name << ": leaked stream handles";
  EXPECT_THAT(host.faults(), ::testing::IsEmpty()) << name;
  EXPECT_EQ(fake::live_buffers(), 0) << name << ": leaked buffers";
}

// `struct S(((...(u8)...)));` with `levels` groups in all, built by hand
// (the lexer refuses to make one past the limit), with host spans.
TokenStream nested_item(size_t levels) {
  TokenStream inner;
  inner.push(Ident{.text = "u8", .span = Span::host(50)});
  for (size_t i = 1; i < levels; ++i) {
    TokenStream outer;
    // Alternate invisible groups with parentheses: both count.
    Delimiter d = i % 2 == 0 ? Delimiter::kNone : Delimiter::kParenthesis;
    outer.push(Group{.delimiter = d, .stream = std::move(inner), .open = Span::host(51),
                     .close = Span::host(52), .entire = Span::host(53)});
    inner = std::move(outer);
  }
  TokenStream item = host_tokens("struct S");
  item.push(Group{.delimiter = Delimiter::kParenthesis, .stream = std::move(inner),
                  .open = Span::host(54), .close = Span::host(55), .entire = Span::host(56)});
  item.push(Punct{.ch = ';', .span = Span::host(57)});
  return item;
}

TEST(BridgeLimits, DeepInputIsRefusedAsItIsRead) {
  struct Case {
    size_t levels;
    bool ok;
    size_t stack;
  };
  // Past the limit the call stops reading at the 257th level and gives
  // every handle it holds back; 20000 levels are never built on our side.
  // (The fake host itself destroys what it is given back recursively,
  // hence the larger stack there.)
  const Case cases[] = {
      {256, true, kSmallStack}, {257, false, kSmallStack}, {20000, false, 64 << 20}};
  for (const Case& c : cases) {
    std::string name = std::to_string(c.levels) + " levels";
    TokenStream input = nested_item(c.levels);
    FakeHost host(wire_protocol());
    Reply reply;
    run_on_stack(c.stack, [&] { reply = host.call(real_library().decl("Add"), std::move(input)); });
    EXPECT_EQ(reply.ok, c.ok) << name;
    if (!c.ok) {
      EXPECT_EQ(reply.message, "too deeply nested: more than 256 levels of delimiters") << name;
      // Read no further than the limit.
      EXPECT_LE(host.requests().size(), 256u + 2) << name;
    }
    expect_clean(host, name);
  }
}

TEST(BridgeLimits, WideItemsThroughTheWire) {
  constexpr size_t kWide = 50000;
  std::string fields = "struct S {";
  std::string variants = "enum E {";
  for (size_t i = 0; i < kWide; ++i) {
    fields += " f" + std::to_string(i) + ": [u8; 2],";
    variants += " V" + std::to_string(i) + "(u8),";
  }
  fields += " }";
  variants += " }";
  struct Case {
    const char* name;
    const std::string& source;
    const char* derive;
  };
  const Case cases[] = {{"named fields", fields, "BitAnd"},
                        {"named fields", fields, "SubAssign"},
                        {"variants", variants, "BitOr"}};
  for (const Case& c : cases) {
    std::string name = std::string(c.name) + ", " + c.derive;
    FakeHost host(wire_protocol());
    Reply reply = host.call(real_library().decl(c.derive), host_tokens(c.source));
    EXPECT_TRUE(reply.ok) << name << ": " << reply.message.value_or("");
    expect_clean(host, name);
  }
}

// Items that exercise every way a call ends: an impl, a parse failure, a
// refused kind of item.
constexpr const char* kItems[] = {
    "pub struct P<T: Copy> where T: Default { x: (T, [u8; 2]), y: T }",
    "enum E<T> { A(T, (u8,)), B { x: T }, C }",
    "struct S { x: u8 y: u8 }",
    "union U { a: u8 }",
};
constexpr const char* kTraits[] = {"Add", "BitXor", "AddAssign", "BitOrAssign"};

TEST(BridgeHandles, EveryRefusalPanicsWithTheHostsMessageAndLeavesNothing) {
  // Refuse the nth request of a method, for every n the call reaches.
  for (const char* item : kItems) {
    for (const char* trait : kTraits) {
      for (Method method : {Method::ts_into_trees, Method::ts_concat_trees}) {
        for (int nth = 0;; ++nth) {
          std::string name = std::string(trait) + " on `" + item + "`, " +
                             std::string(method_name(method)) + " #" + std::to_string(nth);
          std::string message = "refused: " + name;
          FakeHost host(wire_protocol());
          host.refuse(method, nth, message);
          Reply reply = host.call(real_library().decl(trait), host_tokens(item));
          size_t reached = std::count(host.requests().begin(), host.requests().end(), method);
          if (reached <= static_cast<size_t>(nth)) break;  // the call never got there
          EXPECT_FALSE(reply.ok) << name;
          EXPECT_EQ(reply.message, message) << name;
          expect_clean(host, name);
        }
      }
    }
  }
}

TEST(BridgeHandles, EveryEndingLeavesNothing) {
  for (const char* item : kItems) {
    for (const char* trait : kTraits) {
      std::string name = std::string(trait) + " on `" + item + "`";
      FakeHost host(wire_protocol());
      Reply reply = host.call(real_library().decl(trait), host_tokens(item));
      EXPECT_TRUE(reply.ok || reply.message.has_value()) << name;
      expect_clean(host, name);
    }
  }
}

TEST(BridgeConcurrency, ExpansionsOnManyThreadsDoNotInteract) {
  // The answers one thread gets, one call after another.
  struct Expected {
    const char* trait;
    const char* item;
    Reply reply;
  };
  std::vector<Expected> expected;
  for (const char* item : kItems) {
    for (const char* trait : kTraits) {
      FakeHost host(wire_protocol());
      expected.push_back({trait, item, host.call(real_library().decl(trait), host_tokens(item))});
    }
  }
  // Then eight threads at once, each with its own host, each starting at a
  // different call so that different derives overlap.
  constexpr int kThreads = 8;
  constexpr int kRounds = 20;
  std::vector<std::vector<std::string>> mismatches(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        for (size_t k = 0; k < expected.size(); ++k) {
          const Expected& e = expected[(k + t) % expected.size()];
          FakeHost host(wire_protocol());
          Reply reply = host.call(real_library().decl(e.trait), host_tokens(e.item));
          if (reply.bytes != e.reply.bytes || !(reply.output == e.reply.output) ||
              host.live_streams() != 0 || !host.faults().empty()) {
            mismatches[t].push_back(std::string(e.trait) + " on `" + e.item + "`");
          }
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_THAT(mismatches[t], ::testing::IsEmpty()) << "thread " << t;
  }
  EXPECT_EQ(fake::live_buffers(), 0);
}

}  // namespace
}  // namespace opforge::bridge
