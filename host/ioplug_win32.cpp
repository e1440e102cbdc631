// Loading, freeing and binding the input plug-in library (UI thread).
#include <windows.h>

#include <string>

#include "host/DLLLoader.h"
#include "host/ioplug.h"
#include "host/out_miniwave.h"
#include "host/plugin_guard.h"

WaHinstance PluginLibrary = nullptr;
winampGetInModule2Proc GetInModule = nullptr;

namespace {

WaHwnd g_mainWindow = nullptr;
WaHwnd g_applicationWindow = nullptr;
WaHinstance g_instance = nullptr;

// A plain file name that no image is registered under is taken from the program's own
// folder, never through the DLL search path (current folder, PATH).
std::string ResolvePluginPath(const char* fileName) {
  std::string name = fileName ? fileName : "";
  if (name.empty() || IsModuleImageRegistered(name.c_str()) || name.find_first_of("\\/:") != std::string::npos)
    return name;
  char exe[MAX_PATH * 2];
  DWORD n = GetModuleFileNameA(nullptr, exe, sizeof exe);
  if (n == 0 || n >= sizeof exe) return name;
  std::string folder(exe, n);
  size_t slash = folder.find_last_of("\\/");
  folder = slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);
  return folder + name;
}

}  // namespace

bool LoadInputPlugin(const char* fileName) {
  GetInModule = nullptr;
  if (PluginLibrary) FreeInputPlugin();
  if (!fileName) return false;
  HMODULE library = MemLoadLibraryA(ResolvePluginPath(fileName).c_str());
  PluginLibrary = library;
  if (library)
    GetInModule = reinterpret_cast<winampGetInModule2Proc>(MemGetProcAddress(library, winamp::kGetInModuleExport));
  return GetInModule != nullptr;
}

void FreeInputPlugin() {
  GetInModule = nullptr;
  if (PluginLibrary) {
    MemFreeLibrary(static_cast<HMODULE>(PluginLibrary));
    PluginLibrary = nullptr;
  }
}

void BindInputPlugin(const char* fileName) {
  In_Module* mod = nullptr;
  if (LoadInputPlugin(fileName)) {
    try {
      // A fault inside the export reads as no record.
      if (!GuardedPluginCall([&] { mod = GetInModule(); })) mod = nullptr;
    } catch (...) {
      mod = nullptr;
    }
  }
  // A plug-in whose export hands back no record cannot be bound either.
  if (!mod) {
    InModule = nullptr;
    MessageBoxA(nullptr, "Failed to load input plugin !", "tonvalo vote pack player", MB_ICONERROR);
    return;
  }
  InModule = mod;
  mod->hMainWindow = g_mainWindow;
  mod->hDllInstance = PluginLibrary;
  mod->outMod = OutModule;
  try {
    // A fault inside Init is ignored like any other error there: the binding goes on.
    if (mod->Init) GuardedPluginCall(mod->Init);
  } catch (...) {
  }
  WriteHostCallbacks(mod);
}

void AttachOutputModuleRecord(Out_Module* out) {
  OutModule = out;
  if (out) {
    out->hMainWindow = g_applicationWindow ? g_applicationWindow : g_mainWindow;
    out->hDllInstance = g_instance ? g_instance : reinterpret_cast<WaHinstance>(GetModuleHandleA(nullptr));
  }
  if (In_Module* mod = InModule.load()) mod->outMod = out;
}

void AttachOutputModule() { AttachOutputModuleRecord(OutMiniWaveModule()); }

void SetHostWindows(WaHwnd mainWindow, WaHwnd applicationWindow, WaHinstance instance) {
  g_mainWindow = mainWindow;
  g_applicationWindow = applicationWindow;
  g_instance = instance;
}
