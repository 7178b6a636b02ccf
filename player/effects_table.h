// Handler tables indexed by effect number, built from (number, handler) pairs so that an entry
// can never sit at the wrong index: a number outside the table or given twice fails to compile.
#pragma once

#include <cstddef>
#include <cstdint>

#include "player/effects.h"

namespace quillet {

struct EffectEntry {
    uint8_t number;
    EffectHandler handler;
};

// Never defined: reaching it while a table is built at compile time is a compile error.
void effect_number_given_twice();

template <uint8_t First, uint8_t Last>
struct EffectTable {
    static constexpr unsigned kSize = Last - First + 1u;
    EffectHandler handlers[kSize];

    // The handler of effect `number`, or null for a number without one.
    constexpr EffectHandler find(uint8_t number) const {
        const unsigned index = unsigned{number} - First;  // wraps for numbers below First
        return index < kSize ? handlers[index] : nullptr;
    }
};

// A table of First..Last filled from `entries`.
template <uint8_t First, uint8_t Last, size_t Count>
constexpr EffectTable<First, Last> make_effect_table(const EffectEntry (&entries)[Count]) {
    EffectTable<First, Last> table{};
    for (const EffectEntry& entry : entries) {
        EffectHandler& slot = table.handlers[entry.number - First];  // out of range: no constant
        if (slot != nullptr) effect_number_given_twice();
        slot = entry.handler;
    }
    return table;
}

}  // namespace quillet
