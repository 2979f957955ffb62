// A process that holds a temporary file of the seam, or sweeps a folder, for
// the tests of what a sweep may remove (held_temp_test.py):
//   temp_holder hold FOLDER NAME   begins a file that will replace FOLDER/NAME,
//                                  prints "held", waits for a line on standard
//                                  input, then writes and commits it and prints
//                                  the commit's result
//   temp_holder sweep FOLDER       sweeps FOLDER as every save into it does
//   temp_holder sweeping FOLDER [US]  sweeps FOLDER again and again (US
//                                  microseconds apart) until a line (or the
//                                  end) comes on standard input
//   temp_holder saves FOLDER N     N rounds of a save over FOLDER/t.kbk and a
//                                  save under a new name that is taken at the
//                                  first try; prints the failed count
#include "os/os.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace {

int Sweep(const char *folder) {
  char out[OS_TEMP_PATH_MAX + OS_MAX_PATH];
  char joined[OS_MAX_PATH * 2];
  if (OsJoinPath(folder, "swept.kbk", joined, sizeof joined) != 0) return 2;
  return OsSiblingTempPath(joined, out, sizeof out) == 0 ? 0 : 1;
}

// Rounds of saves; every one that does not end with its bytes in place counts.
int Saves(const char *folder, int rounds) {
  char target[OS_MAX_PATH * 2], taken[OS_MAX_PATH * 2], fresh[OS_MAX_PATH * 2];
  if (OsJoinPath(folder, "t.kbk", target, sizeof target) != 0 ||
      OsJoinPath(folder, "taken.kbk", taken, sizeof taken) != 0)
    return 2;
  static const char kBytes[] = "[KBKFileHeader]\r\nComment=round\r\n";
  // The taken name, made directly: no temporary for a sweep to meet.
  OsFile *made = OsFileOpen(taken, OS_OPEN_CREATE);
  if (made == nullptr || OsFileClose(made) != 0) return 1;
  int failed = 0;
  for (int k = 0; k < rounds; ++k) {
    if (OsWriteFileAtomic(target, kBytes, sizeof kBytes - 1) != OS_REPLACED) {
      ++failed;
      if (getenv("KBK_SAVES_TELL")) {
        int code = 0;
        OsFailure why = OsLastFailure(&code);
        fprintf(stderr, "save %d failed: %d %d\n", k, (int)why, code);
      }
    }
    // A new name: the first is taken, so the file waits, held, for the next.
    char name[32];
    snprintf(name, sizeof name, "new-%d.kbk", k);
    if (OsJoinPath(folder, name, fresh, sizeof fresh) != 0) return 2;
    OsAtomicFile *f = OsAtomicBegin(taken, OS_DURABLE);
    if (f == nullptr) {
      ++failed;
      continue;
    }
    OsAtomicWrite(f, kBytes, sizeof kBytes - 1);
    int rc = OsAtomicCommitNew(f, taken);
    if (rc == OS_TARGET_EXISTS) rc = OsAtomicCommitNew(f, fresh);
    if (rc == OS_TARGET_EXISTS) OsAtomicAbort(f);
    if (rc != OS_REPLACED) ++failed;
    OsDeleteFile(fresh);
  }
  printf("%d\n", failed);
  fflush(stdout);
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  if ((argc == 3 || argc == 4) && strcmp(argv[1], "sweeping") == 0) {
    int pause = argc == 4 ? atoi(argv[3]) : 0;  // microseconds between sweeps
    std::atomic<bool> stop{false};
    std::thread waiter([&] {
      char line[16];
      if (fgets(line, sizeof line, stdin) == nullptr) {}
      stop = true;
    });
    printf("sweeping\n");
    fflush(stdout);
    long sweeps = 0;
    while (!stop) {
      if (Sweep(argv[2]) != 0) return 1;
      ++sweeps;
      if (pause > 0) std::this_thread::sleep_for(std::chrono::microseconds(pause));
    }
    waiter.join();
    printf("%ld\n", sweeps);
    return 0;
  }
  if (argc == 4 && strcmp(argv[1], "saves") == 0) return Saves(argv[2], atoi(argv[3]));
  if (argc == 3 && strcmp(argv[1], "sweep") == 0) return Sweep(argv[2]);
  if (argc == 4 && strcmp(argv[1], "hold") == 0) {
    char target[OS_MAX_PATH * 2];
    if (OsJoinPath(argv[2], argv[3], target, sizeof target) != 0) return 2;
    OsAtomicFile *f = OsAtomicBegin(target, OS_DURABLE);
    if (f == nullptr) return 1;
    OsAtomicWrite(f, "first half\r\n", 12);
    printf("held\n");
    fflush(stdout);
    char line[16];
    if (fgets(line, sizeof line, stdin) == nullptr) {
      OsAtomicAbort(f);
      return 3;
    }
    OsAtomicWrite(f, "second half\r\n", 13);
    printf("%d\n", OsAtomicCommit(f));
    fflush(stdout);
    return 0;
  }
  fprintf(stderr, "usage: temp_holder hold FOLDER NAME | sweep FOLDER | sweeping FOLDER | saves FOLDER N\n");
  return 2;
}
