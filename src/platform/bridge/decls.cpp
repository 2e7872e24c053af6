// The declaration table the compiler reads: one derive record per row of
// src/derives.def, in its order, reached through the one exported symbol.

#include <array>
#include <cstddef>
#include <utility>

#include "lib.h"
#include "platform/bridge/abi.h"
#include "platform/bridge/client.h"
#include "platform/bridge/counters.h"
#include "platform/bridge/rpc.h"

// Generated at build time from the compiler's own declarations stub: defines
// OPFORGE_DECLS_SYMBOL, the table's name as the compiler will look it up.
#include "decls_symbol.h"

namespace opforge::bridge {

namespace {

// The protocol of the rustc this library is built for: the row of
// protocols.def that the build names. A build that names none gets the
// newest.
#ifdef OPFORGE_HOST_PROTOCOL
constexpr const Protocol& kProtocol = protocol(ProtocolId::OPFORGE_HOST_PROTOCOL);
#else
constexpr const Protocol& kProtocol = kProtocols[std::size(kProtocols) - 1];
#endif

// The handle counter block the host allocates handles from; shared by all
// records, touched only by the host.
template <size_t... I>
constexpr HandleCounters<sizeof...(I)> initial_counters(std::index_sequence<I...>) {
  return {{((void)I, 1)...}};
}
constinit HandleCounters<kProtocol.counters> COUNTERS =
    initial_counters(std::make_index_sequence<kProtocol.counters>());

template <size_t Row>
Buffer run_row(BridgeConfig config) noexcept {
  return run(config, kProtocol, kDerives[Row].expand, kDerives[Row].trait_name);
}

template <size_t... Row>
constexpr std::array<DeriveDecl, sizeof...(Row)> make_decls(std::index_sequence<Row...>) {
  return {DeriveDecl{
      .kind = kDeriveKind,
      .padding = 0,
      .trait_name = {kDerives[Row].trait_name.data(), kDerives[Row].trait_name.size()},
      .attributes = nullptr,
      .attribute_count = 0,
      .counters = &COUNTERS,
      .run = &run_row<Row>,
  }...};
}

constinit const std::array kDecls = make_decls(std::make_index_sequence<std::size(kDerives)>());

}  // namespace

}  // namespace opforge::bridge

extern "C" __attribute__((visibility("default"))) constinit const opforge::bridge::DeclTable
    OPFORGE_DECLS_SYMBOL = {opforge::bridge::kDecls.data(), opforge::bridge::kDecls.size()};
