#include "report/report_options.hpp"

#include <charconv>
#include <string_view>

namespace {

constexpr std::string_view any_kind = "any";
constexpr std::string_view warnings_kind = "warnings";

bool parse_kinds(std::string_view list, report_options& options, std::string& error) {
    if (list.empty()) {
        error = "--fail-on needs a kind; the kinds are " + fail_on_names();
        return false;
    }
    while (true) {
        const std::size_t comma = list.find(',');
        const std::string_view name = list.substr(0, comma);
        bool known = false;
        if (name == any_kind) {
            options.fail_on = static_cast<kind_bits>((1u << loss_kind_count) - 1);
            known = true;
        } else if (name == warnings_kind) {
            options.fail_on_warnings = true;
            known = true;
        }
        for (std::size_t k = 0; k < loss_kind_count && !known; ++k) {
            if (name != loss_kind_names[k]) continue;
            options.fail_on = static_cast<kind_bits>(options.fail_on | (1u << k));
            known = true;
        }
        if (!known) {
            error = "unknown kind '" + std::string(name) + "' for --fail-on; the kinds are " +
                    fail_on_names();
            return false;
        }
        if (comma == std::string_view::npos) return true;
        list.remove_prefix(comma + 1);
    }
}

bool parse_bytes(std::string_view text, report_options& options, std::string& error) {
    std::uint64_t value = 0;
    const auto [end, result] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || result != std::errc{} || end != text.data() + text.size()) {
        error = "--max-bytes needs a number of bytes, not '" + std::string(text) + "'";
        return false;
    }
    options.max_bytes = value;
    return true;
}

}  // namespace

std::string fail_on_names() {
    std::string names;
    for (std::string_view name : loss_kind_names) names += std::string(name) + ", ";
    return names + std::string(any_kind) + " and " + std::string(warnings_kind);
}

bool parse_report_options(int argc, char** argv, report_options& options, std::string& error) {
    struct flag {
        std::string_view name;
        bool report_options::*field;
    };
    static constexpr flag flags[] = {
        {"--json", &report_options::json}, {"--places", &report_options::places},
        {"--kept", &report_options::kept}, {"--compact", &report_options::compact},
        {"--help", &report_options::help}, {"--version", &report_options::version},
    };
    bool only_files = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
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
        if (matched) continue;
        // --fail-on KIND, --fail-on=KIND, and the same for --max-bytes.
        for (std::string_view name :
             {std::string_view("--fail-on"), std::string_view("--max-bytes")}) {
            if (argument.substr(0, name.size()) != name) continue;
            std::string_view value;
            if (argument.size() == name.size()) {
                if (i + 1 >= argc) {
                    error = "option '" + std::string(name) + "' needs an argument";
                    return false;
                }
                value = argv[++i];
            } else if (argument[name.size()] == '=') {
                value = argument.substr(name.size() + 1);
            } else {
                break;
            }
            matched = true;
            const bool ok = name == "--fail-on" ? parse_kinds(value, options, error)
                                                : parse_bytes(value, options, error);
            if (!ok) return false;
        }
        if (matched) continue;
        error = "unknown option '" + std::string(argument) + "'";
        return false;
    }
    if (options.files.empty() && !options.help && !options.version) {
        error = "no module given";
        return false;
    }
    return true;
}
