// The library's own cost per derive, without a compiler: parsing the item,
// generating the impl, and encoding the impl's trees as the bridge sends
// them. The host's side is a stand-in that answers every request at once,
// so only the library's work is timed. Each benchmark also reports the heap
// allocations it makes per derive.
//
// The input is lexed once, with host spans as the compiler's tokens have;
// each iteration copies it, as the bridge builds a fresh stream per call.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "fake_host.h"
#include "items.h"
#include "lib.h"
#include "platform/bridge/buffer.h"
#include "platform/bridge/client.h"
#include "platform/syntax/parse.h"

// Counts heap allocations, so each benchmark can report them per derive.
namespace {
size_t g_allocations = 0;
}  // namespace

void* operator new(size_t size) {
  ++g_allocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

using opforge::bridge::Buffer;
using opforge::bridge::Closure;
using opforge::bridge::Connection;
using opforge::bridge::Output;
using opforge::tokens::TokenStream;

// The host stand-in: every request gets `Ok` and a fresh handle, which is
// what ts_concat_trees answers.
struct NullHost {
  uint32_t next = 1;

  static Buffer call(void* env, Buffer request) {
    auto* host = static_cast<NullHost*>(env);
    opforge::bridge::clear(request);
    opforge::bridge::Writer out(request);
    out.u8(opforge::bridge::kOk);
    out.u32(host->next++);
    return request;
  }
};

const opforge::DeriveEntry& derive_named(std::string_view name) {
  for (const opforge::DeriveEntry& d : opforge::kDerives) {
    if (d.trait_name == name) return d;
  }
  std::abort();
}

TokenStream tokens_of(const std::string& source) {
  return opforge::bridge::fake::host_tokens(source);
}

// `pub struct Wide { pub f0: u32, ... }` or `pub struct Wide(u32, ...);`
std::string wide_struct(int fields, bool named) {
  std::string s = named ? "pub struct Wide { " : "pub struct Wide(";
  for (int i = 0; i < fields; ++i) {
    if (i > 0) s += ", ";
    s += named ? "pub f" + std::to_string(i) + ": u32" : "pub u32";
  }
  s += named ? " }" : ");";
  return s;
}

// An enum of `variants` variants cycling through tuple, named and unit.
std::string wide_enum(int variants) {
  std::string s = "pub enum Wide { ";
  for (int i = 0; i < variants; ++i) {
    if (i > 0) s += ", ";
    const std::string n = std::to_string(i);
    switch (i % 3) {
      case 0: s += "T" + n + "(u32, u64)"; break;
      case 1: s += "N" + n + " { x: u32, y: u8 }"; break;
      default: s += "U" + n; break;
    }
  }
  s += " }";
  return s;
}

// A header with every kind of generic parameter and a where clause.
constexpr const char* kGenericHeader =
    "#[doc = \"a\"] pub(crate) struct Header<'a, 'b: 'a, T: Clone + 'a, U: ?Sized + 'b, "
    "V = u32, const N: usize = 4> where T: for<'x> Fn(&'x U) -> T, V: Copy + Default, "
    "[u8; N]: Sized { pub t: T, pub u: &'b U, pub v: V, pub a: [u8; N], pub p: "
    "::core::marker::PhantomData<&'a ()> }";

enum class Stage { kCopy, kParse, kDerive, kDeriveEncode };

// One derive of `trait_name` on `source`, up to `stage`, per iteration.
void run_derive(benchmark::State& state, const std::string& source, std::string_view trait_name,
                Stage stage) {
  const TokenStream input = tokens_of(source);
  const opforge::DeriveEntry& derive = derive_named(trait_name);
  NullHost host;
  Buffer buffer = opforge::bridge::fake::new_buffer();
  const size_t allocations_before = g_allocations;
  for (auto _ : state) {
    switch (stage) {
      case Stage::kCopy: {
        TokenStream copy = input;
        benchmark::DoNotOptimize(copy);
        break;
      }
      case Stage::kParse: {
        auto item = opforge::syntax::parse_item(input);
        benchmark::DoNotOptimize(item);
        break;
      }
      case Stage::kDerive: {
        const TokenStream copy = input;
        opforge::Expansion out;
        derive.expand(copy, out);
        benchmark::DoNotOptimize(out);
        break;
      }
      case Stage::kDeriveEncode: {
        const TokenStream copy = input;
        opforge::Expansion out;
        derive.expand(copy, out);
        Connection connection(buffer, Closure{&NullHost::call, &host},
                              opforge::bridge::protocol(opforge::bridge::ProtocolId::flat));
        connection.set_call_site(2);
        benchmark::DoNotOptimize(Output::process(connection, out.tokens));
        buffer = connection.release();
        break;
      }
    }
  }
  const double iterations = static_cast<double>(state.iterations());
  state.counters["allocs"] =
      benchmark::Counter(static_cast<double>(g_allocations - allocations_before) / iterations);
  opforge::bridge::fake::drop_buffer(buffer);
}

constexpr Stage kStages[] = {Stage::kCopy, Stage::kParse, Stage::kDerive, Stage::kDeriveEncode};
constexpr const char* kStageNames[] = {"copy", "parse", "derive", "derive+encode"};

void register_item(const std::string& label, const std::string& source,
                   std::string_view trait_name) {
  for (size_t s = 0; s < std::size(kStages); ++s) {
    const std::string name = std::string(kStageNames[s]) + "/" + label + "/" +
                             std::string(trait_name);
    auto* b = benchmark::RegisterBenchmark(
        name.c_str(), [source, trait_name, stage = kStages[s]](benchmark::State& state) {
          run_derive(state, source, trait_name, stage);
        });
    b->Unit(benchmark::kNanosecond);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The four kinds of item the generated crates use, with one derive of
  // each family.
  for (int i = 0; i < opforge::bench::kItemKinds; ++i) {
    const opforge::bench::Item item = opforge::bench::make_item(i);
    for (std::string_view trait_name : {"Add", "AddAssign"}) {
      if (opforge::bench::applies(trait_name, item)) {
        register_item(std::string(item.kind), item.source, trait_name);
      }
    }
  }
  register_item("header", kGenericHeader, "Add");
  register_item("header", kGenericHeader, "AddAssign");
  // Size: the cost per field must stay flat from 1 to 1000 fields.
  for (int fields : {1, 10, 1000}) {
    const std::string n = std::to_string(fields);
    register_item("named" + n, wide_struct(fields, true), "Add");
    register_item("tuple" + n, wide_struct(fields, false), "AddAssign");
  }
  for (int variants : {3, 30, 999}) {
    register_item("enum" + std::to_string(variants), wide_enum(variants), "BitXor");
  }

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
