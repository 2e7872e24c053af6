/*
 * Moves the message into a Panic exception and throws it.
 */
#include "platform/support/panic.h"

namespace opforge {

void panic(String message) { throw Panic(std::move(message)); }

}  // namespace opforge
