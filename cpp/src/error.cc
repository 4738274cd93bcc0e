#include "zel/error.h"

#include <new>

namespace zel {

std::string failure_message(const std::exception& e) {
  if (const auto* error = dynamic_cast<const Error*>(&e)) return error->message();
  // Python's MemoryError carries no text.
  if (dynamic_cast<const std::bad_alloc*>(&e) != nullptr) return {};
  return e.what();
}

}  // namespace zel
