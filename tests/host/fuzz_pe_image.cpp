// Fuzz target: every portable step the loader runs on an image (checks, copying, relocation,
// imports with fake resolvers, exports and forwarders) on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/pe_image.h"

namespace {

struct FakeImports : pp::pe::ImportCallbacks {
  void* LoadModule(const char* name) override { return name[0] ? this : nullptr; }
  uint64_t Resolve(void*, const char* name, uint16_t ordinal) override {
    return name ? pp::pe::NameHash(name) | 1 : ordinal;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pp::pe::ImageInfo info;
  if (!pp::pe::ParseImage(data, size, info)) return 0;
  std::vector<uint8_t> mapped(info.sizeOfImage, 0);
  pp::pe::CopyHeadersAndSections(data, info, mapped.data());
  pp::pe::MappedView view(mapped.data(), info);
  pp::pe::ApplyRelocations(view, info, info.pe64 ? 0x7FF401230000ull : 0x01230000);
  FakeImports imports;
  pp::pe::ResolveImports(view, info, imports);
  pp::pe::ImportedModules(view, info);
  pp::pe::ForEachImportSlot(view, info, [](uint32_t) {});
  pp::pe::MappedView final(mapped.data(), info, true);
  for (uint32_t ordinal : {0u, 1u, 2u, 7u}) {
    pp::pe::ExportResult r = pp::pe::FindExportByOrdinal(final, info, ordinal);
    pp::pe::Forward f;
    if (r.kind == pp::pe::ExportResult::Forwarder) pp::pe::ParseForwarder(r.forwarder, f);
  }
  pp::pe::FindExportByName(final, info, "AValue");
  return 0;
}
