/*
 * Runs the heap arena through allocations and releases and reads the result back as offsets, the
 * largest free block and the number of free blocks. A release passes the size again, so the tests
 * hand free the same number they asked alloc for. One test reaches the heap through the platform
 * calls of a machine, and the death tests match the message that a bad release stops with.
 */
#include <gtest/gtest.h>

#include "platform/heap.h"
#include "platform/pc/heap_arena.h"
#include "platform/pc/machine.h"

namespace {

using Heap = pc::HeapArena;

TEST(Heap, OffersItsWholeSizeAsTheLargestBlockAtFirst) {
    // 100 and 257 are not multiples of 8, so the size must come back unrounded; 0 gives a heap
    // with no room at all.
    for (std::uint32_t size : {0u, 100u, 257u, 0x8000u}) {
        Heap heap(size);
        EXPECT_EQ(heap.max_avail(), size);
    }
}

TEST(Heap, RoundsSizesUpToEightBytes) {
    Heap heap(64);
    void* a = heap.alloc(1);
    void* b = heap.alloc(9);
    // Even a request for 0 bytes takes up 8: the blocks use 8 + 16 + 8 = 32 of the 64 bytes.
    void* c = heap.alloc(0);
    EXPECT_EQ(heap.offset_of(a), 0u);
    EXPECT_EQ(heap.offset_of(b), 8u);
    EXPECT_EQ(heap.offset_of(c), 24u);
    EXPECT_EQ(heap.max_avail(), 32u);
}

TEST(Heap, TakesTheFirstFreeBlockThatFitsAndMergesFreedNeighbours) {
    Heap heap(256);
    void* a = heap.alloc(16);
    void* b = heap.alloc(32);
    void* c = heap.alloc(16);
    void* d = heap.alloc(8);
    heap.free(a, 16);
    heap.free(c, 16);
    // Two 16-byte holes: the first one serves a request that fits.
    EXPECT_EQ(heap.alloc(10), a);
    // The 10 is rounded up to 16 as in alloc, so the whole hole is free again.
    heap.free(a, 10);
    // Freeing b joins a's hole, b and c's hole into one 64-byte block.
    heap.free(b, 32);
    // d at offsets 64 to 71 still keeps the joined hole apart from the free tail, which starts at
    // 72.
    EXPECT_EQ(heap.free_blocks(), 2u);
    EXPECT_EQ(heap.max_avail(), 256u - 72u);
    EXPECT_EQ(heap.alloc(64), a);
    heap.free(a, 64);
    heap.free(d, 8);
    EXPECT_EQ(heap.free_blocks(), 1u);
    EXPECT_EQ(heap.max_avail(), 256u);
}

TEST(Heap, ARequestOfTheLargestBlockSucceedsAndOneByteMoreFails) {
    Heap heap(100);  // not a multiple of 8: the block at the end takes the rounding only so far
    void* small = heap.alloc(2);
    EXPECT_EQ(heap.max_avail(), 92u);
    EXPECT_EQ(heap.alloc(93), nullptr);
    // 92 would round up to 96, but only 92 bytes are left, so the block ends with the heap.
    void* rest = heap.alloc(heap.max_avail());
    ASSERT_NE(rest, nullptr);
    EXPECT_EQ(heap.max_avail(), 0u);
    heap.free(rest, 92);
    heap.free(small, 2);
    EXPECT_EQ(heap.max_avail(), 100u);
}

TEST(Heap, TheMarginAMachineIsGivenIsWhatThePlatformReports) {
    pc::MachineConfig config;
    config.heap_bytes = 103;
    pc::Machine machine(config);
    // The platform calls take no machine argument; the scope makes them act on this one.
    pc::MachineScope scope(machine);
    EXPECT_EQ(platform::heap_max_avail(), 103u);
    void* block = platform::heap_alloc(5);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(platform::heap_max_avail(), 95u);
    platform::heap_free(block, 5);
    EXPECT_EQ(platform::heap_max_avail(), 103u);
    EXPECT_EQ(platform::heap_alloc(104), nullptr);
}

TEST(HeapDeathTest, FreeingABlockTwiceStopsTheMachine) {
    EXPECT_DEATH(
        {
            Heap heap(64);
            void* a = heap.alloc(8);
            heap.free(a, 8);
            heap.free(a, 8);
        },
        "overlaps free memory");
}

TEST(HeapDeathTest, FreeingMemoryOutsideTheHeapStopsTheMachine) {
    EXPECT_DEATH(
        {
            Heap heap(64);
            int outside = 0;
            heap.free(&outside, 4);
        },
        "outside the heap");
}

}  // namespace
