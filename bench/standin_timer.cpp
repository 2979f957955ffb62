// Tells, for each timed operation, how much was the stand-in KStdLib's and
// how much ours, in time and in heap.
//
// Time: the link wraps each KStdLib function (ld --wrap); the engine's calls
// arrive here, are timed and passed to the real function.
//
// Heap: every allocation of this program (the global operator new and
// delete, and malloc, calloc, realloc and free as called from the program's
// own and the libraries' objects) is counted, while inside a KStdLib call as
// the stand-in's and otherwise as ours. The KStdLib interface hands no
// memory across (callers pass their buffers), so what is taken inside a call
// is freed inside one and the rest is ours: the count by the moment of the
// call is exact.
//
// After each call the stand-in's inspection records are dropped: it keeps a
// copy of every KBISet call for the tests (about 1 kB each).
//
// The Windows build times the calls only: its heap is not counted.
#include "bench/standin_timer.h"

#include "KStdStub.h"

#include <stdlib.h>
#include <time.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <malloc.h>

#include <new>

extern "C" {
void *__real_malloc(size_t n);
void *__real_calloc(size_t n, size_t size);
void *__real_realloc(void *p, size_t n);
void __real_free(void *p);
}
#endif

namespace {

double g_inside;
long g_calls;
bool g_inStandIn;
bool g_countHeap;  // off in timed runs: the count costs a call per allocation
long long g_ownLive, g_ownPeak, g_ownBase;

#ifndef _WIN32
void CountHeap(long long delta) {
  if (!g_countHeap || g_inStandIn) return;
  g_ownLive += delta;
  if (g_ownLive > g_ownPeak) g_ownPeak = g_ownLive;
}

void *Counted(void *p) {
  if (g_countHeap && p != nullptr) CountHeap((long long)malloc_usable_size(p));
  return p;
}

void Uncount(void *p) {
  if (g_countHeap && p != nullptr) CountHeap(-(long long)malloc_usable_size(p));
}

#endif

#ifdef _WIN32
double Now() {
  static LARGE_INTEGER freq;
  if (freq.QuadPart == 0) QueryPerformanceFrequency(&freq);
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return (double)now.QuadPart / (double)freq.QuadPart;
}
#else
double Now() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}
#endif

struct CallTimer {
  double start;
  CallTimer() {
    g_inStandIn = true;
    start = Now();
  }
  ~CallTimer() {
    KStubClearRecords();
    g_inside += Now() - start;
    g_calls++;
    g_inStandIn = false;
  }
};

// The stand-in shares this program's heap, as the real KStdLib.dll would
// not. Releasing a set frees some hundred thousand small blocks, which glibc
// folds together only at the next large allocation, whoever makes it: a
// large allocation made inside the timed release leaves that cost with the
// stand-in.
void FoldFreedBlocks() {
#ifndef _WIN32
  void *volatile block = malloc(4096);  // volatile: the pair must not be optimised away
  free(block);
#endif
}

}  // namespace

#ifndef _WIN32
extern "C" {
void *__wrap_malloc(size_t n) { return Counted(__real_malloc(n)); }
void *__wrap_calloc(size_t n, size_t size) { return Counted(__real_calloc(n, size)); }
void *__wrap_realloc(void *p, size_t n) {
  if (!g_countHeap) return __real_realloc(p, n);
  long long before = p != nullptr ? (long long)malloc_usable_size(p) : 0;
  void *q = __real_realloc(p, n);
  if (q != nullptr || n == 0) CountHeap((q != nullptr ? (long long)malloc_usable_size(q) : 0) - before);
  return q;
}
void __wrap_free(void *p) {
  Uncount(p);
  __real_free(p);
}
}

void *operator new(size_t n) {
  void *p = Counted(__real_malloc(n == 0 ? 1 : n));
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void *operator new[](size_t n) { return operator new(n); }
void *operator new(size_t n, const std::nothrow_t &) noexcept { return Counted(__real_malloc(n == 0 ? 1 : n)); }
void *operator new[](size_t n, const std::nothrow_t &) noexcept { return Counted(__real_malloc(n == 0 ? 1 : n)); }
void operator delete(void *p) noexcept {
  Uncount(p);
  __real_free(p);
}
void operator delete[](void *p) noexcept { operator delete(p); }
void operator delete(void *p, size_t) noexcept { operator delete(p); }
void operator delete[](void *p, size_t) noexcept { operator delete(p); }
void operator delete(void *p, const std::nothrow_t &) noexcept { operator delete(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { operator delete(p); }
#endif

extern "C" int __wrap_KBIIsExistence(KBISET set, int group, int item);

namespace kbkbench {

void SetHeapCounting(bool on) { g_countHeap = on; }

void StandInReset() {
  g_inside = 0;
  g_calls = 0;
  g_ownBase = g_ownLive;
  g_ownPeak = g_ownLive;
}
long OwnHeapPeakKb() { return (long)((g_ownPeak - g_ownBase) / 1024); }
double StandInSeconds() { return g_inside; }
long StandInCalls() { return g_calls; }

double TimerOverheadSeconds() {
  // What a timed call costs outside its own interval: the wrapper, the
  // clock reads' halves, the flags. Measured on a call that does next to
  // nothing (no set to look in), as the cheapest of a few batches of the
  // whole time less the time inside.
  double best = 1;
  for (int batch = 0; batch < 5; batch++) {
    const int n = 20000;
    double inside0 = g_inside;
    long calls0 = g_calls;
    double t0 = Now();
    for (int i = 0; i < n; i++) (void)__wrap_KBIIsExistence(nullptr, 0, 0);
    double each = ((Now() - t0) - (g_inside - inside0)) / n;
    g_inside = inside0;
    g_calls = calls0;
    if (each < best) best = each;
  }
  return best > 0 ? best : 0;
}

}  // namespace kbkbench

extern "C" {

void __real_DllVersion(int *btn, int *op, int *other);
uint32_t __real_GetOpDWORD(const char *name);
int __real_SetOpDWORD(const char *name, uint32_t value);
int __real_GetOpStr(const char *name, char *buf, int size);
KBISET __real_KBILoad(int zero, int read);
KBISET __real_KBICreate(int zero);
int __real_KBIRelease(KBISET set);
int __real_KBIGetCount(KBISET set);
int __real_KBIFind(KBISET set, int index, int *group, int *item);
int __real_KBIGet(KBISET set, int group, int item, int field, void *buf, int *size);
int __real_KBISet(KBISET set, int group, int item, int field, const void *data, int size);
int __real_KBIIsExistence(KBISET set, int group, int item);
KBLLIST __real_KBLLoad(int zero);
KBLLIST __real_KBLCreate(int zero);
int __real_KBLRelease(KBLLIST list);
uint32_t __real_KBLGetNewLogID(KBLLIST list, int minusOne);

void __wrap_DllVersion(int *btn, int *op, int *other) {
  CallTimer t;
  __real_DllVersion(btn, op, other);
}
uint32_t __wrap_GetOpDWORD(const char *name) {
  CallTimer t;
  return __real_GetOpDWORD(name);
}
int __wrap_SetOpDWORD(const char *name, uint32_t value) {
  CallTimer t;
  return __real_SetOpDWORD(name, value);
}
int __wrap_GetOpStr(const char *name, char *buf, int size) {
  CallTimer t;
  return __real_GetOpStr(name, buf, size);
}
KBISET __wrap_KBILoad(int zero, int read) {
  CallTimer t;
  return __real_KBILoad(zero, read);
}
KBISET __wrap_KBICreate(int zero) {
  CallTimer t;
  return __real_KBICreate(zero);
}
int __wrap_KBIRelease(KBISET set) {
  CallTimer t;
  int rc = __real_KBIRelease(set);
  FoldFreedBlocks();
  return rc;
}
int __wrap_KBIGetCount(KBISET set) {
  CallTimer t;
  return __real_KBIGetCount(set);
}
int __wrap_KBIFind(KBISET set, int index, int *group, int *item) {
  CallTimer t;
  return __real_KBIFind(set, index, group, item);
}
int __wrap_KBIGet(KBISET set, int group, int item, int field, void *buf, int *size) {
  CallTimer t;
  return __real_KBIGet(set, group, item, field, buf, size);
}
int __wrap_KBISet(KBISET set, int group, int item, int field, const void *data, int size) {
  CallTimer t;
  return __real_KBISet(set, group, item, field, data, size);
}
int __wrap_KBIIsExistence(KBISET set, int group, int item) {
  CallTimer t;
  return __real_KBIIsExistence(set, group, item);
}
KBLLIST __wrap_KBLLoad(int zero) {
  CallTimer t;
  return __real_KBLLoad(zero);
}
KBLLIST __wrap_KBLCreate(int zero) {
  CallTimer t;
  return __real_KBLCreate(zero);
}
int __wrap_KBLRelease(KBLLIST list) {
  CallTimer t;
  int rc = __real_KBLRelease(list);
  FoldFreedBlocks();
  return rc;
}
uint32_t __wrap_KBLGetNewLogID(KBLLIST list, int minusOne) {
  CallTimer t;
  return __real_KBLGetNewLogID(list, minusOne);
}

}  // extern "C"
