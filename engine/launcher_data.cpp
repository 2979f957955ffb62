// The launcher's data: its user data folder and the button-image cache in it.
#include "engine/launcher_data.h"

#include "launcher/KStdLib.h"
#include "os/os.h"

#include <string.h>

void ReadUserDataFolder(char *out) {
  out[0] = '\0';
  GetOpStr("UserDataPath", out, USER_DATA_CAPACITY);
  out[USER_DATA_CAPACITY] = '\0';  // whatever the launcher left in its last byte
}

int BuildButtonCachePath(const char *folder, char *out, size_t cap) {
#ifdef _WIN32
  static const char kCache[] = "\\BtnImg.che";
#else
  static const char kCache[] = "/BtnImg.che";  // the tests' stand-in launcher keeps its data here
#endif
  if (out != nullptr && cap > 0) out[0] = '\0';
  if (folder == nullptr || out == nullptr || folder[0] == '\0') return -1;
  size_t n = strlen(folder);
  if (n + sizeof kCache > OS_MAX_PATH || n + sizeof kCache > cap) return -1;
  memcpy(out, folder, n);
  memcpy(out + n, kCache, sizeof kCache);
  return 0;
}

int CountButtonItems(void) {
  KBISET set = KBILoad(0, 1);
  if (set == nullptr) return 0;
  int count = KBIGetCount(set);
  KBIRelease(set);
  return count < 0 ? 0 : count;
}
