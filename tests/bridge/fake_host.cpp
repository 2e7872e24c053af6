/*
 * Plays the compiler's part for a derive library: it loads the library, runs one derive and
 * answers its requests. call stores the input in streams_ under a new handle, writes the header
 * and runs the derive, whose requests come back through dispatch; that logs each readable one and
 * lets a trap or serve write the reply into the same buffer. A handle is good until a request
 * takes its stream, so whatever is left in streams_ after a call was leaked. Protocol misuse is
 * recorded in faults_ and answered with an error. Traps must be set before the call.
 */
#include "fake_host.h"

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <stdexcept>

#include "platform/bridge/buffer.h"
#include "platform/support/panic.h"
#include "platform/text/lexer.h"

namespace opforge::bridge::fake {

namespace {

// Counts buffers, not allocations: new_buffer adds one before there is any memory, and growing a
// buffer changes nothing.
std::atomic<int> g_live_buffers{0};

// Takes the largest of the need, twice the old capacity and 16. An empty buffer asked for 4 bytes
// gets 16, a full one of 16 asked for 1 more gets 32, and asked for 100 more it gets 116. The
// memory may move, so the caller must go on with the returned Buffer and forget the one it passed
// in.
Buffer reserve_buffer(Buffer buffer, size_t additional) {
  size_t capacity = std::max({buffer.len + additional, 2 * buffer.capacity, size_t{16}});
  auto* data = static_cast<uint8_t*>(std::realloc(buffer.data, capacity));
  if (data == nullptr) std::abort();
  return Buffer{data, buffer.len, capacity, &reserve_buffer, buffer.drop};
}

// Reached through the buffer's own pointer, so memory from the realloc above goes back to the same
// allocator even when the library drops it. A buffer that never grew holds null, which free
// accepts.
void free_buffer(Buffer buffer) {
  std::free(buffer.data);
  --g_live_buffers;
}

// `next` is a reference, so the numbering runs on through nested groups and no two tokens share a
// handle. A group takes its three before its contents: from 100, `a (b)` gives a 100, the
// parentheses 101 to 103 and b 104.
void renumber(tokens::TokenStream& stream, uint32_t& next) {
  for (tokens::TokenTree& tree : stream) {
    if (tokens::Group* group = tree.group()) {
      group->open = tokens::Span::host(next++);
      group->close = tokens::Span::host(next++);
      group->entire = tokens::Span::host(next++);
      renumber(group->stream, next);
    } else if (tokens::Ident* ident = tree.ident()) {
      ident->span = tokens::Span::host(next++);
    } else if (tokens::Punct* punct = tree.punct()) {
      punct->span = tokens::Span::host(next++);
    } else if (tokens::Literal* lit = tree.literal()) {
      lit->span = tokens::Span::host(next++);
    }
  }
}

}  // namespace

Buffer new_buffer() {
  ++g_live_buffers;
  return Buffer{nullptr, 0, 0, &reserve_buffer, &free_buffer};
}

void drop_buffer(Buffer buffer) { buffer.drop(buffer); }

int live_buffers() { return g_live_buffers.load(); }

Library::Library(const std::string& path, const std::string& symbol) {
  // RTLD_NOW makes an unresolved symbol fail here and not in the middle of a call; RTLD_LOCAL
  // keeps the same names in two loaded libraries apart.
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) throw std::runtime_error(dlerror());
  table_ = static_cast<const DeclTable*>(dlsym(handle_, symbol.c_str()));
  if (table_ == nullptr) throw std::runtime_error("no symbol " + symbol + " in " + path);
}

// The table and its run pointers lie inside the library, so no DeriveDecl obtained from it may be
// used after this.
Library::~Library() {
  if (handle_ != nullptr) dlclose(handle_);
}

const DeriveDecl& Library::decl(std::string_view trait_name) const {
  for (size_t i = 0; i < table_->count; ++i) {
    const DeriveDecl& decl = table_->decls[i];
    if (std::string_view(decl.trait_name.ptr, decl.trait_name.len) == trait_name) return decl;
  }
  throw std::runtime_error("no derive " + std::string(trait_name));
}

// Handles only count upwards, so a stale one is found dead instead of naming a newer stream.
uint32_t FakeHost::add_stream(tokens::TokenStream stream) {
  uint32_t handle = next_handle_++;
  streams_.emplace(handle, std::move(stream));
  return handle;
}

// Removes the entry, so a second take of the same handle throws. During a request, dispatch turns
// that into a fault and an error reply.
tokens::TokenStream FakeHost::take(uint32_t handle) {
  auto it = streams_.find(handle);
  if (it == streams_.end()) throw std::runtime_error("use of a dead stream handle");
  tokens::TokenStream stream = std::move(it->second);
  streams_.erase(it);
  return stream;
}

void FakeHost::refuse(Method method, int nth, std::optional<std::string> message) {
  traps_.push_back({method, nth, true, std::move(message), {}});
}

void FakeHost::corrupt(Method method, int nth, std::vector<uint8_t> bytes) {
  traps_.push_back({method, nth, false, std::nullopt, std::move(bytes)});
}

Reply FakeHost::call(const DeriveDecl& decl, tokens::TokenStream input, bool force_show_panics) {
  // Only the log and its counts start afresh. Streams, faults, resolved spans and traps carry over
  // to the next call on the same host.
  requests_.clear();
  request_counts_.clear();
  uint32_t input_handle = add_stream(std::move(input));
  Buffer buffer = new_buffer();
  Writer header(buffer);
  header.u32(kDefSite);
  header.u32(kCallSite);
  header.u32(kMixedSite);
  header.u32(input_handle);

  // The buffer is handed over by value and may be grown or freed on the other side, so only the
  // returned one may be read or dropped from here on.
  Buffer answer = decl.run(BridgeConfig{buffer, Closure{&FakeHost::dispatch_entry, this},
                                        force_show_panics});

  Reply reply;
  // Copied out before the drop, because the reader below works on these bytes.
  reply.bytes.assign(answer.data, answer.data + answer.len);
  drop_buffer(answer);
  Reader in({reply.bytes.data(), reply.bytes.size()});
  if (in.u8() == kOk) {
    reply.ok = true;
    StreamHandle output = in.optional_stream();
    // Taking the output removes it from the host, so a successful call does not count its own
    // result as a leak. With no handle, reply.output stays empty.
    if (output != kNoStream) reply.output = take(output);
  } else if (in.u8() == kSome) {
    reply.message = std::string(in.str());
  }
  if (!in.at_end()) throw std::runtime_error("trailing bytes in the reply");
  return reply;
}

Buffer FakeHost::dispatch_entry(void* env, Buffer request) {
  static_cast<FakeHost*>(env)->dispatch(request);
  // dispatch may have moved the memory, so the updated Buffer has to go back to the library.
  return request;
}

void FakeHost::dispatch(Buffer& buffer) {
  // Decode first: the reply reuses the request's buffer.
  std::vector<uint8_t> request(buffer.data, buffer.data + buffer.len);
  Reader in({request.data(), request.size()});
  Method method = Method::ts_drop;
  try {
    method = in.method(protocol_);
  } catch (const Panic& p) {
    // A request whose method cannot be read is answered before it is counted or logged, so it
    // shifts no trap's numbering.
    faults_.push_back(p.message());
    clear(buffer);
    Writer out(buffer);
    out.u8(kErr);
    out.u8(kSome);
    out.str(p.message());
    return;
  }
  // Counted per method, not by scanning the log: a wide item makes
  // hundreds of thousands of requests.
  int nth = request_counts_[method]++;
  requests_.push_back(method);

  clear(buffer);
  Writer out(buffer);
  // The first trap that fits answers the request. It is not removed, so it fires again at the same
  // count in a later call.
  for (const Trap& trap : traps_) {
    if (trap.method != method || trap.nth != nth) continue;
    // Like the compiler, the request's arguments are taken before it fails.
    take_arguments(method, in);
    if (trap.refuse) {
      out.u8(kErr);
      if (trap.message) {
        out.u8(kSome);
        out.str(*trap.message);
      } else {
        out.u8(kNone);
      }
    } else {
      // The bytes go out as they are, with no result tag in front; an empty list makes a reply of
      // no bytes.
      extend(buffer, trap.bytes.data(), trap.bytes.size());
    }
    return;
  }
  try {
    serve(method, in, out);
  } catch (const std::exception& e) {
    // A misuse of the protocol: the compiler would fail the request too.
    faults_.push_back(std::string(method_name(method)) + ": " + e.what());
    // serve may have written part of a reply before it threw, such as the success tag and the
    // count of ts_into_trees; the error must not follow those bytes.
    clear(buffer);
    out.u8(kErr);
    out.u8(kSome);
    out.str(e.what());
  }
}

// Erases without looking first, so a dead handle is no error here, unlike in take. The methods
// under default have no stream to give up: ts_clone, for one, only reads its stream.
void FakeHost::take_arguments(Method method, Reader& in) {
  switch (method) {
    case Method::ts_drop:
    case Method::ts_into_trees:
      streams_.erase(in.handle());
      return;
    case Method::ts_concat_trees: {
      std::vector<std::pair<tokens::TokenTree, StreamHandle>> trees;
      if (StreamHandle base = read_concat_trees(in, trees); base != kNoStream) {
        streams_.erase(base);
      }
      for (const auto& [tree, inner] : trees) {
        if (inner != kNoStream) streams_.erase(inner);
      }
      return;
    }
    default:
      return;
  }
}

StreamHandle FakeHost::read_concat_trees(
    Reader& in, std::vector<std::pair<tokens::TokenTree, StreamHandle>>& trees) {
  // The base comes first in one protocol and after the trees in the other, where it can only be
  // read once all the trees are decoded. The handles are only collected here; the caller takes the
  // streams.
  const bool reversed = protocol_.arguments == ArgumentOrder::kReversed;
  StreamHandle base = reversed ? kNoStream : in.optional_stream();
  uint64_t count = in.usize();
  for (uint64_t i = 0; i < count; ++i) {
    StreamHandle inner = kNoStream;
    tokens::TokenTree tree = decode_tree(in, inner);
    trees.emplace_back(std::move(tree), inner);
  }
  if (reversed) base = in.optional_stream();
  return base;
}

// Writes the reply to `out`, or throws and leaves it to dispatch to record the fault and write the
// error instead.
void FakeHost::serve(Method method, Reader& in, Writer& out) {
  switch (method) {
    case Method::ts_drop:
      take(in.handle());
      out.u8(kOk);
      return;
    case Method::ts_clone: {
      tokens::TokenStream copy = streams_.at(in.handle());
      out.u8(kOk);
      out.u32(add_stream(std::move(copy)));
      return;
    }
    case Method::ts_is_empty:
      out.u8(kOk);
      out.boolean(streams_.at(in.handle()).empty());
      return;
    case Method::ts_to_string:
      out.u8(kOk);
      out.str(text::to_string(streams_.at(in.handle())));
      return;
    case Method::ts_into_trees: {
      tokens::TokenStream stream = take(in.handle());
      out.u8(kOk);
      out.usize(stream.size());
      // Remembers the handles made so far, so that a failure at a later tree can take them back.
      std::vector<StreamHandle> made;
      try {
        for (tokens::TokenTree& tree : stream) {
          StreamHandle inner = kNoStream;
          // The compiler hands every group's contents out as a stream, even
          // an empty one.
          if (tokens::Group* group = tree.group()) {
            inner = add_stream(std::move(group->stream));
            made.push_back(inner);
          }
          encode_tree(out, tree, inner, SpanTable(kCallSite));
        }
      } catch (...) {
        // A tree the host cannot hand out: the request fails, and the
        // library never sees the handles made for it.
        for (StreamHandle h : made) streams_.erase(h);
        throw;
      }
      return;
    }
    case Method::ts_concat_trees: {
      // Every handle in the request is the host's once it is sent, so all
      // are taken, the live ones, before a dead one fails the request.
      std::vector<std::pair<tokens::TokenTree, StreamHandle>> trees;
      StreamHandle base = read_concat_trees(in, trees);
      bool dead = false;
      // Notes a dead handle instead of throwing, so the loop goes on to the rest. A handle named
      // twice in one request is dead the second time.
      auto take_live = [&](StreamHandle handle, tokens::TokenStream& into) {
        auto it = streams_.find(handle);
        if (it == streams_.end()) {
          dead = true;
          return;
        }
        into = std::move(it->second);
        streams_.erase(it);
      };
      tokens::TokenStream stream;
      if (base != kNoStream) take_live(base, stream);
      for (auto& [tree, inner] : trees) {
        if (inner != kNoStream) take_live(inner, tree.group()->stream);
        stream.push(std::move(tree));
      }
      if (dead) throw std::runtime_error("use of a dead stream handle");
      out.u8(kOk);
      out.u32(add_stream(std::move(stream)));
      return;
    }
    case Method::span_resolved_at: {
      uint32_t place = in.handle();
      uint32_t resolution = in.handle();
      // Puts the pair in one order for both protocols, so the tests can compare place and
      // resolution without asking which is in use.
      if (protocol_.arguments == ArgumentOrder::kReversed) std::swap(place, resolution);
      // The entries are never removed here, so their number gives the next free handle: the third
      // span made is kFirstResolvedSpan + 2.
      uint32_t made = kFirstResolvedSpan + static_cast<uint32_t>(resolved_.size());
      resolved_[made] = Resolved{place, resolution};
      out.u8(kOk);
      out.u32(made);
      return;
    }
    default:
      // Answered as an error but not entered in faults_.
      out.u8(kErr);
      out.u8(kSome);
      out.str("fake host: method not served: " + std::string(method_name(method)));
      return;
  }
}

tokens::TokenStream host_spans(tokens::TokenStream stream, uint32_t first) {
  renumber(stream, first);
  return stream;
}

tokens::TokenStream host_tokens(std::string_view source) {
  auto lexed = text::lex(source);
  if (!lexed) throw std::runtime_error("lex: " + lexed.error().to_string());
  return host_spans(std::move(lexed).value());
}

size_t count_groups(const tokens::TokenStream& stream, bool non_empty) {
  size_t n = 0;
  for (const tokens::TokenTree& tree : stream) {
    if (const tokens::Group* group = tree.group()) {
      // Counts the group itself, then what it holds: `a (b []) {}` gives 3, or 1 when only groups
      // with contents count.
      if (!non_empty || !group->stream.empty()) ++n;
      n += count_groups(group->stream, non_empty);
    }
  }
  return n;
}

}  // namespace opforge::bridge::fake
