#include "search/regex.hh"

#include <array>
#include <cstring>

#include "keys/key_names.hh"
#include "search/search_method.hh"

uint8_t expression_space[EXPRESSION_SPACE_SIZE];
bool regex_ready;
uint16_t group_start[REGEX_GROUPS];
uint16_t group_end[REGEX_GROUPS];
uint16_t match_start;
uint16_t match_end;
uint64_t regex_steps_used;
bool regex_found;

namespace {

constexpr std::array<uint8_t, 256> identity_table = [] {
    std::array<uint8_t, 256> table{};
    for (unsigned c = 0; c < 256; ++c) table[c] = static_cast<uint8_t>(c);
    return table;
}();
const uint8_t* fold_table = identity_table.data();  // upper_table when case is ignored

// ---- Compiling ------------------------------------------------------------

constexpr size_t CLASS_SIZE = 17;  // opcode and 16 bitmap bytes

// Bytes of the element starting with opcode `op` (starred or not).
size_t element_size(uint8_t op) {
    switch (op & ~RE_STAR) {
    case RE_CHAR: case RE_OPEN: case RE_CLOSE: case RE_BACKREF: return 2;
    case RE_CLASS: return CLASS_SIZE;
    default: return 1;
    }
}

void add_member(uint8_t* bits, unsigned c) {
    c &= 0x7F;
    if (c != 0) bits[c >> 3] = static_cast<uint8_t>(bits[c >> 3] | (1u << (c & 7)));
}

struct Compiler {
    const uint8_t* p;  // the pattern
    size_t i = 0;      // next pattern character
    size_t o = 1;      // next free byte of the program
    uint8_t* out;

    // Room for an element of `size` bytes and the closing RE_END.
    bool fits(size_t size) const { return o + size + 1 <= EXPRESSION_SPACE_SIZE; }

    // One class member character at p[i] (a backslash escape included);
    // -1 when the pattern ends there.
    int member() {
        uint8_t c = p[i];
        if (c == 0) return -1;
        if (c != '\\') { ++i; return c; }
        uint8_t next = p[i + 1];
        if (next == 0) return -1;
        i += 2;
        return next == 'n' ? '\n' : next == 't' ? '\t' : next;
    }

    // The class at p[i] (just behind its '['), into out[o].
    int compile_class() {
        uint8_t* bits = out + o + 1;
        memset(bits, 0, CLASS_SIZE - 1);
        bool negate = false;
        if (p[i] == '^') { negate = true; ++i; }
        bool first = true;
        int previous = -1;  // the member a following '-' would start a range from
        for (;;) {
            uint8_t c = p[i];
            if (c == 0) return SEARCH_NULL_IN_CLASS;
            if (c == '\n') return SEARCH_BAD_EXPRESSION;
            if (c == ']' && !first) { ++i; break; }
            if (c == '-' && !first && previous >= 0 && p[i + 1] != ']' && p[i + 1] != 0) {
                ++i;
                int high = member();
                if (high < 0) return SEARCH_NULL_IN_CLASS;
                if (previous <= high) {
                    for (int m = previous; m <= high; ++m) add_member(bits, static_cast<unsigned>(m));
                } else {
                    add_member(bits, static_cast<unsigned>(previous));
                    add_member(bits, static_cast<unsigned>(high));
                }
                previous = -1;
                continue;
            }
            int m = member();
            if (m < 0) return SEARCH_NULL_IN_CLASS;
            add_member(bits, static_cast<unsigned>(m));
            previous = m;
            first = false;
        }
        if (negate)
            for (size_t b = 0; b < CLASS_SIZE - 1; ++b) bits[b] = static_cast<uint8_t>(~bits[b]);
        bits[0] &= 0xFE;  // code 0 is never a member
        out[o] = RE_CLASS;
        o += CLASS_SIZE;
        return SEARCH_READY;
    }

    int compile() {
        out[0] = 0;
        if (p[0] == '^') { out[0] = 1; i = 1; }
        int last = -1;            // start of the element a '*' or '+' applies to
        size_t plus_copy = 0;     // start of the starred copy made by a '+', or 0
        int open_stack[REGEX_GROUPS];
        int open_depth = 0;
        int groups = 0;
        unsigned closed = 0;      // bit g: group g has been closed
        while (p[i] != 0) {
            uint8_t c = p[i];
            if (c == '\n') return SEARCH_BAD_EXPRESSION;
            if ((c == '*' || c == '+') && last >= 0) {
                uint8_t& op = out[last];
                if (op == RE_OPEN) return SEARCH_RE_ERROR;
                if (op == RE_CLOSE) return SEARCH_BAD_EXPRESSION;
                ++i;
                if (c == '*') {
                    if (plus_copy != 0) { o = plus_copy; plus_copy = 0; }
                    op |= RE_STAR;
                    continue;
                }
                if ((op & RE_STAR) || plus_copy != 0) continue;
                size_t size = element_size(op);
                if (!fits(size)) return op == RE_CLASS ? SEARCH_NO_SPACE : SEARCH_BAD_EXPRESSION;
                memcpy(out + o, out + last, size);
                out[o] |= RE_STAR;
                plus_copy = o;
                o += size;
                continue;
            }
            last = static_cast<int>(o);
            plus_copy = 0;
            if (c == '[') {
                if (!fits(CLASS_SIZE)) return SEARCH_NO_SPACE;
                ++i;
                int result = compile_class();
                if (result != SEARCH_READY) return result;
                continue;
            }
            if (c == '$' && p[i + 1] == 0) {
                if (!fits(1)) return SEARCH_BAD_EXPRESSION;
                out[o++] = RE_EOL;
                ++i;
                continue;
            }
            if (c == '.') {
                if (!fits(1)) return SEARCH_BAD_EXPRESSION;
                out[o++] = RE_ANY;
                ++i;
                continue;
            }
            uint8_t op = RE_CHAR;
            uint8_t operand = c;
            size_t used = 1;
            if (c == '\\') {
                uint8_t next = p[i + 1];
                used = next == 0 ? 1 : 2;
                if (next == '(') {
                    if (groups == REGEX_GROUPS) return SEARCH_BAD_EXPRESSION;
                    op = RE_OPEN;
                    operand = static_cast<uint8_t>(groups);
                    open_stack[open_depth++] = groups++;
                } else if (next == ')') {
                    if (open_depth == 0) return SEARCH_BAD_EXPRESSION;
                    op = RE_CLOSE;
                    operand = static_cast<uint8_t>(open_stack[--open_depth]);
                    closed |= 1u << operand;
                } else if (next >= '1' && next <= '9') {
                    operand = static_cast<uint8_t>(next - '1');
                    if (!(closed & (1u << operand))) return SEARCH_BAD_EXPRESSION;
                    op = RE_BACKREF;
                } else if (next == 'n') {
                    operand = '\n';
                } else if (next == 't') {
                    operand = '\t';
                } else if (next != 0) {
                    operand = next;
                }  // a lone trailing backslash stands for itself
            }
            if (!fits(2)) return SEARCH_BAD_EXPRESSION;
            out[o++] = op;
            out[o++] = operand;
            i += used;
        }
        if (open_depth != 0) return SEARCH_BAD_EXPRESSION;
        out[o++] = RE_END;
        return SEARCH_READY;
    }
};

// ---- Matching -------------------------------------------------------------

struct Matcher {
    const uint8_t* text;
    uint32_t n;
    const uint8_t* fold;
    uint64_t steps_left;
    int stopped = SEARCH_READY;  // SEARCH_TOO_COMPLEX or SEARCH_RE_ERROR once stopped

    bool at_end(uint32_t pos) const { return pos >= n || text[pos] == 0; }

    bool spend() {
        if (steps_left == 0) {
            stopped = SEARCH_TOO_COMPLEX;
            return false;
        }
        --steps_left;
        return true;
    }

    // Whether the one-character element at pc accepts the character at pos.
    bool accepts(const uint8_t* pc, uint32_t pos) const {
        if (at_end(pos)) return false;
        uint8_t c = text[pos];
        switch (pc[0] & ~RE_STAR) {
        case RE_CHAR: return fold[c] == fold[pc[1]];
        case RE_ANY: return true;
        default: {  // RE_CLASS: exact, by the low seven bits
            unsigned m = c & 0x7Fu;
            return (pc[1 + (m >> 3)] >> (m & 7)) & 1u;
        }
        }
    }

    // Whether group g's text follows at pos (case rule).
    bool group_follows(uint8_t g, uint32_t pos, uint32_t length) const {
        if (pos + length > n) return false;
        const uint8_t* a = text + group_start[g];
        const uint8_t* b = text + pos;
        for (uint32_t k = 0; k < length; ++k) {
            if (b[k] == 0 || fold[a[k]] != fold[b[k]]) return false;
        }
        return true;
    }

    uint32_t group_length(uint8_t g) const {
        return group_end[g] > group_start[g] ? uint32_t(group_end[g] - group_start[g]) : 0;
    }

    // Runs the elements from pc at pos; true when they reach RE_END.
    bool run(size_t pc, uint32_t pos) {
        for (;;) {
            if (!spend()) return false;
            const uint8_t* e = expression_space + pc;
            // Only a hand-made program can run off the space or name a
            // group beyond the nine; it stops like an unknown opcode.
            if (pc + element_size(e[0]) > EXPRESSION_SPACE_SIZE ||
                (element_size(e[0]) == 2 && (e[0] & ~RE_STAR) != RE_CHAR && e[1] >= REGEX_GROUPS)) {
                stopped = SEARCH_RE_ERROR;
                return false;
            }
            switch (e[0]) {
            case RE_CHAR: case RE_ANY: case RE_CLASS:
                if (!accepts(e, pos)) return false;
                ++pos;
                pc += element_size(e[0]);
                break;
            case RE_EOL:
                if (!at_end(pos)) return false;
                pc += 1;
                break;
            case RE_OPEN:
                group_start[e[1]] = static_cast<uint16_t>(pos);
                pc += 2;
                break;
            case RE_CLOSE:
                group_end[e[1]] = static_cast<uint16_t>(pos);
                pc += 2;
                break;
            case RE_BACKREF: {
                uint32_t length = group_length(e[1]);
                if (!group_follows(e[1], pos, length)) return false;
                pos += length;
                pc += 2;
                break;
            }
            case RE_END:
                match_end = static_cast<uint16_t>(pos);
                return true;
            case RE_CHAR | RE_STAR: case RE_ANY | RE_STAR: case RE_CLASS | RE_STAR:
            case RE_BACKREF | RE_STAR:
                return run_star(pc, pos);
            default:
                stopped = SEARCH_RE_ERROR;
                return false;
            }
        }
    }

    // A starred element at pc: the longest run first, then one repetition
    // less at a time; positions where the rest cannot start are passed over.
    bool run_star(size_t pc, uint32_t pos) {
        const uint8_t* e = expression_space + pc;
        const size_t rest = pc + element_size(e[0]);
        uint32_t step = 1;  // characters per repetition
        uint32_t count = 0;
        if (e[0] == (RE_BACKREF | RE_STAR)) {
            step = group_length(e[1]);
            if (step != 0)
                while (group_follows(e[1], pos + count * step, step)) {
                    if (!spend()) return false;
                    ++count;
                }
        } else {
            while (accepts(e, pos + count)) {
                if (!spend()) return false;
                ++count;
            }
        }
        // The character the rest must begin with, when it is known.
        const uint8_t* r = expression_space + rest;
        int want = -1;
        if (r[0] == RE_CHAR) {
            want = fold[r[1]];
        } else if (r[0] == RE_BACKREF && group_length(r[1]) != 0) {
            want = fold[text[group_start[r[1]]]];
        }
        for (uint32_t k = count + 1; k-- > 0;) {
            uint32_t at = pos + k * step;
            if (want >= 0 && (at_end(at) || fold[text[at]] != want)) {
                if (!spend()) return false;
                continue;
            }
            if (run(rest, at)) return true;
            if (stopped != SEARCH_READY) return false;
        }
        return false;
    }

    // Resets the groups and tries one start position.
    bool try_at(uint32_t s) {
        memset(group_start, 0, sizeof group_start);
        memset(group_end, 0, sizeof group_end);
        if (!run(1, s)) return false;
        match_start = static_cast<uint16_t>(s);
        return true;
    }
};

}  // namespace

int regex_prepare(const char* pattern, uint16_t, bool case_sensitive) {
    fold_table = case_sensitive ? identity_table.data() : upper_table;
    if (pattern[0] == 0) return SEARCH_READY;
    regex_ready = false;
    Compiler compiler{reinterpret_cast<const uint8_t*>(pattern), 0, 1, expression_space};
    int result = compiler.compile();
    regex_ready = result == SEARCH_READY;
    return result;
}

int32_t regex_find(const char* text, uint16_t n, uint16_t* match_length) {
    *match_length = 0;
    regex_steps_used = 0;
    if (!regex_ready) return -SEARCH_BAD_EXPRESSION;
    const uint64_t budget = regex_step_budget(n);
    Matcher m{reinterpret_cast<const uint8_t*>(text), n, fold_table, budget};
    const uint8_t* first = expression_space + 1;
    int32_t found = n;
    bool matched_at_end = false;  // an empty match at position n
    regex_found = false;
    if (expression_space[0] == 1) {
        bool skip = first[0] == RE_CHAR && (m.at_end(0) || m.fold[m.text[0]] != m.fold[first[1]]);
        if (!skip && m.try_at(0)) { found = 0; matched_at_end = n == 0; }
    } else if (first[0] == RE_CHAR) {
        const uint8_t want = m.fold[first[1]];
        const uint8_t other = m.fold == identity_table.data() ? want
                              : want >= 'A' && want <= 'Z' ? static_cast<uint8_t>(want + 32) : want;
        for (uint32_t s = 0; s < n; ++s) {
            // The first-character skip: only positions holding the character.
            if (other == want) {
                const void* hit = memchr(m.text + s, want, n - s);
                if (hit == nullptr) break;
                s = static_cast<uint32_t>(static_cast<const uint8_t*>(hit) - m.text);
            } else {
                while (s < n && m.text[s] != want && m.text[s] != other) ++s;
                if (s == n) break;
            }
            if (m.try_at(s)) { found = static_cast<int32_t>(s); break; }
            if (m.stopped != SEARCH_READY) break;
        }
    } else {
        // When the program begins with a starred one-character element and
        // fails at s, it fails at every later start within that element's
        // run from s too (those tries are a subset of the one at s), so the
        // search goes on behind the run.  This keeps "x*y" or ".*q" linear.
        const bool leading_star = first[0] == (RE_CHAR | RE_STAR) ||
                                  first[0] == (RE_ANY | RE_STAR) || first[0] == (RE_CLASS | RE_STAR);
        for (uint32_t s = 0; s <= n; ++s) {
            // A leading class needs a member here: pass over the others.
            if (first[0] == RE_CLASS) {
                while (s < n && !m.accepts(first, s)) ++s;
                if (s == n) break;
            }
            if (m.try_at(s)) { found = static_cast<int32_t>(s); matched_at_end = s == n; break; }
            if (m.stopped != SEARCH_READY) break;
            if (leading_star)
                while (m.accepts(first, s)) ++s;
        }
    }
    regex_steps_used = budget - m.steps_left;
    if (m.stopped != SEARCH_READY) return -m.stopped;
    regex_found = found < static_cast<int32_t>(n) || (found == static_cast<int32_t>(n) && matched_at_end);
    if (regex_found) *match_length = static_cast<uint16_t>(match_end - match_start);
    return found;
}
