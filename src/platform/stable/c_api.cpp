#include "platform/stable/c_api.h"

#include <cstdlib>
#include <cstring>
#include <exception>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib.h"
#include "platform/stable/codec.h"
#include "platform/support/message.h"
#include "platform/support/panic.h"

namespace {

// Copies `bytes` into memory of the library's own, for the shim to free.
uint32_t answer(uint32_t status, std::string_view bytes, OpforgeStableResult* result) noexcept {
  // malloc(0) may give null; one byte more keeps null for failure only.
  auto* data = static_cast<uint8_t*>(std::malloc(bytes.size() + 1));
  if (data == nullptr) return kOpforgeStableNoMemory;
  if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
  *result = {data, bytes.size()};
  return status;
}

std::string_view as_text(const std::vector<uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

extern "C" uint32_t opforge_stable_expand(uint32_t derive, const uint8_t* input, size_t len,
                                          OpforgeStableResult* result) noexcept {
  *result = {nullptr, 0};
  try {
    if (derive >= std::size(opforge::kDerives)) {
      opforge::panic(opforge::fill("the library has no derive number {}", std::to_string(derive)));
    }
    std::span<const uint8_t> bytes;
    if (input != nullptr) bytes = {input, len};
    opforge::tokens::TokenStream output =
        opforge::kDerives[derive].entry(opforge::stable::decode(bytes));
    std::vector<uint8_t> encoded = opforge::stable::encode(output);
    return answer(kOpforgeStableOk, as_text(encoded), result);
  } catch (const opforge::Panic& p) {
    return answer(kOpforgeStablePanic, p.message(), result);
  } catch (const std::exception& e) {
    return answer(kOpforgeStablePanic, e.what(), result);
  } catch (...) {
    return answer(kOpforgeStablePanic, "derive failed with an unknown exception", result);
  }
}

extern "C" void opforge_stable_free(OpforgeStableResult* result) noexcept {
  std::free(result->data);
  *result = {nullptr, 0};
}
