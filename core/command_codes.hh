// Command codes: the 16-bit values that travel from the key map, macros and
// re-dispatching handlers to the dispatcher, and the handlers' result codes.
//
// Invariants:
//   1. Codes 0x0000 to 0x00FF are characters to be typed.
//   2. The other codes below 0x1000 are the few special codes below.
//   3. From 0x1000 on, bits 12 to 15 name the command group.
// Each constant carries the command's own name as the name table spells it.
// Plain data, no dependencies: the keys layer includes it too.
//
// Two commands share the name InsLine.  `InsLine` is the code of the
// toggle group (0x3011, open an empty line; the row a name look-up meets
// first) and `InsLineBlock` the code of the block group (0x400C, insert the
// line buffer).  The codes no name-table row names carry descriptive names.
#pragma once

#include <cstdint>

// Results of every command handler and of the dispatcher: the one
// convention of the commands.  RESULT_DONE is success, and also a failure
// the command has reported itself (a message, a beep); RESULT_NO_MEMORY is
// the one failure a command does not report, since the dispatcher reports
// it once after the undo step; RESULT_QUIT comes only from the leaving
// commands.  They stay 16-bit values because they travel through the
// handler table beside the codes.  Every handler and every function that
// returns one is [[nodiscard]]; a caller that drops one on purpose writes
// (void).  The layers below the commands have their own result types
// (LoadResult, SaveResult, SettingsResult, KeyMapResult, VmOpenResult, or
// bool), which the command turns into one of these.
constexpr uint16_t RESULT_NO_MEMORY = 5;  // out of heap memory; the dispatcher reports it
constexpr uint16_t RESULT_QUIT      = 6;  // leave the program
constexpr uint16_t RESULT_DONE      = 7;  // finished, successfully or after its own message

// The top four bits of a code of 0x1000 or more: the command group.
constexpr uint16_t COMMAND_GROUP_MASK = 0xF000;

// Special codes below 0x1000.
constexpr uint16_t PrefixKey     = 0x0100;  // a prefix key itself (readers of single keys)
constexpr uint16_t NullCmd       = 0x0101;  // does nothing, silently
constexpr uint16_t MacroNoMemory = 0x0103;  // the macro recorder ran out of memory
constexpr uint16_t KeyNotBound   = 0x0105;  // a key the map does not bind
constexpr uint16_t PastedText    = 0x0106;  // a paste was read: its text waits in the key reader

// Group 0x1000: cursor movement, marks, search entry points, help.
constexpr uint16_t CsrRight      = 0x1000;
constexpr uint16_t CsrLeft       = 0x1001;
constexpr uint16_t CsrUp         = 0x1002;
constexpr uint16_t CsrDn         = 0x1003;
constexpr uint16_t PageUp        = 0x1004;
constexpr uint16_t PageDn        = 0x1005;
constexpr uint16_t StartOfLine   = 0x1006;
constexpr uint16_t EndOfLine     = 0x1007;
constexpr uint16_t StartOfFile   = 0x1008;
constexpr uint16_t EndOfFile     = 0x1009;
constexpr uint16_t StartOfWindow = 0x100A;
constexpr uint16_t EndOfWindow   = 0x100B;
constexpr uint16_t NextWord      = 0x100E;
constexpr uint16_t PrevWord      = 0x100F;
constexpr uint16_t PrevMatch     = 0x1012;
constexpr uint16_t NextMatch     = 0x1013;
constexpr uint16_t GotoLine      = 0x1014;
constexpr uint16_t NewLine       = 0x1017;
constexpr uint16_t SkipLeft      = 0x1018;
constexpr uint16_t SkipRight     = 0x1019;
constexpr uint16_t SearchFwd     = 0x101A;
constexpr uint16_t SearchRev     = 0x101B;
constexpr uint16_t ReplaceFwd    = 0x101C;
constexpr uint16_t ReplaceRev    = 0x101D;
constexpr uint16_t GoMark1       = 0x101E;
constexpr uint16_t GoMark2       = 0x101F;
constexpr uint16_t GoMark3       = 0x1020;
constexpr uint16_t GoMark4       = 0x1021;
constexpr uint16_t GoMark5       = 0x1022;
constexpr uint16_t DropMark1     = 0x1023;
constexpr uint16_t DropMark2     = 0x1024;
constexpr uint16_t DropMark3     = 0x1025;
constexpr uint16_t DropMark4     = 0x1026;
constexpr uint16_t DropMark5     = 0x1027;
constexpr uint16_t MakeTopLine   = 0x1028;
constexpr uint16_t AutoSearchFwd = 0x1029;
constexpr uint16_t AutoSearchRev = 0x102A;
constexpr uint16_t HelpToggle    = 0x102B;
constexpr uint16_t LastPlace     = 0x102C;
constexpr uint16_t C_Function    = 0x102D;

// Group 0x2000: deletion.
constexpr uint16_t DelCurChar  = 0x2000;
constexpr uint16_t DelLastChar = 0x2001;
constexpr uint16_t DelLine     = 0x2002;
constexpr uint16_t DelEOL      = 0x2003;
constexpr uint16_t DelNextWord = 0x2004;

// Group 0x3000: toggles and utilities.
constexpr uint16_t ToggleIns        = 0x3000;
constexpr uint16_t Abort            = 0x3001;
constexpr uint16_t Quit             = 0x3002;
constexpr uint16_t BracketMatch     = 0x3003;
constexpr uint16_t ToggleAutoIndent = 0x3004;
constexpr uint16_t ToggleSound      = 0x3005;
constexpr uint16_t ToggleCase       = 0x3006;
constexpr uint16_t Config           = 0x3007;
constexpr uint16_t DispValues       = 0x3008;
constexpr uint16_t TabForward       = 0x300A;
constexpr uint16_t TabBackward      = 0x300B;
constexpr uint16_t InsTime          = 0x300C;
constexpr uint16_t DispTime         = 0x300D;
constexpr uint16_t ToggleRegExp     = 0x300E;
constexpr uint16_t UNDO             = 0x300F;
constexpr uint16_t InsLine          = 0x3011;  // open an empty line above
constexpr uint16_t WordLookup       = 0x3012;  // unnamed: look the word up in the reference file
constexpr uint16_t InertCtlF10      = 0x3013;  // unnamed: bound to Ctl-F10, does nothing
constexpr uint16_t AboutBox         = 0x3014;

// Group 0x4000: blocks.
constexpr uint16_t BlockWrt      = 0x4004;
constexpr uint16_t BlockLine     = 0x400B;
constexpr uint16_t InsLineBlock  = 0x400C;  // named InsLine: insert the line buffer
constexpr uint16_t BlockingLine  = 0x400D;
constexpr uint16_t BlockingBlock = 0x400E;
constexpr uint16_t InsBlock      = 0x4010;

// Group 0x5000: files and leaving the program.
constexpr uint16_t SaveFile        = 0x5000;
constexpr uint16_t LoadFile        = 0x5001;
constexpr uint16_t InsFile         = 0x5002;
constexpr uint16_t ReadHorz        = 0x5003;
constexpr uint16_t ReadVert        = 0x5004;
constexpr uint16_t ReadNext        = 0x5005;
constexpr uint16_t ReadPrev        = 0x5006;
constexpr uint16_t SaveAll         = 0x5007;
constexpr uint16_t SavePrompt      = 0x5008;
constexpr uint16_t SaveNone        = 0x5009;
constexpr uint16_t SaveAllUnnamed  = 0x500A;  // unnamed: as SaveAll
constexpr uint16_t QuickSave       = 0x500D;
constexpr uint16_t FileHistoryList = 0x500E;

// Group 0x6000: screens and windows.
constexpr uint16_t NextScreen = 0x6000;
constexpr uint16_t PrevScreen = 0x6001;
constexpr uint16_t SplitHorz  = 0x6004;
constexpr uint16_t SplitVert  = 0x6005;
constexpr uint16_t DOSToggle  = 0x6006;
constexpr uint16_t PickWindow = 0x6007;
constexpr uint16_t DelWindow  = 0x6008;
constexpr uint16_t WindUp     = 0x6009;
constexpr uint16_t WindDn     = 0x6010;
constexpr uint16_t WindRight  = 0x6011;
constexpr uint16_t WindLeft   = 0x6012;

// Group 0x7000: key map and macros.
constexpr uint16_t QuoteKey         = 0x7000;
constexpr uint16_t RecToggle1       = 0x7001;
constexpr uint16_t RecToggle2       = 0x7002;
constexpr uint16_t RecToggle3       = 0x7003;
constexpr uint16_t RecToggle4       = 0x7004;
constexpr uint16_t RecToggle5       = 0x7005;
constexpr uint16_t Play1            = 0x7006;
constexpr uint16_t Play2            = 0x7007;
constexpr uint16_t Play3            = 0x7008;
constexpr uint16_t Play4            = 0x7009;
constexpr uint16_t Play5            = 0x700A;
constexpr uint16_t LoadMacro        = 0x700B;
constexpr uint16_t SaveMacro        = 0x700C;
constexpr uint16_t LoadKeyMap       = 0x700D;
constexpr uint16_t SaveKeyMap       = 0x700E;
constexpr uint16_t DefineKey        = 0x700F;
constexpr uint16_t KeyBinding       = 0x7010;
constexpr uint16_t LoadStartupMacro = 0x7011;  // unnamed: load the start-up macro into buffer 6
constexpr uint16_t PlayStartupMacro = 0x7012;  // unnamed: play macro buffer 6
