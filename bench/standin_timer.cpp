// Times every call into the stand-in KStdLib, so that the benchmark can say
// how much of an operation was the stand-in's and how much ours. The link
// wraps each KStdLib function (ld --wrap): the engine's calls arrive here,
// are timed and passed to the real function.
//
// After each call the stand-in's inspection records are dropped: it keeps a
// copy of every KBISet call for the tests (about 1 kB each), which on a large
// restore would otherwise be counted as the restore's memory.
#include "bench/standin_timer.h"

#include "KStdStub.h"

#include <time.h>

namespace {

double g_inside;
long g_calls;

double Now() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

struct CallTimer {
  double start = Now();
  ~CallTimer() {
    KStubClearRecords();
    g_inside += Now() - start;
    g_calls++;
  }
};

}  // namespace

namespace kbkbench {

void StandInReset() {
  g_inside = 0;
  g_calls = 0;
}
double StandInSeconds() { return g_inside; }
long StandInCalls() { return g_calls; }

double TimerOverheadSeconds() {
  // The part of one timed call that falls outside its own interval: about
  // one clock read. Taken as the cheapest of a few batches.
  double best = 1;
  for (int batch = 0; batch < 5; batch++) {
    const int n = 20000;
    double t0 = Now();
    for (int i = 0; i < n; i++) (void)Now();
    double each = (Now() - t0) / n;
    if (each < best) best = each;
  }
  return best;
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
  return __real_KBIRelease(set);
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
  return __real_KBLRelease(list);
}
uint32_t __wrap_KBLGetNewLogID(KBLLIST list, int minusOne) {
  CallTimer t;
  return __real_KBLGetNewLogID(list, minusOne);
}

}  // extern "C"
