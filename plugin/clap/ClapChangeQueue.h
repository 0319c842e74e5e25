#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace kestrune::clap
{
// A bounded queue that any number of threads may push to and pop from without locks or
// allocation (each cell carries a sequence number that says whose turn it is). Parameter changes
// made in the editor travel through it to the thread that reports them to the host.
template <typename Item, std::size_t capacity>
class ChangeQueue
{
    static_assert(capacity >= 2 && (capacity & (capacity - 1)) == 0, "capacity must be a power of two");

public:
    ChangeQueue() noexcept
    {
        for (std::size_t i = 0; i < capacity; ++i)
            cells[i].sequence.store(i, std::memory_order_relaxed);
    }

    // False when the queue is full; the item is then dropped.
    bool push(const Item& item) noexcept
    {
        auto position = tail.load(std::memory_order_relaxed);
        for (;;)
        {
            auto& cell = cells[position & mask];
            const auto sequence = cell.sequence.load(std::memory_order_acquire);
            const auto difference = static_cast<std::intptr_t>(sequence) - static_cast<std::intptr_t>(position);
            if (difference == 0)
            {
                if (tail.compare_exchange_weak(position, position + 1, std::memory_order_relaxed))
                {
                    cell.item = item;
                    cell.sequence.store(position + 1, std::memory_order_release);
                    return true;
                }
            }
            else if (difference < 0)
            {
                return false;
            }
            else
            {
                position = tail.load(std::memory_order_relaxed);
            }
        }
    }

    // False when the queue is empty.
    bool pop(Item& item) noexcept
    {
        auto position = head.load(std::memory_order_relaxed);
        for (;;)
        {
            auto& cell = cells[position & mask];
            const auto sequence = cell.sequence.load(std::memory_order_acquire);
            const auto difference = static_cast<std::intptr_t>(sequence) - static_cast<std::intptr_t>(position + 1);
            if (difference == 0)
            {
                if (head.compare_exchange_weak(position, position + 1, std::memory_order_relaxed))
                {
                    item = cell.item;
                    cell.sequence.store(position + capacity, std::memory_order_release);
                    return true;
                }
            }
            else if (difference < 0)
            {
                return false;
            }
            else
            {
                position = head.load(std::memory_order_relaxed);
            }
        }
    }

private:
    static constexpr std::size_t mask = capacity - 1;

    struct Cell
    {
        std::atomic<std::size_t> sequence { 0 };
        Item item {};
    };

    std::array<Cell, capacity> cells;
    alignas(64) std::atomic<std::size_t> tail { 0 };
    alignas(64) std::atomic<std::size_t> head { 0 };
};
} // namespace kestrune::clap
