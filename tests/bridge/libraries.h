// The two libraries the wire tests load, both built for wire_protocol():
// the real one, and the real bridge around entry points that echo their
// input.
#pragma once

#include "decls_symbol.h"
#include "fake_host.h"

namespace opforge::bridge::fake {

inline const Library& real_library() {
  static const Library library(OPFORGE_LIBRARY, OPFORGE_STRINGIFY(OPFORGE_DECLS_SYMBOL));
  return library;
}

inline const Library& echo_library() {
  static const Library library(OPFORGE_ECHO_LIBRARY, OPFORGE_STRINGIFY(OPFORGE_DECLS_SYMBOL));
  return library;
}

}  // namespace opforge::bridge::fake
