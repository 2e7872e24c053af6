// bench_requests: the host round trips of one expansion. Loads the built
// library, calls every derive on the benchmark items through the fake host,
// and compares the requests each call makes with the least the bridge
// allows: one ts_into_trees per stream of the input (the item and each of
// its groups), one ts_concat_trees per non-empty stream of the output, and
// one span_resolved_at per field, for the span its call is placed at.
// Exits 1 when any call makes more.
//
// With --time, it instead times the same calls, ROUNDS times over, and
// prints the median time per derive: the library's work with its wire
// encoding and decoding, plus the fake host's side, which is the same for
// every build of the library. With --calls, it makes the same calls ROUNDS
// times over, untimed, and prints how many derives it called: for counting
// instructions under callgrind, whose count divided by that is the
// instructions per derive.
//
//   bench_requests LIBRARY [SYMBOL]
//   bench_requests --time ROUNDS LIBRARY [SYMBOL]
//   bench_requests --calls ROUNDS LIBRARY [SYMBOL]
//
// SYMBOL: the declaration table's symbol, for a library built elsewhere
// than this build (the build script's); by default this build's.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "decls_symbol.h"
#include "fake_host.h"
#include "items.h"
#include "lib.h"
#include "platform/syntax/parse.h"

namespace {

using opforge::bridge::Method;
using opforge::bridge::fake::count_groups;
using opforge::tokens::Group;
using opforge::tokens::TokenStream;
using opforge::tokens::TokenTree;

// The fields of the item: of the struct, or of all the enum's variants.
size_t count_fields(const TokenStream& input) {
  auto parsed = opforge::syntax::parse_item(input);
  if (!parsed) return 0;
  if (const auto* s = parsed->data.as_struct()) {
    return s->fields.fields.size();
  }
  size_t n = 0;
  if (const auto* e = parsed->data.as_enum()) {
    for (const auto& pair : e->variants) n += pair.value.fields.fields.size();
  }
  return n;
}

// Times every derive on every item it applies to, `rounds` times over;
// prints the median of the rounds' nanoseconds per derive. Untimed, prints
// the number of derives called instead.
int time_calls(const opforge::bridge::fake::Library& library, int rounds, bool timed) {
  opforge::bridge::fake::FakeHost host(opforge::bridge::fake::wire_protocol());
  std::vector<std::pair<const opforge::bridge::DeriveDecl*, TokenStream>> calls;
  for (int i = 0; i < opforge::bench::kItemKinds; ++i) {
    const opforge::bench::Item item = opforge::bench::make_item(i);
    const TokenStream input = opforge::bridge::fake::host_tokens(item.source);
    for (const opforge::DeriveEntry& d : opforge::kDerives) {
      if (opforge::bench::applies(d.trait_name, item)) {
        calls.emplace_back(&library.decl(d.trait_name), input);
      }
    }
  }
  // Each round takes about a tenth of a second here.
  const int kRepeats = timed ? 100 : 1;
  std::vector<double> ns;
  for (int r = 0; r < rounds; ++r) {
    const auto start = std::chrono::steady_clock::now();
    for (int k = 0; k < kRepeats; ++k) {
      for (const auto& [decl, input] : calls) {
        if (!host.call(*decl, input).ok) {
          std::fprintf(stderr, "bench_requests: a derive failed\n");
          return 1;
        }
      }
    }
    const std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
    ns.push_back(took.count() / (kRepeats * static_cast<double>(calls.size())));
  }
  if (!timed) {
    std::printf("%zu\n", calls.size() * static_cast<size_t>(rounds));
    return 0;
  }
  std::sort(ns.begin(), ns.end());
  std::printf("%.0f\n", ns[ns.size() / 2]);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 0;
  bool timing = false, timed = false;
  if (argc >= 3 && (std::string_view(argv[1]) == "--time" || std::string_view(argv[1]) == "--calls")) {
    timing = true;
    timed = std::string_view(argv[1]) == "--time";
    rounds = std::atoi(argv[2]);
    argv += 2;
    argc -= 2;
  }
  if (argc < 2 || argc > 3 || (timing && rounds <= 0)) {
    std::fprintf(stderr, "usage: bench_requests [--time ROUNDS | --calls ROUNDS] LIBRARY [SYMBOL]\n");
    return 2;
  }
  try {
    opforge::bridge::fake::Library library(
        argv[1], argc == 3 ? argv[2] : OPFORGE_STRINGIFY(OPFORGE_DECLS_SYMBOL));
    if (timing) return time_calls(library, rounds, timed);
    opforge::bridge::fake::FakeHost host(opforge::bridge::fake::wire_protocol());

    std::printf("| item | derives | ts_into_trees | ts_concat_trees | other | total | least | |\n");
    std::printf("|---|---|---:|---:|---:|---:|---:|---|\n");
    size_t calls = 0, total = 0, least_total = 0, over = 0;
    // One row per item and run of derives with the same counts (the five
    // of a family make the same requests on the same item).
    struct Row {
      std::string derives;
      size_t into = 0, concat = 0, other = 0, total = 0, least = 0;
      bool same(const Row& r) const {
        return into == r.into && concat == r.concat && other == r.other && least == r.least;
      }
    };
    for (int i = 0; i < opforge::bench::kItemKinds; ++i) {
      const opforge::bench::Item item = opforge::bench::make_item(i);
      const TokenStream input = opforge::bridge::fake::host_tokens(item.source);
      const size_t fields = count_fields(input);
      std::vector<Row> rows;
      for (const opforge::DeriveEntry& d : opforge::kDerives) {
        if (!opforge::bench::applies(d.trait_name, item)) continue;
        auto reply = host.call(library.decl(d.trait_name), input);
        if (!reply.ok) {
          std::fprintf(stderr, "bench_requests: derive(%.*s) on `%s` failed: %s\n",
                       static_cast<int>(d.trait_name.size()), d.trait_name.data(),
                       item.source.c_str(), reply.message.value_or("(no message)").c_str());
          return 1;
        }
        const auto& requests = host.requests();
        auto count = [&](Method m) {
          return static_cast<size_t>(std::count(requests.begin(), requests.end(), m));
        };
        Row row{.derives = std::string(d.trait_name),
                .into = count(Method::ts_into_trees),
                .concat = count(Method::ts_concat_trees),
                .total = requests.size(),
                .least = 1 + count_groups(input, false) + 1 + count_groups(reply.output, true) +
                         fields};
        row.other = row.total - row.into - row.concat;
        ++calls;
        total += row.total;
        least_total += row.least;
        if (row.total > row.least) ++over;
        if (host.live_streams() != 0) {
          std::fprintf(stderr, "bench_requests: %zu host streams left after a call\n",
                       host.live_streams());
          return 1;
        }
        if (!rows.empty() && rows.back().same(row)) {
          rows.back().derives += ", " + row.derives;
        } else {
          rows.push_back(std::move(row));
        }
      }
      for (const Row& r : rows) {
        std::printf("| %.*s | %s | %zu | %zu | %zu | %zu | %zu | %s |\n",
                    static_cast<int>(item.kind.size()), item.kind.data(), r.derives.c_str(),
                    r.into, r.concat, r.other, r.total, r.least,
                    r.total <= r.least ? "least" : "ABOVE");
      }
    }
    std::printf("\n%zu calls: %.2f requests per derive, least possible %.2f; %zu above\n", calls,
                static_cast<double>(total) / static_cast<double>(calls),
                static_cast<double>(least_total) / static_cast<double>(calls), over);
    return over == 0 ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_requests: %s\n", e.what());
    return 1;
  }
}
