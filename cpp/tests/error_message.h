// The message of the zel::Error a call raises, for tests that check exact texts.
#pragma once

#include <gtest/gtest.h>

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

// The same, also checking the kind of the error.
template <class Call>
std::string message_of(const Call& call, ErrorKind expected_kind) {
  try {
    call();
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), expected_kind) << e.message();
    return e.message();
  }
  return "no error";
}

}  // namespace zel::test_support
