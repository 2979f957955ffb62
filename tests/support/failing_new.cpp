// Replaces the global operator new of the test executable it is linked into.
#include "failing_new.h"

#include <cstdlib>
#include <new>

int kbktest::FailingNew::left = -1;
bool kbktest::FailingNew::armed = true;
int kbktest::FailingNew::failures = 0;
size_t kbktest::FailingNew::largerThan = 0;

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
#if defined(__SANITIZE_ADDRESS__)
// The runtime's own allocations can reach the replaced delete.
extern "C" const char *__asan_default_options() { return "alloc_dealloc_mismatch=0"; }
#endif

using kbktest::FailingNew;

void *operator new(size_t n) {
  if (FailingNew::armed && (FailingNew::left == 0 || (FailingNew::largerThan != 0 && n > FailingNew::largerThan))) {
    ++FailingNew::failures;
    throw std::bad_alloc();
  }
  if (FailingNew::armed && FailingNew::left > 0) --FailingNew::left;
  void *p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void operator delete(void *p) noexcept { std::free(p); }
void operator delete(void *p, size_t) noexcept { std::free(p); }
// Replaced too: a sanitizer's runtime would serve it without the countdown.
void *operator new(size_t n, const std::nothrow_t &) noexcept {
  try {
    return ::operator new(n);
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
}
void operator delete(void *p, const std::nothrow_t &) noexcept { std::free(p); }
// The array forms as well, which a sanitizer's runtime would serve too.
void *operator new[](size_t n) { return ::operator new(n); }
void *operator new[](size_t n, const std::nothrow_t &) noexcept { return ::operator new(n, std::nothrow); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete[](void *p, size_t) noexcept { std::free(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { std::free(p); }
