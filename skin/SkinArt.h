// The player's own skin artwork, drawn by code: the eleven sheets, the lower panel's three
// pictures and the 22 cursors. The artwork tool (skingen) writes them as .bmp/.cur files for the
// win32 resources; native tests and tools use the same pictures straight from memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "skin/SkinBitmap.h"
#include "skin/SkinPlatform.h"

namespace skinart {

// Draws the bitmap named `name` (a sheet name or one of the lower panel's picture names of
// SkinResources.h). False for an unknown name.
bool DrawBitmap(const std::string& name, TWinAmpSkinBitmap& out);

// The .cur file (32 x 32, 32-bit with mask) of the cursor resource `name`; empty when unknown.
std::vector<uint8_t> CursorFile(const std::string& name);

// ISkinResources over the drawn artwork (natively, in place of the program's resources).
class TSkinArtResources : public ISkinResources {
 public:
  bool LoadBitmap(const char* name, TWinAmpSkinBitmap& out) override;
};

}  // namespace skinart
