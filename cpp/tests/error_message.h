// The message of the zel::Error a call raises, for tests that check exact texts.
#pragma once

#include <string>

#include "zel/error.h"

namespace zel::test_support {

template <class Call>
std::string message_of(const Call& call) {
  try {
    call();
  } catch (const Error& e) {
    return e.message();
  }
  return "no error";
}

}  // namespace zel::test_support
