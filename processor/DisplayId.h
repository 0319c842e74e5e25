#pragma once

#include "engine/KestruneConstants.h"

#include <atomic>
#include <cstdint>

namespace kestrune
{
// Takes the next sample display id from a shared counter: 24 bits, wrapping, never 0.
inline std::uint32_t takeDisplayId(std::atomic<std::uint32_t>& counter) noexcept
{
    for (;;)
    {
        const auto id = counter.fetch_add(1) & displayIdMask;
        if (id != 0)
            return id;
    }
}
} // namespace kestrune
