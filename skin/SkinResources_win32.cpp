#include "skin/SkinResources_win32.h"

#include <windows.h>

bool LoadSkinBitmapResource(void* module, const char* name, TWinAmpSkinBitmap& out) {
  HMODULE m = module ? static_cast<HMODULE>(module) : GetModuleHandleA(nullptr);
  HRSRC res = FindResourceA(m, name, MAKEINTRESOURCEA(2) /* RT_BITMAP */);
  if (!res) return false;
  HGLOBAL h = LoadResource(m, res);
  DWORD size = SizeofResource(m, res);
  const void* data = h ? LockResource(h) : nullptr;
  if (!data || size == 0) return false;
  // An RT_BITMAP is a packed DIB: the .bmp file without its 14-byte file header.
  return out.LoadFromPackedDib(static_cast<const uint8_t*>(data), size);
}
