/*
 * Tests the paged heap both through its calls and by reading its page table, resident list and
 * page buffers directly. A handle carries the page index in its upper 16 bits and the offset of
 * the block's data in the lower 16. A page loses 4 bytes to bookkeeping, so one of 64 starts as a
 * free block of 60, and each further block costs a 2-byte header. Page size, buffer limit,
 * extended memory and fault countdowns are set before the call they should affect; a countdown of
 * 0 fails the next such call.
 */
#include <cstring>

#include "heap_fixture.hh"

namespace {

// Reads a block header in place. Going through vm_lock instead would move the page to the newest
// end and disturb the order under test. The page must be resident, because only then does its
// location hold a buffer.
uint16_t word_in_page(uint16_t index, uint32_t offset) {
    uint16_t w;
    memcpy(&w, vm_heap.table[index].location.buffer + offset, 2);
    return w;
}

}  // namespace

// Capacity of the first block taken from a fresh page, or 0 for a refusal.
struct SizeCase {
    uint16_t request;
    // 0 means a refusal only when the request is not 0: a request of 0 bytes yields a real block
    // of capacity 0.
    uint16_t capacity;
};

// GoogleTest finds this by argument lookup and prints the case in words rather than as raw bytes.
void PrintTo(const SizeCase& c, std::ostream* out) { *out << "request " << c.request << ", capacity " << c.capacity; }

class HeapSizes : public HeapTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(HeapSizes, FirstBlockOfAFreshPage) {
    open();
    SizeCase c = GetParam();
    VmHandle h = vm_alloc(c.request);
    // Requests of 16381 and 65535 come here; the request of 0 must take the other branch and get a
    // handle.
    if (c.capacity == 0 && c.request != 0) {
        EXPECT_EQ(h, 0u);
        EXPECT_EQ(vm_heap.used, 0) << "a refused request makes no page";
    } else {
        ASSERT_NE(h, 0u);
        EXPECT_EQ(h & 0xFFFF, 2u);
        EXPECT_EQ(vm_block_size(h), c.capacity);
        // The remainder loses 2 bytes to its own header: a request of 5 has capacity 6 and leaves
        // 16380 - 6 - 2 = 16372. A request of 16378 would leave a header with nothing behind it,
        // so it gets all 16380 and the page is full.
        EXPECT_EQ(entry(0).largest_free, c.capacity == 16380 ? 0 : 16380 - c.capacity - 2);
    }
    EXPECT_EQ(vm_check(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Requests, HeapSizes,
                         ::testing::Values(SizeCase{0, 0}, SizeCase{1, 2}, SizeCase{5, 6},
                                           SizeCase{16378, 16380}, SizeCase{16380, 16380},
                                           SizeCase{16381, 0}, SizeCase{65535, 0}),
                         [](const ::testing::TestParamInfo<SizeCase>& p) {
                             // Test names must be unique, so two cases with the same request
                             // cannot stand in this list.
                             return "Request" + std::to_string(p.param.request);
                         });

TEST_F(HeapTest, TakesAWholeFreeBlockWhenTheRemainderWouldHoldNothing) {
    open(64);
    VmHandle a = vm_alloc(12);
    VmHandle b = vm_alloc(10);
    ASSERT_NE(b, 0u);
    vm_free(a);
    // The freed block holds 12. Taking 10 would leave 2 bytes, just enough for a header, so the
    // whole block is handed out and the capacity reads 12.
    VmHandle c = vm_alloc(10);
    EXPECT_EQ(c, a);
    EXPECT_EQ(vm_block_size(c), 12);
    EXPECT_EQ(vm_check(), nullptr);
}

// The order of the frees matters: b goes first so that a finds a free block behind it. Freed the
// other way round, the two would stay apart.
TEST_F(HeapTest, FreeMergesOnlyWithTheFreeBlockBehind) {
    open(64);  // one free block of 60
    VmHandle a = vm_alloc(10), b = vm_alloc(10), c = vm_alloc(10);
    // The headers of a, b and c lie at 0, 12 and 24, and the data starts 2 bytes after each
    // header.
    ASSERT_EQ(c & 0xFFFF, 26u);
    vm_free(b);
    vm_free(a);  // a + b: 22 at offset 0
    // A free block's header is its size with bit 0 set; sizes are even, so the bit is spare.
    // Merging gains the header of b: 10 + 2 + 10 = 22.
    EXPECT_EQ(word_in_page(0, 0), 22 | 1);
    EXPECT_EQ(entry(0).largest_free, 24);  // the tail behind c
    vm_free(c);  // c + the free tail: 36 at offset 24; the block before stays apart
    EXPECT_EQ(word_in_page(0, 0), 22 | 1);
    EXPECT_EQ(word_in_page(0, 24), 36 | 1);
    EXPECT_EQ(entry(0).largest_free, 36);
    EXPECT_EQ(vm_check(), nullptr);
    // 24 bytes fit only the later block; first fit passes the smaller one.
    EXPECT_EQ(vm_alloc(24) & 0xFFFF, 26u);
    EXPECT_EQ(vm_check(), nullptr);
}

TEST_F(HeapTest, EvictsTheLeastRecentlyUsedPageWithLimitThree) {
    open();
    VmHandle page[6];
    for (int i = 0; i < 4; ++i) {
        page[i] = vm_alloc(16380);
        fill(page[i], 64, static_cast<uint8_t>(i));
    }
    EXPECT_EQ(vm_heap.resident_count, 4) << "a count equal to the limit still admits a buffer";
    // Page 0 is the oldest here. Locking it makes page 1 the next victim.
    ASSERT_NE(vm_lock(page[0]), nullptr);
    EXPECT_EQ(resident_order(), (std::vector<uint16_t>{0, 3, 2, 1}));
    page[4] = vm_alloc(16380);
    EXPECT_FALSE(vm_heap.may_allocate);
    EXPECT_EQ(entry(1).state, PAGE_IN_XMS);
    EXPECT_EQ(resident_order(), (std::vector<uint16_t>{4, 0, 3, 2}));
    // The lock inside holds brings page 1 back in, which pushes out page 2, by now the oldest.
    EXPECT_TRUE(holds(page[1], 64, 1));
    EXPECT_EQ(entry(2).state, PAGE_IN_XMS);
    EXPECT_EQ(resident_order(), (std::vector<uint16_t>{1, 4, 0, 3}));
    EXPECT_EQ(vm_check(), nullptr);
}

TEST_F(HeapTest, OnlyLockAndResidencyRefreshAPage) {
    open();
    VmHandle h[4];
    // Two blocks of 8000 fit a page and leave 376 bytes, enough for the 100 requested below.
    for (auto& x : h) x = vm_alloc(8000);
    EXPECT_EQ(vm_heap.used, 2);
    // Block size, free and the page choice of an allocation leave the order.
    VmHandle extra = vm_alloc(100);  // goes into page 0, the older one
    EXPECT_EQ(extra >> 16, 0u);
    EXPECT_EQ(vm_block_size(h[0]), 8000);
    vm_free(h[0]);
    EXPECT_EQ(resident_order(), (std::vector<uint16_t>{1, 0}));
    EXPECT_NE(vm_lock(extra), nullptr);
    EXPECT_EQ(resident_order(), (std::vector<uint16_t>{0, 1}));
}

TEST_F(HeapTest, ReallocCopiesTheSmallerOfSizeAndCapacity) {
    open();
    VmHandle h = vm_alloc(100);
    fill(h, 100, 9);
    VmHandle smaller = vm_realloc(h, 7);
    ASSERT_NE(smaller, 0u);
    // The new block is taken while the old one is still in use; had the old one been freed first,
    // first fit would have returned the same handle.
    EXPECT_NE(smaller, h);
    EXPECT_EQ(vm_block_size(smaller), 8);
    // The request of 7 is rounded up to a capacity of 8, and all 8 bytes are copied.
    EXPECT_TRUE(holds(smaller, 8, 9));
    fill(smaller, 8, 3);
    VmHandle larger = vm_realloc(smaller, 3000);
    ASSERT_NE(larger, 0u);
    EXPECT_NE(larger, smaller);
    EXPECT_TRUE(holds(larger, 8, 3));
    EXPECT_EQ(vm_check(), nullptr);
    // A refused realloc returns 0 and leaves the old block valid with its contents.
    EXPECT_EQ(vm_realloc(larger, 16381), 0u);
    EXPECT_TRUE(holds(larger, 8, 3));
}

TEST_F(HeapTest, ReallocWithASingleBufferWorksOnlyWithinThePage) {
    vm_faults.buffer_countdown = 1;  // the second page buffer is refused
    open();
    VmHandle a = vm_alloc(10000);
    fill(a, 10000, 5);
    ASSERT_NE(vm_alloc(16380), 0u);  // a second page, by eviction
    EXPECT_EQ(vm_heap.resident_count, 1);
    // Page 0 has 16380 - 10000 - 2 = 6378 bytes left. 12000 would need another page, resident
    // together with this one, but 5000 fits beside the old block.
    EXPECT_EQ(vm_realloc(a, 12000), 0u) << "the copy would span two pages";
    EXPECT_TRUE(holds(a, 10000, 5));
    EXPECT_EQ(vm_check(), nullptr);
    VmHandle b = vm_realloc(a, 5000);
    ASSERT_NE(b, 0u);
    EXPECT_EQ(b >> 16, a >> 16);
    EXPECT_TRUE(holds(b, 5000, 5));
    EXPECT_EQ(vm_check(), nullptr);
}

TEST_F(HeapTest, OwnersNeverSharePages) {
    open(1024, 2);
    std::vector<std::pair<VmHandle, uint8_t>> blocks;
    for (int i = 0; i < 400; ++i) {
        uint8_t owner = static_cast<uint8_t>(1 + i % 2);
        vm_set_owner(owner);
        VmHandle h = vm_alloc(static_cast<uint16_t>(30 + i % 50));
        ASSERT_NE(h, 0u);
        blocks.push_back({h, owner});
        // Owner 0 in the list marks a block already freed, so that it is neither freed again nor
        // checked below.
        if (i % 7 == 0 && blocks[i / 2].second) {
            vm_free(blocks[i / 2].first);
            blocks[i / 2].second = 0;
        }
    }
    for (auto [h, owner] : blocks) {
        if (owner) {
            EXPECT_EQ(vm_block_owner(h), owner);
        }
    }
    EXPECT_EQ(vm_check(), nullptr);
}

TEST_F(HeapTest, TheLastPageIsThe65535th) {
    open(64, 0);
    // One block of 60 fills a page of 64, so each pass makes a new page.
    for (int i = 0; i < VM_MAX_PAGES; ++i) ASSERT_NE(vm_alloc(60), 0u) << i;
    EXPECT_EQ(vm_heap.table_room, VM_MAX_PAGES);
    EXPECT_EQ(vm_alloc(60), 0u);
    EXPECT_EQ(vm_alloc(2), 0u);
    EXPECT_EQ(vm_check(), nullptr);
}

// The owner trees double as the table grows past their leaves: first fit in
// index order still holds for pages made before and after each growth.
TEST_F(HeapTest, FirstFitHoldsAcrossTreeGrowth) {
    // The owners take turns, so a[i] lies in page 2i and b[i] in page 2i + 1: a[4900] is page 9800
    // and a[7] is page 14.
    open(64, 0);
    std::vector<VmHandle> a, b;
    for (int i = 0; i < 5000; ++i) {
        vm_set_owner(1);
        a.push_back(vm_alloc(60));
        vm_set_owner(2);
        b.push_back(vm_alloc(60));
        ASSERT_NE(a.back(), 0u);
        ASSERT_NE(b.back(), 0u);
    }
    EXPECT_GE(vm_heap.tree_leaves, 10000u);
    ASSERT_EQ(vm_check(), nullptr);
    vm_set_owner(1);
    vm_free(a[4900]);
    EXPECT_EQ(vm_alloc(60), a[4900]);
    vm_free(a[4900]);
    vm_free(a[7]);
    EXPECT_EQ(vm_alloc(60), a[7]) << "the lowest page with room, not the newest";
    vm_set_owner(2);
    vm_free(b[4999]);
    EXPECT_EQ(vm_alloc(60), b[4999]);
    EXPECT_EQ(vm_check(), nullptr);
}

TEST_F(HeapTest, NullHandles) {
    open();
    // 0 can stand for no block because even the first block of page 0 has the handle 2. Such calls
    // fail quietly, without the callback.
    EXPECT_EQ(vm_lock(0), nullptr);
    EXPECT_EQ(vm_block_size(0), 0);
    EXPECT_EQ(vm_realloc(0, 10), 0u);
    vm_free(0);
    EXPECT_TRUE(callback_log.empty());
    vm_close();
    EXPECT_EQ(vm_alloc(10), 0u) << "a closed heap allocates nothing";
}

TEST_F(HeapTest, OpenReportsAMissingTable) {
    vm_faults.table_countdown = 0;
    EXPECT_EQ(vm_open(dir.c_str(), record_callback, 0, 3), VM_OPEN_NO_TABLE);
    EXPECT_EQ(vm_heap.table, nullptr);
    // A failed open must not leave a swap file behind.
    EXPECT_EQ(files_in(dir), 0);
}

TEST_F(HeapTest, OpenClosesAnOpenHeap) {
    open();
    std::string first = vm_heap.swap_path;
    ASSERT_NE(vm_alloc(10), 0u);
    open();
    EXPECT_NE(first, vm_heap.swap_path);
    EXPECT_FALSE(std::filesystem::exists(first));
    EXPECT_EQ(vm_heap.used, 0);
}

TEST_F(HeapTest, FailedPageInCallsBackAndKeepsTheStoredCopy) {
    no_xms();
    // A limit of 1 admits two buffers, so the third page sends page 0 to the swap file.
    open(0, 1);
    VmHandle h0 = vm_alloc(16380);
    fill(h0, 200, 1);
    ASSERT_NE(vm_alloc(16380), 0u);
    ASSERT_NE(vm_alloc(16380), 0u);
    ASSERT_EQ(entry(0).state, PAGE_IN_SWAP_FILE);
    uint32_t offset = entry(0).location.swap_offset;
    file_faults.read_countdown = 0;
    EXPECT_EQ(vm_lock(h0), nullptr);
    ASSERT_EQ(callback_log.size(), 1u);
    EXPECT_EQ(callback_log[0].handle, h0);
    EXPECT_EQ(callback_log[0].code, VM_ERROR_NOT_RESIDENT);
    EXPECT_EQ(entry(0).state, PAGE_IN_SWAP_FILE);
    // The slot must survive a failed read, since it holds the only copy of the page.
    EXPECT_EQ(entry(0).location.swap_offset, offset);
    EXPECT_EQ(vm_check(), nullptr);
    EXPECT_TRUE(holds(h0, 200, 1)) << "the next lock reads the copy";
    EXPECT_EQ(vm_heap.resident_count, 2) << "the buffer of the failed page-in is kept";
    EXPECT_EQ(vm_check(), nullptr);
}

TEST_F(HeapTest, FailedPageOutLeavesTheVictimResidentAtTheOldestEnd) {
    no_xms();
    open(0, 1);
    VmHandle h0 = vm_alloc(16380);
    fill(h0, 100, 4);
    VmHandle h1 = vm_alloc(16380);
    file_faults.write_countdown = 0;
    file_faults.error = ENOSPC;
    // A failed allocation reports by its 0 alone; the callback log is still empty when the lock
    // further down is counted.
    EXPECT_EQ(vm_alloc(16380), 0u);
    EXPECT_EQ(resident_order(), (std::vector<uint16_t>{1, 0}));
    EXPECT_EQ(entry(0).state, PAGE_RESIDENT);
    EXPECT_EQ(vm_check(), nullptr);
    // This lock also makes page 0 the newest, so the next allocation evicts the page of h1.
    EXPECT_TRUE(holds(h0, 100, 4));
    // A lock that needs the victim's buffer reports through the callback.
    VmHandle h2 = vm_alloc(16380);
    ASSERT_NE(h2, 0u);
    ASSERT_EQ(entry(h1 >> 16).state, PAGE_IN_SWAP_FILE);
    file_faults.write_countdown = 0;
    EXPECT_EQ(vm_lock(h1), nullptr);
    ASSERT_EQ(callback_log.size(), 1u);
    EXPECT_EQ(callback_log[0].handle, h1);
    EXPECT_EQ(vm_check(), nullptr);
    EXPECT_NE(vm_lock(h1), nullptr);
    EXPECT_EQ(vm_check(), nullptr);
}

// Once the table is full, a page whose blocks are all free (its free
// blocks need not have merged) is laid out anew for whoever needs a page:
// the pages of a file that was refused or closed are not lost for good.
TEST_F(HeapTest, AFullTableHandsPagesWithoutBlocksInUseToTheNextOwner) {
    no_xms();
    open(64, 3);
    vm_set_owner(1);
    std::vector<VmHandle> blocks;  // blocks of 28 and 30 fill a page of 64
    // The second request of 28 in a page finds 30 bytes free and takes them all, so block 2p has
    // 28 bytes and block 2p + 1 has 30, both in page p.
    for (int i = 0; i < 2 * VM_MAX_PAGES; ++i) {
        VmHandle h = vm_alloc(28);
        ASSERT_NE(h, 0u) << i;
        blocks.push_back(h);
    }
    ASSERT_EQ(vm_heap.used, VM_MAX_PAGES);
    fill(blocks[20], 28, 20);
    vm_set_owner(2);
    EXPECT_EQ(vm_alloc(10), 0u) << "every page holds a block in use";
    const uint16_t stored = 7, resident = VM_MAX_PAGES - 1;
    ASSERT_EQ(entry(stored).state, PAGE_IN_SWAP_FILE);
    ASSERT_EQ(entry(resident).state, PAGE_RESIDENT);
    for (uint16_t page : {stored, resident}) {
        vm_free(blocks[2 * page]);  // in order: free blocks of 28 and 30 that never merge
        vm_free(blocks[2 * page + 1]);
        EXPECT_EQ(entry(page).largest_free, 30);
    }
    EXPECT_EQ(vm_check(), nullptr);
    // 50 is more than either free block holds; it fits only because the page is laid out again as
    // one block of 60.
    VmHandle big = vm_alloc(50);
    EXPECT_EQ(page_of(big), stored) << "the first unused page, read from nowhere";
    EXPECT_EQ(vm_block_owner(big), 2);
    EXPECT_EQ(vm_block_size(big), 50);
    EXPECT_EQ(vm_check(), nullptr) << "its swap-file slot is free again";
    vm_set_owner(3);
    VmHandle other = vm_alloc(10);
    EXPECT_EQ(page_of(other), resident);
    EXPECT_EQ(vm_block_owner(other), 3);
    EXPECT_EQ(vm_alloc(10) >> 16, resident);
    vm_set_owner(4);
    // Page 7 and the last page still have free bytes, but they now belong to owners 2 and 3.
    EXPECT_EQ(vm_alloc(10), 0u);
    EXPECT_TRUE(holds(blocks[20], 28, 20));
    EXPECT_EQ(vm_check(), nullptr);
}

TEST_F(HeapTest, ARefusedTableGrowthFailsOnlyThatRequest) {
    open(64, 0);
    for (int i = 0; i < VM_TABLE_STEP; ++i) ASSERT_NE(vm_alloc(60), 0u);
    vm_faults.table_countdown = 0;
    EXPECT_EQ(vm_alloc(60), 0u);
    // The old table stays in use after the refusal, and the next request tries the growth again.
    EXPECT_EQ(vm_heap.table_room, VM_TABLE_STEP);
    EXPECT_EQ(vm_check(), nullptr);
    EXPECT_NE(vm_alloc(60), 0u);
    EXPECT_EQ(vm_heap.table_room, 2 * VM_TABLE_STEP);
    EXPECT_EQ(vm_check(), nullptr);
}

TEST_F(HeapTest, AnEntryLeftEmptyIsReusedOnceTheTableIsFull) {
    vm_faults.buffer_countdown = 1;  // the second buffer is refused
    no_xms();
    open(64, 0);
    ASSERT_NE(vm_alloc(60), 0u);
    file_faults.write_countdown = 0;  // and the eviction that would replace it fails
    file_faults.error = ENOSPC;
    // The entry is taken before a buffer is found for it, so the failure leaves entry 1 behind
    // without a page.
    EXPECT_EQ(vm_alloc(60), 0u);
    EXPECT_EQ(vm_heap.empty_count, 1);
    EXPECT_EQ(entry(1).state, PAGE_EMPTY);
    EXPECT_EQ(vm_check(), nullptr);
    // While the table has unused entries, new pages go there and pass over the empty one.
    for (int i = 2; i < VM_TABLE_STEP; ++i) ASSERT_NE(vm_alloc(60) >> 16, 1u);
    EXPECT_EQ(vm_alloc(60) >> 16, 1u) << "the table is full: the empty entry is taken";
    EXPECT_EQ(vm_heap.empty_count, 0);
    EXPECT_EQ(vm_heap.table_room, VM_TABLE_STEP);
    EXPECT_EQ(vm_check(), nullptr);
}

// largest_free is 0 both for a full page and for one whose only free block
// holds 0 bytes: only the second may take a request of 0 bytes.
TEST_F(HeapTest, ZeroBytesGoOnlyWhereAFreeBlockIs) {
    open(64);
    VmHandle zero = vm_alloc(0);
    ASSERT_EQ(zero, 2u);
    EXPECT_EQ(vm_block_size(zero), 0);
    // The block of 0 bytes still has its header, so 60 - 2 = 58 bytes are left.
    ASSERT_NE(vm_alloc(58), 0u);  // the rest: page 0 is full
    EXPECT_EQ(entry(0).largest_free, 0);
    VmHandle elsewhere = vm_alloc(0);
    EXPECT_EQ(page_of(elsewhere), 1u) << "a page without a free block has no room even for 0 bytes";
    EXPECT_EQ(vm_check(), nullptr);
    // The block behind is in use, so nothing merges and largest_free stays 0 although the page has
    // room again.
    vm_free(zero);  // page 0 now has one free block of 0 bytes
    EXPECT_EQ(vm_check(), nullptr);
    EXPECT_EQ(vm_alloc(0), zero);
    EXPECT_EQ(vm_check(), nullptr);
}
