// A stand-in for the compiler's side of the bridge: it loads a built library
// with dlopen, finds its declaration table, and calls a derive the way the
// compiler does, serving the library's requests from its own handle store.
// Every request is logged, and the store's live handles are counted, so
// tests can check what a call costs and that nothing leaks.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bridge/abi.h"
#include "platform/bridge/rpc.h"
#include "platform/tokens/token_stream.h"

// The name of a macro's value as text: OPFORGE_STRINGIFY(OPFORGE_DECLS_SYMBOL).
#define OPFORGE_STRINGIFY_(x) #x
#define OPFORGE_STRINGIFY(x) OPFORGE_STRINGIFY_(x)

namespace opforge::bridge::fake {

#ifdef OPFORGE_WIRE_PROTOCOL
// The protocol of the libraries the build hands a test or benchmark (its
// OPFORGE_WIRE_PROTOCOL, a row name of protocols.def).
inline const Protocol& wire_protocol() { return protocol(ProtocolId::OPFORGE_WIRE_PROTOCOL); }
#endif

// A malloc-backed buffer with its own reserve and drop, as the host makes.
Buffer new_buffer();
void drop_buffer(Buffer buffer);
// Buffers made by new_buffer (or grown from one) and not yet dropped.
int live_buffers();

// A loaded library and its declaration table.
class Library {
 public:
  // Loads `path` and looks up `symbol`; throws std::runtime_error on failure.
  Library(const std::string& path, const std::string& symbol);
  ~Library();
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  const DeclTable& table() const { return *table_; }
  const DeriveDecl& decl(std::string_view trait_name) const;

 private:
  void* handle_ = nullptr;
  const DeclTable* table_ = nullptr;
};

// The library's answer to one call.
struct Reply {
  bool ok = false;
  // Ok: the output stream (empty for None); Err: the message, if any.
  tokens::TokenStream output;
  std::optional<std::string> message;
  std::vector<uint8_t> bytes;  // the raw reply
};

// The host's side of one protocol of protocols.def: the library it calls
// must be built for the same one.
class FakeHost {
 public:
  explicit FakeHost(const Protocol& protocol) : protocol_(protocol) {}

  // The expansion globals sent with every call.
  static constexpr uint32_t kDefSite = 1;
  static constexpr uint32_t kCallSite = 2;
  static constexpr uint32_t kMixedSite = 3;

  // Registers `stream` (its groups' contents included) and returns its
  // handle. Tokens keep their spans; use host_spans() to give lexed text
  // host span handles.
  uint32_t add_stream(tokens::TokenStream stream);

  // Calls the derive `decl` on `input` as the compiler does and decodes the
  // reply; the output stream is taken out of the store.
  Reply call(const DeriveDecl& decl, tokens::TokenStream input, bool force_show_panics = false);

  // The methods requested since the last call began, in order.
  const std::vector<Method>& requests() const { return requests_; }
  // Requests the host could not serve (dead handles, malformed requests).
  const std::vector<std::string>& faults() const { return faults_; }
  // Handles in the store (neither consumed nor dropped).
  size_t live_streams() const { return streams_.size(); }

  // What span_resolved_at made: for each span handle it answered, the span
  // whose place it has and the span whose resolution it has.
  struct Resolved {
    uint32_t place;
    uint32_t resolution;
  };
  const std::map<uint32_t, Resolved>& resolved_spans() const { return resolved_; }
  // The handles span_resolved_at hands out start here.
  static constexpr uint32_t kFirstResolvedSpan = 1'000'000;

  // Makes the `nth` (0-based) request of `method` in a call answer
  // Err(message), or Err(None) without a message.
  void refuse(Method method, int nth, std::optional<std::string> message);
  // Makes the `nth` request of `method` answer with `bytes` instead.
  void corrupt(Method method, int nth, std::vector<uint8_t> bytes);

 private:
  struct Trap {
    Method method;
    int nth;
    bool refuse;
    std::optional<std::string> message;
    std::vector<uint8_t> bytes;
  };

  static Buffer dispatch_entry(void* env, Buffer request);
  void dispatch(Buffer& buffer);
  void serve(Method method, Reader& in, Writer& out);
  void take_arguments(Method method, Reader& in);
  tokens::TokenStream take(uint32_t handle);
  // The arguments of ts_concat_trees, in the protocol's order.
  StreamHandle read_concat_trees(Reader& in,
                                 std::vector<std::pair<tokens::TokenTree, StreamHandle>>& trees);

  const Protocol& protocol_;
  std::map<uint32_t, tokens::TokenStream> streams_;
  std::map<uint32_t, Resolved> resolved_;
  uint32_t next_handle_ = 1;
  std::vector<Method> requests_;
  std::map<Method, int> request_counts_;  // requests_ by method
  std::vector<Trap> traps_;
  std::vector<std::string> faults_;
};

// `stream` with every span replaced by a host span handle, numbered from
// `first` in token order (a group's open, close and entire spans get three).
tokens::TokenStream host_spans(tokens::TokenStream stream, uint32_t first = 100);

// `source` lexed, with host spans.
tokens::TokenStream host_tokens(std::string_view source);

// The groups of `stream` at every depth; `non_empty`: only those with
// contents. One request per such stream is the least a call can make.
size_t count_groups(const tokens::TokenStream& stream, bool non_empty);

}  // namespace opforge::bridge::fake
