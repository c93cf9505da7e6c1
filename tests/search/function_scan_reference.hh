// A literal reading of the C function scanner's definition, for comparing
// the fast scanner with: a character source with one character of push
// back, the tokenizer reading one character at a time, and the collector's
// table.  Slow and plain on purpose.  Used by the unit tests and the
// libFuzzer target.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace reference {

// scan() pulls one token kind at a time from token(), which reads characters through Source and
// gives back at most one that it read too far. The Source is the state they share: token() moves
// it forward, and scan() takes its line_ends as the position of a name at the moment it records
// that name. The text argument changes only when a word is returned, so scan() copies a name it
// needs later.
constexpr int END = -1;
constexpr int LINE_END = 256;

struct Source {
    const std::vector<std::string>& lines;
    size_t line = 0;
    size_t offset = 0;
    uint32_t line_ends = 0;
    int column = 0;
    // Holds one line's column only, so a single line end can be undone, not two in a row.
    int previous_column = 0;

    int get() {
        if (line < lines.size() && offset < lines[line].size()) {
            ++column;
            // Without the cast, a byte 0xFF could come out as -1 and be taken for END.
            return static_cast<unsigned char>(lines[line][offset++]);
        }
        if (line + 1 < lines.size()) {
            ++line;
            offset = 0;
            ++line_ends;
            previous_column = column;
            column = 0;
            return LINE_END;
        }
        return END;
    }
    void push_back(int c) {
        if (c == END) return;
        if (c == LINE_END) {
            --line;
            offset = lines[line].size();
            --line_ends;
            column = previous_column;
        } else {
            --offset;
            --column;
        }
    }
};

inline bool word_char(int c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Kinds as the scanner's: 0 word, 2 ",", 3 ";", 4 "#", 5 "(", 6 ")",
// 7 "{", 8 "}", 9 line end, 10 end of file.
inline int token(Source& s, std::string& text) {
    for (;;) {
        int c = s.get();
        if (c == END) return 10;
        if (c == LINE_END) return 9;
        if (c == '"' || c == '\'') {
            for (;;) {
                int d = s.get();
                if (d == END) return 10;
                if (d == '\\') {
                    // Drops the escaped character, even a quote or a line end; get() still counts
                    // the line end.
                    s.get();
                    continue;
                }
                if (d == c) break;
            }
            continue;
        }
        if (c == '/') {
            int d = s.get();
            if (d == '*') {
                for (;;) {
                    int e = s.get();
                    if (e == END) return 10;
                    if (e == '*') {
                        int f = s.get();
                        if (f == '/') break;
                        s.push_back(f);
                    }
                }
            } else if (d == '/') {
                int e;
                // The line end goes with the comment: it is counted, but no kind 9 is returned.
                do e = s.get();
                while (e != LINE_END && e != END);
                if (e == END) return 10;
            } else {
                s.push_back(d);
            }
            continue;
        }
        if (c == '\\') {
            s.get();
            continue;
        }
        if (c == '#') {
            if (s.column == 1) return 4;
            continue;
        }
        switch (c) {
        case ',': return 2;
        case ';': return 3;
        case '(': return 5;
        case ')': return 6;
        case '{': return 7;
        case '}': return 8;
        default: break;
        }
        if (word_char(c)) {
            text.assign(1, static_cast<char>(c));
            for (;;) {
                int d = s.get();
                if (!word_char(d)) {
                    // Giving back a line end also lowers line_ends, so a macro name ending its
                    // line is recorded with that line's count.
                    s.push_back(d);
                    break;
                }
                text += static_cast<char>(d);
            }
            return 0;
        }
    }
}

// The names in the order of the file, each with its line-end count.
inline std::vector<std::pair<std::string, uint32_t>> scan(const std::vector<std::string>& lines) {
    enum { IDLE, NAME, PARAMS, AFTER, BODY, HASH, DEFINE, SKIPLINE } state = IDLE;
    std::vector<std::pair<std::string, uint32_t>> out;
    Source s{lines};
    std::string text, last, remembered;
    int parens = 0, braces = 0;
    // The count is that of the deciding token, not of the name: for "int g(int a)\n{" at the start
    // of a file, g gets 1.
    auto add = [&](const std::string& name) { out.emplace_back(name.substr(0, 61), s.line_ends); };
    for (;;) {
        int k = token(s, text);
        if (k == 10) return out;
        switch (state) {
        case IDLE:
            if (k == 0) last = text, state = NAME;
            else if (k == 4) state = HASH;
            else if (k == 7) braces = 1, state = BODY;
            break;
        case NAME:
            if (k == 0) last = text;
            else if (k == 9) {
            } else if (k == 5) remembered = last, parens = 1, state = PARAMS;
            else state = IDLE;
            break;
        case PARAMS:
            if (k == 5) ++parens;
            else if (k == 6 && --parens == 0) state = AFTER;
            break;
        case AFTER:
            if (k == 2 || k == 3) state = IDLE;
            else if (k == 9) {
            } else if (k == 7) add(remembered), braces = 1, state = BODY;
            else add(remembered), state = IDLE;
            break;
        case BODY:
            if (k == 7) ++braces;
            else if (k == 8 && --braces == 0) state = IDLE;
            break;
        // The kind is tested first because text may still hold an earlier "define".
        case HASH: state = k == 0 && text == "define" ? DEFINE : SKIPLINE; break;
        case DEFINE:
            if (k == 0) add(text);
            state = SKIPLINE;
            break;
        case SKIPLINE:
            // token() swallows a line end after a backslash, so a continued macro is skipped to
            // its real end.
            if (k == 9) state = IDLE;
            break;
        }
    }
}

}  // namespace reference
