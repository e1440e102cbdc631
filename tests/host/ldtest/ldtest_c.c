/* Third test image for the module loader: the test removes its relocation directory, so it can
   only live at its preferred base; `pointer` shows it was not moved. */
#include <windows.h>

static int value = 5;
int* pointer = &value;

__declspec(dllexport) int CValue(void) { return *pointer; }

BOOL WINAPI DllEntry(HINSTANCE instance, DWORD reason, LPVOID reserved) { return TRUE; }
