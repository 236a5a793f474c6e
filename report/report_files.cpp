#include "report/report_files.hpp"

#include <cstdio>
#include <filesystem>
#include <random>
#include <system_error>

namespace {

#ifdef _WIN32
constexpr std::string_view separators = "/\\:";
#else
constexpr std::string_view separators = "/";
#endif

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

file_write write_one(const std::string& temporary, const file_to_write& file) {
    std::FILE* out = std::fopen(temporary.c_str(), file.text ? "w" : "wb");
    if (out == nullptr) return file_write::cannot_create;
    bool written =
        file.write ? file.write(out)
                   : std::fwrite(file.data.data(), 1, file.data.size(), out) == file.data.size();
    written = std::fflush(out) == 0 && written && !std::ferror(out);
    if (std::fclose(out) != 0) written = false;
    return written ? file_write::ok : file_write::cannot_write;
}

void remove_all(const std::vector<std::string>& paths) {
    for (const std::string& path : paths) {
        std::error_code error;
        std::filesystem::remove(path, error);
    }
}

}  // namespace

file_write write_all_or_none(const std::vector<file_to_write>& files, std::string& failed_path) {
    std::vector<std::string> temporaries;
    for (const file_to_write& file : files) {
        temporaries.push_back(temporary_name(file.path));
        const file_write written = write_one(temporaries.back(), file);
        if (written == file_write::ok) continue;
        remove_all(temporaries);
        failed_path = file.path;
        return written;
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        std::error_code error;
        std::filesystem::rename(temporaries[i], files[i].path, error);
        if (!error) continue;
        remove_all(std::vector<std::string>(temporaries.begin() + static_cast<std::ptrdiff_t>(i),
                                            temporaries.end()));
        failed_path = files[i].path;
        return file_write::cannot_write;
    }
    return file_write::ok;
}

std::string in_folder(std::string_view folder, std::string_view path) {
    const std::size_t last = path.find_last_of(separators);
    const std::string_view name = last == std::string_view::npos ? path : path.substr(last + 1);
    std::string out(folder);
    if (!out.empty() && separators.find(out.back()) == std::string_view::npos) out += '/';
    return out + std::string(name);
}
