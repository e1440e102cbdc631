// PE reading on hand-made images: the checks, relocation types and export/forwarder parsing
// that the loader relies on, natively.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/pe_image.h"

namespace {

using namespace pp::pe;

void Put32(std::vector<uint8_t>& d, size_t o, uint32_t v) { std::memcpy(&d[o], &v, 4); }
void Put16(std::vector<uint8_t>& d, size_t o, uint16_t v) { std::memcpy(&d[o], &v, 2); }
uint32_t Get32(const uint8_t* p) { uint32_t v; std::memcpy(&v, p, 4); return v; }
uint16_t Get16(const uint8_t* p) { uint16_t v; std::memcpy(&v, p, 2); return v; }
void Put64(std::vector<uint8_t>& d, size_t o, uint64_t v) { std::memcpy(&d[o], &v, 8); }
uint64_t Get64(const uint8_t* p) { uint64_t v; std::memcpy(&v, p, 8); return v; }

// The two sections of the hand-made images, their table at `sec`: ".data" at rva 0x1000 (file
// 0x200, 0x200 bytes) and ".reloc" at rva 0x2000 (file 0x400), `relocSize` bytes long.
void PutSections(std::vector<uint8_t>& d, size_t sec, uint32_t relocSize) {
  std::memcpy(&d[sec], ".data", 5);
  Put32(d, sec + 8, 0x200);
  Put32(d, sec + 12, 0x1000);
  Put32(d, sec + 16, 0x200);
  Put32(d, sec + 20, 0x200);
  Put32(d, sec + 36, 0xC0000040);
  std::memcpy(&d[sec + 40], ".reloc", 6);
  Put32(d, sec + 48, relocSize);
  Put32(d, sec + 52, 0x2000);
  Put32(d, sec + 56, 0x200);
  Put32(d, sec + 60, 0x400);
  Put32(d, sec + 76, 0x42000040);
}

// A DLL image of 0x3000 bytes: headers at 0, one section ".data" at rva 0x1000 (file 0x200,
// 0x200 bytes), one ".reloc" at rva 0x2000 (file 0x400, 0x200 bytes).
std::vector<uint8_t> MiniImage() {
  std::vector<uint8_t> d(0x600, 0);
  d[0] = 'M'; d[1] = 'Z';
  Put32(d, 0x3C, 0x80);
  std::memcpy(&d[0x80], "PE\0\0", 4);
  Put16(d, 0x84, 0x14C);
  Put16(d, 0x86, 2);
  Put16(d, 0x94, 224);
  Put16(d, 0x96, 0x2102);
  const size_t opt = 0x98;
  Put16(d, opt, 0x10B);
  Put32(d, opt + 28, 0x10000000);  // ImageBase
  Put32(d, opt + 56, 0x3000);      // SizeOfImage
  Put32(d, opt + 60, 0x200);       // SizeOfHeaders
  Put32(d, opt + 92, 16);
  Put32(d, opt + 96 + 40, 0x2000);  // relocation directory
  Put32(d, opt + 100 + 40, 16);
  PutSections(d, opt + 224, 0x10);
  // Values to relocate at rva 0x1000 (32-bit), 0x1004 (high word), 0x1008 (low word).
  Put32(d, 0x200, 0x10001234);
  Put16(d, 0x204, 0x1000);
  Put16(d, 0x208, 0x1234);
  // One block for page 0x1000: types 3, 1, 2, 0 (padding) and 10 (skipped).
  Put32(d, 0x400, 0x1000);
  Put32(d, 0x404, 16);
  Put16(d, 0x408, 0x3000);
  Put16(d, 0x40A, 0x1004);
  Put16(d, 0x40C, 0x2008);
  Put16(d, 0x40E, 0xA00C);
  return d;
}

TEST(PeImage, ParsesAndMapsAMinimalDll) {
  std::vector<uint8_t> file = MiniImage();
  ImageInfo info;
  ASSERT_TRUE(ParseImage(file.data(), file.size(), info));
  EXPECT_EQ(info.imageBase, 0x10000000u);
  EXPECT_EQ(info.sections.size(), 2u);
  std::vector<uint8_t> mapped(info.sizeOfImage, 0);
  CopyHeadersAndSections(file.data(), info, mapped.data());
  MappedView view(mapped.data(), info);
  const uint32_t delta = 0x00230000;
  ASSERT_TRUE(ApplyRelocations(view, info, delta));
  EXPECT_EQ(Get32(&mapped[0x1000]), 0x10001234u + delta);
  EXPECT_EQ(Get16(&mapped[0x1004]), 0x1000 + 0x0023);
  EXPECT_EQ(Get16(&mapped[0x1008]), 0x1234 + 0x0000);
  EXPECT_EQ(Get32(&mapped[0x100C]), 0u) << "other types are skipped";
  EXPECT_TRUE(view.Readable(0x2000, 16));
  EXPECT_FALSE(MappedView(mapped.data(), info, true).Readable(0x2000, 1)) << "discardable gone once final";
  EXPECT_FALSE(view.Readable(0x2FFF, 2));
  EXPECT_FALSE(view.Readable(0x0400, 1)) << "between headers and the first section";
}

// The x86-64 form of MiniImage: PE32+ (machine 0x8664, magic 0x20B, a 64-bit image base, data
// directories at +112), a DIR64 and a HIGHLOW relocation, and an import descriptor in .data
// with 64-bit lookup entries: one by ordinal (bit 63), one by name.
std::vector<uint8_t> MiniImage64() {
  std::vector<uint8_t> d(0x600, 0);
  d[0] = 'M'; d[1] = 'Z';
  Put32(d, 0x3C, 0x80);
  std::memcpy(&d[0x80], "PE\0\0", 4);
  Put16(d, 0x84, 0x8664);
  Put16(d, 0x86, 2);
  Put16(d, 0x94, 240);
  Put16(d, 0x96, 0x2022);
  const size_t opt = 0x98;
  Put16(d, opt, 0x20B);
  Put64(d, opt + 24, 0x180000000ull);  // ImageBase
  Put32(d, opt + 56, 0x3000);
  Put32(d, opt + 60, 0x200);
  Put32(d, opt + 108, 16);
  Put32(d, opt + 112 + 8, 0x1100);  // import directory
  Put32(d, opt + 116 + 8, 40);
  Put32(d, opt + 112 + 24, 0x11C0);  // exception directory (read, not used here)
  Put32(d, opt + 116 + 24, 24);
  Put32(d, opt + 112 + 40, 0x2000);  // relocation directory
  Put32(d, opt + 116 + 40, 12);
  PutSections(d, opt + 240, 0x0C);
  Put64(d, 0x200, 0x180001234ull);  // rva 0x1000: a 64-bit pointer
  Put32(d, 0x208, 0x00005678);      // rva 0x1008: a 32-bit value
  // Import descriptor at rva 0x1100: lookup 0x1140, name 0x1180, address table 0x1160.
  Put32(d, 0x300, 0x1140);
  Put32(d, 0x30C, 0x1180);
  Put32(d, 0x310, 0x1160);
  Put64(d, 0x340, 0x8000000000000007ull);
  Put64(d, 0x348, 0x11A0);
  Put64(d, 0x360, 0x8000000000000007ull);
  Put64(d, 0x368, 0x11A0);
  std::memcpy(&d[0x380], "kernel32.dll", 12);
  std::memcpy(&d[0x3A2], "Fn", 2);
  Put32(d, 0x400, 0x1000);  // one block: DIR64 at 0x1000, HIGHLOW at 0x1008
  Put32(d, 0x404, 12);
  Put16(d, 0x408, 0xA000);
  Put16(d, 0x40A, 0x3008);
  return d;
}

struct RecordingImports : ImportCallbacks {
  void* LoadModule(const char* name) override {
    modules.push_back(name);
    return this;
  }
  uint64_t Resolve(void*, const char* name, uint16_t ordinal) override {
    resolved.push_back(name ? name : "#" + std::to_string(ordinal));
    return 0x7FF000000000ull + resolved.size();
  }
  std::vector<std::string> modules, resolved;
};

TEST(PeImage, Pe32PlusImagesRelocateAndImportWithPointerWideEntries) {
  std::vector<uint8_t> file = MiniImage64();
  ImageInfo info;
  ASSERT_TRUE(ParseImage(file.data(), file.size(), info));
  EXPECT_TRUE(info.pe64);
  EXPECT_EQ(info.imageBase, 0x180000000ull);
  EXPECT_EQ(info.imports.rva, 0x1100u);
  EXPECT_EQ(info.exceptions.rva, 0x11C0u);
  EXPECT_EQ(info.exceptions.size, 24u);
  std::vector<uint8_t> mapped(info.sizeOfImage, 0);
  CopyHeadersAndSections(file.data(), info, mapped.data());
  MappedView view(mapped.data(), info);
  const uint64_t delta = 0x7FF400000000ull - 0x180000000ull;
  ASSERT_TRUE(ApplyRelocations(view, info, delta));
  EXPECT_EQ(Get64(&mapped[0x1000]), 0x7FF400001234ull);
  EXPECT_EQ(Get32(&mapped[0x1008]), static_cast<uint32_t>(0x5678 + delta)) << "HIGHLOW adds the low half";

  RecordingImports imports;
  ASSERT_TRUE(ResolveImports(view, info, imports));
  EXPECT_EQ(imports.modules, std::vector<std::string>{"kernel32.dll"});
  EXPECT_EQ(imports.resolved, (std::vector<std::string>{"#7", "Fn"}));
  EXPECT_EQ(Get64(&mapped[0x1160]), 0x7FF000000001ull);
  EXPECT_EQ(Get64(&mapped[0x1168]), 0x7FF000000002ull);
  std::vector<uint32_t> slots;
  ASSERT_TRUE(ForEachImportSlot(view, info, [&](uint32_t rva) { slots.push_back(rva); }));
  EXPECT_EQ(slots, (std::vector<uint32_t>{0x1160, 0x1168}));

  // A PE32 optional header under the x86-64 machine, and the reverse, are refused; a name
  // entry with bits above the 31-bit rva set is refused too.
  std::vector<uint8_t> bad = MiniImage64();
  Put16(bad, 0x98, 0x10B);
  EXPECT_FALSE(ParseImage(bad.data(), bad.size(), info));
  std::vector<uint8_t> bad32 = MiniImage();
  Put16(bad32, 0x98, 0x20B);
  EXPECT_FALSE(ParseImage(bad32.data(), bad32.size(), info));
  bad = MiniImage64();
  Put64(bad, 0x348, 0x0000000100001A0ull);
  ASSERT_TRUE(ParseImage(bad.data(), bad.size(), info));
  std::vector<uint8_t> badMapped(info.sizeOfImage, 0);
  CopyHeadersAndSections(bad.data(), info, badMapped.data());
  RecordingImports none;
  EXPECT_FALSE(ResolveImports(MappedView(badMapped.data(), info), info, none));
}

TEST(PeImage, RejectsBrokenHeadersAndRelocations) {
  struct Case { const char* what; size_t offset; uint32_t value; int width; bool parses, relocates; };
  const Case cases[] = {
      {"no MZ", 0, 'X', 1, false, false},
      {"PE offset beyond", 0x3C, 0x5F0, 4, false, false},
      {"machine", 0x84, 0x8664, 2, false, false},
      {"not a DLL", 0x96, 0x0102, 2, false, false},
      {"no sections", 0x86, 0, 2, false, false},
      {"optional header too small", 0x94, 60, 2, false, false},
      {"section past SizeOfImage", 0x98 + 224 + 12, 0x2F00, 4, false, false},
      {"raw data past the file", 0x98 + 224 + 20, 0x500, 4, false, false},
      {"block size 0", 0x404, 0, 4, true, false},
      {"block longer than the directory", 0x404, 24, 4, true, false},
      {"target outside", 0x400, 0x2FF0, 4, true, false},
      {"target in the gap after the headers", 0x400, 0x0300, 4, true, false},
      {"directory past the image", 0x98 + 100 + 40, 0x2000, 4, true, false},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> file = MiniImage();
    if (c.width == 1) file[c.offset] = static_cast<uint8_t>(c.value);
    else if (c.width == 2) Put16(file, c.offset, static_cast<uint16_t>(c.value));
    else Put32(file, c.offset, c.value);
    ImageInfo info;
    ASSERT_EQ(ParseImage(file.data(), file.size(), info), c.parses) << c.what;
    if (!c.parses) continue;
    std::vector<uint8_t> mapped(info.sizeOfImage, 0);
    CopyHeadersAndSections(file.data(), info, mapped.data());
    EXPECT_EQ(ApplyRelocations(MappedView(mapped.data(), info), info, 0x1000), c.relocates) << c.what;
  }
}

TEST(PeImage, ForwarderTexts) {
  struct Case { const char* text; bool ok; const char* module; const char* name; int ordinal; };
  const Case cases[] = {
      {"ldtest_b.BValue", true, "ldtest_b.dll", "BValue", 0},
      {"NTDLL.#12", true, "NTDLL.dll", nullptr, 12},
      {"x.#65535", true, "x.dll", nullptr, 65535},
      {"x.#65536", false, nullptr, nullptr, 0},
      {"x.#", false, nullptr, nullptr, 0},
      {"x.#1a", false, nullptr, nullptr, 0},
      {".Name", false, nullptr, nullptr, 0},
      {"NoDot", false, nullptr, nullptr, 0},
      {"mod.", false, nullptr, nullptr, 0},
  };
  for (const Case& c : cases) {
    Forward f;
    ASSERT_EQ(ParseForwarder(c.text, f), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_STREQ(f.module, c.module);
    if (c.name) EXPECT_STREQ(f.name, c.name);
    else EXPECT_EQ(f.ordinal, c.ordinal);
  }
  std::string longest(249, 'm'), tooLong(250, 'm');
  Forward f;
  EXPECT_TRUE(ParseForwarder((longest + ".F").c_str(), f));
  EXPECT_FALSE(ParseForwarder((tooLong + ".F").c_str(), f));
}

TEST(PeImage, NameHashesOfTheKernelStandIns) {
  const std::pair<const char*, uint32_t> cases[] = {
      {"LoadLibraryA", 0xEC0E4E8E}, {"LoadLibraryW", 0xEC0E4EA4}, {"GetProcAddress", 0x7C0DFCAA},
      {"FreeLibrary", 0x4DC9D5A0}, {"FreeLibraryAndExitThread", 0x31E3B803},
      {"GetModuleHandleA", 0xD3324904}, {"GetModuleHandleW", 0xD332491A}, {"", 0}};
  for (auto& c : cases) EXPECT_EQ(NameHash(c.first), c.second) << c.first;
}

TEST(PeImage, ProtectionTable) {
  const std::pair<uint32_t, Protection> cases[] = {
      {0xE0000000, Protection::ExecuteReadWrite}, {0x60000000, Protection::ExecuteRead},
      {0xA0000000, Protection::ExecuteWriteCopy}, {0x20000000, Protection::Execute},
      {0xC0000000, Protection::ReadWrite},        {0x40000000, Protection::ReadOnly},
      {0x80000000, Protection::WriteCopy},        {0x00000000, Protection::NoAccess}};
  for (auto& c : cases) EXPECT_EQ(SectionProtection(c.first), c.second) << std::hex << c.first;
}

}  // namespace
