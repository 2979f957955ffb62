// For tests of running out of memory: an executable that includes
// failing_new.cpp (add it to the test's sources) has an operator new that
// fails on request. While armed, the next `left` allocations succeed and the
// one after them throws std::bad_alloc (nothrow new returns null); -1 never
// fails. An allocation of more than `largerThan` bytes (0: no limit) fails
// too. `failures` counts the refusals.
#pragma once
#include <cstddef>

namespace kbktest {
struct FailingNew {
  static int left;
  static bool armed;
  static int failures;
  static size_t largerThan;
};
}  // namespace kbktest
