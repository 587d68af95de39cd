// Helpers of the restore tests: what the message line says when the code under test stops
// for a key the test did not give.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "support/fake_machine.h"

namespace tavik::restore {

// Runs the call until it waits for a key nobody gives; the message line at that moment, its
// trailing blanks removed ("" and a test failure when the call returned instead).
inline std::string MessageWhenStuck(testing::FakeMachine& m, const std::function<void()>& call) {
  try {
    call();
  } catch (const testing::OutOfKeys&) {
    std::string row = m.Row(24);
    while (!row.empty() && (row.back() == ' ' || row.back() == '\0')) row.pop_back();
    return row;
  }
  ADD_FAILURE() << "the call did not wait for a key";
  return "";
}

}  // namespace tavik::restore
