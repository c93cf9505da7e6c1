/*
 * Tests a doubly linked list of text lines held in a paged heap and reached through handles. The
 * fixed cases build a small list in an EditBuffer, make a few calls and compare links, buffer
 * fields and text, with line_list_check and vm_check judging the whole. line_alloc, line_unlink
 * and the plain inserts change records only, so the caller must update the EditBuffer afterwards,
 * while insert_line_above_cursor does that itself. The random tests replay the edits on a vector
 * of strings, and the last two make page reads fail, so that a change must happen wholly or not at
 * all.
 */
#include "text/line_list.hh"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "../vm/heap_fixture.hh"
#include "support/line_lists.hh"

namespace {

// The hook is a plain function pointer and can carry no state, so the calls are collected in a
// global. SetUp empties it, which lets a test count its own calls alone.
std::vector<std::pair<EditBuffer*, int32_t>> sister_calls;
void record_sisters(EditBuffer* window, int32_t delta) { sister_calls.push_back({window, delta}); }

class LineListTest : public HeapTest {
protected:
    EditBuffer buffer{};

    void SetUp() override {
        HeapTest::SetUp();
        open();
        sister_calls.clear();
        line_list_sync_sisters = record_sisters;
        // The low byte of 0x107 is 7, the value vm_set_owner gets below. A test that closes and
        // reopens the heap sets the owner again before it allocates.
        buffer.file_id = 0x107;  // owner tag 7
        buffer.win_bottom = 10;
        buffer.change_state = UNCHANGED;
        vm_set_owner(7);
    }
    void TearDown() override {
        // The hook is global and outlives the fixture, so it is cleared to keep later tests from
        // calling the recorder.
        line_list_sync_sisters = nullptr;
        HeapTest::TearDown();
    }

    static VmHandle make_line(const std::string& text) { return new_line(text); }
    // The text is taken by length, not up to a terminator. A handle that cannot be locked gives a
    // readable marker, so the comparison fails instead of the test crashing.
    static std::string text_of(VmHandle h) {
        LineRecord* line = line_lock(h);
        return line ? std::string(line_text(line), line->length) : "<gone>";
    }
    // These two use the locked record without a null test, so its page must be readable. The fault
    // tests disarm file_faults before they follow links through here.
    static VmHandle next_of(VmHandle h) { return line_lock(h)->next; }
    static VmHandle prev_of(VmHandle h) { return line_lock(h)->prev; }

    // Makes the buffer's list hold `lines`, the cursor on line `at`.
    void build(const std::vector<std::string>& lines, uint32_t at = 1) {
        BuiltLines list;
        for (size_t i = 0; i < lines.size(); ++i) {
            // A failing ASSERT leaves build only; the calling test runs on with whatever the
            // buffer then holds.
            ASSERT_TRUE(append_lines(&list, {lines[i]}));
            // `at` counts from 1 and i from 0: with three lines and at = 2, the handle appended at
            // i = 1 becomes the cursor line.
            if (i + 1 == at) buffer.cur_line = list.last;
        }
        buffer.first_line = list.first;
        buffer.last_line = list.last;
        buffer.line_count = list.count;
        buffer.line_number = at;
        ASSERT_EQ(line_list_check(&buffer), nullptr);
    }
    std::vector<std::string> texts() {
        std::vector<std::string> out;
        for (VmHandle h = buffer.first_line; h; h = next_of(h)) out.push_back(text_of(h));
        return out;
    }
};

}  // namespace

TEST_F(LineListTest, NewLinesAreEmptyAndUnlinkedUpToTheLargestCapacity) {
    VmHandle h = line_alloc(0, 16365);
    ASSERT_NE(h, 0u);
    LineRecord* line = line_lock(h);
    EXPECT_EQ(line->next, 0u);
    EXPECT_EQ(line->prev, 0u);
    EXPECT_EQ(line->capacity, 16365);
    EXPECT_EQ(line->length, 0);
    EXPECT_EQ(line->tag, 0);
    EXPECT_GE(vm_block_size(h), 16365 + LINE_BLOCK_EXTRA);
    // One byte more than the largest capacity is refused with handle 0. The 65535 case covers a
    // request whose size plus the block overhead no longer fits in 16 bits and must not wrap round
    // to a small block.
    EXPECT_EQ(line_alloc(0, 16366), 0u);
    EXPECT_EQ(line_alloc(0, 65535), 0u);
    EXPECT_EQ(vm_check(), nullptr);
}

TEST_F(LineListTest, ResizingTheOnlyLineKeepsItsLinksNull) {
    build({"only"});
    // A resize answers with a new handle and does not touch the buffer, so cur_line still names
    // the old block until it is replaced below.
    VmHandle h = line_alloc(buffer.cur_line, 200);
    ASSERT_NE(h, 0u);
    EXPECT_NE(h, buffer.cur_line);
    EXPECT_EQ(next_of(h), 0u);
    EXPECT_EQ(prev_of(h), 0u);
    EXPECT_EQ(text_of(h), "only");
    buffer.cur_line = h;
    sync_line_ends(&buffer);
    EXPECT_EQ(buffer.first_line, h);
    EXPECT_EQ(buffer.last_line, h);
    EXPECT_EQ(line_list_check(&buffer), nullptr);
}

TEST_F(LineListTest, ResizingRelinksTheNeighboursAndCutsTheLength) {
    build({"one", "two words", "three"}, 2);
    // The new capacity of 3 is below the 9 characters of "two words", so the copy keeps "two".
    // Both neighbours must point to the new handle, or the walk in texts() would reach the old
    // block.
    VmHandle h = line_alloc(buffer.cur_line, 3);
    ASSERT_NE(h, 0u);
    buffer.cur_line = h;
    sync_line_ends(&buffer);
    EXPECT_EQ(line_list_check(&buffer), nullptr);
    EXPECT_EQ(texts(), (std::vector<std::string>{"one", "two", "three"}));
    EXPECT_EQ(line_lock(h)->capacity, 3);
}

TEST_F(LineListTest, AFailedResizeLeavesTheLineLinked) {
    build({"a", "b"}, 2);
    VmHandle old = buffer.cur_line;
    // The refusal must come before the old block is freed or a neighbour is changed, because the
    // caller goes on using the old handle when it gets 0.
    EXPECT_EQ(line_alloc(old, 16366), 0u);
    EXPECT_EQ(buffer.cur_line, old);
    EXPECT_EQ(line_list_check(&buffer), nullptr);
    EXPECT_EQ(texts(), (std::vector<std::string>{"a", "b"}));
}

TEST_F(LineListTest, SyncLineEndsFollowsTheCursorLine) {
    struct Case {
        uint32_t count, number;
        bool first, last;
    };
    for (Case c : {Case{1, 1, true, true}, Case{3, 1, true, false}, Case{3, 2, false, false},
                   Case{3, 3, false, true}}) {
        EditBuffer b{};
        b.first_line = 10, b.last_line = 20, b.cur_line = 99;
        b.line_count = c.count, b.line_number = c.number;
        sync_line_ends(&b);
        EXPECT_EQ(b.first_line, c.first ? 99u : 10u) << c.count << "/" << c.number;
        EXPECT_EQ(b.last_line, c.last ? 99u : 20u) << c.count << "/" << c.number;
    }
}

TEST_F(LineListTest, UnlinkRepairsEitherEnd) {
    build({"a", "b", "c"});
    VmHandle a = buffer.first_line, b = next_of(a), c = buffer.last_line;
    EXPECT_TRUE(line_unlink(a));
    EXPECT_EQ(prev_of(b), 0u);
    // Callers rely on the kept links: the free list test below unlinks a line and then frees the
    // rest of the chain through it.
    EXPECT_EQ(next_of(a), b) << "the unlinked line keeps its links";
    EXPECT_TRUE(line_unlink(c));
    EXPECT_EQ(next_of(b), 0u);
    EXPECT_TRUE(line_unlink(b));  // neither link: nothing happens
    EXPECT_TRUE(line_unlink(0));
    EXPECT_EQ(prev_of(b), 0u);
    EXPECT_EQ(next_of(b), 0u);
    EXPECT_EQ(vm_check(), nullptr);
}

TEST_F(LineListTest, InsertAfterAndBeforeAtTheEnds) {
    build({"b"});
    VmHandle b = buffer.first_line;
    VmHandle a = make_line("a"), c = make_line("c"), z = make_line("z");
    EXPECT_TRUE(line_insert_before(b, a));
    EXPECT_TRUE(line_insert_after(b, c));
    buffer.first_line = a, buffer.last_line = c, buffer.line_count = 3, buffer.line_number = 2;
    EXPECT_EQ(line_list_check(&buffer), nullptr);
    EXPECT_EQ(texts(), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(line_insert_before(0, z));  // no successor: z becomes a last line alone
    EXPECT_EQ(next_of(z), 0u);
    EXPECT_EQ(prev_of(z), 0u);
}

TEST_F(LineListTest, InsertAboveTheCursorOfAOneLineBuffer) {
    build({"old"});
    VmHandle old = buffer.cur_line, x = make_line("new");
    buffer.cursor_y = 3;
    // The cursor stays on the same record while its number rises from 1 to 2 and its row from 3 to
    // 4. Only first_line moves to the new line, since the old one is still the last.
    EXPECT_TRUE(insert_line_above_cursor(&buffer, x));
    EXPECT_EQ(buffer.first_line, x);
    EXPECT_EQ(buffer.last_line, old);
    EXPECT_EQ(buffer.cur_line, old);
    EXPECT_EQ(buffer.line_number, 2u);
    EXPECT_EQ(buffer.line_count, 2u);
    EXPECT_EQ(buffer.cursor_y, 4);
    EXPECT_EQ(buffer.change_state, CHANGED);
    EXPECT_TRUE(buffer.window_flags & REDRAW);
    ASSERT_EQ(sister_calls.size(), 1u);
    EXPECT_EQ(sister_calls[0].first, &buffer);
    EXPECT_EQ(sister_calls[0].second, 1);
    EXPECT_EQ(line_list_check(&buffer), nullptr);
    EXPECT_EQ(texts(), (std::vector<std::string>{"new", "old"}));
}

TEST_F(LineListTest, InsertAboveTheCursorInTheMiddleAtTheBottomRow) {
    build({"a", "b", "c"}, 2);
    // On the bottom row there is no lower row for the cursor to move to, so cursor_y stays at 10
    // while line_number still goes from 2 to 3.
    buffer.cursor_y = buffer.win_bottom;
    VmHandle first = buffer.first_line, last = buffer.last_line;
    EXPECT_TRUE(insert_line_above_cursor(&buffer, make_line("x")));
    EXPECT_EQ(buffer.cursor_y, buffer.win_bottom);
    EXPECT_EQ(buffer.first_line, first);
    EXPECT_EQ(buffer.last_line, last);
    EXPECT_EQ(buffer.line_number, 3u);
    EXPECT_EQ(line_list_check(&buffer), nullptr);
    EXPECT_EQ(texts(), (std::vector<std::string>{"a", "x", "b", "c"}));
}

TEST_F(LineListTest, DuplicateCopiesTextOnly) {
    build({"some text"});
    // A tag other than 0 on the source shows that the copy does not inherit it.
    line_lock(buffer.cur_line)->tag = 5;
    VmHandle copy = line_duplicate(buffer.cur_line);
    ASSERT_NE(copy, 0u);
    LineRecord* line = line_lock(copy);
    EXPECT_EQ(line->next, 0u);
    EXPECT_EQ(line->prev, 0u);
    EXPECT_EQ(line->tag, 0);
    EXPECT_EQ(line->capacity, 9 + LINE_SPARE);
    EXPECT_EQ(text_of(copy), "some text");
}

TEST_F(LineListTest, DuplicateWithASingleBufferWorksOnlyWithinThePage) {
    vm_close();
    // Lets the heap get just one page buffer, so two pages can never be resident together.
    vm_faults.buffer_countdown = 1;
    open();
    vm_set_owner(7);
    // Two lines of 9000 characters come to 18000 bytes, more than a 16 KB page holds. Source and
    // copy would need two resident pages, so the copy is refused; "tiny" and its copy fit in one
    // page.
    build({std::string(9000, 'q')});
    VmHandle small = make_line("tiny");
    EXPECT_EQ(line_duplicate(buffer.cur_line), 0u) << "the copy needs a second page";
    EXPECT_EQ(text_of(buffer.cur_line), std::string(9000, 'q'));
    VmHandle copy = line_duplicate(small);
    ASSERT_NE(copy, 0u);
    EXPECT_EQ(text_of(copy), "tiny");
    EXPECT_EQ(vm_check(), nullptr);
}

TEST_F(LineListTest, FreeListFreesTheLineAndItsSuccessors) {
    build({"a", "b", "c"});
    VmHandle b = next_of(buffer.first_line);
    // Unlinking first ends the remaining list at a, while b still points to c. Freeing from b
    // therefore takes b and c and leaves a alone; buffer.last_line still holds the handle of c for
    // the check.
    EXPECT_TRUE(line_unlink(b));
    line_free_list(b);
    for (VmHandle h : {b, buffer.last_line}) {
        uint16_t header;
        // The two bytes in front of a block's data are its header, and a set lowest bit marks the
        // block as free.
        memcpy(&header, static_cast<uint8_t*>(vm_lock(h)) - 2, 2);
        EXPECT_TRUE(header & 1) << "block " << h << " is free";
    }
    EXPECT_EQ(text_of(buffer.first_line), "a");
    EXPECT_EQ(vm_check(), nullptr);
}

// Random edits of a list against a vector of strings, with two page
// buffers of 1 KB, so that nearly every step pages.
TEST(LineListModel, RandomEditsMatchAVectorOfStrings) {
    std::string dir = make_temp_dir();
    xms_configure(XmsConfig{-1, 0});
    // The last argument counts the buffers beyond the first: 1 gives two here, and the 3 used
    // further down gives four.
    ASSERT_EQ(vm_open(dir.c_str(), nullptr, 1024, 1), VM_OPEN_OK);
    vm_set_owner(3);
    // The fixed seed makes a failure repeat at the same step. An extra rng call anywhere shifts
    // the edits that follow it.
    std::mt19937 rng(11);
    auto random_text = [&] {
        std::string s(rng() % 60, ' ');
        for (char& ch : s) ch = static_cast<char>('a' + rng() % 26);
        return s;
    };
    auto make = [&](const std::string& s) {
        VmHandle h = line_alloc(0, static_cast<uint16_t>(s.size() + LINE_SPARE));
        LineRecord* line = line_lock(h);
        line->length = static_cast<uint16_t>(s.size());
        memcpy(line_text(line), s.data(), s.size());
        return h;
    };
    EditBuffer b{};
    b.file_id = 3;
    std::vector<std::string> model{random_text()};
    b.first_line = b.last_line = b.cur_line = make(model[0]);
    b.line_count = b.line_number = 1;
    for (int step = 0; step < 1000; ++step) {
        unsigned r = rng() % 100;
        // Of 100 draws 35 insert, 25 replace text, 15 delete and 25 move the cursor. A delete
        // drawn for a one-line list becomes a move, so the list never gets empty.
        unsigned op = r < 35 ? 0 : r < 60 ? 1 : r < 75 ? 2 : 3;
        if (op == 0) {  // a line above the cursor
            std::string s = random_text();
            ASSERT_TRUE(insert_line_above_cursor(&b, make(s)));
            model.insert(model.begin() + (b.line_number - 2), s);
        } else if (op == 1) {  // the cursor line grows and gets new text
            std::string s = random_text() + random_text();
            VmHandle h = line_alloc(b.cur_line, static_cast<uint16_t>(s.size()));
            ASSERT_NE(h, 0u);
            b.cur_line = h;
            sync_line_ends(&b);
            LineRecord* line = line_lock(h);
            line->length = static_cast<uint16_t>(s.size());
            memcpy(line_text(line), s.data(), s.size());
            model[b.line_number - 1] = s;
        } else if (op == 2 && b.line_count > 1) {  // the cursor line is deleted
            VmHandle h = b.cur_line;
            LineRecord* line = line_lock(h);
            // The links are copied out before the unlink, because it works on the neighbours'
            // pages and with two buffers that can push this page out from under the pointer.
            VmHandle next = line->next, prev = line->prev;
            ASSERT_TRUE(line_unlink(h));
            vm_free(h);
            model.erase(model.begin() + (b.line_number - 1));
            --b.line_count;
            if (next) {
                b.cur_line = next;
            } else {
                b.cur_line = prev;
                --b.line_number;
            }
            if (!prev) b.first_line = next;
            if (!next) b.last_line = prev;
        } else {  // the cursor moves
            uint32_t to = 1 + rng() % b.line_count;
            VmHandle h = b.first_line;
            for (uint32_t n = 1; n < to; ++n) h = line_lock(h)->next;
            b.cur_line = h;
            b.line_number = to;
        }
        ASSERT_EQ(line_list_check(&b), nullptr) << "at step " << step;
        ASSERT_EQ(vm_check(), nullptr) << "at step " << step;
        size_t n = 0;
        for (VmHandle h = b.first_line; h; h = line_lock(h)->next, ++n) {
            LineRecord* line = line_lock(h);
            ASSERT_EQ(std::string(line_text(line), line->length), model[n]) << "line " << n + 1 << " at step " << step;
        }
    }
    line_free_list(b.first_line);
    EXPECT_EQ(vm_check(), nullptr);
    vm_close();
    // The extended memory setting is global, so the default is put back for the tests that follow.
    xms_configure(XmsConfig{});
    std::filesystem::remove_all(dir);
}

// A neighbour whose page cannot be read back must leave the list as it was,
// not half relinked.  Six lines in six pages of 256 bytes; with four buffers
// and no extended memory the pages of lines 0 and 1 wait in the swap file.
// The fault lets the first page-in through and fails the second.
TEST_F(LineListTest, AnUnreadableNeighbourLeavesTheListUnchanged) {
    struct Case {
        const char* name;
        uint32_t at;  // cursor line (1-based)
        int reads;    // page-ins that succeed before the failing one
        void (*change)(EditBuffer& b, VmHandle x);
    };
    const Case cases[] = {
        {"insert after", 1, 1, [](EditBuffer& b, VmHandle x) { EXPECT_FALSE(line_insert_after(b.first_line, x)); }},
        {"insert before", 2, 1, [](EditBuffer& b, VmHandle x) { EXPECT_FALSE(line_insert_before(b.cur_line, x)); }},
        {"insert above the cursor", 2, 1, [](EditBuffer& b, VmHandle x) { EXPECT_FALSE(insert_line_above_cursor(&b, x)); }},
        {"unlink", 2, 1, [](EditBuffer& b, VmHandle) { EXPECT_FALSE(line_unlink(b.cur_line)); }},
        {"resize", 2, 1, [](EditBuffer& b, VmHandle) { EXPECT_EQ(line_alloc(b.cur_line, 100), 0u); }},
    };
    const std::vector<std::string> lines{"zero", "one", "two", "three", "four", "five"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts on a new heap, since the pages in memory decide which read fails. The
        // handles of the closed heap mean nothing afterwards, so the buffer is reset as well.
        vm_close();
        no_xms();
        open(256, 3);
        vm_set_owner(7);
        // x is allocated before the lines and while no fault is armed, so it has a page of its own
        // and the case tests the linking, not the allocation.
        VmHandle x = line_alloc(0, 200);
        ASSERT_NE(x, 0u);
        buffer = EditBuffer{};
        buffer.file_id = 7;
        buffer.win_bottom = 10;
        std::vector<std::string> longer;
        // The 150 dots make each text at least 153 bytes long, so two lines cannot share a page of
        // 256 bytes.
        for (const auto& text : lines) longer.push_back(text + std::string(150, '.'));
        build(longer, c.at);
        // The upper 16 bits of a handle are its page number, which selects the entry in the page
        // table.
        ASSERT_EQ(entry(static_cast<uint16_t>(buffer.first_line >> 16)).state, PAGE_IN_SWAP_FILE);
        ASSERT_EQ(entry(static_cast<uint16_t>(next_of(buffer.first_line) >> 16)).state, PAGE_IN_SWAP_FILE);
        ASSERT_EQ(line_list_check(&buffer), nullptr);
        // The check walked every line, so lines 2 to 5 are in; x sends line 2 out.
        ASSERT_NE(line_lock(x), nullptr);
        ASSERT_NE(entry(static_cast<uint16_t>(buffer.first_line >> 16)).state, PAGE_RESIDENT);
        EditBuffer before = buffer;
        // With 1 here, the read of the line that is worked on succeeds and the read of its
        // neighbour fails. That is the moment when a careless order of writes would leave one side
        // relinked.
        file_faults.read_countdown = c.reads;
        c.change(buffer, x);
        // Disarmed before the checks, because they page the whole list in again.
        file_faults = FileFaults{};
        EXPECT_FALSE(callback_log.empty()) << "the unreadable page was reported";
        callback_log.clear();
        EXPECT_EQ(buffer.line_count, before.line_count);
        EXPECT_EQ(buffer.first_line, before.first_line);
        EXPECT_EQ(buffer.cur_line, before.cur_line);
        EXPECT_EQ(line_list_check(&buffer), nullptr);
        EXPECT_EQ(texts(), longer);
        EXPECT_EQ(vm_check(), nullptr);
    }
}

// Random edits while page-ins fail now and then, with the editor's four
// buffers: each change either happens completely or leaves the list and
// the buffer as they were.
TEST_F(LineListTest, RandomEditsWithUnreadablePagesNeverHalfChangeTheList) {
    vm_close();
    no_xms();
    open(256, 3);
    vm_set_owner(7);
    std::mt19937 rng(5);
    auto random_text = [&] { return std::string(rng() % 120, static_cast<char>('a' + rng() % 26)); };
    std::vector<std::string> model{random_text()};
    buffer = EditBuffer{};
    buffer.file_id = 7;
    buffer.win_bottom = 10;
    build(model);
    int failed = 0;
    for (int step = 0; step < 1500; ++step) {
        std::string s = random_text();
        // x is made before a fault can be armed, so its allocation is not what fails in a step.
        VmHandle x = make_line(s);
        ASSERT_NE(x, 0u);
        // About one step in three arms a fault that strikes after 0, 1 or 2 successful reads.
        if (rng() % 3 == 0) file_faults.read_countdown = static_cast<int>(rng() % 3);
        unsigned op = rng() % 100;
        uint32_t count = buffer.line_count;
        bool done;
        if (op < 20) {
            done = insert_line_above_cursor(&buffer, x);
            ASSERT_EQ(done, buffer.line_count != count) << "at step " << step;
            if (done) model.insert(model.begin() + (buffer.line_number - 2), s);
        } else if (op < 30) {
            const bool linked = line_insert_after(buffer.cur_line, x);
            // line_insert_after leaves the buffer alone, so success is judged from the links on
            // both sides of the new line. Reading them may page, hence the fault is cleared first.
            file_faults = FileFaults{};
            done = prev_of(x) == buffer.cur_line && next_of(buffer.cur_line) == x;
            ASSERT_EQ(linked, done) << "at step " << step;
            if (done) {
                model.insert(model.begin() + buffer.line_number, s);
                ++buffer.line_count;
                if (buffer.line_number + 1 == buffer.line_count) buffer.last_line = x;
            }
        } else if (op < 55) {
            VmHandle h = line_alloc(buffer.cur_line, static_cast<uint16_t>(rng() % 200));
            done = h != 0;
            if (done) {
                buffer.cur_line = h;
                sync_line_ends(&buffer);
                file_faults = FileFaults{};
                // The new capacity may be below the text length: 90 characters resized to 40 leave
                // 40, while a larger capacity leaves the text as it is.
                model[buffer.line_number - 1].resize(std::min<size_t>(model[buffer.line_number - 1].size(),
                                                                      line_lock(h)->capacity));
            }
        } else if (op < 85 && buffer.line_count > 1) {
            VmHandle h = buffer.cur_line;
            // The fault is off while the links are read and may be armed afresh for the unlink
            // alone, so the helpers do not use up the countdown.
            file_faults = FileFaults{};
            VmHandle next = next_of(h), prev = prev_of(h);
            if (rng() % 3 == 0) file_faults.read_countdown = static_cast<int>(rng() % 3);
            const bool unlinked = line_unlink(h);
            file_faults = FileFaults{};
            // Unlinked means that the neighbours point past h to each other. More than one line
            // exists here, so at least one side is really tested; an untouched list still points
            // to h and gives false.
            done = (prev == 0 || next_of(prev) == next) && (next == 0 || prev_of(next) == prev);
            ASSERT_EQ(unlinked, done) << "at step " << step;
            if (done) {
                vm_free(h);
                model.erase(model.begin() + (buffer.line_number - 1));
                --buffer.line_count;
                buffer.cur_line = next ? next : prev;
                if (!next) --buffer.line_number;
                if (!prev) buffer.first_line = next;
                if (!next) buffer.last_line = prev;
            }
        } else {
            file_faults = FileFaults{};
            uint32_t to = 1 + rng() % buffer.line_count;
            VmHandle h = buffer.first_line;
            for (uint32_t n = 1; n < to; ++n) h = next_of(h);
            buffer.cur_line = h;
            buffer.line_number = to;
            done = true;
        }
        file_faults = FileFaults{};
        if (!done) ++failed;
        // Only the first two kinds of edit link x, and only when they succeed. In the other steps
        // x is freed, or unused blocks would pile up in the heap.
        if (!done || op >= 30) vm_free(x);  // not linked
        ASSERT_EQ(line_list_check(&buffer), nullptr) << "at step " << step;
        ASSERT_EQ(texts(), model) << "at step " << step;
        ASSERT_EQ(vm_check(), nullptr) << "at step " << step;
    }
    // Without a failed change the test would pass without having tried what it is for.
    EXPECT_GT(failed, 0) << "the faults never reached a change";
}
