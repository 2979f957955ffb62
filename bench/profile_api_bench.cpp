// The Windows profile API side of the benchmark (runs under Wine):
//
//   kbk_profile_bench FILE OUT REPS LIMIT
//
// write: every key of the backup file FILE, in file order, written with
// WritePrivateProfileStringA into the new file OUT, one call per key (what
// the writer would do on the profile API). read: every key of FILE fetched
// with GetPrivateProfileStringA (what the restore would do). Each run stops
// when it passes LIMIT seconds and is then reported as "<word>-timeout".
// Prints "write SECONDS" and "read SECONDS", one line per run.
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

struct Key {
  std::string section, key, value;
};

bool LoadKeys(const char *path, std::vector<Key> *keys) {
  FILE *f = fopen(path, "rb");
  if (f == nullptr) return false;
  std::string bytes;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
  fclose(f);
  std::string section;
  size_t pos = 0;
  while (pos < bytes.size()) {
    size_t end = bytes.find('\n', pos);
    if (end == std::string::npos) end = bytes.size();
    std::string line = bytes.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] == '[') {
      section = line.substr(1, line.find(']') - 1);
      continue;
    }
    size_t eq = line.find('=');
    if (eq == std::string::npos || section.empty()) continue;
    keys->push_back({section, line.substr(0, eq), line.substr(eq + 1)});
  }
  return true;
}

double Seconds() {
  static LARGE_INTEGER freq;
  if (freq.QuadPart == 0) QueryPerformanceFrequency(&freq);
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return (double)now.QuadPart / (double)freq.QuadPart;
}

// One timed pass over the keys; returns the seconds, or -1 past the limit.
template <typename Call>
double Pass(const std::vector<Key> &keys, double limit, Call call) {
  double t0 = Seconds();
  for (size_t i = 0; i < keys.size(); i++) {
    call(keys[i]);
    if ((i & 15) == 15 && Seconds() - t0 > limit) return -1;
  }
  return Seconds() - t0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 5) {
    fprintf(stderr, "usage: kbk_profile_bench FILE OUT REPS LIMIT\n");
    return 2;
  }
  const char *file = argv[1];
  const char *out = argv[2];
  int reps = atoi(argv[3]);
  double limit = atof(argv[4]);
  std::vector<Key> keys;
  if (!LoadKeys(file, &keys) || keys.empty()) {
    fprintf(stderr, "kbk_profile_bench: cannot read %s\n", file);
    return 1;
  }

  // Runs of a pass that took over a third of the limit are not repeated.
  for (int r = 0; r < reps; r++) {
    DeleteFileA(out);
    double s = Pass(keys, limit, [&](const Key &k) {
      WritePrivateProfileStringA(k.section.c_str(), k.key.c_str(), k.value.c_str(), out);
    });
    if (s < 0) {
      printf("write-timeout %.0f\n", limit);
      break;
    }
    printf("write %.9f\n", s);
    fflush(stdout);
    if (s > limit / 3) break;
  }
  DeleteFileA(out);

  // A value that does not come back as written would make the timing
  // meaningless; count them (the comparison costs nothing next to the call).
  char value[1024];
  long wrong = 0;
  for (int r = 0; r < reps; r++) {
    double s = Pass(keys, limit, [&](const Key &k) {
      GetPrivateProfileStringA(k.section.c_str(), k.key.c_str(), "", value, sizeof value, file);
      if (k.value != value) wrong++;
    });
    if (s < 0) {
      printf("read-timeout %.0f\n", limit);
      break;
    }
    printf("read %.9f\n", s);
    fflush(stdout);
    if (s > limit / 3) break;
  }
  if (wrong != 0) fprintf(stderr, "kbk_profile_bench: %ld values read back wrong\n", wrong);
  return 0;
}
