// The program's heap on the software PC, kept like a DOS Pascal heap: no block headers, the
// caller gives the size back when it frees, every size is rounded up to 8 bytes, free blocks
// are found first fit in address order and merged with their free neighbours.
//
// The arena is exactly the configured number of bytes, so before anything is taken
// max_avail() equals that number. A block at the arena's end takes the 8-byte rounding only
// as far as the end, so a request of max_avail() bytes or fewer always succeeds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>

namespace pc {

class HeapArena {
  public:
    static constexpr std::uint32_t granularity = 8;

    explicit HeapArena(std::uint32_t bytes);

    // nullptr when no free block is large enough. A request of 0 bytes takes one granule,
    // so every block has an address of its own.
    void* alloc(std::uint32_t size);
    // Gives back a block taken by alloc with the same size. Freeing memory that is not an
    // allocated block is a program fault; the machine stops with a message on stderr.
    void free(void* block, std::uint32_t size);

    std::uint32_t max_avail() const;
    std::uint32_t mem_avail() const;  // free bytes in all blocks
    std::uint32_t size() const { return size_; }
    std::size_t free_blocks() const { return free_.size(); }

    // Whether p lies inside the arena (tests inspect blocks through it).
    bool contains(const void* p) const;
    std::uint32_t offset_of(const void* p) const;

  private:
    std::uint32_t extent(std::uint32_t offset, std::uint32_t size) const;

    std::uint32_t size_;
    std::unique_ptr<std::uint64_t[]> arena_;       // 8-byte aligned, as the granules are
    std::map<std::uint32_t, std::uint32_t> free_;  // offset -> length, in address order
};

}  // namespace pc
