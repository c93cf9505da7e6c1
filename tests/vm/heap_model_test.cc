// The heap against a plain model: thousands of random allocations,
// reallocations, frees, locks and writes with a small resident limit, and
// after every step the invariant checker and a comparison of every block
// the heap can still bring in with the model's bytes.
#include <map>
#include <random>

#include "heap_fixture.hh"

namespace {

// The length of `bytes` is also the size the heap must report for the handle, so a block of 0
// bytes is an empty vector.
struct ModelBlock {
    std::vector<uint8_t> bytes;  // the whole capacity, all written by the test
    uint8_t owner;
};

// `faults` lets the step loop arm faults and lifts the demand that a request which fits succeeds.
struct ModelConfig {
    const char* name;
    XmsConfig xms;
    bool faults;
    uint16_t page_size;
    uint16_t limit;
    unsigned seed;
};

void PrintTo(const ModelConfig& c, std::ostream* os) { *os << c.name; }

// The page the table scan in index order picks for `size`, or VM_NO_ENTRY.
uint16_t scanned_page(uint16_t size) {
    // An odd size rounds up, 7 to 8, in 32 bits so that 65535 becomes 65536 and not 0. The owner
    // must be set before the scan, which compares it with the heap's current one.
    uint32_t need = size + (size & 1u);
    for (uint16_t i = 0; i < vm_heap.used; ++i) {
        const PageEntry& e = vm_heap.table[i];
        bool any_free = e.first_free < vm_heap.page_size - 2u;  // a full page has largest_free 0 too
        if (e.state != PAGE_EMPTY && e.owner == vm_heap.current_owner && any_free && e.largest_free >= need)
            return i;
    }
    return VM_NO_ENTRY;
}

class HeapModel : public HeapTest, public ::testing::WithParamInterface<ModelConfig> {
protected:
    std::map<VmHandle, ModelBlock> model;
    std::mt19937 rng;
    int checked_failures = 0;

    unsigned pick(unsigned n) { return static_cast<unsigned>(rng() % n); }

    // Needs a non-empty model, or `pick` would divide by zero; the step loop allocates while the
    // model is empty.
    VmHandle any_block() {
        auto it = model.begin();
        std::advance(it, pick(static_cast<unsigned>(model.size())));
        return it->first;
    }

    // A null lock of a live block must have been reported with code 3.
    void expect_reported(VmHandle h) {
        ASSERT_FALSE(callback_log.empty());
        EXPECT_EQ(callback_log.back().handle, h);
        EXPECT_EQ(callback_log.back().code, VM_ERROR_NOT_RESIDENT);
        ++checked_failures;
    }

    void write_random(VmHandle h, size_t from, size_t to) {
        auto* p = static_cast<uint8_t*>(vm_lock(h));
        ASSERT_NE(p, nullptr) << "a block just placed is resident";
        auto& bytes = model[h].bytes;
        for (size_t k = from; k < to; ++k) p[k] = bytes[k] = static_cast<uint8_t>(rng());
    }

    void verify(VmHandle h) {
        const ModelBlock& m = model.at(h);
        uint16_t size = vm_block_size(h);
        // A reported size of 0 is right for a block of 0 bytes, which goes on to the lock, but for
        // a block with bytes it means a failed page-in and there is nothing to compare.
        if (size != 0 || !m.bytes.empty()) {
            if (size == 0) return;  // the page could not come in
            ASSERT_EQ(size, m.bytes.size());
        }
        auto* p = static_cast<uint8_t*>(vm_lock(h));
        if (!p) return expect_reported(h);
        ASSERT_EQ(vm_block_owner(h), m.owner);
        ASSERT_TRUE(std::equal(m.bytes.begin(), m.bytes.end(), p)) << "block " << std::hex << h;
    }

    void step_alloc() {
        uint8_t owner = static_cast<uint8_t>(1 + pick(3));
        vm_set_owner(owner);
        uint16_t max = static_cast<uint16_t>(vm_heap.page_size - 4);
        unsigned r = pick(100);
        // Of 100 requests about 80 ask for 0 to 119 bytes, 18 for anything up to the maximum and 2
        // for one to three bytes too many: with pages of 1024 that is 1021 to 1023, which must be
        // refused.
        uint16_t size = r < 80 ? static_cast<uint16_t>(pick(120)) : r < 98 ? static_cast<uint16_t>(pick(max + 1u))
                                                                            : static_cast<uint16_t>(max + 1 + pick(3));
        // The prediction and both counters are taken before the call, because the allocation
        // itself changes the table they describe.
        uint16_t expected = scanned_page(size);
        uint16_t used = vm_heap.used, empty = vm_heap.empty_count;
        VmHandle h = vm_alloc(size);
        if (h && expected != VM_NO_ENTRY) {
            ASSERT_EQ(h >> 16, expected) << "not the first page with room";
        } else if (h) {
            uint16_t page = static_cast<uint16_t>(h >> 16);
            ASSERT_TRUE(page >= used || vm_heap.empty_count + 1 == empty)
                << "the block went into an old page that the scan did not pick";
        }
        if (size > max) {
            ASSERT_EQ(h, 0u);
        } else if (!GetParam().faults) {
            ASSERT_NE(h, 0u) << "without faults the heap has room";
        }
        if (!h) return;
        ASSERT_EQ(model.count(h), 0u) << "a live handle was handed out again";
        uint16_t capacity = vm_block_size(h);
        uint16_t rounded = static_cast<uint16_t>(size + (size & 1));
        // The extra 2 appear when a free block is 2 bytes larger than needed: splitting it would
        // leave a bare header, so a request of 9 gets 10 or 12.
        ASSERT_TRUE(capacity == rounded || capacity == rounded + 2) << size << " got " << capacity;
        model[h] = ModelBlock{std::vector<uint8_t>(capacity), owner};
        write_random(h, 0, capacity);
    }

    void step_realloc() {
        VmHandle h = any_block();
        ModelBlock old = model[h];
        vm_set_owner(old.owner);
        uint16_t size = static_cast<uint16_t>(pick(100) < 90 ? pick(200) : pick(vm_heap.page_size - 3u));
        VmHandle fresh = vm_realloc(h, size);
        if (!GetParam().faults) {
            ASSERT_NE(fresh, 0u) << "without faults the heap has room";
        }
        if (!fresh) return verify(h);
        ASSERT_NE(fresh, h);
        ASSERT_EQ(model.count(fresh), 0u);
        uint16_t capacity = vm_block_size(fresh);
        auto* p = static_cast<uint8_t*>(vm_lock(fresh));
        ASSERT_NE(p, nullptr);
        // The bytes that must survive the move: 12 bytes resized to 7 keep 8, because 7 rounds up,
        // and 100 resized to 300 keep 100.
        size_t kept = std::min<size_t>(size + (size & 1u), old.bytes.size());
        ASSERT_TRUE(std::equal(old.bytes.begin(), old.bytes.begin() + kept, p));
        model.erase(h);
        ModelBlock m{std::vector<uint8_t>(capacity), old.owner};
        std::copy(old.bytes.begin(), old.bytes.begin() + kept, m.bytes.begin());
        model[fresh] = m;
        // Only the tail gets new bytes, so the carried ones stay under comparison in later steps.
        write_random(fresh, kept, capacity);
    }

    void step_free() {
        VmHandle h = any_block();
        vm_free(h);
        // A free happens exactly when the page could be brought in.
        if (vm_is_resident(h)) model.erase(h);
    }

    void step_write() {
        VmHandle h = any_block();
        auto& bytes = model[h].bytes;
        auto* p = static_cast<uint8_t*>(vm_lock(h));
        if (!p) return expect_reported(h);
        if (bytes.empty()) return;
        size_t from = pick(static_cast<unsigned>(bytes.size()));
        // The range may be empty or reach the end: with 10 bytes and `from` 4, `to` falls between
        // 4 and 10.
        size_t to = from + pick(static_cast<unsigned>(bytes.size() - from) + 1);
        for (size_t k = from; k < to; ++k) p[k] = bytes[k] = static_cast<uint8_t>(rng());
    }

    void arm_fault() {
        if (GetParam().xms.capacity_kb > 0 && pick(3) == 0) {
            XmsConfig failing = GetParam().xms;
            failing.move_countdown = static_cast<int>(pick(3));
            xms_configure(failing);
            return;
        }
        // A countdown of 0 fails the next operation of its kind and 3 lets three succeed first, so
        // faults land at different points of a page-in or eviction.
        file_faults.error = pick(2) ? ENOSPC : EIO;
        if (pick(2)) file_faults.write_countdown = static_cast<int>(pick(4));
        else file_faults.read_countdown = static_cast<int>(pick(4));
    }
};

TEST_P(HeapModel, MatchesAPlainMap) {
    const ModelConfig& c = GetParam();
    xms_configure(c.xms);
    rng.seed(c.seed);
    open(c.page_size, c.limit);
    const int steps = 4000;
    for (int step = 0; step < steps; ++step) {
        if (c.faults && pick(12) == 0) arm_fault();
        unsigned op = pick(100);
        // Below 40 blocks half of the steps allocate and none reallocate, which builds the model
        // up. From 40 on it is 30 in 100 allocations and 15 reallocations; frees double from 15 to
        // 30 above 120 blocks, which keeps the model from growing without end.
        if (model.empty() || op < 30 || (model.size() < 40 && op < 50)) step_alloc();
        else if (op < 45) step_realloc();
        else if (op < 45 + (model.size() > 120 ? 30 : 15)) step_free();
        else if (op < 80) step_write();
        else verify(any_block());
        // An ASSERT in a helper returns from that helper alone, so the loop has to look for the
        // failure itself.
        if (HasFatalFailure()) FAIL() << "at step " << step;
        ASSERT_EQ(vm_check(), nullptr) << "at step " << step;
        // The upper half of a handle is its page, so this walks the pages in order and, once there
        // are more than fit in memory, forces evictions at every step.
        for (auto& [h, m] : model) {
            verify(h);
            if (HasFatalFailure()) FAIL() << "at step " << step;
        }
    }
    // With the faults disarmed, blocks that could not be brought in earlier must come back with
    // their bytes unchanged.
    file_faults = FileFaults{};
    xms_configure(c.xms);
    for (auto& [h, m] : model) {
        verify(h);
        ASSERT_NE(vm_lock(h), nullptr) << "without faults every page comes back";
    }
    if (c.faults) {
        EXPECT_GT(checked_failures, 0) << "the faults never reached the heap";
    }
    EXPECT_FALSE(vm_heap.may_allocate) << "the run never swapped";
    // Up to limit + 1 pages are resident at once, so a limit of 3 calls for more than 12 pages.
    EXPECT_GT(vm_heap.used, 3 * (c.limit + 1)) << "too few pages to page much";
}

// The configuration names become part of the test names, so they must be unique and free of
// spaces. Page size 0 selects the default size.
INSTANTIATE_TEST_SUITE_P(
    Configurations, HeapModel,
    ::testing::Values(ModelConfig{"ExtendedMemory", XmsConfig{}, false, 1024, 3, 1},
                      ModelConfig{"SwapFileOnly", XmsConfig{-1, 0}, false, 1024, 2, 2},
                      ModelConfig{"SwapFileWithFaults", XmsConfig{-1, 0}, true, 1024, 3, 3},
                      ModelConfig{"ScarceExtendedMemoryWithFaults", XmsConfig{3, 65535}, true, 1024, 1, 4},
                      ModelConfig{"DefaultPages", XmsConfig{48, 65535}, true, 0, 3, 5}),
    [](const ::testing::TestParamInfo<ModelConfig>& p) { return std::string(p.param.name); });

}  // namespace
