// The demo pack's tracker modules: one song plan per module entry of the listing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pack/modules/Composer.h"

namespace pack {

// Listing entries that are tracker modules of ours (.xm, .it and .zlt), in listing order.
std::vector<int> ModuleEntries();
// The plan of entry `entry`; null for entries that are not ours to write.
const SongPlan* PackSongPlan(int entry);
// The file image of entry `entry`, in the format its listing path names, titled from the
// listing; empty for entries that are not ours to write.
std::vector<uint8_t> PackModuleFile(int entry);
// The listing path of `entry` relative to the data folder, with '/' between folders.
std::string PackModulePath(int entry);

}  // namespace pack
