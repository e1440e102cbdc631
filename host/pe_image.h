// Bounds-checked reading of PE (DLL) images, PE32 for i386 and PE32+ for x86-64, for the
// in-memory module loader.
//
// Portable: the loader's steps that only read and write bytes (checks, copying headers and
// sections, relocations, walking imports and exports, forwarder texts) live here so they run
// and are fuzzed natively. Every read is checked: against the file's size while the file is
// read, and against the mapped extent (headers plus mapped sections) once it is mapped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pp::pe {

constexpr uint16_t kMachineI386 = 0x14C;
constexpr uint16_t kMachineAmd64 = 0x8664;
constexpr uint16_t kMagicPe32 = 0x10B;
constexpr uint16_t kMagicPe32Plus = 0x20B;
// Largest SizeOfImage the host maps. A Winamp plug-in is a few hundred KiB; a header claiming
// more than this is refused rather than reserved and copied.
constexpr uint32_t kMaxImageSize = 64u << 20;
constexpr uint16_t kFileDll = 0x2000;
constexpr uint16_t kFileSystem = 0x1000;
constexpr uint32_t kScnLinkInfo = 0x00000200;
constexpr uint32_t kScnLinkRemove = 0x00000800;
constexpr uint32_t kScnTypeNoLoad = 0x00000002;
constexpr uint32_t kScnDiscardable = 0x02000000;
constexpr uint32_t kScnNotCached = 0x04000000;
constexpr uint32_t kScnExecute = 0x20000000;
constexpr uint32_t kScnRead = 0x40000000;
constexpr uint32_t kScnWrite = 0x80000000;

struct DataDir {
  uint32_t rva = 0;
  uint32_t size = 0;
};

struct Section {
  uint32_t virtualAddress = 0;
  uint32_t virtualSize = 0;
  uint32_t rawOffset = 0;
  uint32_t rawSize = 0;
  uint32_t characteristics = 0;
  // Bytes committed for the section: the larger of raw and virtual size.
  uint32_t MapSize() const { return rawSize > virtualSize ? rawSize : virtualSize; }
  // Sections marked "remove" or "no load" are not mapped at all.
  bool Mapped() const { return (characteristics & (kScnLinkRemove | kScnTypeNoLoad)) == 0; }
  bool HasRawData() const { return rawOffset != 0 && rawSize != 0; }
};

struct ImageInfo {
  uint16_t machine = 0;
  uint16_t characteristics = 0;
  bool pe64 = false;  // PE32+ (x86-64): 64-bit image base, thunks and relocations
  uint32_t peOffset = 0;
  uint64_t imageBase = 0;
  uint32_t sizeOfImage = 0;
  uint32_t sizeOfHeaders = 0;
  uint32_t entryRva = 0;
  DataDir exports, imports, exceptions, relocs;
  std::vector<Section> sections;
};

// Reads and checks the headers of a DLL image: "MZ", the PE signature, either a PE32 image
// for i386 or a PE32+ image for x86-64 (`pe64`; whether it suits the running program is the
// loader's question), the DLL bit, at least one section, header and section table inside
// `size`. With `fileLayout` (an image as stored in a file) also: SizeOfImage at most
// kMaxImageSize, headers and every mapped section inside SizeOfImage, every section's raw data
// inside the file. False on any failure.
bool ParseImage(const uint8_t* data, size_t size, ImageInfo& info, bool fileLayout = true);

// Final page protection of a mapped section, by its execute/read/write marks.
enum class Protection { NoAccess, ReadOnly, ReadWrite, WriteCopy, Execute, ExecuteRead, ExecuteReadWrite, ExecuteWriteCopy };
Protection SectionProtection(uint32_t characteristics);

// The mapped image: `base` points at SizeOfImage bytes laid out by the section table. Only
// headers and mapped sections count as readable; after the final protections, discardable
// sections (decommitted then) do not (`finalised`).
class MappedView {
 public:
  MappedView(uint8_t* base, const ImageInfo& info, bool finalised = false)
      : base_(base), info_(info), finalised_(finalised) {}
  bool Readable(uint32_t rva, uint32_t length) const;
  // The NUL-terminated text at rva, or null when it does not end inside readable bytes.
  const char* String(uint32_t rva) const;
  uint32_t Read32(uint32_t rva) const;  // caller checked Readable
  uint64_t Read64(uint32_t rva) const;
  uint16_t Read16(uint32_t rva) const;
  uint8_t* At(uint32_t rva) const { return base_ + rva; }

 private:
  uint8_t* base_;
  const ImageInfo& info_;
  bool finalised_;
};

// Copies SizeOfHeaders bytes and every mapped section's raw data from the file to `base`
// (which is zeroed and SizeOfImage long). ParseImage must have accepted the file.
void CopyHeadersAndSections(const uint8_t* file, const ImageInfo& info, uint8_t* base);

// Applies base relocations for `delta` (type 1: high word, 2: low word, 3: whole 32 bits, 10:
// whole 64 bits in a PE32+ image; other types skipped). False when a block or a target lies outside the mapped image or a
// block is shorter than its 8-byte head.
bool ApplyRelocations(const MappedView& view, const ImageInfo& info, uint64_t delta);

// Resolves imports: for each descriptor until a zero name, `loadModule(name)`; then for each
// lookup entry until 0 (4 bytes each in PE32, 8 in PE32+), `resolve(module, name, ordinal)`
// (name null for an import by ordinal) whose answer goes into the import address table. False when anything lies outside the
// mapped image or a callback answers 0.
struct ImportCallbacks {
  virtual ~ImportCallbacks() = default;
  virtual void* LoadModule(const char* name) = 0;
  virtual uint64_t Resolve(void* module, const char* name, uint16_t ordinal) = 0;
};
bool ResolveImports(const MappedView& view, const ImageInfo& info, ImportCallbacks& callbacks);

// Names of the imported modules, in descriptor order, until a zero name or an unreadable
// descriptor.
std::vector<const char*> ImportedModules(const MappedView& view, const ImageInfo& info);

// Import address table slots (rva) whose lookup entries exist, for patching a system-loaded
// module: calls `slot(iatRva)` for each. False when the tables leave the image.
template <typename F>
bool ForEachImportSlot(const MappedView& view, const ImageInfo& info, F slot);

// Export lookup in a mapped image.
struct ExportResult {
  enum Kind { None, Address, Forwarder } kind = None;
  uint32_t rva = 0;                 // Address: the function's rva
  const char* forwarder = nullptr;  // Forwarder: "module.name" or "module.#ordinal"
};
ExportResult FindExportByName(const MappedView& view, const ImageInfo& info, const char* name);
ExportResult FindExportByOrdinal(const MappedView& view, const ImageInfo& info, uint32_t ordinal);

// Splits a forwarder text: module part (1..249 characters) + ".dll" into `module`, then a
// function name, or "#" and a decimal ordinal up to 65,535. False when it cannot be parsed.
struct Forward {
  char module[256] = {};
  const char* name = nullptr;  // points into the text; null for an ordinal
  uint16_t ordinal = 0;
};
bool ParseForwarder(const char* text, Forward& out);

// The loader's export-name hash: start at 0; per byte, rotate right by 13 and add the byte.
uint32_t NameHash(const char* name);

// ---- template body ----
template <typename F>
bool ForEachImportSlot(const MappedView& view, const ImageInfo& info, F slot) {
  if (info.imports.rva == 0) return true;
  for (uint32_t d = info.imports.rva;; d += 20) {
    if (!view.Readable(d, 20)) return false;
    if (view.Read32(d + 12) == 0) return true;
    if (d > 0xFFFFFFFFu - 40) return false;
    uint32_t lookup = view.Read32(d);
    uint32_t iat = view.Read32(d + 16);
    if (lookup == 0) lookup = iat;
    const uint32_t width = info.pe64 ? 8 : 4;
    for (uint64_t i = 0;; ++i) {
      const uint64_t l = lookup + width * i, a = iat + width * i;
      if (l > 0xFFFFFFFFull || a > 0xFFFFFFFFull) return false;
      if (!view.Readable(static_cast<uint32_t>(l), width) || !view.Readable(static_cast<uint32_t>(a), width))
        return false;
      const uint64_t entry = info.pe64 ? view.Read64(static_cast<uint32_t>(l)) : view.Read32(static_cast<uint32_t>(l));
      if (entry == 0) break;
      slot(static_cast<uint32_t>(a));
    }
  }
}

}  // namespace pp::pe
