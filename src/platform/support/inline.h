// OPFORGE_INLINE: a small function inlined at every call, whatever the
// optimisation level. The cargo build compiles the library at a level that
// keeps the compile short and does not inline on its own; the accessors
// and steps of the hot paths marked with this would otherwise each stay a
// call. docs/design.md ("Hot code at the cargo build's level") gives the
// reason and what it measured.
#pragma once

#define OPFORGE_INLINE [[gnu::always_inline]]
