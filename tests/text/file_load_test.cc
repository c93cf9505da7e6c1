#include "text/file_load.hh"

#include <gtest/gtest.h>

#include <cerrno>
#include <unistd.h>
#include <string>
#include <vector>

#include "core/command_codes.hh"
#include "file_fixture.hh"

namespace fs = std::filesystem;

namespace {

// One file content and what loading it must give. The lines include the empty one added at the
// end, and format is the value of file_format, where 0 stands for plain LF or no line end at all.
struct TextCase {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
    uint16_t format;
};

}  // namespace

TEST_F(FileTest, TextFilesSplitAtLineEndsAndGainOneEmptyLine) {
    const std::vector<TextCase> cases = {
        {"empty", "", {""}, 0},
        {"crlf", "abc\r\n", {"abc", ""}, FORMAT_CRLF},
        {"no final end", "abc", {"abc", ""}, 0},
        {"lf", "a\nb\n", {"a", "b", ""}, 0},
        {"crlf without final end", "a\r\nb", {"a", "b", ""}, FORMAT_CRLF},
        {"first end decides", "a\nb\r\n", {"a", "b", ""}, 0},
        {"empty lines", "\r\n\r\n", {"", "", ""}, FORMAT_CRLF},
        {"lone CR is text", std::string("x\ry\n"), {"x\ry", ""}, 0},
        {"CR at the very end is dropped", "abc\ndef\r", {"abc", "def", ""}, 0},
        {"only one CR at the very end", "abc\r\r", {"abc\r", ""}, 0},
        {"only one CR is dropped", "a\r\r\n", {"a\r", ""}, FORMAT_CRLF},
        {"control bytes stay", std::string("a\x01" "b\x1a\n", 5), {std::string("a\x01" "b\x1a", 4), ""}, 0},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.name);
        write("t.txt", c.bytes);
        EditBuffer* w = open_window("t.txt");
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(texts(w), c.lines);
        EXPECT_EQ(w->line_count, c.lines.size());
        EXPECT_EQ(w->file_format, c.format);
        EXPECT_EQ(w->cur_line, w->first_line);
        EXPECT_EQ(line_list_check(w), nullptr);
        EXPECT_FALSE(w->window_flags & READ_ONLY);
    }
}

TEST_F(FileTest, TabsBecomeExactlyTheWidthOfTheExtension) {
    struct Case {
        const char* file;
        const char* table;
        uint8_t expand;
        std::string line;
    };
    const std::vector<Case> cases = {
        {"a.c", ".c=4", 1, "a    b"},            // not tab-stop arithmetic
        {"a.asm", ".c=4 .asm=8", 1, "a        b"},
        {"README", ".c=4 .=3", 1, "a   b"},       // no "." in the name
        {"README", ".c=4", 1, "a    b"},          // key not found: 4
        {"Makefile", ".c=4 .=3", 1, "a\tb"},      // a Makefile's TABs are syntax
        {"makefile", ".c=4", 1, "a\tb"},
        {"GNUmakefile", ".c=4", 1, "a\tb"},
        {"rules.mk", ".mk=4", 1, "a\tb"},
        {"Makefile.am", ".am=2", 1, "a  b"},       // not a Makefile by name
        {"x.mkd", ".mkd=2", 1, "a  b"},
        {"a.zero", ".zero=0", 1, "a    b"},       // width 0 would delete the TAB
        {"a.c", ".c=4", 0, "a\tb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file + std::string(" ") + c.table);
        set_settings_text(settings.tab_table, c.table);
        settings.expand_tabs = c.expand;
        write(c.file, "a\tb\n");
        EditBuffer* w = open_window(c.file);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(texts(w), (std::vector<std::string>{c.line, ""}));
    }
}

// expand_tabs returns the number of bytes it wrote. "\tx" at width 4 gives 4 + 1 = 5, while three
// TABs would need 12 bytes and are cut at the 8 that the buffer holds.
TEST_F(FileTest, ExpandTabsNeverWritesPastItsOutput) {
    char out[8];
    EXPECT_EQ(expand_tabs(out, sizeof out, "\tx", 2, 4), 5u);
    EXPECT_EQ(std::string(out, 5), "    x");
    EXPECT_EQ(expand_tabs(out, sizeof out, "\t\t\t", 3, 4), 8u);
}

// Binary loading cuts by count alone: 200 bytes become records of 80, 80 and 40 bytes, followed by
// the usual empty line.
TEST_F(FileTest, BinaryFilesAreFixedLengthRecordsOfRawBytes) {
    std::string bytes;
    // TABs, CRs and LFs recur throughout the data, so splitting at a line end or expanding a TAB
    // would show up as a wrong record.
    for (int i = 0; i < 200; ++i) bytes += static_cast<char>("\t\r\nab"[i % 5]);
    write("x.dat", bytes);
    EditBuffer* w = open_window("x.dat", BINARY);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(texts(w), (std::vector<std::string>{bytes.substr(0, 80), bytes.substr(80, 80),
                                                  bytes.substr(160), ""}));
    EXPECT_TRUE(w->window_flags & BINARY);
    EXPECT_EQ(line_list_check(w), nullptr);

    settings.record_length = 0;  // no records of nothing: the default length
    EditBuffer* v = open_window("x.dat", BINARY);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->line_count, w->line_count);
}

// A name may start with words such as -b or -R, in either case and combined. check_file_name has
// to look past them, and set_file_name turns them into window flags and writes the absolute name
// back into the caller's text as well as into the window.
TEST_F(FileTest, ModePrefixesSetTheFlags) {
    fs::current_path(files);
    // Read back from the system after the change, since the temporary directory may be reached
    // through a link and its resolved name can differ from files.
    std::string cwd = fs::current_path().string();
    struct Case {
        const char* text;
        uint16_t set;
    };
    for (const Case& c : {Case{"-b x.dat", BINARY}, Case{"-R x.dat", READ_ONLY},
                          Case{"-BR x.dat", BINARY | READ_ONLY}, Case{"-rb x.dat", BINARY | READ_ONLY},
                          Case{"x.dat", 0}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(check_file_name(c.text), NAME_NEW);
        EditBuffer w{};
        // INSERT is set beforehand so that the last check can tell whether a binary name cleared
        // it.
        w.window_flags = INSERT;
        char text[FILE_NAME_SIZE];
        snprintf(text, sizeof text, "%s", c.text);
        ASSERT_TRUE(set_file_name(&w, text, sizeof text));
        EXPECT_STREQ(w.file_name, (cwd + "/x.dat").c_str());
        EXPECT_STREQ(text, w.file_name);
        EXPECT_EQ(w.window_flags & (BINARY | READ_ONLY), c.set);
        EXPECT_EQ((w.window_flags & INSERT) != 0, !(c.set & BINARY));  // binary starts in overwrite
    }
}

// parse_mode_prefixes edits the text in place: it removes the leading prefix words with the blanks
// after them and returns their combined bits. "-r  -B a" leaves "a" with both bits set, while the
// hyphen inside "a-b" is part of the name.
TEST_F(FileTest, TypedPrefixWordsAreTakenOut) {
    struct Case {
        const char* text;
        const char* rest;
        uint16_t bits;
    };
    for (const Case& c : {Case{"-b x.dat", "x.dat", BINARY}, Case{"-r  -B a", "a", READ_ONLY | BINARY},
                          Case{"-rb x", "x", READ_ONLY | BINARY}, Case{"plain", "plain", 0},
                          Case{"a-b", "a-b", 0}}) {
        SCOPED_TRACE(c.text);
        char text[32];
        snprintf(text, sizeof text, "%s", c.text);
        EXPECT_EQ(parse_mode_prefixes(text), c.bits);
        EXPECT_STREQ(text, c.rest);
    }
}

TEST_F(FileTest, NamesAreCheckedAndMadeAbsolute) {
    fs::create_directory(files / "sub");
    write("rw.txt", "x");
    write("ro.txt", "x");
    fs::permissions(files / "ro.txt", fs::perms::owner_read | fs::perms::group_read);
    fs::current_path(files / "sub");
    std::string base = fs::canonical(files).string();

    EXPECT_EQ(check_file_name(""), NAME_BAD);
    EXPECT_EQ(check_file_name("-B "), NAME_BAD);
    EXPECT_EQ(check_file_name(path("sub/").c_str()), NAME_BAD);
    EXPECT_EQ(check_file_name(path("sub").c_str()), NAME_BAD);  // a directory
    EXPECT_EQ(check_file_name(".."), NAME_BAD);
    EXPECT_EQ(check_file_name("../ro.txt"), NAME_READ_ONLY);
    EXPECT_EQ(check_file_name("../rw.txt"), NAME_WRITABLE);
    EXPECT_EQ(check_file_name("new.txt"), NAME_NEW);
    EXPECT_EQ(check_file_name(std::string(200, 'n').c_str()), NAME_BAD);  // no room in file_name

    EditBuffer w{};
    char text[FILE_NAME_SIZE] = "../rw.txt";
    ASSERT_TRUE(set_file_name(&w, text, sizeof text));
    EXPECT_EQ(std::string(w.file_name), base + "/rw.txt");
    snprintf(text, sizeof text, "missing/dir/f.c");  // kept: never another file's name
    ASSERT_TRUE(set_file_name(&w, text, sizeof text));
    EXPECT_EQ(std::string(w.file_name), base + "/sub/missing/dir/f.c");
    EXPECT_EQ(check_file_name("missing/dir/f.c"), NAME_NEW);
    snprintf(text, sizeof text, "/abs/name");
    ASSERT_TRUE(set_file_name(&w, text, sizeof text));
    EXPECT_STREQ(w.file_name, "/abs/name");
}

// The second argument of load_file picks the console for the loading message; the status row stays
// blank then. Opening through the file commands uses the status row, and quiet_console silences
// the console form.
TEST_F(FileTest, TheLoadingMessageGoesToTheConsoleOrTheMessageLine) {
    write("a.txt", "x\n");
    auto w = new_edit_buffer();
    // Registered at once, because a failing ASSERT leaves the test early and TearDown frees what
    // is in this list.
    windows.push_back(w);
    char text[FILE_NAME_SIZE];
    snprintf(text, sizeof text, "%s", path("a.txt").c_str());
    ASSERT_TRUE(set_file_name(w, text, sizeof text));
    ASSERT_EQ(load_file(w, true, 0), LOAD_DONE);
    ASSERT_EQ(message_log.console.size(), 1u);
    EXPECT_EQ(message_log.console[0],
              "(Quorvane 2.6) Reading \xCD\xCD\xCD\xCD\x10 " + path("a.txt") + " \r\n");
    EXPECT_EQ(message(), "");
    EXPECT_FALSE(w->window_flags & NOT_LOADED);

    EXPECT_NE(open_window("b.txt"), nullptr);  // a new file, message-line form
    EXPECT_EQ(message(), "New \xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\x10 " + path("b.txt"));
    EXPECT_EQ(beeps(), 0);

    settings.quiet_console = 1;
    auto v = new_edit_buffer();
    windows.push_back(v);
    memcpy(v->file_name, w->file_name, sizeof w->file_name);
    ASSERT_EQ(load_file(v, true, 0), LOAD_DONE);
    // Still the one entry from the first load: the file was read, but nothing more was printed.
    EXPECT_EQ(message_log.console.size(), 1u);
}

// A read failure must not yield an empty window, since saving that window would wipe out the
// file's content. The open gives no window, one bell and a message with the error text and the
// name.
TEST_F(FileTest, AFileThatCannotBeReadIsReportedNotTakenForEmpty) {
    write("a.txt", "precious\n");
    struct Case {
        const char* name;
        int FileFaults::*countdown;
        int error;
    };
    for (const Case& c : {Case{"open refused", &FileFaults::open_countdown, EACCES},
                          Case{"first read fails", &FileFaults::read_countdown, EIO}}) {
        SCOPED_TRACE(c.name);
        int before = beeps();
        file_faults = FileFaults{};
        // A countdown of 0 makes the very next call of that kind fail. The pointer to member lets
        // one loop drive either counter.
        file_faults.*c.countdown = 0;
        file_faults.error = c.error;
        EXPECT_EQ(open_window("a.txt"), nullptr);
        EXPECT_EQ(beeps(), before + 1);
        EXPECT_EQ(message(), std::string("error reading file (") + file_error_text(c.error) +
                                 "): " + path("a.txt") + ".");
        EXPECT_EQ(critical_error_flag, 0);  // reported: no later prompt aborts
        EXPECT_EQ(vm_check(), nullptr);
    }
    // Without root the real thing: a file of mode 000.
    if (geteuid() != 0) {
        // The injected faults are cleared first, so that the refusal comes from the file's mode.
        // Root is left out above because mode bits do not stop it from reading.
        file_faults = FileFaults{};
        fs::permissions(files / "a.txt", fs::perms::none);
        EXPECT_EQ(open_window("a.txt"), nullptr);
    }
    file_faults = FileFaults{};
    // The mode has to be restored before read() can see the content, which must have survived all
    // the failed opens.
    fs::permissions(files / "a.txt", fs::perms::owner_all);
    EXPECT_EQ(read("a.txt"), "precious\n");
}

TEST_F(FileTest, NamesThatCannotBeReadOpenNothingNew) {
    // A device is refused before it is opened; a loop of links cannot be
    // looked up, so it is no new file either.
    fs::create_symlink(path("loop"), path("loop"));
    EXPECT_EQ(check_file_name(path("loop").c_str()), NAME_READ_ONLY);
    struct Case {
        std::string name;
        std::string said;
    };
    for (const Case& c : {Case{"/dev/zero", "Not a regular file: /dev/zero"},
                          Case{path("loop"), std::string("error reading file (") + file_error_text(ELOOP) +
                                                 "): " + path("loop") + "."}}) {
        SCOPED_TRACE(c.name);
        int before = beeps();
        EditBuffer* w = open_file_in_new_window(c.name.c_str(), 0);
        EXPECT_EQ(w, nullptr);
        if (w) windows.push_back(w);
        EXPECT_EQ(beeps(), before + 1);
        EXPECT_EQ(message(), c.said);
        EXPECT_EQ(vm_check(), nullptr);
    }
}

TEST_F(FileTest, ATextFileWithNulBytesOpensReadOnlyAndSaysWhy) {
    const std::string bytes("\x7f" "ELF\0\0\x01\nrest\r\n", 12);
    write("prog", bytes);
    EditBuffer* w = open_window("prog");
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->window_flags & READ_ONLY);
    EXPECT_TRUE(w->file_format & FORMAT_NUL_BYTES);
    // The whole reason stands in front of the status fields (column 54 on 80).
    EXPECT_EQ(message(), "File holds NUL bytes: read only; -B edits records");
    EXPECT_LE(message().size(), 54u);
    // As records it is an ordinary binary window.
    EditBuffer* b = open_file_in_new_window(("-b " + path("prog")).c_str(), 0);
    ASSERT_NE(b, nullptr);
    windows.push_back(b);
    EXPECT_FALSE(b->window_flags & READ_ONLY);
    EXPECT_EQ(b->file_format & FORMAT_NUL_BYTES, 0);
}

// With the countdown at 1 the first read succeeds and the second fails, so lines have already been
// built when the error comes. They must all go: the window ends with no first line and a count of
// 0, not with the first part of the file.
TEST_F(FileTest, AReadErrorInTheMiddleDropsTheWholeLoad) {
    std::string big;
    // The text comes to 28,890 bytes, which needs more than one read.
    for (int i = 0; i < 3000; ++i) big += "line " + std::to_string(i) + "\n";  // several chunks
    write("big.txt", big);
    EditBuffer* w = new_edit_buffer();
    windows.push_back(w);
    snprintf(w->file_name, sizeof w->file_name, "%s", path("big.txt").c_str());
    file_faults.read_countdown = 1;
    file_faults.error = EIO;
    EXPECT_EQ(load_file(w, false, 0), LOAD_FAILED);
    EXPECT_EQ(critical_error_flag, 0);
    EXPECT_EQ(w->first_line, 0u);
    EXPECT_EQ(w->line_count, 0u);
    EXPECT_EQ(beeps(), 1);
    EXPECT_EQ(message().find("error reading file ("), 0u);
}

// A line may be longer than one buffer of the reader and still has to arrive whole. The 16,100
// bytes here lie below the heap's limit of 16,365, so nothing is split and the window stays
// writable.
TEST_F(FileTest, LongLinesLoseNothing) {
    // Longer than the reader's buffer but within a heap line: one line.
    std::string long_line(16100, 'q');
    long_line[15999] = '\r';  // a CR exactly at the buffer's edge is text
    write("long.txt", "a\r\n" + long_line + "\r\nz\r\n");
    EditBuffer* w = open_window("long.txt");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(texts(w), (std::vector<std::string>{"a", long_line, "z", ""}));
    EXPECT_FALSE(w->window_flags & READ_ONLY);

    // A CR LF split by the buffer's edge still ends the line.
    std::string edge(15999, 'e');
    // The 15,999 letters and the CR make 16,000 bytes, and the LF is the next one. Until that byte
    // is seen the CR could be text or part of the line end, so the decision has to wait for the
    // following read.
    write("edge.txt", edge + "\r\nnext");
    EditBuffer* e = open_window("edge.txt");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(texts(e), (std::vector<std::string>{edge, "next", ""}));
    EXPECT_EQ(e->file_format, FORMAT_CRLF);
}

// A line above the limit is cut into pieces that are each a line of their own. Saving would put
// line ends at the cuts, so the window becomes read-only and FORMAT_SPLIT_LINES records the
// reason; the flag has to be separate because READ_ONLY can be cleared later.
TEST_F(FileTest, LinesTooLongForTheHeapAreSplitAndTheWindowIsReadOnly) {
    const size_t limit = line_length_limit();
    // The sizes used in this test and the one before are chosen around this number, so a change of
    // the limit should show here first.
    ASSERT_EQ(limit, 16365u);
    std::string huge;
    // The running alphabet makes a byte lost or doubled at the cut visible, which a single
    // repeated letter would show only by its length. The 20,000 letters split into 16,365 and
    // 3,635.
    for (int i = 0; i < 20000; ++i) huge += static_cast<char>('a' + i % 26);
    write("huge.txt", "x\n" + huge + "\ny\n");
    EditBuffer* w = open_window("huge.txt");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(texts(w), (std::vector<std::string>{"x", huge.substr(0, limit), huge.substr(limit), "y", ""}));
    EXPECT_TRUE(w->window_flags & READ_ONLY);
    EXPECT_TRUE(w->file_format & FORMAT_SPLIT_LINES);
    EXPECT_NE(message().find("split: read only"), std::string::npos);
    EXPECT_EQ(line_list_check(w), nullptr);

    // A line that only grows too long by its TABs is split the same way.
    write("tabs.c", std::string(5000, '\t') + "\n");
    EditBuffer* t = open_window("tabs.c");
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(t->file_format & FORMAT_SPLIT_LINES);
    // At four spaces a TAB the line grows to 20,000 characters: two pieces and the empty last
    // line.
    EXPECT_EQ(t->line_count, 3u);

    // Exactly the limit is no split.
    write("limit.txt", std::string(limit, 'l') + "\n");
    EditBuffer* l = open_window("limit.txt");
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->file_format, 0);
    EXPECT_EQ(l->line_count, 2u);
}

// The count passes 16 bits: kept in a uint16_t, 600,001 would read as 10,177.
TEST_F(FileTest, SixHundredThousandLinesLoad) {
    std::string bytes;
    bytes.reserve(1200000);
    for (int i = 0; i < 600000; ++i) bytes += "x\n";
    write("many.txt", bytes);
    EditBuffer* w = open_window("many.txt");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->line_count, 600001u);
    EXPECT_EQ(vm_check(), nullptr);
}

TEST_F(FileTest, AFileTooLargeForTheHeapChangesNothing) {
    vm_close();
    open(64);  // pages of 64 bytes: one of these lines a page, at most 65535 pages
    std::string line(20, 'm');
    std::string big, fits;
    for (int i = 0; i < 70000; ++i) big += line + "\n";
    for (int i = 0; i < 60000; ++i) fits += line + "\n";
    write("big.txt", big);
    write("fits.txt", fits);

    EditBuffer* w = new_edit_buffer();
    windows.push_back(w);
    w->file_id = 9;
    vm_set_owner(9);
    snprintf(w->file_name, sizeof w->file_name, "%s", path("big.txt").c_str());
    EXPECT_EQ(load_file(w, false, 0), LOAD_NO_MEMORY);
    EXPECT_EQ(w->first_line, 0u);
    EXPECT_EQ(w->last_line, 0u);
    EXPECT_EQ(w->line_count, 0u);
    EXPECT_EQ(vm_check(), nullptr);

    // Every line of the failed load was released: a file nearly as large fits.
    snprintf(w->file_name, sizeof w->file_name, "%s", path("fits.txt").c_str());
    ASSERT_EQ(load_file(w, false, 0), LOAD_DONE);
    EXPECT_EQ(w->line_count, 60001u);

    // Through the file commands' path no window is left behind, and the
    // caller learns why.
    LoadResult result = LOAD_DONE;
    EXPECT_EQ(open_file_in_new_window(path("big.txt").c_str(), 0, &result), nullptr);
    EXPECT_EQ(result, LOAD_NO_MEMORY);
    EXPECT_EQ(open_file_in_new_window(path("dir/").c_str(), 0, &result), nullptr);
    EXPECT_EQ(result, LOAD_FAILED);
}

TEST_F(FileTest, ASecondWindowOnAnOpenFileSharesItsLines) {
    write("s.txt", "one\ntwo\n");
    EditBuffer* s = open_window("s.txt");
    ASSERT_NE(s, nullptr);
    // Makes the first window the current one, so that the open has a window on the same file to
    // find.
    current_window = s;
    s->change_state = CHANGED;
    s->line_number = 2;
    EditBuffer* w = open_window("s.txt");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->first_line, s->first_line);
    EXPECT_EQ(w->cur_line, s->first_line);
    EXPECT_EQ(w->last_line, s->last_line);
    EXPECT_EQ(w->line_count, 3u);
    EXPECT_EQ(w->file_id, s->file_id);
    EXPECT_EQ(w->change_state, CHANGED);
    EXPECT_EQ(w->line_number, 1u);
    EXPECT_TRUE(w->window_flags & REDRAW);
}

// A window can carry a name and an id before its text is read. Sharing its list at that point
// would share nothing, so opening the file again must load the waiting window first, clear its
// NOT_LOADED and then share.
TEST_F(FileTest, ASisterNotYetReadIsReadFirst) {
    write("n.txt", "data\n");
    EditBuffer* s = new_edit_buffer();
    windows.push_back(s);
    snprintf(s->file_name, sizeof s->file_name, "%s", path("n.txt").c_str());
    s->file_id = next_file_id++;
    s->window_flags |= NOT_LOADED;
    current_window = s;
    EditBuffer* w = open_window("n.txt");
    ASSERT_NE(w, nullptr);
    EXPECT_FALSE(s->window_flags & NOT_LOADED);
    EXPECT_NE(s->first_line, 0u);
    EXPECT_EQ(w->first_line, s->first_line);
    EXPECT_EQ(w->file_id, s->file_id);
    EXPECT_EQ(texts(w), (std::vector<std::string>{"data", ""}));
}

// The first file gets its id from a counter at 2, the other two from one set to 0xFFFF. They
// straddle the 16-bit border, where a 16-bit counter would start over at low numbers.
TEST_F(FileTest, FileIdsNeverComeBackAfterSixtyFiveThousandFiles) {
    // A reused id would make two unrelated files share one line list.
    write("x.txt", "x\n");
    write("a.txt", "a\n");
    write("b.txt", "b\n");
    const uint32_t saved = next_file_id;
    next_file_id = 2;
    EditBuffer* x = open_window("x.txt");
    next_file_id = 0xFFFF;
    EditBuffer* a = open_window("a.txt");
    EditBuffer* b = open_window("b.txt");
    // Restored before the ASSERT, which could leave the test early and let the changed counter
    // reach later tests.
    next_file_id = saved;
    ASSERT_TRUE(x && a && b);
    EXPECT_NE(a->file_id, x->file_id);
    EXPECT_NE(b->file_id, x->file_id);
    EXPECT_NE(b->file_id, a->file_id);
    EXPECT_EQ(texts(x), (std::vector<std::string>{"x", ""}));
}

// A directory is refused with or without the trailing slash, and each refusal rings the bell once.
TEST_F(FileTest, BadNamesOpenNoWindow) {
    fs::create_directory(files / "d");
    EXPECT_EQ(open_window("d"), nullptr);
    EXPECT_EQ(open_window("d/"), nullptr);
    EXPECT_EQ(message(), "Bad file name");
    EXPECT_EQ(beeps(), 2);
}

TEST_F(FileTest, AuxiliaryFilesAreOpenedWithTheirQuestions) {
    write("keys.map", "k");
    write("ro.map", "r");
    fs::permissions(files / "ro.map", fs::perms::owner_read);
    fs::create_directory(files / "dir");

    EXPECT_EQ(open_aux_file(path("none.map").c_str(), false), -1);
    EXPECT_EQ(message(), "File: \"" + path("none.map") + "\" not found.");
    EXPECT_EQ(beeps(), 0);
    EXPECT_EQ(open_aux_file(path("dir").c_str(), false), -1);
    EXPECT_EQ(message(), "File \"" + path("dir") + "\" is a DIRECTORY.");
    EXPECT_EQ(beeps(), 1);

    int h = open_aux_file(path("keys.map").c_str(), false);
    EXPECT_GE(h, 0);
    EXPECT_EQ(file_close(h), 0);
    h = open_aux_file(path("new.map").c_str(), true);  // no question for a new file
    EXPECT_GE(h, 0);
    EXPECT_EQ(file_close(h), 0);

    message_log.answers = {'N'};
    EXPECT_EQ(open_aux_file(path("keys.map").c_str(), true), -1);
    EXPECT_EQ(message(), "Command aborted");
    EXPECT_EQ(read("keys.map"), "k");

    message_log.answers = {'Y'};
    h = open_aux_file(path("ro.map").c_str(), true);
    EXPECT_EQ(message(), "File \"" + path("ro.map") + "\" is READ-ONLY overwrite? (Y)es (N)o :");
    EXPECT_GE(h, 0);
    EXPECT_EQ(file_close(h), 0);
    EXPECT_TRUE(file_info(path("ro.map").c_str()).writable);

    // A name that cannot be looked up (a loop of links) is no missing file.
    fs::create_symlink(files / "loop.b", files / "loop.a");
    fs::create_symlink(files / "loop.a", files / "loop.b");
    for (bool writing : {false, true}) {
        EXPECT_EQ(open_aux_file(path("loop.a").c_str(), writing), -1);
        EXPECT_EQ(message(), "opening file.");
    }

    // A disk error while opening: reported, and done with.
    file_faults.open_countdown = 0;
    file_faults.error = EIO;
    EXPECT_EQ(open_aux_file(path("keys.map").c_str(), false), -1);
    file_faults = FileFaults{};
    EXPECT_EQ(message(), "error opening file: " + path("keys.map") + ".");
    EXPECT_EQ(critical_error_flag, 0);

    critical_error_flag = 1;  // an earlier disk error aborts silently
    clear_message();
    EXPECT_EQ(open_aux_file(path("keys.map").c_str(), false), -1);
    EXPECT_EQ(critical_error_flag, 0);
    EXPECT_EQ(message(), "");
}
