// A module named on the command line, read and loaded the way the player loads it, with the
// warnings and facts that info, render and play share.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "player/player.h"

namespace quillet::tool {

inline constexpr uint32_t kOnceLimitSeconds = 3600;        // a song that never ends still stops
inline constexpr uint16_t kCurrentModuleVersion = 0x0104;  // the layout the loader reads

// What the module's header says beyond what the player keeps.
struct ModuleHeaderFacts {
    uint16_t version;     // the version field; the layout the loader reads is 0x0104
    std::string tracker;  // the tracker name field, printable bytes, trailing spaces cut
};

// A player with a song loaded; the song goes with the player's heap.
struct LoadedModule {
    std::unique_ptr<Player> player;
    ModuleHeaderFacts header;
    ~LoadedModule();
};

// Reads and loads the module `path` (bytes kept in `*bytes`). On failure prints
// `quillet: PATH: TEXT` and returns false. Prints the warning line of a module that loads but
// will likely play wrong or silent.
bool LoadModuleFile(const char* path, std::vector<uint8_t>* bytes, LoadedModule* module);

// Loads `bytes` into a fresh player; false when the loader refuses them.
bool LoadModuleBytes(const std::vector<uint8_t>& bytes, LoadedModule* module);

// Prints `quillet: PATH: TEXT` with the loader's text for a file it cannot play; returns kFailed.
int ReportNotAModule(const char* path);

// Samples that have a block: every non-null slot of every instrument.
uint32_t CountSamples(const Module& song);

// The module's length in output frames when played `plays` times (0: for ever), at most
// `max_frames`, from the sequencer the player uses, on a replay of its own: the loaded song
// stays as it was, ready to render.
uint64_t MeasureSong(LoadedModule& module, uint32_t plays, uint64_t max_frames);

}  // namespace quillet::tool
