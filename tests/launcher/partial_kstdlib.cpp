// A KStdLib.dll that lacks most operations: what an older or foreign
// library looks like to the program.
#include <stdint.h>

extern "C" __declspec(dllexport) void DllVersion(int *btn, int *op, int *other) {
  if (btn) *btn = 30;
  if (op) *op = 20;
  if (other) *other = 0;
}
extern "C" __declspec(dllexport) uint32_t GetOpDWORD(const char *) { return 0; }
extern "C" __declspec(dllexport) int SetOpDWORD(const char *, uint32_t) { return 1; }
