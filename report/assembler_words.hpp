// The words that a Z80 assembler (pasmo among them) reads as something
// other than a label, in any case: a song's label that is one of them
// breaks the song text. Each stands where the assembler reads it: a line
// that begins with "end" ends the source, one that begins with "nop"
// assembles a byte, and "hl" or "db" is an error.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

inline constexpr std::array<std::string_view, 134> assembler_words = {
    // Registers and conditions.
    "a", "b", "c", "d", "e", "h", "l", "i", "r", "af", "bc", "de", "hl", "ix", "iy", "sp", "ixh",
    "ixl", "iyh", "iyl", "nz", "z", "nc", "po", "pe", "p", "m",
    // Instructions.
    "adc", "add", "and", "bit", "call", "ccf", "cp", "cpd", "cpdr", "cpi", "cpir", "cpl", "daa",
    "dec", "di", "djnz", "ei", "ex", "exx", "halt", "im", "in", "inc", "ind", "indr", "ini", "inir",
    "jp", "jr", "ld", "ldd", "lddr", "ldi", "ldir", "neg", "nop", "or", "otdr", "otir", "out",
    "outd", "outi", "pop", "push", "res", "ret", "reti", "retn", "rl", "rla", "rlc", "rlca", "rld",
    "rr", "rra", "rrc", "rrca", "rrd", "rst", "sbc", "scf", "set", "sla", "sll", "sra", "srl",
    "sub", "xor",
    // Directives.
    "org", "equ", "defl", "db", "defb", "defm", "dw", "defw", "ds", "defs", "end", "include",
    "incbin", "if", "else", "endif", "macro", "endm", "rept", "irp", "exitm", "local", "public",
    "proc", "endp",
    // Operators.
    "mod", "shl", "shr", "not", "eq", "ne", "lt", "le", "gt", "ge", "high", "low", "nul",
    "defined"};

// True when name is one of the words, in any case.
constexpr bool is_assembler_word(std::string_view name) {
    for (std::string_view word : assembler_words) {
        if (word.size() != name.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < word.size() && same; ++i) {
            const char c =
                name[i] >= 'A' && name[i] <= 'Z' ? static_cast<char>(name[i] - 'A' + 'a') : name[i];
            same = c == word[i];
        }
        if (same) return true;
    }
    return false;
}
