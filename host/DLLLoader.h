// The in-memory module loader (win32 build, library pp_host).
//
// DLL images registered under a module name are mapped from memory when that name is loaded:
// sections copied, relocated, imports resolved, protections set, DLL_PROCESS_ATTACH called;
// the base address is the module handle. Any other name goes to the system loader, and every
// module either way has its imports of seven kernel32 functions pointed at the Mem* versions
// below, so mapped and system-loaded modules find each other. Every read of an image is
// checked against its registered size (and, once mapped, against the mapped extent), so a
// malformed image fails to load instead of faulting.
//
// Threads: loads and frees happen on the UI thread; mapped modules may call the Mem*
// functions from their own threads as long as no load or free runs at the same time. No lock.
#pragma once

#include <windows.h>

#include <cstdint>

// One registered image (a doubly linked list in registration order).
struct ModuleImage {
  ModuleImage* previous;
  ModuleImage* next;
  char* name;            // private copy
  unsigned char* image;  // private copy of the whole DLL file
  uint32_t size;         // bytes of `image`; bounds every read while mapping
};

// Start-up, before any image is registered: takes the kernel32 handle and the real addresses
// of the seven functions the loader stands in for.
void InitModuleLoader();
// Program end, after the plug-in binding freed its library: unmaps every mapped module (last
// loaded first, whatever its reference count), then unregisters every image.
void ShutdownModuleLoader();

// Copies name and image; an entry of the same name (case-insensitive) is removed first. Null
// (nothing registered) for an empty or null name, a null image or size 0.
ModuleImage* RegisterModuleImage(const char* name, const void* image, uint32_t size);
void UnregisterModuleImage(ModuleImage* entry);
// Whether an image is registered under this name (case-insensitive).
bool IsModuleImageRegistered(const char* name);

// Stand-ins for the kernel32 functions of the same names (same parameters, results and
// calling convention). A handle of a mapped module is its base address.
HMODULE WINAPI MemLoadLibraryA(LPCSTR name);
HMODULE WINAPI MemLoadLibraryW(LPCWSTR name);
FARPROC WINAPI MemGetProcAddress(HMODULE module, LPCSTR nameOrOrdinal);
BOOL WINAPI MemFreeLibrary(HMODULE module);
DECLSPEC_NORETURN VOID WINAPI MemFreeLibraryAndExitThread(HMODULE module, DWORD exitCode);
HMODULE WINAPI MemGetModuleHandleA(LPCSTR name);
HMODULE WINAPI MemGetModuleHandleW(LPCWSTR name);
// Size in bytes of a module mapped by this loader, 0 for any other handle. Mapped modules
// reach it through GetProcAddress on kernel32 by a name that hashes to 0x17EE6A7A.
DWORD WINAPI MemModuleImageSize(HMODULE module);

// Inspection for tests: reference count of a mapped module, -1 when the handle is not one.
int MemModuleRefCount(HMODULE module);
// Points the kernel32 imports of a system-loaded module at the loader's functions.
void PatchModuleImports(HMODULE module);
