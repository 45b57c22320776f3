// SPDX-License-Identifier: MIT
// Internal to the XML library: recycling of node and attribute blocks.
#pragma once

#include <cstddef>
#include <new>

namespace pelmora::xmldetail {

// Every document loaded creates and frees nodes and attributes by the dozen or the
// thousand. Freed blocks of one size wait in a short per-thread list for the next
// allocation instead of going back through the general allocator. A block may be freed
// on another thread than the one that allocated it: all are plain operator new blocks.
template <std::size_t Size> class BlockCache final
{
public:
    [[nodiscard]] static void *Allocate()
    {
        State &state = s_state;
        if (void *block = state.head) {
            state.head = *static_cast<void **>(block);
            --state.count;
            return block;
        }
        return ::operator new(Size);
    }

    static void Free(void *block) noexcept
    {
        State &state = s_state;
        if (state.closed || state.count >= kKeep) {
            ::operator delete(block);
            return;
        }
        if (!state.drains) {
            state.drains = true;
            Drain(); // registers the thread's clean-up
        }
        *static_cast<void **>(block) = state.head;
        state.head = block;
        ++state.count;
    }

private:
    static_assert(Size >= sizeof(void *));
#if defined(__SANITIZE_ADDRESS__)
    static constexpr std::size_t kKeep = 0; // every block goes back, so use after free is caught
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    static constexpr std::size_t kKeep = 0;
#else
    static constexpr std::size_t kKeep = 1024;
#endif
#else
    static constexpr std::size_t kKeep = 1024;
#endif

    // Trivially destructible, so it stays usable after the thread's clean-up ran.
    struct State
    {
        void *head;
        std::size_t count;
        bool drains;
        bool closed;
    };

    // Frees the kept blocks when the thread ends; later frees go straight back.
    struct Drainer
    {
        Drainer() = default;
        Drainer(const Drainer &) = delete;
        Drainer &operator=(const Drainer &) = delete;
        ~Drainer()
        {
            State &state = s_state;
            state.closed = true;
            while (void *block = state.head) {
                state.head = *static_cast<void **>(block);
                ::operator delete(block);
            }
            state.count = 0;
        }
    };

    static void Drain()
    {
        thread_local Drainer drainer;
        (void)drainer;
    }

    static thread_local State s_state;
};

template <std::size_t Size> thread_local typename BlockCache<Size>::State BlockCache<Size>::s_state{};

// For a class's operator new and delete: blocks of the class's own size are recycled.
template <typename T> [[nodiscard]] void *AllocateBlock(std::size_t size)
{
    return size == sizeof(T) ? BlockCache<sizeof(T)>::Allocate() : ::operator new(size);
}

template <typename T> void FreeBlock(void *block, std::size_t size) noexcept
{
    if (size == sizeof(T))
        BlockCache<sizeof(T)>::Free(block);
    else
        ::operator delete(block);
}

} // namespace pelmora::xmldetail
