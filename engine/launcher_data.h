/* The launcher's data that the engine's jobs reach beside its item store:
 * the user data folder and the button-image cache in it. */
#pragma once
#include <stddef.h>

/* The launcher's user data folder (GetOpStr "UserDataPath", which takes
 * USER_DATA_CAPACITY bytes) into out, of USER_DATA_SIZE bytes: terminated,
 * "" when the launcher names none. */
enum { USER_DATA_CAPACITY = 261, USER_DATA_SIZE = USER_DATA_CAPACITY + 1 };
void ReadUserDataFolder(char *out);

/* The number of items (groups and buttons) of the launcher's stored button
 * item set, which the backup writer walks: 0 when it gives none (a new
 * launcher) or a count below 0. */
int CountButtonItems(void);

/* folder + "\BtnImg.che" (the launcher's button-image cache; "/" before it
 * on POSIX, where only the tests' stand-in launcher runs) into out. -1
 * (out empty) when the folder is empty (the name would then point at the
 * root of the current drive) or the path would not fit in a 260-byte
 * Windows path; 0 otherwise. */
int BuildButtonCachePath(const char *folder, char *out, size_t cap);
