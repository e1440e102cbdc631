#include "plugins/in_mod/engine/loader.h"
namespace inmod {
bool LoadMod(const uint8_t*, size_t, Song*) { return false; }
}  // namespace inmod
