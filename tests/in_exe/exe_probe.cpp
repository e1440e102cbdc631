// A stand-in for an entry program, started by in_exe in the tests. It reports how it was
// started and then ticks: every 10 ms of its main thread's own progress it appends one byte to
// "<its path without .exe>.ticks", so a test can see it run, stall while suspended and stop.
// "<base>.cfg" holds the number of ticks to run (100 when absent); it exits with code 7 when it
// finishes by itself, so a terminated probe (exit code 0) can be told apart.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  char self[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, self, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return 2;
  std::string base(self, n);
  size_t dot = base.rfind('.');
  if (dot != std::string::npos) base.resize(dot);

  long ticks = 100;
  if (FILE* f = std::fopen((base + ".cfg").c_str(), "r")) {
    if (std::fscanf(f, "%ld", &ticks) != 1) ticks = 100;
    std::fclose(f);
  }

  STARTUPINFOA si;
  GetStartupInfoA(&si);
  char cwd[MAX_PATH + 1] = "";
  GetCurrentDirectoryA(MAX_PATH, cwd);
  if (FILE* f = std::fopen((base + ".log").c_str(), "w")) {
    std::fprintf(f, "%s\n%s\n%lu\n%u\n%lu\n", GetCommandLineA(), cwd,
                 static_cast<unsigned long>(si.dwFlags), static_cast<unsigned>(si.wShowWindow),
                 static_cast<unsigned long>(GetCurrentProcessId()));
    std::fclose(f);
  }

  HANDLE t = CreateFileA((base + ".ticks").c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                         CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  for (long i = 0; i < ticks; ++i) {
    Sleep(10);
    DWORD w;
    WriteFile(t, "t", 1, &w, nullptr);
  }
  CloseHandle(t);
  return 7;
}
