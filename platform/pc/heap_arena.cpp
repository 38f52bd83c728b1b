/*
 * Serves blocks from one fixed array, with a map of free ranges as the only bookkeeping.
 * Allocation cuts from the front of the first range that fits; freeing works out the same extent
 * again from offset and size, then joins it to adjacent ranges. Allocated blocks are recorded
 * nowhere, so a double free is noticed by its overlap with free memory.
 */
#include "platform/pc/heap_arena.h"

#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "base/program_name.h"

namespace pc {
namespace {

// A size of 0 gives 8, and 9 gives 16.
std::uint32_t round_up(std::uint32_t size) {
    std::uint32_t granules = (size + HeapArena::granularity - 1) / HeapArena::granularity;
    return (granules == 0 ? 1 : granules) * HeapArena::granularity;
}

[[noreturn]] void heap_fault(const char* what) {
    std::fprintf(stderr, "%s: heap fault: %s\n", base::program_name(), what);
    std::fflush(stderr);
    std::abort();
}

}  // namespace

HeapArena::HeapArena(std::uint32_t bytes)
    : size_(bytes), arena_(new std::uint64_t[(bytes + granularity - 1) / granularity]()) {
    if (size_ > 0) {
        free_.emplace(0, size_);
    }
}

std::uint32_t HeapArena::extent(std::uint32_t offset, std::uint32_t size) const {
    std::uint32_t rounded = round_up(size);
    // The last block is clipped at the arena's end: with 20 bytes, a request for 3 at offset 16
    // takes 4, not 8.
    return rounded > size_ - offset ? size_ - offset : rounded;
}

void* HeapArena::alloc(std::uint32_t size) {
    for (auto it = free_.begin(); it != free_.end(); ++it) {
        auto [offset, length] = *it;
        std::uint32_t taken = extent(offset, size);
        // Clipping can make taken fit when the request does not: 6 bytes at offset 16 of 20 also
        // give 4, so size itself is tested too.
        if (taken > length || size > length) {
            continue;
        }
        // The binding holds copies, so offset and length stay usable after the erase.
        free_.erase(it);
        if (taken < length) {
            free_.emplace(offset + taken, length - taken);
        }
        return reinterpret_cast<std::uint8_t*>(arena_.get()) + offset;
    }
    return nullptr;
}

void HeapArena::free(void* block, std::uint32_t size) {
    if (!contains(block)) {
        heap_fault("a block outside the heap was freed");
    }
    std::uint32_t offset = offset_of(block);
    if (offset % granularity != 0) {
        heap_fault("a freed block is not on a block boundary");
    }
    std::uint32_t length = extent(offset, size);

    // This is the first free range at or after the block; only it and its predecessor can touch
    // the block, because free ranges never overlap.
    auto next = free_.lower_bound(offset);
    if (next != free_.end() && next->first < offset + length) {
        heap_fault("a freed block overlaps free memory");
    }
    if (next != free_.begin()) {
        auto previous = std::prev(next);
        if (previous->first + previous->second > offset) {
            heap_fault("a freed block overlaps free memory");
        }
        if (previous->first + previous->second == offset) {
            offset = previous->first;
            length += previous->second;
            free_.erase(previous);
        }
    }
    // Joining the previous range leaves offset + length at the same end and next still valid, so
    // freeing 8..16 between free 0..8 and 16..24 leaves one range of 24 bytes.
    if (next != free_.end() && next->first == offset + length) {
        length += next->second;
        free_.erase(next);
    }
    free_.emplace(offset, length);
}

std::uint32_t HeapArena::max_avail() const {
    std::uint32_t largest = 0;
    for (const auto& [offset, length] : free_) {
        largest = length > largest ? length : largest;
    }
    return largest;
}

std::uint32_t HeapArena::mem_avail() const {
    std::uint32_t total = 0;
    for (const auto& [offset, length] : free_) {
        total += length;
    }
    return total;
}

bool HeapArena::contains(const void* p) const {
    auto* base = reinterpret_cast<const std::uint8_t*>(arena_.get());
    auto* byte = static_cast<const std::uint8_t*>(p);
    return byte >= base && byte < base + size_;
}

std::uint32_t HeapArena::offset_of(const void* p) const {
    return static_cast<std::uint32_t>(static_cast<const std::uint8_t*>(p) -
                                      reinterpret_cast<const std::uint8_t*>(arena_.get()));
}

}  // namespace pc
