/*
 * Checks that the key decoder turns terminal bytes into 16-bit key codes, with fixed tables of
 * input and expected codes and a fixed-seed run of random input. Bytes go in through feed with a
 * made-up time in milliseconds, finished codes wait in the decoder's queue, and drain takes them
 * out for comparison. Time moves only by the values the tests pass in, so no test sleeps and the
 * delays can be checked to the millisecond. An unfinished sequence is held until more bytes or
 * decoder_expire settle it. Later tests cover character sets, the queue's limits and pasted text,
 * which has its own start, end and cut codes.
 */
#include "system/key_decoder.hh"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

// One expectation of the big table: these bytes, fed to a fresh decoder, must give exactly these
// codes and leave nothing held back.
struct Row {
    // Used only to label a failure. The decoder is not told which terminal it serves, so rows with
    // equal bytes must expect equal codes: ESC [ 2 3 ~ gives 0x5400 in the xterm, rxvt, linux and
    // screen groups alike.
    const char* terminal;
    const char* key;
    // Ends at the first zero byte, so a row cannot contain NUL. An octal escape takes at most
    // three digits, which is why "\0331" is ESC followed by the digit 1.
    const char* bytes;
    // A list because one input can give more than one key: ESC ESC x gives 0x001B for the first
    // ESC and then 0x2D00 for Alt-X.
    std::vector<uint16_t> codes;  // empty: dropped
};

// What real terminals send (terminfo capability in the key column) and the
// BIOS code each must give.
const Row rows[] = {
    // xterm and xterm-256color (identical key capabilities).
    {"xterm", "kf1", "\033OP", {0x3B00}},
    {"xterm", "kf2", "\033OQ", {0x3C00}},
    {"xterm", "kf3", "\033OR", {0x3D00}},
    {"xterm", "kf4", "\033OS", {0x3E00}},
    {"xterm", "kf5", "\033[15~", {0x3F00}},
    {"xterm", "kf6", "\033[17~", {0x4000}},
    {"xterm", "kf7", "\033[18~", {0x4100}},
    {"xterm", "kf8", "\033[19~", {0x4200}},
    {"xterm", "kf9", "\033[20~", {0x4300}},
    {"xterm", "kf10", "\033[21~", {0x4400}},
    {"xterm", "kf11 (read as Shift-F1)", "\033[23~", {0x5400}},
    {"xterm", "kf12 (read as Shift-F2)", "\033[24~", {0x5500}},
    {"xterm", "kf13 Shift-F1", "\033[1;2P", {0x5400}},
    {"xterm", "kf14 Shift-F2", "\033[1;2Q", {0x5500}},
    {"xterm", "kf15 Shift-F3", "\033[1;2R", {0x5600}},
    {"xterm", "kf16 Shift-F4", "\033[1;2S", {0x5700}},
    {"xterm", "kf17 Shift-F5", "\033[15;2~", {0x5800}},
    {"xterm", "kf18 Shift-F6", "\033[17;2~", {0x5900}},
    {"xterm", "kf19 Shift-F7", "\033[18;2~", {0x5A00}},
    {"xterm", "kf20 Shift-F8", "\033[19;2~", {0x5B00}},
    {"xterm", "kf21 Shift-F9", "\033[20;2~", {0x5C00}},
    {"xterm", "kf22 Shift-F10", "\033[21;2~", {0x5D00}},
    {"xterm", "kf23 Shift-F11", "\033[23;2~", {}},
    {"xterm", "kf24 Shift-F12", "\033[24;2~", {}},
    {"xterm", "kf25 Ctl-F1", "\033[1;5P", {0x5E00}},
    {"xterm", "kf26 Ctl-F2", "\033[1;5Q", {0x5F00}},
    {"xterm", "kf27 Ctl-F3", "\033[1;5R", {0x6000}},
    {"xterm", "kf28 Ctl-F4", "\033[1;5S", {0x6100}},
    {"xterm", "kf29 Ctl-F5", "\033[15;5~", {0x6200}},
    {"xterm", "kf30 Ctl-F6", "\033[17;5~", {0x6300}},
    {"xterm", "kf31 Ctl-F7", "\033[18;5~", {0x6400}},
    {"xterm", "kf32 Ctl-F8", "\033[19;5~", {0x6500}},
    {"xterm", "kf33 Ctl-F9", "\033[20;5~", {0x6600}},
    {"xterm", "kf34 Ctl-F10", "\033[21;5~", {0x6700}},
    {"xterm", "kf35 Ctl-F11", "\033[23;5~", {}},
    {"xterm", "kf37 Ctl-Shift-F1", "\033[1;6P", {0x5E00}},
    {"xterm", "kf46 Ctl-Shift-F10", "\033[21;6~", {0x6700}},
    {"xterm", "kf49 Alt-F1", "\033[1;3P", {0x6800}},
    {"xterm", "kf50 Alt-F2", "\033[1;3Q", {0x6900}},
    {"xterm", "kf51 Alt-F3", "\033[1;3R", {0x6A00}},
    {"xterm", "kf52 Alt-F4", "\033[1;3S", {0x6B00}},
    {"xterm", "kf53 Alt-F5", "\033[15;3~", {0x6C00}},
    {"xterm", "kf54 Alt-F6", "\033[17;3~", {0x6D00}},
    {"xterm", "kf55 Alt-F7", "\033[18;3~", {0x6E00}},
    {"xterm", "kf56 Alt-F8", "\033[19;3~", {0x6F00}},
    {"xterm", "kf57 Alt-F9", "\033[20;3~", {0x7000}},
    {"xterm", "kf58 Alt-F10", "\033[21;3~", {0x7100}},
    {"xterm", "kf59 Alt-F11", "\033[23;3~", {}},
    {"xterm", "kf61 Alt-Shift-F1", "\033[1;4P", {0x6800}},
    {"xterm", "Ctl-Alt-Shift-F1", "\033[1;8P", {0x6800}},
    {"xterm", "Meta-F1", "\033[1;9P", {0x6800}},
    {"xterm", "kcuu1 (application)", "\033OA", {0x4800}},
    {"xterm", "kcud1 (application)", "\033OB", {0x5000}},
    {"xterm", "kcuf1 (application)", "\033OC", {0x4D00}},
    {"xterm", "kcub1 (application)", "\033OD", {0x4B00}},
    {"xterm", "khome (application)", "\033OH", {0x4700}},
    {"xterm", "kend (application)", "\033OF", {0x4F00}},
    {"xterm", "Up (normal mode)", "\033[A", {0x4800}},
    {"xterm", "Down (normal mode)", "\033[B", {0x5000}},
    {"xterm", "Right (normal mode)", "\033[C", {0x4D00}},
    {"xterm", "Left (normal mode)", "\033[D", {0x4B00}},
    {"xterm", "Home (normal mode)", "\033[H", {0x4700}},
    {"xterm", "End (normal mode)", "\033[F", {0x4F00}},
    {"xterm", "kich1", "\033[2~", {0x5200}},
    {"xterm", "kdch1", "\033[3~", {0x5300}},
    {"xterm", "kpp", "\033[5~", {0x4900}},
    {"xterm", "knp", "\033[6~", {0x5100}},
    {"xterm", "kcbt", "\033[Z", {0x0F00}},
    {"xterm", "kbs", "\177", {0x0008}},
    {"xterm", "kLFT5 Ctl-Left", "\033[1;5D", {0x7300}},
    {"xterm", "kRIT5 Ctl-Right", "\033[1;5C", {0x7400}},
    {"xterm", "kHOM5 Ctl-Home", "\033[1;5H", {0x7700}},
    {"xterm", "kEND5 Ctl-End", "\033[1;5F", {0x7500}},
    {"xterm", "kPRV5 Ctl-PgUp", "\033[5;5~", {0x8400}},
    {"xterm", "kNXT5 Ctl-PgDn", "\033[6;5~", {0x7600}},
    {"xterm", "kUP5 Ctl-Up", "\033[1;5A", {}},
    {"xterm", "kDN5 Ctl-Down", "\033[1;5B", {}},
    {"xterm", "kIC5 Ctl-Ins", "\033[2;5~", {}},
    {"xterm", "kDC5 Ctl-Del", "\033[3;5~", {}},
    {"xterm", "kLFT6 Ctl-Shift-Left", "\033[1;6D", {0x7300}},
    {"xterm", "kLFT Shift-Left", "\033[1;2D", {0x4B00}},
    {"xterm", "kRIT Shift-Right", "\033[1;2C", {0x4D00}},
    {"xterm", "kUP Shift-Up", "\033[1;2A", {0x4800}},
    {"xterm", "kDN Shift-Down", "\033[1;2B", {0x5000}},
    {"xterm", "kHOM Shift-Home", "\033[1;2H", {0x4700}},
    {"xterm", "kEND Shift-End", "\033[1;2F", {0x4F00}},
    {"xterm", "kPRV Shift-PgUp", "\033[5;2~", {0x4900}},
    {"xterm", "kNXT Shift-PgDn", "\033[6;2~", {0x5100}},
    {"xterm", "kIC Shift-Ins", "\033[2;2~", {0x5200}},
    {"xterm", "kDC Shift-Del", "\033[3;2~", {0x5300}},
    {"xterm", "kLFT3 Alt-Left", "\033[1;3D", {}},
    {"xterm", "kHOM3 Alt-Home", "\033[1;3H", {}},
    {"xterm", "kLFT7 Ctl-Alt-Left", "\033[1;7D", {}},
    {"xterm", "kPRV3 Alt-PgUp", "\033[5;3~", {}},
    {"xterm", "Alt-x (metaSendsEscape)", "\033x", {0x2D00}},
    {"xterm", "Shift-Tab with modifier", "\033[1;2Z", {0x0F00}},
    {"xterm", "Ctl-Shift-Tab", "\033[1;6Z", {}},
    {"xterm", "old SS3 modifier Shift-F1", "\033O2P", {0x5400}},
    {"xterm", "old SS3 modifier Ctl-Left", "\033O5D", {0x7300}},
    {"xterm", "old CSI modifier Ctl-Left", "\033[5D", {0x7300}},
    {"xterm", "modifyOtherKeys Ctl-BS", "\033[27;5;127~", {0x007F}},
    {"xterm", "modifyOtherKeys Ctl-Enter", "\033[27;5;13~", {0x000A}},
    {"xterm", "modifyOtherKeys Shift-Tab", "\033[27;2;9~", {0x0F00}},
    {"xterm", "modifyOtherKeys Alt-a", "\033[27;3;97~", {0x1E00}},
    {"xterm", "modifyOtherKeys Ctl-2", "\033[27;5;50~", {0x0300}},
    {"xterm", "modifyOtherKeys Ctl-1", "\033[27;5;49~", {}},
    {"xterm", "CSI u Ctl-BS", "\033[127;5u", {0x007F}},
    {"xterm", "CSI u Backspace", "\033[127u", {0x0008}},
    {"xterm", "CSI u Ctl-a", "\033[97;5u", {0x0001}},
    {"xterm", "CSI u Shift-a", "\033[97;2u", {0x0041}},
    {"xterm", "CSI u release", "\033[97;5:3u", {}},
    {"xterm", "CSI u e acute", "\033[233u", {0x0082}},
    {"xterm", "keypad 7 (application)", "\033Ow", {0x0037}},
    {"xterm", "keypad + (application)", "\033Ok", {0x002B}},
    {"xterm", "keypad Enter (application)", "\033OM", {0x000D}},
    {"xterm", "kb2 keypad 5", "\033OE", {}},
    {"xterm", "keypad 5 (normal)", "\033[E", {}},
    {"xterm", "focus in", "\033[I", {}},
    {"xterm", "focus out", "\033[O", {}},
    {"xterm", "SGR mouse press", "\033[<0;10;20M", {}},
    {"xterm", "SGR mouse release", "\033[<0;10;20m", {}},
    {"xterm", "X10 mouse", "\033[M !!", {}},
    {"xterm", "urxvt mouse", "\033[32;10;20M", {}},
    {"xterm", "paste end without its start", "\033[201~", {}},
    {"xterm", "cursor position report", "\033[12;40R", {}},
    {"xterm", "device attributes", "\033[?1;2c", {}},
    {"xterm", "mode report", "\033[?1049;1$y", {}},
    {"xterm", "OSC colour reply (BEL)", "\033]11;rgb:0000/0000/0000\007", {}},
    {"xterm", "OSC reply (ST)", "\033]52;c;aGVsbG8=\033\\", {}},
    {"xterm", "APC reply", "\033_Gi=1;OK\033\\", {}},
    {"xterm", "PM string", "\033^anything\033\\", {}},
    {"xterm", "hyper modifier", "\033[1;17P", {}},
    {"xterm", "intermediate", "\033[1 q", {}},
    {"xterm", "huge parameter", "\033[99999999999999999999;5D", {}},
    {"xterm", "too many parameters", "\033[1;2;3;4;5;6;7;8;9;10~", {}},
    {"xterm", "overlong body",
     "\033[1111111111111111111111111111111111111111111111111111111111111111111111~", {}},

    // rxvt-unicode and rxvt.
    {"rxvt", "kf1", "\033[11~", {0x3B00}},
    {"rxvt", "kf2", "\033[12~", {0x3C00}},
    {"rxvt", "kf3", "\033[13~", {0x3D00}},
    {"rxvt", "kf4", "\033[14~", {0x3E00}},
    {"rxvt", "kf5", "\033[15~", {0x3F00}},
    {"rxvt", "kf10", "\033[21~", {0x4400}},
    {"rxvt", "kf11 Shift-F1", "\033[23~", {0x5400}},
    {"rxvt", "kf12 Shift-F2", "\033[24~", {0x5500}},
    {"rxvt", "kf13 Shift-F3", "\033[25~", {0x5600}},
    {"rxvt", "kf14 Shift-F4", "\033[26~", {0x5700}},
    {"rxvt", "kf15 Shift-F5", "\033[28~", {0x5800}},
    {"rxvt", "kf16 Shift-F6", "\033[29~", {0x5900}},
    {"rxvt", "kf17 Shift-F7", "\033[31~", {0x5A00}},
    {"rxvt", "kf18 Shift-F8", "\033[32~", {0x5B00}},
    {"rxvt", "kf19 Shift-F9", "\033[33~", {0x5C00}},
    {"rxvt", "kf20 Shift-F10", "\033[34~", {0x5D00}},
    {"rxvt", "kf21 Shift-F11", "\033[23$", {}},
    {"rxvt", "kf22 Shift-F12", "\033[24$", {}},
    {"rxvt", "kf23 Ctl-F1", "\033[11^", {0x5E00}},
    {"rxvt", "kf24 Ctl-F2", "\033[12^", {0x5F00}},
    {"rxvt", "kf25 Ctl-F3", "\033[13^", {0x6000}},
    {"rxvt", "kf26 Ctl-F4", "\033[14^", {0x6100}},
    {"rxvt", "kf27 Ctl-F5", "\033[15^", {0x6200}},
    {"rxvt", "kf28 Ctl-F6", "\033[17^", {0x6300}},
    {"rxvt", "kf32 Ctl-F10", "\033[21^", {0x6700}},
    {"rxvt", "kf33 Ctl-F11 = Ctl-Shift-F1", "\033[23^", {0x5E00}},
    {"rxvt", "kf34 Ctl-F12 = Ctl-Shift-F2", "\033[24^", {0x5F00}},
    {"rxvt", "kf35 Ctl-Shift-F3", "\033[25^", {0x6000}},
    {"rxvt", "kf42 Ctl-Shift-F10", "\033[34^", {0x6700}},
    {"rxvt", "kf43 Ctl-Shift-F11", "\033[23@", {0x5E00}},
    {"rxvt", "Alt-F1", "\033\033[11~", {0x6800}},
    {"rxvt", "Alt-F10", "\033\033[21~", {0x7100}},
    {"rxvt", "Alt-Shift-F1", "\033\033[23~", {0x6800}},
    {"rxvt", "Alt-Up", "\033\033[A", {}},
    {"rxvt", "Alt-Home", "\033\033[7~", {}},
    {"rxvt", "kcuu1", "\033[A", {0x4800}},
    {"rxvt", "kcud1", "\033[B", {0x5000}},
    {"rxvt", "kcuf1", "\033[C", {0x4D00}},
    {"rxvt", "kcub1", "\033[D", {0x4B00}},
    {"rxvt", "khome", "\033[7~", {0x4700}},
    {"rxvt", "kend", "\033[8~", {0x4F00}},
    {"rxvt", "kfnd (read as Home)", "\033[1~", {0x4700}},
    {"rxvt", "kslt (read as End)", "\033[4~", {0x4F00}},
    {"rxvt", "kich1", "\033[2~", {0x5200}},
    {"rxvt", "kdch1", "\033[3~", {0x5300}},
    {"rxvt", "kpp", "\033[5~", {0x4900}},
    {"rxvt", "knp", "\033[6~", {0x5100}},
    {"rxvt", "kcbt", "\033[Z", {0x0F00}},
    {"rxvt", "kLFT Shift-Left", "\033[d", {0x4B00}},
    {"rxvt", "kRIT Shift-Right", "\033[c", {0x4D00}},
    {"rxvt", "kUP Shift-Up", "\033[a", {0x4800}},
    {"rxvt", "kDN Shift-Down", "\033[b", {0x5000}},
    {"rxvt", "kLFT5 Ctl-Left", "\033Od", {0x7300}},
    {"rxvt", "kRIT5 Ctl-Right", "\033Oc", {0x7400}},
    {"rxvt", "kUP5 Ctl-Up", "\033Oa", {}},
    {"rxvt", "kDN5 Ctl-Down", "\033Ob", {}},
    {"rxvt", "kHOM5 Ctl-Home", "\033[7^", {0x7700}},
    {"rxvt", "kEND5 Ctl-End", "\033[8^", {0x7500}},
    {"rxvt", "kPRV5 Ctl-PgUp", "\033[5^", {0x8400}},
    {"rxvt", "kNXT5 Ctl-PgDn", "\033[6^", {0x7600}},
    {"rxvt", "kIC5 Ctl-Ins", "\033[2^", {}},
    {"rxvt", "kDC5 Ctl-Del", "\033[3^", {}},
    {"rxvt", "kHOM6 Ctl-Shift-Home", "\033[7@", {0x7700}},
    {"rxvt", "kEND6 Ctl-Shift-End", "\033[8@", {0x7500}},
    {"rxvt", "kPRV6 Ctl-Shift-PgUp", "\033[5@", {0x8400}},
    {"rxvt", "kNXT6 Ctl-Shift-PgDn", "\033[6@", {0x7600}},
    {"rxvt", "kHOM Shift-Home", "\033[7$", {0x4700}},
    {"rxvt", "kEND Shift-End", "\033[8$", {0x4F00}},
    {"rxvt", "kPRV Shift-PgUp", "\033[5$", {0x4900}},
    {"rxvt", "kNXT Shift-PgDn", "\033[6$", {0x5100}},
    {"rxvt", "kIC Shift-Ins", "\033[2$", {0x5200}},
    {"rxvt", "kDC Shift-Del", "\033[3$", {0x5300}},
    {"rxvt", "kmous", "\033[M#!!", {}},

    // The Linux console.
    {"linux", "kf1", "\033[[A", {0x3B00}},
    {"linux", "kf2", "\033[[B", {0x3C00}},
    {"linux", "kf3", "\033[[C", {0x3D00}},
    {"linux", "kf4", "\033[[D", {0x3E00}},
    {"linux", "kf5", "\033[[E", {0x3F00}},
    {"linux", "kf6", "\033[17~", {0x4000}},
    {"linux", "kf10", "\033[21~", {0x4400}},
    {"linux", "kf11 Shift-F1", "\033[23~", {0x5400}},
    {"linux", "kf12 Shift-F2", "\033[24~", {0x5500}},
    {"linux", "kf13 Shift-F3", "\033[25~", {0x5600}},
    {"linux", "kf20 Shift-F10", "\033[34~", {0x5D00}},
    {"linux", "khome", "\033[1~", {0x4700}},
    {"linux", "kend", "\033[4~", {0x4F00}},
    {"linux", "kich1", "\033[2~", {0x5200}},
    {"linux", "kdch1", "\033[3~", {0x5300}},
    {"linux", "kpp", "\033[5~", {0x4900}},
    {"linux", "knp", "\033[6~", {0x5100}},
    {"linux", "kcuu1", "\033[A", {0x4800}},
    {"linux", "kcud1", "\033[B", {0x5000}},
    {"linux", "kcuf1", "\033[C", {0x4D00}},
    {"linux", "kcub1", "\033[D", {0x4B00}},
    {"linux", "kcbt", "\033\t", {0x0F00}},
    {"linux", "kb2", "\033[G", {}},
    {"linux", "unknown ESC[[ key", "\033[[Z", {}},

    // screen.
    {"screen", "kf1", "\033OP", {0x3B00}},
    {"screen", "kf4", "\033OS", {0x3E00}},
    {"screen", "kf5", "\033[15~", {0x3F00}},
    {"screen", "kf10", "\033[21~", {0x4400}},
    {"screen", "kf11", "\033[23~", {0x5400}},
    {"screen", "khome", "\033[1~", {0x4700}},
    {"screen", "kend", "\033[4~", {0x4F00}},
    {"screen", "kcuu1", "\033OA", {0x4800}},
    {"screen", "kcub1", "\033OD", {0x4B00}},
    {"screen", "kich1", "\033[2~", {0x5200}},
    {"screen", "kdch1", "\033[3~", {0x5300}},
    {"screen", "kpp", "\033[5~", {0x4900}},
    {"screen", "knp", "\033[6~", {0x5100}},
    {"screen", "kcbt", "\033[Z", {0x0F00}},

    // tmux-256color.
    {"tmux", "kf1", "\033OP", {0x3B00}},
    {"tmux", "kf13 Shift-F1", "\033[1;2P", {0x5400}},
    {"tmux", "kf22 Shift-F10", "\033[21;2~", {0x5D00}},
    {"tmux", "kf25 Ctl-F1", "\033[1;5P", {0x5E00}},
    {"tmux", "kf34 Ctl-F10", "\033[21;5~", {0x6700}},
    {"tmux", "kf49 Alt-F1", "\033[1;3P", {0x6800}},
    {"tmux", "kf58 Alt-F10", "\033[21;3~", {0x7100}},
    {"tmux", "khome", "\033[1~", {0x4700}},
    {"tmux", "kend", "\033[4~", {0x4F00}},
    {"tmux", "kcuu1", "\033OA", {0x4800}},
    {"tmux", "kLFT5", "\033[1;5D", {0x7300}},
    {"tmux", "kRIT5", "\033[1;5C", {0x7400}},
    {"tmux", "kHOM5", "\033[1;5H", {0x7700}},
    {"tmux", "kEND5", "\033[1;5F", {0x7500}},
    {"tmux", "kPRV5", "\033[5;5~", {0x8400}},
    {"tmux", "kNXT5", "\033[6;5~", {0x7600}},
    {"tmux", "kDC Shift-Del", "\033[3;2~", {0x5300}},

    // Single bytes, any terminal.
    {"any", "Ctl-A", "\001", {0x0001}},
    {"any", "Ctl-H", "\010", {0x0008}},
    {"any", "Tab", "\t", {0x0009}},
    {"any", "Ctl-J (LF)", "\n", {0x000A}},
    {"any", "Enter", "\r", {0x000D}},
    {"any", "Ctl-Z", "\032", {0x001A}},
    {"any", "Ctl-\\", "\034", {0x001C}},
    {"any", "Ctl-]", "\035", {0x001D}},
    {"any", "Ctl-^", "\036", {0x001E}},
    {"any", "Ctl--", "\037", {0x001F}},
    {"any", "Space", " ", {0x0020}},
    {"any", "a", "a", {0x0061}},
    {"any", "A", "A", {0x0041}},
    {"any", "~", "~", {0x007E}},
    {"any", "Alt-a", "\033a", {0x1E00}},
    {"any", "Alt-A", "\033A", {0x1E00}},
    {"any", "Alt-M", "\033m", {0x3200}},
    {"any", "Alt-P", "\033p", {0x1900}},
    {"any", "Alt-Shift-P", "\033P", {0x1900}},
    {"any", "Alt-X", "\033X", {0x2D00}},
    {"any", "Alt-Z", "\033z", {0x2C00}},
    {"any", "Alt-1", "\0331", {0x7800}},
    {"any", "Alt-9", "\0339", {0x8000}},
    {"any", "Alt-0", "\0330", {0x8100}},
    {"any", "Alt--", "\033-", {0x8200}},
    {"any", "Alt-=", "\033=", {0x8300}},
    {"any", "Alt-Space", "\033 ", {0x0020}},
    {"any", "Alt-;", "\033;", {}},
    {"any", "Alt-Backspace", "\033\177", {}},
    {"any", "Alt-Ctl-A", "\033\001", {}},
    {"any", "Esc Esc x", "\033\033x", {0x001B, 0x2D00}},
};

// Empties the queue in the order the codes were decoded, so a second call sees only what came in
// between. Bytes of an unfinished sequence are not codes yet and do not show up here; tests look
// for them with decoder_pending.
std::vector<uint16_t> drain(KeyDecoder* d) {
    std::vector<uint16_t> codes;
    uint16_t code;
    while (decoder_pop(d, &code)) codes.push_back(code);
    return codes;
}

// Hands over the bytes as one read arriving at time `now`. The length comes from the string and
// not from a terminator, so NUL bytes reach the decoder too.
void feed(KeyDecoder* d, const std::string& bytes, uint64_t now = 0) {
    decoder_feed(d, reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int>(bytes.size()), now);
}

// Decodes in a single read with a new decoder, so no state carries over between cases. The clock
// stays at 0 and decoder_expire is not called: the codes must follow from the bytes alone, which
// suits only input that ends on a complete sequence.
std::vector<uint16_t> decode(const std::string& bytes, bool utf8 = true) {
    KeyDecoder d;
    decoder_init(&d, utf8, DEFAULT_ESC_DELAY_MS);
    feed(&d, bytes);
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and so does not
    // compile in a function that returns one.
    EXPECT_FALSE(decoder_pending(&d)) << "held after a complete sequence";
    return drain(&d);
}

std::string describe(const Row& row) { return std::string(row.terminal) + " " + row.key; }

// The simplest arrival: each sequence comes whole, so no state has to survive from one read to the
// next.
TEST(KeyDecoder, TerminalSequencesInOneRead) {
    for (const Row& row : rows) EXPECT_EQ(decode(row.bytes), row.codes) << describe(row);
}

// The opposite extreme of one read per row: the decoder has to keep its place in a sequence
// between reads. Byte i arrives at i ms, so the test depends on DEFAULT_ESC_DELAY_MS being longer
// than 1 ms; otherwise the leading ESC would expire before its second byte.
TEST(KeyDecoder, TerminalSequencesByteByByte) {
    for (const Row& row : rows) {
        KeyDecoder d;
        decoder_init(&d, true, DEFAULT_ESC_DELAY_MS);
        std::string bytes = row.bytes;
        for (size_t i = 0; i < bytes.size(); ++i) feed(&d, bytes.substr(i, 1), i);  // 1 ms apart
        EXPECT_FALSE(decoder_pending(&d)) << describe(row);
        EXPECT_EQ(drain(&d), row.codes) << describe(row);
    }
}

// Shows that a sequence ends exactly where it should: one byte too many would swallow the x, one
// too few would leak a stray character. The queue is drained only after the whole stream, so
// KEY_QUEUE_CAPACITY must hold the codes of the full table plus one x per row; keep that in mind
// when adding rows.
TEST(KeyDecoder, EverySequenceFollowedByAKeyInOneStream) {
    // Each row, then "x": the dropped ones vanish whole, the next key stays.
    std::string stream;
    std::vector<uint16_t> expected;
    for (const Row& row : rows) {
        stream += row.bytes;
        stream += "x";
        // A row with no codes adds nothing here, so two x codes then stand side by side in the
        // expected list.
        for (uint16_t code : row.codes) expected.push_back(code);
        expected.push_back('x');
    }
    EXPECT_EQ(decode(stream), expected);
    // The rows hold only bytes below 0x80, which mean the same in either character mode, so the
    // 8-bit decoder must give the identical list.
    EXPECT_EQ(decode(stream, false), expected);
}

// ESC is both a key and the start of longer sequences, and only silence can tell which. Fed at
// 1000 with a delay of 25, it is still undecided at 1024 and becomes 0x001B at 1025: the deadline
// itself counts as expired.
TEST(KeyDecoder, LoneEscapeBecomesEscOnlyAfterTheDelay) {
    KeyDecoder d;
    decoder_init(&d, true, 25);
    feed(&d, "\033", 1000);
    EXPECT_TRUE(decoder_pending(&d));
    // An absolute time on the caller's clock, not a remaining duration: 1000 + 25.
    EXPECT_EQ(decoder_deadline(&d), 1025u);
    decoder_expire(&d, 1024);
    EXPECT_EQ(decoder_count(&d), 0);
    decoder_expire(&d, 1025);
    EXPECT_FALSE(decoder_pending(&d));
    EXPECT_EQ(drain(&d), std::vector<uint16_t>{0x001B});
}

// What becomes of a sequence that stops halfway. ESC and ESC O are keys in their own right (Esc,
// and Alt-O as 0x1800) and are delivered; a cut CSI, mouse report or UTF-8 character is no key and
// vanishes. An extra ESC in front still counts as Esc, so ESC ESC [ gives 0x001B alone.
TEST(KeyDecoder, TimeoutCases) {
    struct Case {
        const char* name;
        const char* first;   // fed at time 0
        // When empty, the test calls decoder_expire instead, so both ways of noticing the elapsed
        // delay are covered.
        const char* second;  // fed after the delay (may be empty)
        std::vector<uint16_t> codes;
    };
    // The late byte must not complete the old sequence. ESC O followed in time by A would be Up,
    // 0x4800; 30 ms later it is 0x1800 and then a plain A.
    const Case cases[] = {
        {"ESC then x late is Esc, x", "\033", "x", {0x001B, 'x'}},
        {"ESC ESC alone is two Escs", "\033\033", "", {0x001B, 0x001B}},
        {"ESC ESC ESC alone is three Escs", "\033\033\033", "", {0x001B, 0x001B, 0x001B}},
        {"ESC O alone is Alt-O", "\033O", "", {0x1800}},
        {"ESC ESC O alone is Esc, Alt-O", "\033\033O", "", {0x001B, 0x1800}},
        {"ESC O then A late is Alt-O, A", "\033O", "A", {0x1800, 'A'}},
        {"ESC [ alone is dropped", "\033[", "", {}},
        {"ESC ESC [ alone is Esc", "\033\033[", "", {0x001B}},
        {"a cut CSI is dropped, the late byte typed", "\033[1;5", "D", {'D'}},
        {"a cut ESC[[ is dropped", "\033[[", "A", {'A'}},
        {"a cut mouse report is dropped", "\033[M ", "a", {'a'}},
        {"a cut UTF-8 character is dropped", "\xC3", "a", {'a'}},
        {"a cut Alt-UTF-8 is dropped", "\033\xC3", "a", {'a'}},
    };
    for (const Case& c : cases) {
        KeyDecoder d;
        decoder_init(&d, true, 25);
        feed(&d, c.first, 0);
        // Guards the case itself: if the first part were already settled at time 0, the delay
        // would not be tested at all.
        EXPECT_TRUE(decoder_pending(&d)) << c.name;
        // Time 30 is past the deadline of 0 + 25, so the held bytes are settled before the new one
        // is looked at.
        if (*c.second) feed(&d, c.second, 30);  // the feed expires what is stale first
        else decoder_expire(&d, 30);
        EXPECT_FALSE(decoder_pending(&d)) << c.name;
        EXPECT_EQ(drain(&d), c.codes) << c.name;
    }
}

// ESC [ 1 ; 5 C takes 80 ms in all, more than three times the delay of 25, but no gap is longer
// than 20. Counting from the first byte would break the sequence at 25 and lose the Ctl-Right,
// 0x7400.
TEST(KeyDecoder, DelayCountsFromTheLastByte) {
    // A sequence trickling in over a slow link stays whole while each byte
    // comes within the delay of the one before.
    KeyDecoder d;
    decoder_init(&d, true, 25);
    feed(&d, "\033", 0);
    feed(&d, "[", 20);
    feed(&d, "1", 40);
    feed(&d, ";5", 60);
    feed(&d, "C", 80);
    EXPECT_EQ(drain(&d), std::vector<uint16_t>{0x7400});
}

// A reply such as an OSC string may arrive in pieces far apart. Settling it after the short ESC
// delay would turn its remaining bytes into typed characters, so it waits
// DEFAULT_STRING_TIMEOUT_MS, counted from its latest byte, and is then dropped without a code.
TEST(KeyDecoder, UnterminatedStringWaitsItsOwnTimeout) {
    KeyDecoder d;
    decoder_init(&d, true, 25);
    feed(&d, "\033]11;rgb:00", 0);
    feed(&d, "00/ff", 100);  // later than the ESC delay: still the string
    EXPECT_EQ(decoder_count(&d), 0);
    // The piece that came at 100 restarted the wait, so the limit is measured from 100 and not
    // from the start at 0. One millisecond short of it the string is still held.
    decoder_expire(&d, 100 + DEFAULT_STRING_TIMEOUT_MS - 1);
    EXPECT_TRUE(decoder_pending(&d));
    decoder_expire(&d, 100 + DEFAULT_STRING_TIMEOUT_MS);
    EXPECT_FALSE(decoder_pending(&d));
    feed(&d, "x", 2000);
    EXPECT_EQ(drain(&d), std::vector<uint16_t>{'x'});
}

// A byte that cannot continue a sequence ends it and is then decoded afresh. In ESC [ 1 ; ESC [ A
// the first four bytes are dropped and the second ESC starts a new sequence, which gives Up,
// 0x4800. ESC O is the exception to the dropping: it stands as Alt-O, 0x1800, before the byte that
// broke it.
TEST(KeyDecoder, BrokenSequencesGiveBackTheByteThatBrokeThem) {
    struct Case {
        const char* name;
        const char* bytes;
        std::vector<uint16_t> codes;
    };
    // A hex escape takes in as many hex digits as follow it. The q after \x95 ends the escape; a
    // letter from a to f or a digit in that place would become part of it.
    const Case cases[] = {
        {"control byte inside CSI", "\033[1;5\001", {0x0001}},
        {"Enter inside CSI", "\033[\r", {0x000D}},
        {"DEL inside CSI", "\033[2\177", {0x0008}},
        {"new ESC inside CSI", "\033[1;\033[A", {0x4800}},
        {"control byte after ESC O", "\033O\001", {0x1800, 0x0001}},
        {"control byte inside SS3 parameters", "\033O5\001", {0x0001}},
        {"ESC inside an OSC string", "\033]0;title\033[B", {0x5000}},
        {"control byte inside a mouse report", "\033[M \r", {0x000D}},
        {"control byte in an ignored CSI", "\033[1 2\t", {0x0009}},
        {"UTF-8 cut by ASCII", "\xE2\x95q", {'q'}},
        {"UTF-8 cut by ESC", "\xC3\033[C", {0x4D00}},
    };
    // Through its own check, decode also makes sure that the broken sequence leaves nothing
    // waiting.
    for (const Case& c : cases) EXPECT_EQ(decode(c.bytes), c.codes) << c.name;
}

// A valid character gives one code, its CP437 byte: C3 A9 is U+00E9 and becomes 0x0082. One
// without a typed CP437 byte gives no code at all, not a substitute, and so do malformed forms
// such as overlong encodings and surrogates. The neighbours of a character must survive, as in the
// last case with a and z around it.
TEST(KeyDecoder, Utf8TextBecomesCp437) {
    struct Case {
        const char* text;
        std::vector<uint16_t> codes;
    };
    const Case cases[] = {
        {"\xC3\xA9", {0x0082}},              // e acute
        {"\xC3\xBC", {0x0081}},              // u diaeresis
        {"\xC3\x87", {0x0080}},              // C cedilla
        {"\xE2\x95\x90\xE2\x95\x94", {0x00CD, 0x00C9}},  // box drawing
        {"\xE2\x96\x91", {0x00B0}},          // light shade
        {"\xCE\xB1\xCE\xB2", {0x00E0, 0x00E1}},  // alpha, beta (for sharp s)
        {"\xE2\x96\xA0", {0x00FE}},          // black square
        {"\xC2\xA0", {0x00FF}},              // no-break space
        {"\xE2\x82\xAC", {}},                // euro sign: not in CP437
        {"\xF0\x9F\x98\x80", {}},            // emoji
        {"\xE2\x98\xBA", {}},                // smiley: a control picture, not typed
        {"\xC2\x9B", {}},                    // C1 control
        {"\xC0\x81", {}},                    // overlong
        {"\xE0\x80\x80", {}},                // overlong
        {"\xED\xA0\x80", {}},                // surrogate
        {"\xF4\x90\x80\x80", {}},            // beyond Unicode
        {"\x80\xBF\xFE\xFF", {}},            // stray continuation and bad leads
        {"a\xC3\xA9z", {'a', 0x0082, 'z'}},
    };
    for (const Case& c : cases) EXPECT_EQ(decode(c.text, true), c.codes) << c.text;
    // Every CP437 high byte round-trips through its code point.
    for (int b = 0x80; b <= 0xFF; ++b) {
        // Works backwards from the byte: a byte that no code point maps to could not be typed on a
        // UTF-8 terminal.
        bool found = false;
        // The range is just wide enough: it starts at the no-break space U+00A0, which is byte
        // 0xFF, and goes past the black square U+25A0, which is byte 0xFE. The search stops at the
        // first match.
        for (uint32_t cp = 0xA0; cp < 0x2600 && !found; ++cp)
            if (typed_byte_from_unicode(cp) == b) found = true;
        EXPECT_TRUE(found) << std::hex << b;
    }
}

// Without UTF-8 a high byte can be a key with Alt held or a character. Taking off the top bit
// decides: 0xE1 - 0x80 is 0x61, the letter a, so the code is Alt-A, 0x1E00. If the rest has no Alt
// code, the byte stands for itself, as 0xBB does. 0xA0 is a space with the top bit set and stays
// 0x00A0, although ESC Space gives 0x0020.
TEST(KeyDecoder, EightBitTerminalMetaAndCharacters) {
    struct Case {
        uint8_t byte;
        uint16_t code;
    };
    const Case cases[] = {
        {0xE1, 0x1E00},  // meta a
        {0xC1, 0x1E00},  // meta A
        {0xF8, 0x2D00},  // meta x
        {0xB1, 0x7800},  // meta 1
        {0xB0, 0x8100},  // meta 0
        {0xAD, 0x8200},  // meta -
        {0xBD, 0x8300},  // meta =
        {0x82, 0x0082},  // a character
        {0xA0, 0x00A0},
        {0xBB, 0x00BB},  // meta ; : no Alt code, so the character
        {0xFF, 0x00FF},
    };
    for (const Case& c : cases) {
        std::string bytes(1, static_cast<char>(c.byte));
        // int() makes a failure print the byte as a number; a uint8_t would be printed as a
        // character.
        EXPECT_EQ(decode(bytes, false), std::vector<uint16_t>{c.code}) << std::hex << int(c.byte);
    }
    // The same byte in a UTF-8 terminal is a broken character: dropped.
    EXPECT_EQ(decode("\xE9x", true), std::vector<uint16_t>{'x'});
}

// Every code a key can have: the characters and the non-character keys.
bool is_key_code(uint16_t code) {
    // Built on the first call and kept, since the random test asks about each code it drains.
    static const std::set<uint16_t> keys = [] {
        std::set<uint16_t> s;
        // The low byte is zero for keys that are not characters and the high byte tells them
        // apart, hence the step of 0x100: 0x3B00 to 0x4400 is ten codes.
        for (uint16_t c = 0x3B00; c <= 0x4400; c += 0x100) s.insert(c);  // F1-F10
        // Three runs of ten without a gap: Shift from 0x5400, Ctl from 0x5E00 and Alt from 0x6800,
        // ending with Alt-F10 at 0x7100.
        for (uint16_t c = 0x5400; c <= 0x7100; c += 0x100) s.insert(c);  // Shift/Ctl/Alt-F
        // Mainly the cursor and editing keys, plain and with Ctl. 0x0300 is Ctl-2 and 0x0F00 is
        // Shift-Tab.
        for (uint16_t c : {0x4700, 0x4F00, 0x4900, 0x5100, 0x4B00, 0x4D00, 0x4800, 0x5000, 0x7700,
                           0x7500, 0x8400, 0x7600, 0x7300, 0x7400, 0x0300, 0x5200, 0x5300, 0x0F00,
                           0x7200})
            s.insert(static_cast<uint16_t>(c));
        // The high bytes for Alt with the letters a to z, in alphabetical order: 0x1E becomes
        // 0x1E00 for Alt-A and 0x2C becomes 0x2C00 for Alt-Z.
        for (uint16_t c : {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
                           0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C})
            s.insert(static_cast<uint16_t>(c << 8));
        // Twelve codes: Alt-1 to Alt-9 are 0x7800 to 0x8000, Alt-0 is 0x8100, then come minus and
        // equals.
        for (uint16_t c = 0x7800; c <= 0x8300; c += 0x100) s.insert(c);  // Alt digits, -, =
        return s;
    }();
    // Zero is left out on purpose of the character range: it is no key, and decoder_peek returns
    // it for an empty queue.
    return (code >= 0x0001 && code <= 0x00FF) || keys.count(code);
}

// Sequences cut, nested and mixed at random must still yield only codes from the known set, and
// must not leave the decoder stuck.
TEST(KeyDecoder, GarbageNeverGivesAnythingButKeys) {
    // Random bytes, weighted towards the bytes sequences are made of.
    const char alphabet[] = "\033\033\033[[O;;:~^$@<?01234567899ABCDHFPQRSZMabcdu\x07\\]_\r\t\x7f\x80\xC3\xE2\xF0\xA9\x95";
    for (bool utf8 : {true, false}) {
        // A fixed seed, set again for each mode, so a failure can be repeated and both modes get
        // the same bytes at the same times.
        uint32_t seed = 12345;
        KeyDecoder d;
        decoder_init(&d, utf8, 25);
        uint64_t now = 0;
        for (int round = 0; round < 2000; ++round) {
            uint8_t chunk[16];
            // Between 1 and 16, so a chunk is never empty and fits its buffer.
            int length = 1 + static_cast<int>(seed % 16);
            for (int i = 0; i < length; ++i) {
                seed = seed * 1103515245u + 12345u;
                // The low bits of a generator of this kind repeat after a short period, so the
                // upper half of the seed is used.
                uint32_t r = seed >> 16;
                // About half the bytes come from the alphabet, where repeated entries such as ESC
                // are drawn more often; the others can have any value. The - 1 keeps the string's
                // closing NUL out of the draw.
                chunk[i] = (r & 1) ? static_cast<uint8_t>(alphabet[(r >> 1) % (sizeof alphabet - 1)])
                                   : static_cast<uint8_t>(r >> 3);
            }
            // Steps of 0 to 39 ms around a delay of 25: some chunks continue what is held, others
            // arrive after it has expired.
            now += (seed >> 8) % 40;
            decoder_feed(&d, chunk, length, now);
            for (uint16_t code : drain(&d)) ASSERT_TRUE(is_key_code(code)) << std::hex << code;
        }
        // Whatever state the garbage left, a key after the delay decodes.
        feed(&d, "\033[A", now + DEFAULT_STRING_TIMEOUT_MS);
        // Settling the garbage can put codes of its own in front, such as an Esc that was still
        // held, so only the last code is compared with Up.
        std::vector<uint16_t> last = drain(&d);
        // Fatal, because back() on an empty vector is undefined.
        ASSERT_FALSE(last.empty());
        EXPECT_EQ(last.back(), 0x4800);
    }
}

// The queue is first in, first out, and when full it refuses the new code instead of overwriting
// an old one. decoder_push uses the same queue as decoded bytes, so pushed keys and typed keys
// keep one common order.
TEST(KeyDecoder, QueueKeepsOrderAndRefusesWhenFull) {
    KeyDecoder d;
    decoder_init(&d, true, 25);
    EXPECT_EQ(decoder_peek(&d), 0);
    uint16_t code = 1;
    EXPECT_FALSE(decoder_pop(&d, &code));
    // The values start at 1 because 0 is what decoder_peek gives for an empty queue.
    for (int i = 0; i < KEY_QUEUE_CAPACITY; ++i) ASSERT_TRUE(decoder_push(&d, static_cast<uint16_t>(i + 1)));
    EXPECT_FALSE(decoder_push(&d, 0x4800));
    feed(&d, "abc");  // decoded while full: dropped
    EXPECT_EQ(decoder_count(&d), KEY_QUEUE_CAPACITY);
    for (int i = 0; i < KEY_QUEUE_CAPACITY; ++i) {
        // Peeking must not remove the code: the pop that follows has to return the same one.
        EXPECT_EQ(decoder_peek(&d), i + 1);
        ASSERT_TRUE(decoder_pop(&d, &code));
        ASSERT_EQ(code, i + 1);
        // By now 11 codes have been taken out, so there is room again. The code pushed here must
        // come out after the older ones, which is why one is left when the loop ends. This needs a
        // capacity above 10.
        if (i == 10) {
            ASSERT_TRUE(decoder_push(&d, 0x3B00));  // wraps around the ring
        }
    }
    ASSERT_TRUE(decoder_pop(&d, &code));
    EXPECT_EQ(code, 0x3B00);
    EXPECT_EQ(decoder_count(&d), 0);
}

}  // namespace

namespace {

constexpr uint16_t START = KEY_PASTE_START;
constexpr uint16_t END = KEY_PASTE_END;

// The codes expected for a paste: the start mark, one code per byte of `text`, the end mark. The
// loop variable is unsigned so that byte 0x82 becomes 0x0082; a signed char would be extended to
// 0xFF82.
std::vector<uint16_t> pasted(const std::string& text) {
    std::vector<uint16_t> codes{START};
    for (unsigned char c : text) codes.push_back(c);
    codes.push_back(END);
    return codes;
}

}  // namespace

// Between ESC [ 200 ~ and ESC [ 201 ~ the bytes are content, so pasted text cannot trigger
// commands. An Up sequence in it comes out as the three characters ESC, [ and A, and byte 0x7F
// stays 0x7F although typed alone it gives 0x0008.
TEST(KeyDecoder, PastedBytesAreTextNeverKeys) {
    struct Case {
        const char* name;
        // A std::string with an explicit length where needed, because one case has a NUL in the
        // middle.
        std::string body;     // between the marks
        bool utf8;
        std::string text;     // the characters it gives (\r: a line end)
    };
    // Only an LF directly after a CR is swallowed: CR CR LF therefore gives two line ends, and an
    // LF by itself gives one.
    const Case cases[] = {
        {"plain text", "see http://x/", true, "see http://x/"},
        {"CR, LF and CR LF are one line end each", "a\rb\nc\r\nd\r\r\ne", true, "a\rb\rc\rd\r\re"},
        {"TAB, ESC and control bytes are characters", "\tx\033xn\003\177\b", true, "\tx\033xn\003\177\b"},
        {"key sequences are their bytes", "\033[A\033OP\033[21~\033\033", true, "\033[A\033OP\033[21~\033\033"},
        {"the start mark inside is text", "\033[200~", true, "\033[200~"},
        {"a broken end mark is text", "\033[201x\033[20\033[2", true, "\033[201x\033[20\033[2"},
        {"NUL is dropped", std::string("a\0b", 3), true, "ab"},
        {"UTF-8 becomes CP437", "\xC3\xA9\xE2\x94\x80", true, "\x82\xC4"},
        {"UTF-8 without a CP437 glyph and broken UTF-8 are dropped", "\xE2\x82\xAC\xC3x\xFF", true, "x"},
        {"8-bit bytes are characters, never Alt", "\xE1\xB1\x80", false, "\xE1\xB1\x80"},
    };
    for (const Case& c : cases) {
        const std::string bytes = "\033[200~" + c.body + "\033[201~" + "\033OPx";
        std::vector<uint16_t> expected = pasted(c.text);
        expected.push_back(0x3B00);  // the keys after the end mark are keys again
        expected.push_back('x');
        EXPECT_EQ(decode(bytes, c.utf8), expected) << c.name << " (one read)";
        KeyDecoder d;
        decoder_init(&d, c.utf8, DEFAULT_ESC_DELAY_MS);
        // Here CR and LF, the bytes of a character and those of the end mark fall into different
        // reads, so the decoder must remember each of them across calls.
        for (size_t i = 0; i < bytes.size(); ++i) feed(&d, bytes.substr(i, 1), i);
        EXPECT_FALSE(decoder_pending(&d)) << c.name;
        EXPECT_EQ(drain(&d), expected) << c.name << " (byte by byte)";
    }
}

// A lost end mark must not leave the decoder taking keys as text for ever. Silence ends the paste,
// and the program still gets an end code to match the start.
TEST(KeyDecoder, PasteWithoutItsEndMarkEndsAfterTheDelay) {
    for (uint32_t delay : {0u, 25u, 200u}) {
        SCOPED_TRACE(delay);
        // A paste waits the longer of the set delay and the default, so a delay of 0 or a very
        // short one does not cut a paste between two reads.
        const uint64_t wait = delay > DEFAULT_ESC_DELAY_MS ? delay : DEFAULT_ESC_DELAY_MS;
        KeyDecoder d;
        decoder_init(&d, true, delay);
        // Stops inside what may be the end mark. The next byte, 1, still fits, but the x after it
        // does not, so ESC [ 2 0 1 x turns out to be six characters of text.
        feed(&d, "\033[200~ab\033[20", 1000);
        // Late bytes still join it: only a wait that found nothing ends it.
        feed(&d, "1x", 5000);
        EXPECT_TRUE(decoder_in_paste(&d));
        // Counted from the latest read at 5000, not from the start of the paste at 1000.
        EXPECT_EQ(decoder_deadline(&d), 5000 + wait);
        decoder_expire(&d, 5000 + wait - 1);
        EXPECT_TRUE(decoder_in_paste(&d));
        feed(&d, "\033[2", 5010);  // a partial end mark at the expiry is dropped
        decoder_expire(&d, 5010 + wait);
        EXPECT_FALSE(decoder_pending(&d));
        feed(&d, "\033[A", 6000);
        // END comes from the expiry and stands before the Up key fed at 6000, which is a key again
        // because the paste is over. The partial mark ESC [ 2 leaves no trace.
        EXPECT_EQ(drain(&d), (std::vector<uint16_t>{START, 'a', 'b', 0x1B, '[', '2', '0', '1', 'x', END, 0x4800}));
    }
}

// The limit bounds the text of a paste. KEY_PASTE_CUT then stands in place of the end code, so a
// paste is closed by one or the other and not by both.
TEST(KeyDecoder, PastePastItsLimitIsCutAndTheRestDropped) {
    KeyDecoder d;
    decoder_init(&d, true, 25);
    // Set after decoder_init and small enough to be reached by hand: a, b and the line end use it
    // up, and c is the first character too many.
    d.paste_limit = 3;
    feed(&d, "\033[200~ab\rcdef\033[A", 0);
    EXPECT_TRUE(decoder_in_paste(&d));  // the rest is dropped up to the end mark
    feed(&d, "gh\033[201~\033[B", 1);
    // The Up sequence arrived inside the paste and is dropped with the rest; the Down after the
    // end mark is a real key, 0x5000.
    EXPECT_EQ(drain(&d), (std::vector<uint16_t>{START, 'a', 'b', 0x0D, KEY_PASTE_CUT, 0x5000}));
    // Cut, then silence: no second end.
    feed(&d, "\033[200~abcdef", 10);
    // The 90 ms since the last byte must outlast the paste's wait, which is at least
    // DEFAULT_ESC_DELAY_MS. The cut has already closed this paste, so the expiry only returns the
    // decoder to reading keys, as the x shows.
    decoder_expire(&d, 100);
    feed(&d, "x", 101);
    EXPECT_EQ(drain(&d), (std::vector<uint16_t>{START, 'a', 'b', 'c', KEY_PASTE_CUT, 'x'}));
}
