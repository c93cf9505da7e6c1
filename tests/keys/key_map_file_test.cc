/*
 * Checks that the live key map can be saved to a binary file and loaded back, and that a save or
 * load that fails changes nothing. A test changes the map in key_map_root and key_map_count and
 * writes it, or builds file bytes by hand with put and gives them to load; result codes, dump_map
 * snapshots and lookup then show the outcome. The file is 16-bit words, low byte first: a record
 * is a key and a command, the command 0x0100 is followed by a count and that many nested records,
 * and a root record with key 0xFFFF ends the map.
 */
#include "keys/key_map.hh"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "keys/key_map_fixture.hh"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Gives each test a directory of its own on top of the default map, with path_ as the one file
// that written, store and load share.
class KeyMapFile : public DefaultMap {
protected:
    void SetUp() override {
        DefaultMap::SetUp();
        dir_ = fs::temp_directory_path() /
               ("keymap_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A directory left by an interrupted run of the same name would upset the tests that look
        // for stray files, so it is removed first.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        path_ = (dir_ / "test.map").string();
    }
    void TearDown() override {
        // The base class turns the fault injection off, checks the map the test left behind and
        // clears it.
        DefaultMap::TearDown();
        fs::remove_all(dir_);
    }

    // Saves the live map to path_ and returns the file's bytes. The file stays, so a test can
    // change the map afterwards and still load the saved one.
    Bytes written() {
        EXPECT_EQ(key_map_write(path_.c_str()), KEYMAP_OK);
        return contents();
    }
    // Reads with a standard stream rather than the functions of system/files; a file that cannot
    // be opened gives an empty result.
    Bytes contents() {
        std::ifstream in(path_, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    // The old content is cut off, so a short case does not keep the tail of a longer one stored
    // before it.
    void store(const Bytes& bytes) {
        std::ofstream out(path_, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    KeyMapResult load(const Bytes& bytes) {
        store(bytes);
        return key_map_read(path_.c_str());
    }

    fs::path dir_;
    std::string path_;
};

// Appends words low byte first whatever the machine's own byte order: 0x1029 becomes 29 10.
void put(Bytes& bytes, std::initializer_list<uint16_t> words) {
    for (uint16_t w : words) {
        bytes.push_back(static_cast<uint8_t>(w & 0xFF));
        bytes.push_back(static_cast<uint8_t>(w >> 8));
    }
}

TEST_F(KeyMapFile, DefaultMapBytes) {
    Bytes bytes = written();
    // Key 0x0001 with command 0x0100, the count 2, then 'F' (0x46) with 0x1029 and 'B' (0x42) with
    // 0x102A.
    const Bytes start = {0x01, 0x00, 0x00, 0x01, 0x02, 0x00, 0x46, 0x00,
                         0x29, 0x10, 0x42, 0x00, 0x2A, 0x10};
    ASSERT_GE(bytes.size(), start.size());
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 14), start);
    // 87 root records, 14 prefix blocks (F2 repeats the window moves) with
    // 57 records between them, and the end record.
    EXPECT_EQ(bytes.size(), 87u * 4 + 14 * 2 + 57 * 4 + 4);
    EXPECT_EQ(Bytes(bytes.end() - 4, bytes.end()), (Bytes{0xFF, 0xFF, 0x00, 0x00}));
    // Ctl-B follows the Ctl-A block.
    EXPECT_EQ(Bytes(bytes.begin() + 14, bytes.begin() + 18), (Bytes{0x02, 0x00, 0x12, 0x10}));
}

TEST_F(KeyMapFile, RoundTripGivesTheSameBindingsAndBytes) {
    // A map with deep, lower-case and changed entries and a moved end word.
    ASSERT_EQ(bind({0x5400, 'A', 'B', 'C', 'D'}, 0x3007), KEYMAP_OK);
    ASSERT_EQ(bind({0x0014, 'd'}, 0x300F), KEYMAP_OK);
    ASSERT_EQ(bind({0x1100, 0x4700}, 0x3002), KEYMAP_OK);
    ASSERT_EQ(bind({0x2100}, NullCmd), KEYMAP_OK);
    // The command word of the end entry is saved and loaded too; dump_map prints it, so losing it
    // would show in the comparison.
    key_map_root[key_map_count].command = 0x1234;
    std::string before = dump_map();
    Bytes bytes = written();

    // The default map goes back in first, so the equal dump below can only come from the file.
    ASSERT_EQ(key_map_install_default(), KEYMAP_OK);
    ASSERT_EQ(key_map_read(path_.c_str()), KEYMAP_OK);
    EXPECT_EQ(dump_map(), before);
    EXPECT_TRUE(key_map_check());
    EXPECT_EQ(written(), bytes);
}

TEST_F(KeyMapFile, LoadedSharedTablesAreSeparate) {
    (void)written();
    ASSERT_EQ(key_map_read(path_.c_str()), KEYMAP_OK);
    EXPECT_NE(key_map_find(0x1100)->sub_table, key_map_find(0x3C00)->sub_table);
    // In the installed map this bind would change both prefixes, since they share one table. After
    // a load each has its own copy, and 0x3C00 keeps 0x6009.
    ASSERT_EQ(bind({0x1100, 0x4800}, 0x3007), KEYMAP_OK);
    EXPECT_EQ(lookup({0x1100, 0x4800}), 0x3007);
    EXPECT_EQ(lookup({0x3C00, 0x4800}), 0x6009);
}

TEST_F(KeyMapFile, RootRecordsAreSortedOnLoad) {
    Bytes bytes;
    // The root keys come as 0x4400, 0x0001, 0x3B00, with the single continuation 'F' under 0x0001;
    // the load has to put them in ascending order.
    put(bytes, {0x4400, 0x6000, 0x0001, 0x0100, 1, 'F', 0x1029, 0x3B00, 0x102B, 0xFFFF, 0});
    ASSERT_EQ(load(bytes), KEYMAP_OK);
    EXPECT_EQ(key_map_count, 3);
    EXPECT_TRUE(key_map_check());
    EXPECT_EQ(lookup({0x0001, 'f'}), 0x1029);
    EXPECT_EQ(lookup({0x4400}), 0x6000);
    EXPECT_EQ(lookup({0x0013, 'F'}), 0x0013);  // the old map is gone
    // Bytes after the end record are not read; an empty map is a map.
    Bytes empty;
    put(empty, {0xFFFF, 0, 0xDEAD});
    ASSERT_EQ(load(empty), KEYMAP_OK);
    EXPECT_EQ(key_map_count, 0);
}

TEST_F(KeyMapFile, EveryTruncationFailsAndKeepsTheMap) {
    key_map_clear();
    ASSERT_EQ(bind({0x0001, 'F'}, 0x1029), KEYMAP_OK);
    ASSERT_EQ(bind({0x0001, 'B', 'C'}, 0x102A), KEYMAP_OK);
    ASSERT_EQ(bind({0x3B00}, 0x102B), KEYMAP_OK);
    Bytes small = written();
    // 28 bytes: the root prefix and its count, 'F', the nested prefix 'B' and its count, 'C', the
    // plain root key and the end record.
    ASSERT_EQ(small.size(), 4u + 2 + 4 + 4 + 2 + 4 + 4 + 4);

    ASSERT_EQ(key_map_install_default(), KEYMAP_OK);
    std::string before = dump_map();
    // Lengths 0 to 27 cut the file inside words, between records and, at 24, just before the end
    // record. An empty file and one that lacks only its end record are therefore damaged as well.
    for (size_t length = 0; length < small.size(); ++length) {
        EXPECT_EQ(load(Bytes(small.begin(), small.begin() + static_cast<long>(length))),
                  KEYMAP_DAMAGED)
            << length;
        EXPECT_EQ(dump_map(), before) << length;
        EXPECT_TRUE(key_map_check());
    }
    EXPECT_EQ(load(small), KEYMAP_OK);
    EXPECT_EQ(lookup({0x0001, 'b', 'c'}), 0x102A);
}

TEST_F(KeyMapFile, InvalidContentFailsAndKeepsTheMap) {
    std::string before = dump_map();
    std::vector<std::pair<const char*, Bytes>> cases;
    Bytes b;

    put(b, {0x0001, 0x0100, 3, 'F', 0x1029, 0xFFFF, 0});  // count larger than the records
    cases.push_back({"count too large", b});
    b.clear();
    put(b, {0x0001, 0x0100, 0xFFFF, 'F', 0x1029});
    cases.push_back({"huge count", b});
    b.clear();
    // The count of 2 is right here, but 0xFFFF may not stand as a key inside a sub-table, where
    // the count and not an end record sets the length.
    put(b, {0x0001, 0x0100, 2, 'F', 0x1029, 0xFFFF, 0x1000, 0xFFFF, 0});
    cases.push_back({"end key inside a sub-table", b});
    b.clear();
    put(b, {0x3B00, 0x102B, 0x3B00, 0x6000, 0xFFFF, 0});
    cases.push_back({"repeated root key", b});
    b.clear();
    // The keys 0x0020 to 0x00B5 are all different, so only the number of records is left to
    // refuse.
    for (uint16_t i = 0; i < 150; ++i) put(b, {static_cast<uint16_t>(0x0020 + i), 0x3007});
    put(b, {0xFFFF, 0});
    cases.push_back({"150 root records", b});
    b.clear();
    put(b, {0x0001, 0x0100});  // a path six keys long
    for (int depth = 2; depth <= 6; ++depth) put(b, {1, 'A', 0x0100});
    put(b, {1, 'B', 0x3007, 0xFFFF, 0});
    cases.push_back({"six keys deep", b});

    // One snapshot serves every case, because each refused load must leave the default map in
    // place for the next.
    for (const auto& [what, bytes] : cases) {
        EXPECT_EQ(load(bytes), KEYMAP_DAMAGED) << what;
        EXPECT_EQ(dump_map(), before) << what;
    }

    // Five keys deep is the longest binding, and 149 root records fit.
    b.clear();
    put(b, {0x0001, 0x0100});
    // The root key, 'A' three times and the final 'B' make the five keys.
    for (int depth = 2; depth <= 4; ++depth) put(b, {1, 'A', 0x0100});
    put(b, {1, 'B', 0x3007, 0xFFFF, 0});
    EXPECT_EQ(load(b), KEYMAP_OK);
    EXPECT_EQ(lookup({0x0001, 'A', 'A', 'A', 'B'}), 0x3007);
    b.clear();
    for (uint16_t i = 0; i < 149; ++i) put(b, {static_cast<uint16_t>(0x0020 + i), 0x3007});
    put(b, {0xFFFF, 0});
    EXPECT_EQ(load(b), KEYMAP_OK);
    EXPECT_EQ(key_map_count, 149);
}

// Random bytes: either a sound map is loaded or the old map stays.
TEST_F(KeyMapFile, GarbageNeverLeavesABrokenMap) {
    // The fixed seed gives the same 300 inputs on every run, so a failing round can be repeated.
    std::mt19937 random(7);
    std::string before = dump_map();
    for (int round = 0; round < 300; ++round) {
        Bytes bytes(random() % 64);
        for (uint8_t& byte : bytes) {
            // Mostly small values and the two special words, so that some
            // files reach deep into the format.
            switch (random() % 4) {
            case 0: byte = 0x00; break;
            case 1: byte = 0x01; break;
            case 2: byte = 0xFF; break;
            default: byte = static_cast<uint8_t>(random());
            }
        }
        KeyMapResult result = load(bytes);
        EXPECT_TRUE(key_map_check()) << round;
        if (result == KEYMAP_OK) {
            // A loaded map has replaced the one that the snapshot describes, so the default is put
            // back for the next round.
            ASSERT_EQ(key_map_install_default(), KEYMAP_OK);
        } else {
            EXPECT_EQ(result, KEYMAP_DAMAGED) << round;
            EXPECT_EQ(dump_map(), before) << round;
        }
    }
}

TEST_F(KeyMapFile, ReadAndMemoryFailuresKeepTheMap) {
    Bytes bytes = written();
    // The file was saved before this bind, so the live map differs from it and even a partly
    // applied load would show in the dump.
    ASSERT_EQ(bind({0x5400}, 0x3007), KEYMAP_OK);
    std::string before = dump_map();
    for (int n = 0; n < 5; ++n) {
        file_faults = FileFaults{};
        file_faults.read_countdown = n;
        file_faults.error = EBADF;
        EXPECT_EQ(key_map_read(path_.c_str()), KEYMAP_READ_FAILED) << n;
        file_faults = FileFaults{};
        EXPECT_EQ(dump_map(), before) << n;
    }
    // Loading this file takes at least fifteen allocations, one more than its 14 prefix blocks;
    // with fewer, a late countdown would let the load succeed and the test fail.
    for (int n = 0; n < 15; ++n) {
        memory_faults.alloc_countdown = n;
        EXPECT_EQ(key_map_read(path_.c_str()), KEYMAP_NO_MEMORY) << n;
        memory_faults.alloc_countdown = -1;
        EXPECT_EQ(dump_map(), before) << n;
    }
    EXPECT_EQ(key_map_read((dir_ / "missing.map").c_str()), KEYMAP_OPEN_FAILED);
    EXPECT_EQ(dump_map(), before);
    EXPECT_EQ(key_map_read(path_.c_str()), KEYMAP_OK);
    // The load that succeeds brings back the saved map, in which 0x5400 has no binding.
    EXPECT_EQ(lookup({0x5400}), KeyNotBound);
}

TEST_F(KeyMapFile, FailedWriteLeavesTheOldFile) {
    Bytes old_bytes = written();
    ASSERT_EQ(bind({0x5400}, 0x3007), KEYMAP_OK);
    // The fault moves further into the save each round. Wherever it strikes, path_ must keep the
    // old bytes and no temporary file may stay behind.
    for (int n = 0; n < 40; ++n) {
        file_faults = FileFaults{};
        file_faults.write_countdown = n;
        file_faults.error = ENOSPC;
        EXPECT_EQ(key_map_write(path_.c_str()), KEYMAP_WRITE_FAILED) << n;
        file_faults = FileFaults{};
        EXPECT_EQ(contents(), old_bytes) << n;
        EXPECT_FALSE(fs::exists(path_ + ".tmp")) << n;
    }
    // A close that fails may have lost writes: the map is not saved.
    file_faults = FileFaults{};
    file_faults.close_countdown = 0;
    file_faults.error = ENOSPC;
    EXPECT_EQ(key_map_write(path_.c_str()), KEYMAP_WRITE_FAILED);
    file_faults = FileFaults{};
    EXPECT_EQ(contents(), old_bytes);
    EXPECT_FALSE(fs::exists(path_ + ".tmp"));
    EXPECT_EQ(key_map_write((dir_ / "no" / "such.map").c_str()), KEYMAP_OPEN_FAILED);
    Bytes new_bytes = written();
    // The binding of 0x5400 adds one plain root record of 4 bytes.
    EXPECT_EQ(new_bytes.size(), old_bytes.size() + 4);
}

// Saving a key map touches no other file: a file that happens to carry a
// temporary-looking name stays, a link to the key map stays a link (its
// target gets the map), and nothing is left beside them.
TEST_F(KeyMapFile, WritingTouchesNoOtherFile) {
    std::ofstream(path_ + ".tmp") << "someone's notes\n";
    fs::path target = dir_ / "real.map";
    std::ofstream(target) << "old";
    // With path_ a link, a save that renamed a new file over it would leave a plain file there,
    // and one that used the ".tmp" name would destroy the notes.
    fs::create_symlink(target, path_);
    Bytes bytes = written();
    EXPECT_EQ(bytes.size(), 87u * 4 + 14 * 2 + 57 * 4 + 4);  // the default map, not "old"
    EXPECT_TRUE(fs::is_symlink(path_));
    std::ifstream notes(path_ + ".tmp");
    std::string line;
    std::getline(notes, line);
    EXPECT_EQ(line, "someone's notes");
    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(dir_)) files += entry.path() != dir_ ? 1 : 0;
    // The link, its target and the notes.
    EXPECT_EQ(files, 3u);
}

TEST_F(KeyMapFile, WriteToAnOpenFile) {
    int handle = file_create(path_.c_str(), 0600);
    ASSERT_GE(handle, 0);
    // The handle versions leave the file open for the caller, who closes it after both the write
    // and the read.
    EXPECT_EQ(key_map_write_file(handle), KEYMAP_OK);
    EXPECT_EQ(file_close(handle), 0);
    Bytes bytes = contents();
    handle = file_open(path_.c_str(), FILE_READ);
    ASSERT_GE(handle, 0);
    // Emptied first, so the 87 entries counted below must come from the file.
    key_map_clear();
    EXPECT_EQ(key_map_read_file(handle), KEYMAP_OK);
    EXPECT_EQ(file_close(handle), 0);
    EXPECT_EQ(key_map_count, 87);
    EXPECT_EQ(written(), bytes);
}

}  // namespace
