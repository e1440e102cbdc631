// Loading the skin's bitmap resources from a module on Windows.
#pragma once

#include "skin/SkinBitmap.h"
#include "skin/SkinPlatform.h"

// The module's RT_BITMAP `name` as a TWinAmpSkinBitmap; false when absent or unreadable.
// `module` is an HINSTANCE (null: the program itself).
bool LoadSkinBitmapResource(void* module, const char* name, TWinAmpSkinBitmap& out);

// ISkinResources over a module's bitmap resources (the player passes its own instance).
class TSkinModuleResources : public ISkinResources {
 public:
  explicit TSkinModuleResources(void* module = nullptr) : module_(module) {}
  bool LoadBitmap(const char* name, TWinAmpSkinBitmap& out) override {
    return LoadSkinBitmapResource(module_, name, out);
  }

 private:
  void* module_;
};
