/*
 * Ties the command code constants to the rows of the name table in both directions, then pins a
 * few values by number. The first test builds one set of name and code pairs from the constants
 * and one from the table, and requires the two to be equal. A constant added, renamed or
 * renumbered on one side alone therefore fails here.
 */
#include "core/command_codes.hh"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <utility>

#include "keys/key_names.hh"

namespace {

// Every named constant against the name table: the identifier is the name
// the table gives its code, and together they are exactly the command rows.
TEST(CommandCodes, MatchTheCommandRowsOfTheNameTable) {
// Takes the string and the value from one identifier, so a misspelt name cannot slip into the
// list.
#define C(name) {#name, name}
    // InsLineBlock is written out by hand because the table calls it "InsLine", the name that the
    // constant InsLine also has.
    const std::pair<const char*, uint16_t> named[] = {
        C(NullCmd), C(KeyNotBound),
        C(CsrRight), C(CsrLeft), C(CsrUp), C(CsrDn), C(PageUp), C(PageDn), C(StartOfLine),
        C(EndOfLine), C(StartOfFile), C(EndOfFile), C(StartOfWindow), C(EndOfWindow),
        C(NextWord), C(PrevWord), C(PrevMatch), C(NextMatch), C(GotoLine), C(NewLine),
        C(SkipLeft), C(SkipRight), C(SearchFwd), C(SearchRev), C(ReplaceFwd), C(ReplaceRev),
        C(GoMark1), C(GoMark2), C(GoMark3), C(GoMark4), C(GoMark5), C(DropMark1),
        C(DropMark2), C(DropMark3), C(DropMark4), C(DropMark5), C(MakeTopLine),
        C(AutoSearchFwd), C(AutoSearchRev), C(HelpToggle), C(LastPlace), C(C_Function),
        C(DelCurChar), C(DelLastChar), C(DelLine), C(DelEOL), C(DelNextWord),
        C(ToggleIns), C(Abort), C(Quit), C(BracketMatch), C(ToggleAutoIndent), C(ToggleSound),
        C(ToggleCase), C(Config), C(DispValues), C(TabForward), C(TabBackward), C(InsTime),
        C(DispTime), C(ToggleRegExp), C(UNDO), C(InsLine), C(AboutBox),
        C(BlockWrt), C(BlockLine), {"InsLine", InsLineBlock}, C(BlockingLine),
        C(BlockingBlock), C(InsBlock),
        C(SaveFile), C(LoadFile), C(InsFile), C(ReadHorz), C(ReadVert), C(ReadNext),
        C(ReadPrev), C(SaveAll), C(SavePrompt), C(SaveNone), C(QuickSave), C(FileHistoryList),
        C(NextScreen), C(PrevScreen), C(SplitHorz), C(SplitVert), C(DOSToggle), C(PickWindow),
        C(DelWindow), C(WindUp), C(WindDn), C(WindRight), C(WindLeft),
        C(QuoteKey), C(RecToggle1), C(RecToggle2), C(RecToggle3), C(RecToggle4),
        C(RecToggle5), C(Play1), C(Play2), C(Play3), C(Play4), C(Play5), C(LoadMacro),
        C(SaveMacro), C(LoadKeyMap), C(SaveKeyMap), C(DefineKey), C(KeyBinding),
    };
#undef C
    // Pairs are compared, not names, since "InsLine" stands for two codes. Being sets, they ignore
    // the order of the rows.
    std::set<std::pair<std::string, uint16_t>> from_constants, from_table;
    for (const auto& [name, code] : named) {
        from_constants.insert({name, code});
        ASSERT_NE(command_name(code), nullptr) << name;
        EXPECT_STREQ(command_name(code), name);
    }
    const NameEntry* rows = command_rows();
    for (size_t i = 0; i < COMMAND_ROW_COUNT; ++i) from_table.insert({rows[i].name, rows[i].code});
    // Catches a repeated row, which the set comparison alone would miss: the repeat raises
    // COMMAND_ROW_COUNT but not the size of from_table.
    EXPECT_EQ(from_constants.size(), COMMAND_ROW_COUNT);
    EXPECT_EQ(from_constants, from_table);
}

// Literal numbers catch a renumbering that changes constant and table together, which the test
// above would accept.
TEST(CommandCodes, SpecialAndUnnamedValues) {
    EXPECT_EQ(PrefixKey, 0x0100);
    EXPECT_EQ(NullCmd, 0x0101);
    EXPECT_EQ(MacroNoMemory, 0x0103);
    EXPECT_EQ(KeyNotBound, 0x0105);
    EXPECT_EQ(WordLookup, 0x3012);
    EXPECT_EQ(InertCtlF10, 0x3013);
    EXPECT_EQ(SaveAllUnnamed, 0x500A);
    EXPECT_EQ(LoadStartupMacro, 0x7011);
    EXPECT_EQ(PlayStartupMacro, 0x7012);
    EXPECT_EQ(RESULT_NO_MEMORY, 5);
    EXPECT_EQ(RESULT_QUIT, 6);
    EXPECT_EQ(RESULT_DONE, 7);
}

}  // namespace
