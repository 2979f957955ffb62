// For tests of running out of memory: an executable that includes
// failing_new.cpp (add it to the test's sources) has an operator new that
// fails on request. While armed, the next `left` allocations succeed and the
// one after them throws std::bad_alloc (nothrow new returns null); -1 never
// fails. `failures` counts the refusals.
#pragma once

namespace kbktest {
struct FailingNew {
  static int left;
  static bool armed;
  static int failures;
};
}  // namespace kbktest
