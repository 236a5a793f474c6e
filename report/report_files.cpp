#include "report/report_files.hpp"

#include <cstdio>
#include <filesystem>
#include <random>
#include <system_error>

namespace {

// A name beside path that nothing has yet.
std::string temporary_name(const std::string& path) {
    static std::mt19937_64 names{std::random_device{}()};
    for (;;) {
        std::string candidate = path + ".tmp" + std::to_string(names() % 1000000000u);
        std::error_code error;
        if (!std::filesystem::exists(candidate, error) && !error) return candidate;
        if (error) return candidate;  // the folder cannot be read: creating will say so
    }
}

}  // namespace

file_write write_whole_file(const std::string& path, std::string_view data, bool text) {
    const std::string temporary = temporary_name(path);
    std::FILE* file = std::fopen(temporary.c_str(), text ? "w" : "wb");
    if (file == nullptr) return file_write::cannot_create;
    bool written = std::fwrite(data.data(), 1, data.size(), file) == data.size();
    written = std::fflush(file) == 0 && written && !std::ferror(file);
    if (std::fclose(file) != 0) written = false;
    std::error_code error;
    if (written) std::filesystem::rename(temporary, path, error);
    if (!written || error) {
        std::filesystem::remove(temporary, error);
        return file_write::cannot_write;
    }
    return file_write::ok;
}
