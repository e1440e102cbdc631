// Texts from outside: settings-file integers, the info box's number fields and title formats
// built from arbitrary tags.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "in_ayx/ayx_file.h"
#include "in_ayx/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  bool whole = false;
  ayx::ParseSettingInt(text, &whole);
  const size_t cut = size / 2;
  ayx::AyxTexts t{text.substr(0, cut), text.substr(cut), text, "", text.substr(0, 3)};
  std::string title = ayx::FormatTitle(text, t, static_cast<uint16_t>(size), text.substr(cut));
  if (title.size() > 255) std::abort();
  ayx::HeaderFromFields(static_cast<int>(size % 20) - 3, text, text.substr(cut), text.substr(0, cut), text, 0);
  return 0;
}
