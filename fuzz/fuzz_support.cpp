/*
 * Gives a fuzz process a scratch folder and the helpers that write, read, list and empty it.
 * Folder() makes it on first call through Make(), which also points TMPDIR, KBK_LAUNCHER_DATA and
 * the current directory into it. Later calls reuse the path held in g_folder, where an empty
 * string means not made yet. ClearFolder() and ListFolder() share one directory walk,
 * ForEachEntry().
 */
#include "fuzz_support.h"

#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kbkfuzz {
namespace {
std::string g_folder;
const char kLauncherFolder[] = "launcher";

void RemoveTree(const std::string &path) {
  DIR *d = opendir(path.c_str());
  if (d == nullptr) {
    unlink(path.c_str());
    return;
  }
  while (dirent *e = readdir(d)) {
    if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
    std::string child = path + "/" + e->d_name;
    struct stat st;
    // lstat does not follow links, so a link to a directory is unlinked here and its target is not
    // walked.
    if (lstat(child.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      RemoveTree(child);
    } else {
      unlink(child.c_str());
    }
  }
  closedir(d);
  rmdir(path.c_str());
}

void RemoveAtExit() {
  if (!g_folder.empty()) RemoveTree(g_folder);
}

void Make() {
  const char *base = getenv("TMPDIR");
  if (base == nullptr || base[0] == '\0') base = "/tmp";
  std::string pattern = std::string(base) + "/kbkfuzz.XXXXXX";
  // mkdtemp overwrites the six X's in place, so it needs the string's own writable buffer.
  if (mkdtemp(&pattern[0]) == nullptr) {
    perror("kbkfuzz: mkdtemp");
    abort();
  }
  g_folder = pattern;
  std::string launcher = g_folder + "/" + kLauncherFolder;
  mkdir(launcher.c_str(), 0700);
  // The product's temporary files and the stand-in's data land here, and
  // relative names resolve here too.
  setenv("TMPDIR", g_folder.c_str(), 1);
  setenv("KBK_LAUNCHER_DATA", launcher.c_str(), 1);
  if (chdir(g_folder.c_str()) != 0) {
    perror("kbkfuzz: chdir");
    abort();
  }
  // Registered after g_folder was constructed, so the handler runs before that string is
  // destroyed. abort() skips such handlers and leaves the folder on disk.
  atexit(RemoveAtExit);
}
}  // namespace

const std::string &Folder() {
  if (g_folder.empty()) Make();
  return g_folder;
}

std::string PathOf(const char *name) { return Folder() + "/" + name; }

std::string WriteInput(const char *name, const uint8_t *data, size_t size) {
  std::string path = PathOf(name);
  FILE *f = fopen(path.c_str(), "wb");
  // An empty input skips fwrite and still makes an empty file. fclose is checked because buffered
  // bytes may only fail to reach the disk there.
  if (f == nullptr || (size > 0 && fwrite(data, 1, size, f) != size) || fclose(f) != 0) {
    perror("kbkfuzz: writing the input");
    abort();
  }
  return path;
}

std::string ReadBytes(const std::string &path) {
  std::string out;
  FILE *f = fopen(path.c_str(), "rb");
  if (f == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  fclose(f);
  return out;
}

static void ForEachEntry(void (*fn)(const std::string &dir, const char *name, void *ctx), void *ctx) {
  const std::string &dir = Folder();
  DIR *d = opendir(dir.c_str());
  if (d == nullptr) return;
  while (dirent *e = readdir(d)) {
    if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
    if (strcmp(e->d_name, kLauncherFolder) == 0) continue;
    fn(dir, e->d_name, ctx);
  }
  closedir(d);
}

void ClearFolder() {
  ForEachEntry([](const std::string &dir, const char *name, void *) {
    std::string path = dir + "/" + name;
    chmod(path.c_str(), 0600);
    RemoveTree(path);
  }, nullptr);
}

std::string ListFolder() {
  std::string names;
  ForEachEntry([](const std::string &, const char *name, void *ctx) {
    std::string *out = (std::string *)ctx;
    // A space goes before each name but the first, so a single file gives exactly its name, as in
    // "title.kbk". The order is readdir's, unsorted.
    if (!out->empty()) *out += " ";
    *out += name;
  }, &names);
  return names;
}

}  // namespace kbkfuzz
