// The in-memory module loader under Wine, with the small test images ldtest_a.dll (imports
// from kernel32 and ldtest_b.dll, relocated pointers, ordinal-only and forwarded exports) and
// ldtest_b.dll, both embedded in this program.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "common/winamp.h"
#include "host/DLLLoader.h"
#include "host/plugin_guard.h"
#include "testplugin/test_plugin_report.h"

extern const unsigned char ldtest_a_image[];
extern const unsigned int ldtest_a_image_size;
extern const unsigned char ldtest_b_image[];
extern const unsigned int ldtest_b_image_size;
extern const unsigned char ldtest_c_image[];
extern const unsigned int ldtest_c_image_size;
// ldtest_b.dll built for the other width: PE32+ in the 32-bit program, PE32 in the 64-bit one.
extern const unsigned char ldtest_other_width_image[];
extern const unsigned int ldtest_other_width_image_size;
// The host's test plug-in (C++, static runtime), mapped from memory like the carried plug-ins.
extern const unsigned char host_test_plugin_image[];
extern const unsigned int host_test_plugin_image_size;

namespace {

std::vector<uint8_t> ImageA() { return {ldtest_a_image, ldtest_a_image + ldtest_a_image_size}; }

uint32_t U32(const std::vector<uint8_t>& d, size_t o) { uint32_t v; std::memcpy(&v, &d[o], 4); return v; }
uint64_t U64(const std::vector<uint8_t>& d, size_t o) { uint64_t v; std::memcpy(&v, &d[o], 8); return v; }
uint16_t U16(const std::vector<uint8_t>& d, size_t o) { uint16_t v; std::memcpy(&v, &d[o], 2); return v; }
void Put32(std::vector<uint8_t>& d, size_t o, uint32_t v) { std::memcpy(&d[o], &v, 4); }
void Put16(std::vector<uint8_t>& d, size_t o, uint16_t v) { std::memcpy(&d[o], &v, 2); }

// A plain reading of the file's headers, independent of the loader's own. PE32+ (magic
// 0x20B) has a 64-bit image base and its data directories 16 bytes further on.
struct RawPe {
  explicit RawPe(const std::vector<uint8_t>& d) : d(d) {
    pe = U32(d, 0x3C);
    opt = pe + 24;
    sections = opt + U16(d, pe + 20);
    count = U16(d, pe + 6);
    plus = U16(d, opt) == 0x20B;
    dirs = opt + (plus ? 112 : 96);
  }
  uint64_t ImageBase() const { return plus ? U64(d, opt + 24) : U32(d, opt + 28); }
  uint32_t DirRva(int i) const { return U32(d, dirs + 8 * i); }
  uint32_t DirSize(int i) const { return U32(d, dirs + 4 + 8 * i); }
  size_t Section(const char* name) const {
    for (uint32_t i = 0; i < count; ++i)
      if (std::strncmp(reinterpret_cast<const char*>(&d[sections + 40 * i]), name, 8) == 0) return sections + 40 * i;
    return 0;
  }
  // File offset of an rva inside a section with raw data.
  size_t FileOffset(uint32_t rva) const {
    for (uint32_t i = 0; i < count; ++i) {
      size_t s = sections + 40 * i;
      uint32_t va = U32(d, s + 12), raw = U32(d, s + 16), off = U32(d, s + 20);
      if (rva >= va && rva < va + raw) return off + (rva - va);
    }
    return 0;
  }
  const std::vector<uint8_t>& d;
  uint32_t pe, opt, sections, count, dirs;
  bool plus;
};

template <typename F>
F Proc(HMODULE h, const char* name) {
  return reinterpret_cast<F>(MemGetProcAddress(h, name));
}

std::string EnvState() {
  char buf[64] = {};
  GetEnvironmentVariableA("LDTEST_A_STATE", buf, sizeof buf);
  return buf;
}

class Loader : public ::testing::Test {
 protected:
  void SetUp() override {
    SetEnvironmentVariableA("LDTEST_A_STATE", nullptr);
    SetEnvironmentVariableA("LDTEST_A_REFUSE", nullptr);
    InitModuleLoader();
    ASSERT_NE(RegisterModuleImage("ldtest_b.dll", ldtest_b_image, ldtest_b_image_size), nullptr);
    ASSERT_NE(RegisterModuleImage("ldtest_a.dll", ldtest_a_image, ldtest_a_image_size), nullptr);
  }
  void TearDown() override { ShutdownModuleLoader(); }
};

TEST_F(Loader, RelocatesEveryPointerEntryWhenThePreferredBaseIsFree) {
  std::vector<uint8_t> file = ImageA();
  RawPe raw(file);
  // The preferred base is free: it can be reserved (and is given back at once).
  void* probe = VirtualAlloc(reinterpret_cast<void*>(static_cast<uintptr_t>(raw.ImageBase())), 0x10000,
                             MEM_RESERVE, PAGE_NOACCESS);
  ASSERT_EQ(reinterpret_cast<uintptr_t>(probe), raw.ImageBase());
  VirtualFree(probe, 0, MEM_RELEASE);

  HMODULE h = MemLoadLibraryA("ldtest_a.dll");
  ASSERT_NE(h, nullptr);
  const uint8_t* base = reinterpret_cast<const uint8_t*>(h);
  const uint64_t delta = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(h)) - raw.ImageBase();
  EXPECT_NE(delta, 0u) << "an image with relocations goes where the system chooses";

  // Walk the relocation directory of the file and compare every pointer-sized target: type 3
  // (32 bits) in a PE32 image, type 10 (64 bits) in a PE32+ one.
  const unsigned pointerType = raw.plus ? 10 : 3;
  uint32_t dir = raw.DirRva(5), size = raw.DirSize(5), walked = 0;
  int pointers = 0;
  while (walked < size) {
    size_t block = raw.FileOffset(dir + walked);
    uint32_t page = U32(file, block), blockSize = U32(file, block + 4);
    for (uint32_t e = 8; e + 2 <= blockSize; e += 2) {
      uint16_t entry = U16(file, block + e);
      if (entry >> 12 == 0) continue;  // padding
      EXPECT_EQ(entry >> 12, pointerType);
      uint32_t rva = page + (entry & 0xFFF);
      if (raw.plus) {
        uint64_t mapped;
        std::memcpy(&mapped, base + rva, 8);
        EXPECT_EQ(mapped, U64(file, raw.FileOffset(rva)) + delta) << "rva " << std::hex << rva;
      } else {
        uint32_t mapped;
        std::memcpy(&mapped, base + rva, 4);
        EXPECT_EQ(mapped, static_cast<uint32_t>(U32(file, raw.FileOffset(rva)) + delta)) << "rva " << std::hex << rva;
      }
      ++pointers;
    }
    walked += blockSize;
  }
  EXPECT_GE(pointers, 4);
  auto table = Proc<int** (*)()>(h, "ATable");
  auto cells = Proc<int* (*)()>(h, "ACells");
  auto sum = Proc<int (*)()>(h, "ASum");
  ASSERT_TRUE(table && cells && sum);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(table()[i], cells() + i);
  EXPECT_EQ(sum(), 100);
}

TEST_F(Loader, ImageWithoutRelocationsGoesToItsPreferredBaseOrNowhere) {
  // The linker keeps a relocation section; without its directory entry the image has none.
  std::vector<uint8_t> file(ldtest_c_image, ldtest_c_image + ldtest_c_image_size);
  RawPe raw(file);
  Put32(file, raw.dirs + 40, 0);
  Put32(file, raw.dirs + 4 + 40, 0);
  ASSERT_NE(RegisterModuleImage("ldtest_c_mem.dll", file.data(), static_cast<uint32_t>(file.size())), nullptr);
  HMODULE h = MemLoadLibraryA("ldtest_c_mem.dll");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(h), raw.ImageBase());
  EXPECT_EQ(Proc<int (*)()>(h, "CValue")(), 5);
  MemFreeLibrary(h);
  // With its base taken the image cannot be mapped; the system loader finds no such file.
  void* taken = VirtualAlloc(reinterpret_cast<void*>(static_cast<uintptr_t>(raw.ImageBase())), 0x10000,
                             MEM_RESERVE, PAGE_NOACCESS);
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(MemLoadLibraryA("ldtest_c_mem.dll"), nullptr);
  VirtualFree(taken, 0, MEM_RELEASE);
}

TEST_F(Loader, ImportsFromKernel32AndFromAnotherMappedImage) {
  HMODULE a = MemLoadLibraryA("ldtest_a.dll");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(EnvState(), "attached");
  HMODULE b = MemGetModuleHandleA("ldtest_b.dll");
  ASSERT_NE(b, nullptr);
  EXPECT_GT(MemModuleImageSize(b), 0u) << "ldtest_b.dll was mapped from memory, not from disk";
  EXPECT_EQ(MemModuleRefCount(b), 1);
  auto value = Proc<int (*)()>(a, "AValue");
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value(), 43);
  Proc<void (*)()>(a, "ANap")();  // Sleep through the import table
  // The mapped module's own GetProcAddress import is the loader's.
  auto kernelProc = Proc<FARPROC (*)(const char*)>(a, "AKernelProc");
  EXPECT_EQ(kernelProc("GetProcAddress"), reinterpret_cast<FARPROC>(MemGetProcAddress));
  EXPECT_EQ(kernelProc("Sleep"), GetProcAddress(GetModuleHandleA("kernel32.dll"), "Sleep"));
}

TEST_F(Loader, SectionProtectionsAndDiscardableSectionDecommitted) {
  std::vector<uint8_t> file = ImageA();
  RawPe raw(file);
  HMODULE h = MemLoadLibraryA("ldtest_a.dll");
  ASSERT_NE(h, nullptr);
  struct Case { const char* section; DWORD state, protect; };
  const Case cases[] = {{".text", MEM_COMMIT, PAGE_EXECUTE_READ},
                        {".data", MEM_COMMIT, PAGE_READWRITE},
                        {".rdata", MEM_COMMIT, PAGE_READONLY},
                        {".reloc", MEM_RESERVE, 0}};
  for (const Case& c : cases) {
    size_t s = raw.Section(c.section);
    ASSERT_NE(s, 0u) << c.section;
    if (std::strcmp(c.section, ".reloc") == 0) {
      ASSERT_TRUE(U32(file, s + 36) & 0x02000000) << "discardable";
    }
    MEMORY_BASIC_INFORMATION mbi{};
    VirtualQuery(reinterpret_cast<uint8_t*>(h) + U32(file, s + 12), &mbi, sizeof mbi);
    EXPECT_EQ(mbi.State, c.state) << c.section;
    if (c.state == MEM_COMMIT) {
      EXPECT_EQ(mbi.Protect, c.protect) << c.section;
    }
  }
  MEMORY_BASIC_INFORMATION mbi{};
  VirtualQuery(h, &mbi, sizeof mbi);
  EXPECT_EQ(mbi.Protect, static_cast<DWORD>(PAGE_READONLY)) << "headers";

  // Without the discardable mark the relocation section stays mapped and readable.
  size_t reloc = raw.Section(".reloc");
  Put32(file, reloc + 36, U32(file, reloc + 36) & ~0x02000000u);
  ASSERT_NE(RegisterModuleImage("kept.dll", file.data(), static_cast<uint32_t>(file.size())), nullptr);
  HMODULE kept = MemLoadLibraryA("kept.dll");
  ASSERT_NE(kept, nullptr);
  VirtualQuery(reinterpret_cast<uint8_t*>(kept) + U32(file, reloc + 12), &mbi, sizeof mbi);
  EXPECT_EQ(mbi.State, static_cast<DWORD>(MEM_COMMIT));
  EXPECT_EQ(mbi.Protect, static_cast<DWORD>(PAGE_READONLY));
}

TEST_F(Loader, ExportsByNameOrdinalAndForwarder) {
  HMODULE a = MemLoadLibraryA("ldtest_a.dll");
  ASSERT_NE(a, nullptr);
  HMODULE b = MemGetModuleHandleA("ldtest_b.dll");
  auto seven = reinterpret_cast<int (*)()>(MemGetProcAddress(a, MAKEINTRESOURCEA(7)));
  ASSERT_NE(seven, nullptr);
  EXPECT_EQ(seven(), 7);
  EXPECT_EQ(MemGetProcAddress(a, MAKEINTRESOURCEA(100)), nullptr);
  EXPECT_EQ(MemGetProcAddress(a, MAKEINTRESOURCEA(0)), nullptr) << "below the ordinal base";
  auto five = reinterpret_cast<int (*)()>(MemGetProcAddress(b, MAKEINTRESOURCEA(5)));
  ASSERT_NE(five, nullptr);
  EXPECT_EQ(five(), 55);
  FARPROC forwarded = MemGetProcAddress(a, "AForwardedValue");
  EXPECT_EQ(forwarded, MemGetProcAddress(b, "BValue"));
  ASSERT_NE(forwarded, nullptr);
  EXPECT_EQ(reinterpret_cast<int (*)()>(forwarded)(), 42);
  EXPECT_EQ(MemGetProcAddress(a, "avalue"), nullptr) << "names match case-sensitively";
  EXPECT_EQ(MemGetProcAddress(a, "AValu"), nullptr);
}

TEST_F(Loader, Kernel32Answers) {
  HMODULE k = GetModuleHandleA("kernel32.dll");
  struct Case { const char* name; FARPROC want; };
  const Case cases[] = {
      {"LoadLibraryA", reinterpret_cast<FARPROC>(MemLoadLibraryA)},
      {"LoadLibraryW", reinterpret_cast<FARPROC>(MemLoadLibraryW)},
      {"GetProcAddress", reinterpret_cast<FARPROC>(MemGetProcAddress)},
      {"FreeLibrary", reinterpret_cast<FARPROC>(MemFreeLibrary)},
      {"FreeLibraryAndExitThread", reinterpret_cast<FARPROC>(MemFreeLibraryAndExitThread)},
      {"GetModuleHandleA", reinterpret_cast<FARPROC>(MemGetModuleHandleA)},
      {"GetModuleHandleW", reinterpret_cast<FARPROC>(MemGetModuleHandleW)},
      {"Sleep", GetProcAddress(k, "Sleep")},
      {"GetTickCount", GetProcAddress(k, "GetTickCount")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MemGetProcAddress(k, c.name), c.want) << c.name;
    EXPECT_NE(c.want, nullptr);
  }
  // An ordinal always goes to the system.
  for (int ordinal : {1, 2, 100})
    EXPECT_EQ(MemGetProcAddress(k, MAKEINTRESOURCEA(ordinal)), GetProcAddress(k, MAKEINTRESOURCEA(ordinal)));
}

TEST_F(Loader, GetModuleHandleNullInsideAMappedModuleAnswersItsBase) {
  HMODULE a = MemLoadLibraryA("ldtest_a.dll");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(Proc<HMODULE (*)()>(a, "ASelfHandle")(), a);
  EXPECT_EQ(MemGetModuleHandleA(nullptr), GetModuleHandleA(nullptr)) << "asked from the program itself";
  EXPECT_EQ(MemGetModuleHandleA(""), GetModuleHandleA(nullptr));
}

TEST_F(Loader, ReferenceCounts) {
  HMODULE first = MemLoadLibraryA("ldtest_a.dll");
  HMODULE second = MemLoadLibraryA("ldtest_a.dll");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, second);
  EXPECT_EQ(MemModuleRefCount(first), 2);
  EXPECT_EQ(MemGetModuleHandleA("ldtest_a.dll"), first);
  EXPECT_EQ(MemModuleRefCount(first), 2) << "GetModuleHandle adds no reference";
  EXPECT_TRUE(MemFreeLibrary(first));
  EXPECT_EQ(MemModuleRefCount(first), 1);
  EXPECT_EQ(EnvState(), "attached");
  EXPECT_TRUE(MemFreeLibrary(first));
  EXPECT_EQ(MemModuleImageSize(first), 0u) << "unmapped at 0";
  EXPECT_EQ(EnvState(), "detached");
  EXPECT_EQ(MemGetModuleHandleA("ldtest_b.dll"), nullptr) << "the import's reference went back too";
  HMODULE third = MemLoadLibraryA("ldtest_a.dll");
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(MemModuleRefCount(third), 1);
  EXPECT_EQ(Proc<int (*)()>(third, "ASum")(), 100) << "mapped again from the registered copy";
}

DWORD WINAPI FreeAndExit(LPVOID module) {
  MemFreeLibraryAndExitThread(static_cast<HMODULE>(module), 7);
}

TEST_F(Loader, FreeLibraryAndExitThreadDropsOneReferenceAndEndsTheThread) {
  HMODULE h = MemLoadLibraryA("ldtest_a.dll");
  ASSERT_EQ(MemLoadLibraryA("ldtest_a.dll"), h);
  HANDLE thread = CreateThread(nullptr, 0, FreeAndExit, h, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  ASSERT_EQ(WaitForSingleObject(thread, 10000), static_cast<DWORD>(WAIT_OBJECT_0));
  DWORD code = 0;
  GetExitCodeThread(thread, &code);
  CloseHandle(thread);
  EXPECT_EQ(code, 7u);
  EXPECT_EQ(MemModuleRefCount(h), 1);
}

TEST_F(Loader, RegisteredNamesMatchWholeAndWithoutCase) {
  ASSERT_NE(RegisterModuleImage("in_exe.dll", ldtest_b_image, ldtest_b_image_size), nullptr);
  // A prefix or a longer name maps nothing from memory; they go to the system loader, which
  // may still find a real in_exe.dll beside the program when the build made one.
  for (const char* name : {"in_exe", "in_exe.d", "in_exe.dll2", "n_exe.dll"}) {
    EXPECT_FALSE(IsModuleImageRegistered(name)) << name;
    HMODULE other = MemLoadLibraryA(name);
    EXPECT_EQ(MemModuleImageSize(other), 0u) << name;
    if (other) FreeLibrary(other);
  }
  EXPECT_EQ(MemLoadLibraryA("in_exe.dll2"), nullptr);
  HMODULE h = MemLoadLibraryA("IN_EXE.DLL");
  ASSERT_NE(h, nullptr);
  EXPECT_GT(MemModuleImageSize(h), 0u);
  EXPECT_EQ(MemLoadLibraryW(L"In_Exe.Dll"), h);
  EXPECT_EQ(MemGetModuleHandleW(L"in_exe.dll"), h);
  EXPECT_EQ(MemModuleRefCount(h), 2);
}

TEST_F(Loader, SecondRegistrationUnderANameReplacesTheFirst) {
  ASSERT_NE(RegisterModuleImage("twice.dll", ldtest_a_image, ldtest_a_image_size), nullptr);
  EXPECT_TRUE(IsModuleImageRegistered("TWICE.DLL"));
  ASSERT_NE(RegisterModuleImage("Twice.dll", ldtest_b_image, ldtest_b_image_size), nullptr);
  HMODULE h = MemLoadLibraryA("twice.dll");
  ASSERT_NE(h, nullptr);
  EXPECT_NE(MemGetProcAddress(h, "BValue"), nullptr);
  EXPECT_EQ(MemGetProcAddress(h, "AValue"), nullptr);
  EXPECT_EQ(RegisterModuleImage("", ldtest_a_image, 10), nullptr);
  EXPECT_EQ(RegisterModuleImage(nullptr, ldtest_a_image, 10), nullptr);
  EXPECT_EQ(RegisterModuleImage("x.dll", ldtest_a_image, 0), nullptr);
  EXPECT_EQ(RegisterModuleImage("x.dll", nullptr, 10), nullptr);
}

TEST_F(Loader, EntryPointRefusalUnmapsAfterDetach) {
  SetEnvironmentVariableA("LDTEST_A_REFUSE", "1");
  // The system loader then gets the name and refuses the file beside the program as well.
  EXPECT_EQ(MemLoadLibraryA("ldtest_a.dll"), nullptr);
  EXPECT_EQ(EnvState(), "detached");
  EXPECT_EQ(MemGetModuleHandleA("ldtest_b.dll"), nullptr) << "imports given back";
}

TEST_F(Loader, ShutdownUnmapsWhateverIsLeft) {
  ASSERT_NE(MemLoadLibraryA("ldtest_a.dll"), nullptr);
  ASSERT_NE(MemLoadLibraryA("ldtest_a.dll"), nullptr);
  ShutdownModuleLoader();
  EXPECT_EQ(EnvState(), "detached");
  EXPECT_FALSE(IsModuleImageRegistered("ldtest_a.dll"));
  InitModuleLoader();
}

TEST_F(Loader, MalformedImagesAreRejectedWithoutACrash) {
  const std::vector<uint8_t> good = ImageA();
  RawPe raw(good);
  const size_t text = raw.Section(".text"), idata = raw.Section(".idata");
  const uint32_t relocOffset = static_cast<uint32_t>(raw.FileOffset(raw.DirRva(5)));
  const uint32_t importOffset = static_cast<uint32_t>(raw.FileOffset(raw.DirRva(1)));
  struct Case { const char* what; std::function<void(std::vector<uint8_t>&)> damage; };
  const std::vector<Case> cases = {
      {"cut after the DOS header", [](auto& d) { d.resize(0x40); }},
      {"cut inside the section table", [&](auto& d) { d.resize(raw.sections + 20); }},
      {"no MZ", [](auto& d) { d[0] = 'X'; }},
      {"PE offset past the end", [](auto& d) { Put32(d, 0x3C, 0x7FFFFFF0); }},
      {"no PE signature", [&](auto& d) { d[raw.pe + 2] = 1; }},
      {"neither i386 nor x86-64", [&](auto& d) { Put16(d, raw.pe + 4, 0x01C4); }},
      {"machine of the other width", [&](auto& d) { Put16(d, raw.pe + 4, raw.plus ? 0x14C : 0x8664); }},
      {"not a DLL", [&](auto& d) { Put16(d, raw.pe + 22, U16(d, raw.pe + 22) & ~0x2000); }},
      {"no sections", [&](auto& d) { Put16(d, raw.pe + 6, 0); }},
      {"too many sections", [&](auto& d) { Put16(d, raw.pe + 6, 0xFFFF); }},
      {"section raw data past the end", [&](auto& d) { Put32(d, text + 20, 0x00F00000); }},
      {"section past SizeOfImage", [&](auto& d) { Put32(d, text + 8, 0x10000000); }},
      {"headers larger than the image", [&](auto& d) { Put32(d, raw.opt + 60, 0x7FFFFFFF); }},
      {"relocation directory too long", [&](auto& d) { Put32(d, raw.dirs + 4 + 40, 0x00100000); }},
      {"relocation block of size 0", [&](auto& d) { Put32(d, relocOffset + 4, 0); }},
      {"relocation target outside", [&](auto& d) { Put32(d, relocOffset, 0x00FFF000); }},
      {"import directory outside", [&](auto& d) { Put32(d, raw.dirs + 8, 0x0FFFFFF0); }},
      {"import name outside", [&](auto& d) { Put32(d, importOffset + 12, 0x0FFFFFF0); }},
      {"import of a module nobody has", [&](auto& d) {
         size_t name = raw.FileOffset(U32(d, importOffset + 12));
         std::memcpy(&d[name], "nosuchmodule", 12);
       }},
      {"entry point outside", [&](auto& d) { Put32(d, raw.opt + 16, 0x0FFFFFF0); }},
  };
  (void)idata;
  for (const Case& c : cases) {
    std::vector<uint8_t> bad = good;
    c.damage(bad);
    ASSERT_NE(RegisterModuleImage("bad.dll", bad.data(), static_cast<uint32_t>(bad.size())), nullptr) << c.what;
    EXPECT_EQ(MemLoadLibraryA("bad.dll"), nullptr) << c.what;
    EXPECT_EQ(MemGetModuleHandleA("ldtest_b.dll"), nullptr) << c.what << ": no import reference left behind";
  }
  if (raw.plus) {
    // An exception directory outside the image: its unwind data cannot be registered.
    std::vector<uint8_t> bad = good;
    Put32(bad, raw.dirs + 24, 0x0FFFFFF0);
    Put32(bad, raw.dirs + 28, 12);
    ASSERT_NE(RegisterModuleImage("bad.dll", bad.data(), static_cast<uint32_t>(bad.size())), nullptr);
    EXPECT_EQ(MemLoadLibraryA("bad.dll"), nullptr) << "exception directory outside";
  }
  // A damaged export directory still loads; lookups in it find nothing.
  std::vector<uint8_t> bad = good;
  size_t exports = raw.FileOffset(raw.DirRva(0));
  Put32(bad, exports + 20, 0x7FFFFFFF);  // function count
  Put32(bad, exports + 28, 0x0FFFFFF0);  // function table
  Put32(bad, exports + 32, 0x0FFFFFF0);  // name table
  ASSERT_NE(RegisterModuleImage("bad.dll", bad.data(), static_cast<uint32_t>(bad.size())), nullptr);
  HMODULE h = MemLoadLibraryA("bad.dll");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(MemGetProcAddress(h, "AValue"), nullptr);
  EXPECT_EQ(MemGetProcAddress(h, MAKEINTRESOURCEA(3)), nullptr);
}

TEST_F(Loader, AMappedPluginThrowsAndCatchesInsideItselfAndItsFaultsAreGuarded) {
  ASSERT_NE(RegisterModuleImage("mapped_plugin.dll", host_test_plugin_image, host_test_plugin_image_size), nullptr);
  HMODULE h = MemLoadLibraryA("mapped_plugin.dll");
  ASSERT_NE(h, nullptr);
  ASSERT_GT(MemModuleImageSize(h), 0u);
  auto get = Proc<In_Module* (*)()>(h, "winampGetInModule2");
  auto report = Proc<TestPluginReportProc>(h, "TestPluginReport");
  ASSERT_TRUE(get && report);
  In_Module* mod = get();
  ASSERT_NE(mod, nullptr);
  // No output module: Play throws and catches, then refuses.
  EXPECT_EQ(mod->Play("not_a_signal.tst"), -1);
  EXPECT_EQ(mod->Play("still_not.tst"), -1);
  EXPECT_EQ(report()->exceptionsCaughtInPlay, 2);
  // A fault inside the mapped code ends the guarded call; the process goes on.
  SetEnvironmentVariableA("PP_TEST_PLUGIN_FAULT", "Play");
  int result = 0;
  EXPECT_FALSE(GuardedPluginCall([&] { result = mod->Play("x.tst"); }));
  SetEnvironmentVariableA("PP_TEST_PLUGIN_FAULT", nullptr);
  EXPECT_EQ(report()->exceptionsCaughtInPlay, 3);
  EXPECT_EQ(mod->Play("again.tst"), -1) << "the plug-in still works after the fault";
  EXPECT_EQ(report()->exceptionsCaughtInPlay, 4);
  EXPECT_TRUE(MemFreeLibrary(h));
  EXPECT_EQ(MemModuleImageSize(h), 0u);
  // Mapped again (its unwind data registered anew after the unmap removed it), it still works.
  h = MemLoadLibraryA("mapped_plugin.dll");
  ASSERT_NE(h, nullptr);
  mod = Proc<In_Module* (*)()>(h, "winampGetInModule2")();
  EXPECT_EQ(mod->Play("once_more.tst"), -1);
  EXPECT_EQ(Proc<TestPluginReportProc>(h, "TestPluginReport")()->exceptionsCaughtInPlay, 1);
}

TEST_F(Loader, AnImageOfTheOtherWidthIsRefusedCleanly) {
  const std::vector<uint8_t> other(ldtest_other_width_image, ldtest_other_width_image + ldtest_other_width_image_size);
  RawPe raw(other);
  ASSERT_EQ(raw.plus, sizeof(void*) == 4) << "the fixture has the other width";
  ASSERT_NE(RegisterModuleImage("otherwidth.dll", other.data(), static_cast<uint32_t>(other.size())), nullptr);
  EXPECT_EQ(MemLoadLibraryA("otherwidth.dll"), nullptr);
  EXPECT_EQ(MemModuleImageSize(MemGetModuleHandleA("otherwidth.dll")), 0u);
  // The loader goes on mapping images of its own width.
  HMODULE a = MemLoadLibraryA("ldtest_a.dll");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(Proc<int (*)()>(a, "ASum")(), 100);
}

}  // namespace
