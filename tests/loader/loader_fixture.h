// A player of the test's own with a fresh private heap for every load.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/heap.h"
#include "player/loader.h"

namespace quillet::test {

class LoaderTest : public ::testing::Test {
protected:
    void TearDown() override { release(); }

    // Loads `bytes` through the memory source into a fresh heap.
    bool load(const std::vector<uint8_t>& bytes) {
        release();
        player_->heap = heap_create();
        EXPECT_NE(player_->heap, nullptr);
        before_load(player_->heap);
        open_source(*player_, bytes.data(), static_cast<uint32_t>(bytes.size()));
        bool loaded = load_module(*player_);
        return loaded;
    }

    // Called with the new heap just before each load (budgets, for instance).
    virtual void before_load(Heap*) {}

    void release() {
        heap_destroy(player_->heap);
        player_->heap = nullptr;
    }

    Player& player() { return *player_; }
    Module& module() { return player_->module; }
    Replay& replay() { return player_->replay; }

private:
    std::unique_ptr<Player> player_ = std::make_unique<Player>();
};

}  // namespace quillet::test
