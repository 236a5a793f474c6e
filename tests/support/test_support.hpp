// Helpers shared by the tests: temporary folders, files, running the built
// program, and converting a module image in memory.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/driver.hpp"
#include "song/song_text.hpp"
#include "tests/support/xm_builder.hpp"

namespace test_support {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed afterwards.
struct temp_dir {
    fs::path path;
    temp_dir() {
        std::string pattern = (fs::temp_directory_path() / "xm2ravlo-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        path = pattern;
    }
    ~temp_dir() {
        std::error_code error;
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, error);
        fs::remove_all(path, error);
    }
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;
    fs::path operator/(const std::string& name) const { return path / name; }
};

inline void write_file(const fs::path& path, const std::vector<std::uint8_t>& data) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()),
              static_cast<std::streamsize>(data.size()));
}

inline void write_file(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

inline std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string shell_quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

struct run_result {
    int status = 0;      // as the shell sees it: -1 shows as 255
    std::string output;  // standard output only
};

// Runs the program in the folder cwd with the given arguments.
// A shell prefix, such as a ulimit, may set up the process first.
inline run_result run_program(const std::string& program, const fs::path& cwd,
                              const std::vector<std::string>& args,
                              const std::string& prefix = "") {
    std::string command =
        "cd " + shell_quote(cwd.string()) + " && " + prefix + shell_quote(program);
    for (const std::string& arg : args) command += " " + shell_quote(arg);
    command += " 2>/dev/null";
    run_result result;
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) std::abort();
    char chunk[4096];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) result.output.append(chunk, got);
    int raw = ::pclose(pipe);
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 1000 + raw;
    return result;
}

inline run_result run_converter(const fs::path& cwd, const std::vector<std::string>& args,
                                const std::string& prefix = "") {
    return run_program(XM2RAVLO_PATH, cwd, args, prefix);
}

// The song text and the messages of converting an image in memory, after
// the driver's checks.
struct conversion {
    module_check check = module_check::ok;
    std::string text;
    std::string messages;
};

inline conversion convert(const std::vector<std::uint8_t>& data) {
    conversion result;
    module_image image{data.data(), data.size()};
    xm_header header;
    result.check = check_module(image, header);
    if (result.check != module_check::ok) return result;
    char* messages = nullptr;
    std::size_t messages_size = 0;
    std::FILE* stream = ::open_memstream(&messages, &messages_size);
    song_sink sink;
    sink.memory = &result.text;
    write_song_text(sink, image, header, stream);
    std::fclose(stream);
    result.messages.assign(messages, messages_size);
    std::free(messages);
    return result;
}

inline conversion convert(const xm_builder::module& m) { return convert(xm_builder::build(m)); }

}  // namespace test_support
