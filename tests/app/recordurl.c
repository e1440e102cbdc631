/* Stands in for the system's web browser in the player's end-to-end test: registered as the
   handler of http addresses in the test's Wine prefix, it appends the command line it was
   started with to recorded_url.txt beside itself and ends. */
#include <windows.h>
#include <string.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE prev, LPSTR cmd, int show) {
  char path[MAX_PATH];
  DWORD n = GetModuleFileNameA(NULL, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return 1;
  char* slash = strrchr(path, '\\');
  if (!slash || (size_t)(slash - path) + 18 >= MAX_PATH) return 1;
  strcpy(slash + 1, "recorded_url.txt");
  HANDLE f = CreateFileA(path, FILE_APPEND_DATA, 0, NULL, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
  if (f == INVALID_HANDLE_VALUE) return 1;
  const char* line = GetCommandLineA();
  DWORD written;
  WriteFile(f, line, (DWORD)strlen(line), &written, NULL);
  WriteFile(f, "\r\n", 2, &written, NULL);
  CloseHandle(f);
  return 0;
}
