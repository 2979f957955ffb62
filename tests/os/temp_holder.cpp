// A process that holds a temporary file of the seam, or sweeps a folder, for
// the tests of what a sweep may remove (held_temp_test.py):
//   temp_holder hold FOLDER NAME   begins a file that will replace FOLDER/NAME,
//                                  prints "held", waits for a line on standard
//                                  input, then writes and commits it and prints
//                                  the commit's result
//   temp_holder sweep FOLDER       sweeps FOLDER as every save into it does
#include "os/os.h"

#include <stdio.h>
#include <string.h>

#include <string>

int main(int argc, char **argv) {
  if (argc == 3 && strcmp(argv[1], "sweep") == 0) {
    char out[OS_TEMP_PATH_MAX + OS_MAX_PATH];
    std::string target;
    char joined[OS_MAX_PATH * 2];
    if (OsJoinPath(argv[2], "swept.kbk", joined, sizeof joined) != 0) return 2;
    target = joined;
    return OsSiblingTempPath(target.c_str(), out, sizeof out) == 0 ? 0 : 1;
  }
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
  fprintf(stderr, "usage: temp_holder hold FOLDER NAME | sweep FOLDER\n");
  return 2;
}
