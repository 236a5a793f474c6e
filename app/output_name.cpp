/*
 * Derives the names of the output files from a given name by text alone, without looking at the
 * disk. Any folder in front stays part of the name, so outputs land beside the input.
 */
#include "app/driver.hpp"

std::optional<std::string> output_name(std::string_view input_path) {
    constexpr std::size_t replaced = 2;  // "xm" of tune.xm, whatever they are
    if (input_path.size() < replaced) return std::nullopt;
    // The two characters are cut unseen: tune.mod gives tune.masm, and a name of just two
    // characters gives asm.
    std::string name(input_path.substr(0, input_path.size() - replaced));
    name += "asm";
    return name;
}

namespace {

// The name with a final ".xm", in any case, taken off, then ending.
std::string module_name_with(std::string_view input_name, std::string_view ending) {
    constexpr std::string_view extension = ".xm";
    // Changes ASCII letters only, whatever the locale, so the bytes of UTF-8 names are left alone.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    std::string_view stem = input_name;
    // Also guards the loop, whose index would wrap round for a name shorter than the extension.
    bool has_extension = stem.size() >= extension.size();
    for (std::size_t i = 0; has_extension && i < extension.size(); ++i)
        has_extension = lower(stem[stem.size() - extension.size() + i]) == extension[i];
    if (has_extension) stem.remove_suffix(extension.size());
    return std::string(stem) + std::string(ending);
}

}  // namespace

std::string kept_module_name(std::string_view input_name) {
    return module_name_with(input_name, ".kept.xm");
}

std::string fixed_module_name(std::string_view input_name) {
    return module_name_with(input_name, ".fixed.xm");
}

std::string compact_song_name(std::string_view song_name) {
    constexpr std::string_view extension = "asm";  // every song text's name ends so
    std::string stem(song_name.substr(0, song_name.size() - extension.size()));
    // Adds a dot only where none is left: tune. stays as it is, tune.m becomes tune.m. and an
    // empty stem becomes a single dot.
    if (stem.empty() || stem.back() != '.') stem += '.';
    return stem + "compact." + std::string(extension);
}
