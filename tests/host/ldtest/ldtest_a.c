/* First test image for the module loader: relocated pointers, imports from kernel32 and from
   ldtest_b.dll, an export by ordinal only, forwarded exports, and an entry point that tells
   the test (through an environment variable) what it was called with. */
#include <windows.h>

__declspec(dllimport) int BValue(void);

static int cells[4] = {10, 20, 30, 40};
/* Each pointer needs a base relocation of type 3. */
int* table[4] = {&cells[0], &cells[1], &cells[2], &cells[3]};

__declspec(dllexport) int AValue(void) { return BValue() + 1; }
__declspec(dllexport) int ASum(void) { return *table[0] + *table[1] + *table[2] + *table[3]; }
__declspec(dllexport) int** ATable(void) { return table; }
__declspec(dllexport) int* ACells(void) { return cells; }
/* What GetModuleHandleA(NULL) answers inside this module. */
__declspec(dllexport) HMODULE ASelfHandle(void) { return GetModuleHandleA(NULL); }
/* What GetProcAddress on kernel32 answers inside this module. */
__declspec(dllexport) FARPROC AKernelProc(const char* name) {
  return GetProcAddress(GetModuleHandleA("kernel32.dll"), name);
}
__declspec(dllexport) void ANap(void) { Sleep(0); }
int AOrdinalSeven(void) { return 7; }

BOOL WINAPI DllEntry(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  char refuse[4];
  if (reason == DLL_PROCESS_ATTACH) {
    SetEnvironmentVariableA("LDTEST_A_STATE", "attached");
    if (GetEnvironmentVariableA("LDTEST_A_REFUSE", refuse, sizeof refuse) > 0) return FALSE;
  } else if (reason == DLL_PROCESS_DETACH) {
    SetEnvironmentVariableA("LDTEST_A_STATE", "detached");
  }
  return TRUE;
}
