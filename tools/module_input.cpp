#include "tools/module_input.h"

#include <cstdio>

#include "platform/byte_order.h"
#include "platform/heap.h"
#include "player/loader.h"
#include "player/render.h"
#include "player/source.h"
#include "tools/cli_report.h"
#include "tools/input_file.h"

namespace quillet::tool {

namespace {

// Fields of the module header the player does not read.
constexpr size_t kTrackerNameOffset = 38;
constexpr size_t kTrackerNameLength = 20;
constexpr size_t kVersionOffset = 58;
constexpr char kPrintableFirst = ' ', kPrintableLast = '~';

ModuleHeaderFacts ReadHeaderFacts(const std::vector<uint8_t>& bytes) {
    ModuleHeaderFacts facts{};
    if (bytes.size() >= kVersionOffset + 2) {
        facts.version = ReadLittle16(bytes.data() + kVersionOffset);
    }
    for (size_t i = kTrackerNameOffset; i < kTrackerNameOffset + kTrackerNameLength && i < bytes.size();
         ++i) {
        const char c = static_cast<char>(bytes[i]);
        if (c >= kPrintableFirst && c <= kPrintableLast) facts.tracker += c;
    }
    while (!facts.tracker.empty() && facts.tracker.back() == ' ') facts.tracker.pop_back();
    return facts;
}

void WarnAboutModule(const char* path, const LoadedModule& module) {
    char text[160];
    if (module.header.version != kCurrentModuleVersion) {
        std::snprintf(text,
                      sizeof text,
                      "version field 0x%04X, not 0x%04X: an older layout, read as the current one, "
                      "may play silent or wrong",
                      unsigned{module.header.version},
                      unsigned{kCurrentModuleVersion});
        Warn(path, text);
    } else if (CountSamples(module.player->module) == 0) {
        Warn(path, "no sample loaded: the module plays silent");
    }
}

}  // namespace

LoadedModule::~LoadedModule() {
    // Runs before the unique_ptr member deletes the Player, while the heap pointer can still be
    // read. The player is null if nothing was ever loaded.
    if (player && player->heap) heap_destroy(player->heap);
}

bool LoadModuleBytes(const std::vector<uint8_t>& bytes, LoadedModule* module) {
    if (module->player && module->player->heap) heap_destroy(module->player->heap);
    module->player = std::make_unique<Player>();
    module->header = ReadHeaderFacts(bytes);
    if (bytes.size() > UINT32_MAX) return false;
    Player& player = *module->player;
    player.heap = heap_create();
    if (!player.heap) return false;
    open_source(player, bytes.data(), static_cast<uint32_t>(bytes.size()));
    return load_module(player);
}

bool LoadModuleFile(const char* path, std::vector<uint8_t>* bytes, LoadedModule* module) {
    if (!ReadInputFile(path, bytes)) return false;
    if (!LoadModuleBytes(*bytes, module)) {
        // A module too large for the player's heap is told apart: it may be a real song.
        const LoadFailure failure = module->player->load_failure;
        if (failure == LoadFailure::kTooLarge) {
            ReportFile(path, load_failure_text(failure));
        } else {
            ReportNotAModule(path);
        }
        return false;
    }
    WarnAboutModule(path, *module);
    return true;
}

int ReportNotAModule(const char* path) {
    return ReportFile(path, load_failure_text(LoadFailure::kNotAModule));
}

uint32_t CountSamples(const Module& song) {
    uint32_t count = 0;
    for (uint32_t i = 0; i < (song.instrument_count & 0xFFu); ++i) {
        for (const Sample* sample : song.instruments[i].samples) count += sample != nullptr;
    }
    return count;
}

uint64_t MeasureSong(LoadedModule& module, uint32_t plays, uint64_t max_frames) {
    return measure_play_once(module.player->module, plays, max_frames);
}

}  // namespace quillet::tool
