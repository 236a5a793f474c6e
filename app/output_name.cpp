#include "app/driver.hpp"

std::optional<std::string> output_name(std::string_view input_path) {
    constexpr std::size_t replaced = 2;  // "xm" of tune.xm, whatever they are
    if (input_path.size() < replaced) return std::nullopt;
    std::string name(input_path.substr(0, input_path.size() - replaced));
    name += "asm";
    return name;
}
