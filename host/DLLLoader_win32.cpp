// The in-memory module loader: registry, mapping, the kernel32 stand-ins and import patching.
#include "host/DLLLoader.h"

#include <cstring>
#include <new>
#include <vector>

#include "host/pe_image.h"

namespace {

using pp::pe::ImageInfo;
using pp::pe::MappedView;

struct LoadedModule {
  char name[256];  // upper-cased (a-z only), cut to 255 characters
  LONG refCount;
  unsigned char* base;
  uint32_t size;
  uintptr_t entry;
  bool initialised;
  // x86-64: the image's exception directory, registered with the system so that unwinding and
  // exceptions work inside the mapped code; null while not registered.
  void* functionTable;
  ImageInfo info;
  // One reference per import descriptor, given back on unmap; `mapped` tells a module of this
  // loader (which shutdown may have unmapped already) from a system-loaded one.
  struct Import {
    HMODULE handle;
    bool mapped;
  };
  std::vector<Import> imports;
  LoadedModule* previous;
  LoadedModule* next;
};

ModuleImage* g_imagesFirst = nullptr;
ModuleImage* g_imagesLast = nullptr;
LoadedModule* g_modulesFirst = nullptr;
LoadedModule* g_modulesLast = nullptr;

HMODULE g_kernel32 = nullptr;
decltype(&LoadLibraryA) g_LoadLibraryA = nullptr;
decltype(&LoadLibraryW) g_LoadLibraryW = nullptr;
decltype(&GetProcAddress) g_GetProcAddress = nullptr;
decltype(&FreeLibrary) g_FreeLibrary = nullptr;
decltype(&FreeLibraryAndExitThread) g_FreeLibraryAndExitThread = nullptr;
decltype(&GetModuleHandleA) g_GetModuleHandleA = nullptr;
decltype(&GetModuleHandleW) g_GetModuleHandleW = nullptr;

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Upper-cased, cut to 255 characters: the key of the mapped list.
void ModuleKey(const char* name, char out[256]) {
  size_t i = 0;
  for (; name[i] && i < 255; ++i) out[i] = Upper(name[i]);
  out[i] = 0;
}

// Narrows a wide name by keeping the low byte of each code unit.
void Narrow(LPCWSTR name, char* out, size_t capacity) {
  size_t i = 0;
  for (; name[i] && i + 1 < capacity; ++i) out[i] = static_cast<char>(name[i] & 0xFF);
  out[i] = 0;
}

bool SameNameNoCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (Upper(*a) != Upper(*b)) return false;
  return *a == *b;
}

LoadedModule* FindModuleByName(const char* name) {
  char key[256];
  ModuleKey(name, key);
  for (LoadedModule* m = g_modulesFirst; m; m = m->next)
    if (std::strcmp(m->name, key) == 0) return m;
  return nullptr;
}

LoadedModule* FindModuleByBase(const void* base) {
  for (LoadedModule* m = g_modulesFirst; m; m = m->next)
    if (m->base == base) return m;
  return nullptr;
}

LoadedModule* FindModuleByAddress(const void* address) {
  uintptr_t a = reinterpret_cast<uintptr_t>(address);
  for (LoadedModule* m = g_modulesFirst; m; m = m->next) {
    uintptr_t b = reinterpret_cast<uintptr_t>(m->base);
    if (a >= b && a <= b + m->size) return m;
  }
  return nullptr;
}

ModuleImage* FindImage(const char* name) {
  for (ModuleImage* e = g_imagesFirst; e; e = e->next)
    if (SameNameNoCase(e->name, name)) return e;
  return nullptr;
}

void Unlink(LoadedModule* m) {
  (m->previous ? m->previous->next : g_modulesFirst) = m->next;
  (m->next ? m->next->previous : g_modulesLast) = m->previous;
}

DWORD PageProtection(uint32_t characteristics) {
  using pp::pe::Protection;
  DWORD p = PAGE_NOACCESS;
  switch (pp::pe::SectionProtection(characteristics)) {
    case Protection::NoAccess: p = PAGE_NOACCESS; break;
    case Protection::ReadOnly: p = PAGE_READONLY; break;
    case Protection::ReadWrite: p = PAGE_READWRITE; break;
    case Protection::WriteCopy: p = PAGE_WRITECOPY; break;
    case Protection::Execute: p = PAGE_EXECUTE; break;
    case Protection::ExecuteRead: p = PAGE_EXECUTE_READ; break;
    case Protection::ExecuteReadWrite: p = PAGE_EXECUTE_READWRITE; break;
    case Protection::ExecuteWriteCopy: p = PAGE_EXECUTE_WRITECOPY; break;
  }
  if (characteristics & pp::pe::kScnNotCached) p |= PAGE_NOCACHE;
  return p;
}

typedef BOOL(WINAPI* DllEntryProc)(HINSTANCE, DWORD, LPVOID);

void UnmapModule(LoadedModule* m) {
  if (m->initialised && m->info.entryRva != 0) {
    reinterpret_cast<DllEntryProc>(m->entry)(reinterpret_cast<HINSTANCE>(m->base), DLL_PROCESS_DETACH, nullptr);
  }
  // Give back the references the imports took, also those of a load that failed half-way.
  // The handles were kept at load time: the import names may sit in pages gone by now.
#if defined(__x86_64__)
  if (m->functionTable) RtlDeleteFunctionTable(static_cast<PRUNTIME_FUNCTION>(m->functionTable));
  m->functionTable = nullptr;
#endif
  std::vector<LoadedModule::Import> imports;
  imports.swap(m->imports);
  for (const LoadedModule::Import& i : imports)
    if (!i.mapped || FindModuleByBase(i.handle)) MemFreeLibrary(i.handle);
  if (m->base) {
    for (const pp::pe::Section& sec : m->info.sections)
      if (sec.Mapped() && sec.MapSize() != 0) VirtualFree(m->base + sec.virtualAddress, sec.MapSize(), MEM_DECOMMIT);
    VirtualFree(m->base, 0, MEM_RELEASE);
  }
  Unlink(m);
  delete m;
}

struct LoaderImports : pp::pe::ImportCallbacks {
  explicit LoaderImports(std::vector<LoadedModule::Import>& taken) : taken_(taken) {}
  void* LoadModule(const char* name) override {
    HMODULE h = MemLoadLibraryA(name);
    if (h) taken_.push_back({h, FindModuleByBase(h) != nullptr});
    return h;
  }
  uint64_t Resolve(void* module, const char* name, uint16_t ordinal) override {
    FARPROC p = MemGetProcAddress(static_cast<HMODULE>(module),
                                  name ? name : reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(ordinal)));
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p));
  }
  std::vector<LoadedModule::Import>& taken_;
};

// Maps a registered image; null (nothing left behind) when the image is malformed, the
// address space cannot be had or the entry point refuses.
// Images of the other width (a PE32+ image in the 32-bit program or a PE32 image in the 64-bit
// one) cannot run here.
constexpr bool kProgramIs64 = sizeof(void*) == 8;

// x86-64: registers the exception directory (12-byte function entries) of a mapped image.
// False when the directory lies outside the image or the system refuses it.
bool RegisterFunctionTable(LoadedModule* m, const MappedView& view) {
#if defined(__x86_64__)
  const pp::pe::DataDir& dir = m->info.exceptions;
  if (dir.rva == 0 || dir.size < sizeof(RUNTIME_FUNCTION)) return true;
  if (!view.Readable(dir.rva, dir.size)) return false;
  auto* table = reinterpret_cast<PRUNTIME_FUNCTION>(m->base + dir.rva);
  if (!RtlAddFunctionTable(table, dir.size / sizeof(RUNTIME_FUNCTION), reinterpret_cast<DWORD64>(m->base)))
    return false;
  m->functionTable = table;
#else
  (void)m;
  (void)view;
#endif
  return true;
}

LoadedModule* MapModule(const ModuleImage* image, const char* name) {
  ImageInfo info;
  if (!pp::pe::ParseImage(image->image, image->size, info) || info.pe64 != kProgramIs64) return nullptr;
  LoadedModule* m = new (std::nothrow) LoadedModule();
  if (!m) return nullptr;
  ModuleKey(name, m->name);
  m->refCount = 1;
  m->info = std::move(info);
  m->previous = g_modulesLast;
  (g_modulesLast ? g_modulesLast->next : g_modulesFirst) = m;
  g_modulesLast = m;

  const ImageInfo& in = m->info;
  void* want = in.relocs.rva != 0 ? nullptr : reinterpret_cast<void*>(static_cast<uintptr_t>(in.imageBase));
  if (in.relocs.rva == 0 && static_cast<uint64_t>(reinterpret_cast<uintptr_t>(want)) != in.imageBase) {
    UnmapModule(m);
    return nullptr;
  }
  m->base = static_cast<unsigned char*>(VirtualAlloc(want, in.sizeOfImage, MEM_RESERVE, PAGE_NOACCESS));
  if (!m->base) {
    UnmapModule(m);
    return nullptr;
  }
  m->size = in.sizeOfImage;
  const uint64_t delta = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(m->base)) - in.imageBase;

  // Headers, then every mapped section, committed read-write and zero-filled.
  bool ok = VirtualAlloc(m->base, in.sizeOfHeaders, MEM_COMMIT, PAGE_READWRITE) != nullptr;
  for (const pp::pe::Section& sec : in.sections) {
    if (!ok) break;
    if (!sec.Mapped() || sec.MapSize() == 0) continue;
    ok = VirtualAlloc(m->base + sec.virtualAddress, sec.MapSize(), MEM_COMMIT, PAGE_READWRITE) != nullptr;
    if (ok) std::memset(m->base + sec.virtualAddress, 0, sec.MapSize());
  }
  if (!ok) {
    UnmapModule(m);
    return nullptr;
  }
  pp::pe::CopyHeadersAndSections(image->image, in, m->base);
  DWORD old;
  VirtualProtect(m->base, in.sizeOfHeaders, PAGE_READONLY, &old);

  MappedView view(m->base, in);
  LoaderImports imports(m->imports);
  // An entry point outside the mapped image, a relocation or import table that leaves it, or
  // an import that cannot be resolved: the image cannot run.
  if ((in.entryRva != 0 && !view.Readable(in.entryRva, 1)) || !pp::pe::ApplyRelocations(view, in, delta) ||
      !pp::pe::ResolveImports(view, in, imports)) {
    UnmapModule(m);
    return nullptr;
  }

  for (const pp::pe::Section& sec : in.sections) {
    if (!sec.Mapped() || sec.MapSize() == 0) continue;
    if (sec.characteristics & pp::pe::kScnDiscardable)
      VirtualFree(m->base + sec.virtualAddress, sec.MapSize(), MEM_DECOMMIT);
    else
      VirtualProtect(m->base + sec.virtualAddress, sec.MapSize(), PageProtection(sec.characteristics), &old);
  }

  if (!RegisterFunctionTable(m, MappedView(m->base, in, true))) {
    UnmapModule(m);
    return nullptr;
  }

  m->initialised = true;
  m->entry = reinterpret_cast<uintptr_t>(m->base) + in.entryRva;
  // An image without an entry point has nothing to initialise.
  if (in.entryRva == 0) return m;
  if (!reinterpret_cast<DllEntryProc>(m->entry)(reinterpret_cast<HINSTANCE>(m->base), DLL_PROCESS_ATTACH, nullptr)) {
    UnmapModule(m);
    return nullptr;
  }
  return m;
}

}  // namespace

// ---- Registry ----

ModuleImage* RegisterModuleImage(const char* name, const void* image, uint32_t size) {
  if (!name || !*name || !image || size == 0) return nullptr;
  if (ModuleImage* old = FindImage(name)) UnregisterModuleImage(old);
  ModuleImage* e = new (std::nothrow) ModuleImage();
  if (!e) return nullptr;
  size_t n = std::strlen(name);
  e->name = new (std::nothrow) char[n + 1];
  e->image = new (std::nothrow) unsigned char[size];
  if (!e->name || !e->image) {
    delete[] e->name;
    delete[] e->image;
    delete e;
    return nullptr;
  }
  std::memcpy(e->name, name, n + 1);
  std::memcpy(e->image, image, size);
  e->size = size;
  e->next = nullptr;
  e->previous = g_imagesLast;
  (g_imagesLast ? g_imagesLast->next : g_imagesFirst) = e;
  g_imagesLast = e;
  return e;
}

void UnregisterModuleImage(ModuleImage* e) {
  if (!e) return;
  (e->previous ? e->previous->next : g_imagesFirst) = e->next;
  (e->next ? e->next->previous : g_imagesLast) = e->previous;
  delete[] e->name;
  delete[] e->image;
  delete e;
}

bool IsModuleImageRegistered(const char* name) { return name && FindImage(name) != nullptr; }

// ---- Start and end ----

void InitModuleLoader() {
  g_kernel32 = GetModuleHandleA("kernel32.dll");
  g_LoadLibraryA = reinterpret_cast<decltype(g_LoadLibraryA)>(GetProcAddress(g_kernel32, "LoadLibraryA"));
  g_LoadLibraryW = reinterpret_cast<decltype(g_LoadLibraryW)>(GetProcAddress(g_kernel32, "LoadLibraryW"));
  g_GetProcAddress = reinterpret_cast<decltype(g_GetProcAddress)>(GetProcAddress(g_kernel32, "GetProcAddress"));
  g_FreeLibrary = reinterpret_cast<decltype(g_FreeLibrary)>(GetProcAddress(g_kernel32, "FreeLibrary"));
  g_FreeLibraryAndExitThread =
      reinterpret_cast<decltype(g_FreeLibraryAndExitThread)>(GetProcAddress(g_kernel32, "FreeLibraryAndExitThread"));
  g_GetModuleHandleA = reinterpret_cast<decltype(g_GetModuleHandleA)>(GetProcAddress(g_kernel32, "GetModuleHandleA"));
  g_GetModuleHandleW = reinterpret_cast<decltype(g_GetModuleHandleW)>(GetProcAddress(g_kernel32, "GetModuleHandleW"));
  g_modulesFirst = g_modulesLast = nullptr;
  g_imagesFirst = g_imagesLast = nullptr;
}

void ShutdownModuleLoader() {
  while (g_modulesLast) UnmapModule(g_modulesLast);
  while (g_imagesFirst) UnregisterModuleImage(g_imagesFirst);
  g_modulesFirst = g_modulesLast = nullptr;
  g_imagesFirst = g_imagesLast = nullptr;
}

// ---- kernel32 stand-ins ----

HMODULE WINAPI MemLoadLibraryA(LPCSTR name) {
  if (name) {
    if (LoadedModule* m = FindModuleByName(name)) {
      ++m->refCount;
      return reinterpret_cast<HMODULE>(m->base);
    }
    if (ModuleImage* image = FindImage(name))
      if (LoadedModule* m = MapModule(image, name)) return reinterpret_cast<HMODULE>(m->base);
  }
  HMODULE h = g_LoadLibraryA(name);
  PatchModuleImports(h);
  return h;
}

HMODULE WINAPI MemLoadLibraryW(LPCWSTR name) {
  if (name) {
    char narrow[1024];
    Narrow(name, narrow, sizeof narrow);
    if (LoadedModule* m = FindModuleByName(narrow)) {
      ++m->refCount;
      return reinterpret_cast<HMODULE>(m->base);
    }
    if (ModuleImage* image = FindImage(narrow))
      if (LoadedModule* m = MapModule(image, image->name)) return reinterpret_cast<HMODULE>(m->base);
  }
  HMODULE h = g_LoadLibraryW(name);
  PatchModuleImports(h);
  return h;
}

namespace {

FARPROC MappedExport(LoadedModule* m, LPCSTR nameOrOrdinal) {
  const unsigned char* b = m->base;
  // The headers must still look like an image.
  if (b[0] != 'M' || b[1] != 'Z') return nullptr;
  const uint32_t pe = *reinterpret_cast<const uint32_t*>(b + 0x3C);
  if (pe != m->info.peOffset || std::memcmp(b + pe, "PE\0\0", 4) != 0) return nullptr;
  MappedView view(m->base, m->info, true);
  const uintptr_t value = reinterpret_cast<uintptr_t>(nameOrOrdinal);
  pp::pe::ExportResult r = (value >> 16) == 0
                               ? pp::pe::FindExportByOrdinal(view, m->info, static_cast<uint32_t>(value))
                               : pp::pe::FindExportByName(view, m->info, nameOrOrdinal);
  if (r.kind == pp::pe::ExportResult::Address) return reinterpret_cast<FARPROC>(m->base + r.rva);
  if (r.kind != pp::pe::ExportResult::Forwarder) return nullptr;
  pp::pe::Forward fwd;
  if (!pp::pe::ParseForwarder(r.forwarder, fwd)) return nullptr;
  HMODULE target = MemGetModuleHandleA(fwd.module);
  if (!target) target = MemLoadLibraryA(fwd.module);
  if (!target) return nullptr;
  return MemGetProcAddress(target, fwd.name ? fwd.name : reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(fwd.ordinal)));
}

}  // namespace

FARPROC WINAPI MemGetProcAddress(HMODULE module, LPCSTR nameOrOrdinal) {
  if (LoadedModule* m = FindModuleByBase(module)) return MappedExport(m, nameOrOrdinal);
  const bool byOrdinal = (reinterpret_cast<uintptr_t>(nameOrOrdinal) >> 16) == 0;
  if (module == g_kernel32 && !byOrdinal) {
    switch (pp::pe::NameHash(nameOrOrdinal)) {
      case 0xEC0E4E8E: return reinterpret_cast<FARPROC>(MemLoadLibraryA);
      case 0xEC0E4EA4: return reinterpret_cast<FARPROC>(MemLoadLibraryW);
      case 0x7C0DFCAA: return reinterpret_cast<FARPROC>(MemGetProcAddress);
      case 0x4DC9D5A0: return reinterpret_cast<FARPROC>(MemFreeLibrary);
      case 0x31E3B803: return reinterpret_cast<FARPROC>(MemFreeLibraryAndExitThread);
      case 0xD3324904: return reinterpret_cast<FARPROC>(MemGetModuleHandleA);
      case 0xD332491A: return reinterpret_cast<FARPROC>(MemGetModuleHandleW);
      case 0x17EE6A7A: return reinterpret_cast<FARPROC>(MemModuleImageSize);
      default: break;
    }
  }
  return g_GetProcAddress(module, nameOrOrdinal);
}

BOOL WINAPI MemFreeLibrary(HMODULE module) {
  if (LoadedModule* m = FindModuleByBase(module)) {
    if (--m->refCount <= 0) UnmapModule(m);
    return TRUE;
  }
  return g_FreeLibrary(module);
}

VOID WINAPI MemFreeLibraryAndExitThread(HMODULE module, DWORD exitCode) {
  if (LoadedModule* m = FindModuleByBase(module)) {
    if (--m->refCount <= 0) UnmapModule(m);
    ExitThread(exitCode);
  }
  g_FreeLibraryAndExitThread(module, exitCode);
  ExitThread(exitCode);  // not reached
}

// The caller's return address tells which mapped module asks for "its own" handle.
__attribute__((noinline)) HMODULE WINAPI MemGetModuleHandleA(LPCSTR name) {
  void* caller = __builtin_return_address(0);
  if (name && *name) {
    if (LoadedModule* m = FindModuleByName(name)) return reinterpret_cast<HMODULE>(m->base);
  } else if (LoadedModule* m = FindModuleByAddress(caller)) {
    return reinterpret_cast<HMODULE>(m->base);
  }
  HMODULE h = g_GetModuleHandleA(name && *name ? name : nullptr);
  PatchModuleImports(h);
  return h;
}

__attribute__((noinline)) HMODULE WINAPI MemGetModuleHandleW(LPCWSTR name) {
  void* caller = __builtin_return_address(0);
  if (name && *name) {
    char narrow[1024];
    Narrow(name, narrow, sizeof narrow);
    if (LoadedModule* m = FindModuleByName(narrow)) return reinterpret_cast<HMODULE>(m->base);
  } else if (LoadedModule* m = FindModuleByAddress(caller)) {
    return reinterpret_cast<HMODULE>(m->base);
  }
  HMODULE h = g_GetModuleHandleW(name && *name ? name : nullptr);
  PatchModuleImports(h);
  return h;
}

DWORD WINAPI MemModuleImageSize(HMODULE module) {
  LoadedModule* m = FindModuleByBase(module);
  return m ? m->size : 0;
}

int MemModuleRefCount(HMODULE module) {
  LoadedModule* m = FindModuleByBase(module);
  return m ? static_cast<int>(m->refCount) : -1;
}

void PatchModuleImports(HMODULE module) {
  if (!module || module == g_kernel32) return;
  unsigned char* base = reinterpret_cast<unsigned char*>(module);
  // The system loader mapped the module whole; its header page bounds the header reads.
  MEMORY_BASIC_INFORMATION mbi;
  if (!VirtualQuery(base, &mbi, sizeof mbi) || mbi.State != MEM_COMMIT) return;
  size_t headerBytes = mbi.RegionSize;
  ImageInfo info;
  if (!pp::pe::ParseImage(base, headerBytes, info, false)) return;
  if (info.characteristics & pp::pe::kFileSystem) return;
  if (info.imports.rva == 0 || info.sizeOfImage == 0) return;
  // Everything the system mapped is readable for the walk: one section spanning the image.
  ImageInfo whole = info;
  whole.sizeOfHeaders = info.sizeOfImage;
  whole.sections.clear();
  MappedView view(base, whole);
  const FARPROC real[7] = {reinterpret_cast<FARPROC>(g_LoadLibraryA), reinterpret_cast<FARPROC>(g_LoadLibraryW),
                           reinterpret_cast<FARPROC>(g_GetProcAddress), reinterpret_cast<FARPROC>(g_FreeLibrary),
                           reinterpret_cast<FARPROC>(g_FreeLibraryAndExitThread),
                           reinterpret_cast<FARPROC>(g_GetModuleHandleA), reinterpret_cast<FARPROC>(g_GetModuleHandleW)};
  const FARPROC mine[7] = {reinterpret_cast<FARPROC>(MemLoadLibraryA), reinterpret_cast<FARPROC>(MemLoadLibraryW),
                           reinterpret_cast<FARPROC>(MemGetProcAddress), reinterpret_cast<FARPROC>(MemFreeLibrary),
                           reinterpret_cast<FARPROC>(MemFreeLibraryAndExitThread),
                           reinterpret_cast<FARPROC>(MemGetModuleHandleA), reinterpret_cast<FARPROC>(MemGetModuleHandleW)};
  pp::pe::ForEachImportSlot(view, whole, [&](uint32_t rva) {
    FARPROC* slot = reinterpret_cast<FARPROC*>(base + rva);
    for (int i = 0; i < 7; ++i) {
      if (real[i] && *slot == real[i]) {
        DWORD old;
        if (VirtualProtect(slot, sizeof *slot, PAGE_EXECUTE_READWRITE, &old)) {
          *slot = mine[i];
          VirtualProtect(slot, sizeof *slot, old, &old);
        }
        break;
      }
    }
  });
}
