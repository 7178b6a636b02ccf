// Handler tables indexed by command number, built from (number, handler) pairs so that an entry
// can never sit at the wrong index: a number outside the table or given twice fails to compile.
// A handler is a function pointer or a record of them (the volume column's pairs); an empty
// one, all null, stands for "no handler".
#pragma once

#include <cstddef>
#include <cstdint>

#include "player/effects.h"

namespace quillet {

template <typename Handler>
struct TableEntry {
    uint8_t number;
    Handler handler;
};
using EffectEntry = TableEntry<EffectHandler>;

// Never defined: reaching it while a table is built at compile time is a compile error.
void effect_number_given_twice();

template <uint8_t First, uint8_t Last, typename Handler = EffectHandler>
struct EffectTable {
    static constexpr unsigned kSize = Last - First + 1u;
    Handler handlers[kSize];

    // The handler of command `number`, or an empty one for a number without one.
    constexpr Handler find(uint8_t number) const {
        const unsigned index = unsigned{number} - First;  // wraps for numbers below First
        return index < kSize ? handlers[index] : Handler{};
    }
};

// A table of First..Last filled from `entries`.
template <uint8_t First, uint8_t Last, typename Handler, size_t Count>
constexpr EffectTable<First, Last, Handler> make_effect_table(const TableEntry<Handler> (&entries)[Count]) {
    EffectTable<First, Last, Handler> table{};
    for (const TableEntry<Handler>& entry : entries) {
        Handler& slot = table.handlers[entry.number - First];  // out of range: no constant
        if (!(slot == Handler{})) effect_number_given_twice();
        slot = entry.handler;
    }
    return table;
}

}  // namespace quillet
