/*
 * Turns the command line into report_options, or into one line that says what is wrong with it.
 * parse_report_options sorts the arguments into files, plain flags and options with a value, and
 * parse_value hands each value to the parser for its form. Rules between options are applied only
 * after the last argument, so the order in which they are given does not matter there. A parser
 * that fails returns false with error set, and options may by then be partly filled in.
 */
#include "report/report_options.hpp"

#include <algorithm>
#include <charconv>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "report/assembler_words.hpp"

namespace {

// Words that a list of kinds takes beside the loss kinds' own names. The parser and the lists of
// names in the messages share them.
constexpr std::string_view any_kind = "any";
constexpr std::string_view warnings_kind = "warnings";

// The kinds of a comma-separated list into kinds; "warnings" only where
// warnings is given.
bool parse_kinds(std::string_view option, std::string_view list, kind_bits& kinds, bool* warnings,
                 std::string& error) {
    // A null warnings means that the option does not take that word: it is left out of the names
    // listed and is refused as unknown below.
    const std::string names = warnings ? fail_on_names() : places_names();
    if (list.empty()) {
        error = std::string(option) + " needs a kind; the kinds are " + names;
        return false;
    }
    while (true) {
        const std::size_t comma = list.find(',');
        // Without a comma, find gives npos and substr takes all that is left.
        const std::string_view name = list.substr(0, comma);
        bool known = false;
        if (name == any_kind) {
            kinds = every_kind;
            known = true;
        } else if (name == warnings_kind && warnings) {
            *warnings = true;
            known = true;
        }
        for (std::size_t k = 0; k < loss_kind_count && !known; ++k) {
            if (name != loss_kind_names[k]) continue;
            // Added to the bits already there, so repeating the option with another kind acts like
            // one list of both. Kind 3 adds the value 8.
            kinds = static_cast<kind_bits>(kinds | (1u << k));
            known = true;
        }
        if (!known) {
            error = "unknown kind '" + std::string(name) + "' for " + std::string(option) +
                    "; the kinds are " + names;
            return false;
        }
        // Tested only after the name is handled. A comma at the end therefore leads to one more
        // round, in which the empty name is looked up like the others.
        if (comma == std::string_view::npos) return true;
        list.remove_prefix(comma + 1);
    }
}

bool parse_bytes(std::string_view option, std::string_view text, std::optional<std::uint64_t>& out,
                 std::string& error) {
    std::uint64_t value = 0;
    const auto [end, result] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The number must reach the end of the text, so "12k" is refused, as are a minus sign and a
    // value too large for 64 bits. out is set only on success, so a refused value does not disturb
    // it.
    if (text.empty() || result != std::errc{} || end != text.data() + text.size()) {
        error = std::string(option) + " needs a number of bytes, not '" + std::string(text) + "'";
        return false;
    }
    out = value;
    return true;
}

// A label that every assembler takes: a letter or '_', then letters,
// digits or '_'.
bool is_label(std::string_view name) {
    // Compares plain ASCII ranges, so that the locale has no say in what a letter is.
    auto letter = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    };
    if (name.empty() || !letter(name[0])) return false;
    for (char c : name)
        if (!letter(c) && !(c >= '0' && c <= '9')) return false;
    return true;
}

// The options that take a value, as "--name VALUE" or "--name=VALUE".
// N[,N]: instruments 1 to 128.
bool parse_instruments(std::string_view value, std::vector<unsigned>& instruments,
                       std::string& error) {
    std::size_t start = 0;
    for (;;) {
        // min turns npos into the size, so the last number ends where the value does. For "3,12",
        // end is 1 and then 4, which equals the size and finishes the loop.
        const std::size_t end = std::min(value.find(',', start), value.size());
        const std::string_view number = value.substr(start, end - start);
        unsigned instrument = 0;
        const auto [at, failed] =
            std::from_chars(number.data(), number.data() + number.size(), instrument);
        // An empty number, as in "3,,5" or after a comma at the end, fails in from_chars and is
        // refused here.
        if (failed != std::errc{} || at != number.data() + number.size() || instrument < 1 ||
            instrument > highest_instrument) {
            error = "--octaves needs instruments from 1 to 128, not '" + std::string(number) + "'";
            return false;
        }
        // Appended, so a second --octaves adds to the first; a number given twice is kept twice.
        instruments.push_back(instrument);
        if (end == value.size()) return true;
        start = end + 1;
    }
}

// FIX[,FIX]: the fixes by name.
bool parse_fixes(std::string_view value, unsigned& fixes, std::string& error) {
    // Starts afresh, so a later --fix=… replaces the fixes of an earlier one, where lists of kinds
    // add up.
    fixes = 0;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = std::min(value.find(',', start), value.size());
        const std::string_view name = value.substr(start, end - start);
        const auto found = std::find(fix_names.begin(), fix_names.end(), name);
        if (found == fix_names.end()) {
            error = "--fix: unknown fix '" + std::string(name) +
                    "' (order, speed and octaves are known)";
            return false;
        }
        // A name's position in fix_names is its bit, so the second name gives 2. The order of that
        // table must match the fix bits.
        fixes |= 1u << (found - fix_names.begin());
        if (end == value.size()) return true;
        start = end + 1;
    }
}

bool parse_value(std::string_view name, std::string_view value, report_options& options,
                 std::string& error) {
    if (name == "--fail-on")
        return parse_kinds(name, value, options.fail_on, &options.fail_on_warnings, error);
    if (name == "--places") return parse_kinds(name, value, options.places, nullptr, error);
    if (name == "--fix") return parse_fixes(value, options.fixes, error);
    if (name == "--octaves") return parse_instruments(value, options.octaves, error);
    if (name == "--max-bytes") return parse_bytes(name, value, options.max_bytes, error);
    if (name == "--max-compact-bytes")
        return parse_bytes(name, value, options.max_compact_bytes, error);
    if (name == "--label") {
        if (!is_label(value)) {
            error = "--label needs a letter or '_', then letters, digits or '_', not '" +
                    std::string(value) + "'";
            return false;
        }
        // The shape test lets "end" or "HL" through, so the assembler's words need a test of their
        // own.
        if (is_assembler_word(value)) {
            error = "--label " + std::string(value) + ": '" + std::string(value) +
                    "' is one of the assembler's words";
            return false;
        }
        options.label = value;
        return true;
    }
    // Whatever was not matched above is taken as --output-dir. A name added to the table of valued
    // options needs its own test before this line, or its value would end up as the folder.
    if (value.empty()) {
        error = "--output-dir needs a folder";
        return false;
    }
    options.output_dir = std::string(value);
    return true;
}

}  // namespace

namespace {

// The kinds' names, then the extra names, as a sentence lists them.
std::string names_and(std::initializer_list<std::string_view> extra) {
    // The loss kinds come first and the extra words last, with " and " before the final one: "x, y
    // and any".
    std::vector<std::string_view> names(loss_kind_names.begin(), loss_kind_names.end());
    names.insert(names.end(), extra);
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i)
        out += std::string(i == 0                  ? ""
                           : i + 1 == names.size() ? " and "
                                                   : ", ") +
               std::string(names[i]);
    return out;
}

}  // namespace

std::string fail_on_names() { return names_and({any_kind, warnings_kind}); }

std::string places_names() { return names_and({any_kind}); }

bool parse_report_options(int argc, char** argv, report_options& options, std::string& error) {
    // A flag is a name and the member it sets, so a new one needs only a row in the table, and a
    // short form is a second row for the same member.
    struct flag {
        std::string_view name;
        bool report_options::*field;
    };
    static constexpr flag flags[] = {
        {"--json", &report_options::json},
        {"--quiet", &report_options::quiet},
        {"--song-text", &report_options::song_text},
        {"--kept", &report_options::kept},
        {"--compact", &report_options::compact},
        {"--fixed", &report_options::fixed},
        {"--help", &report_options::help},
        {"-h", &report_options::help},
        {"-q", &report_options::quiet},
        {"--version", &report_options::version},
    };
    static constexpr std::string_view valued[] = {
        "--fail-on", "--max-bytes", "--max-compact-bytes", "--label", "--output-dir", "--places",
        "--fix",     "--octaves"};
    bool only_files = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        // A lone "-" and an empty argument count as files, and so does everything after "--", even
        // when it begins with a dash.
        if (only_files || argument.size() < 2 || argument[0] != '-') {
            options.files.emplace_back(argument);
            continue;
        }
        if (argument == "--") {
            only_files = true;
            continue;
        }
        bool matched = false;
        for (const flag& f : flags) {
            if (argument != f.name) continue;
            options.*f.field = true;
            matched = true;
        }
        // --places alone lists every kind; its kinds come only after '='.
        if (argument == "--places") {
            options.places = every_kind;
            matched = true;
        }
        // So does --fix: alone, it makes the fixes that keep the sound.
        if (argument == "--fix") {
            options.fixes = default_fixes;
            matched = true;
        }
        // Settled before the options with values are tried, so a bare --places or --fix does not
        // take the next argument: in "--fix tune.xm" the module stays a FILE.
        if (matched) continue;
        for (std::string_view name : valued) {
            if (argument.substr(0, name.size()) != name) continue;
            std::string_view value;
            if (argument.size() == name.size()) {
                if (i + 1 >= argc) {
                    error = "option '" + std::string(name) + "' needs an argument";
                    return false;
                }
                // Steps past the value, whatever it looks like: "--output-dir --json" names a
                // folder "--json" and sets no flag.
                value = argv[++i];
            } else if (argument[name.size()] == '=') {
                value = argument.substr(name.size() + 1);
            } else {
                // The argument only begins with this name, as "--fixed=x" does with "--fix", so
                // the search goes on.
                continue;
            }
            matched = true;
            if (!parse_value(name, value, options, error)) return false;
            break;
        }
        if (matched) continue;
        error = "unknown option '" + std::string(argument) + "'";
        return false;
    }
    // Returns before the checks, so that help needs no module. Of the steps below, --fixed fills
    // in the default fixes before --octaves adds its bit: the two together give the defaults and
    // octaves, while --octaves alone gives octaves only.
    if (options.help || options.version) return true;
    // The fixed module is written only of a module that is fixed.
    if (options.fixed && options.fixes == 0) options.fixes = default_fixes;
    // --octaves names the instruments that the octaves fix moves.
    if (!options.octaves.empty()) options.fixes |= fix_octaves;
    if (options.files.empty()) {
        error = "no module given";
        return false;
    }
    if (options.json && options.quiet) {
        error = "--json and --quiet contradict each other: --quiet writes no report";
        return false;
    }
    // An empty label means that none was given, since is_label refuses an empty value.
    if (!options.label.empty() && options.files.size() != 1) {
        error = "--label takes exactly one FILE, as each song needs its own label";
        return false;
    }
    return true;
}
