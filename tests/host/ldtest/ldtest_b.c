/* Second test image for the module loader: imported by ldtest_a, target of its forwarders. */
#include <windows.h>

__declspec(dllexport) int BValue(void) { return 42; }
int BOrdinalFive(void) { return 55; }

BOOL WINAPI DllEntry(HINSTANCE instance, DWORD reason, LPVOID reserved) { return TRUE; }
