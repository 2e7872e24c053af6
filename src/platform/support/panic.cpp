#include "platform/support/panic.h"

namespace opforge {

void panic(std::string message) { throw Panic(std::move(message)); }

}  // namespace opforge
