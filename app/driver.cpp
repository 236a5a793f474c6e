#include "app/driver.hpp"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "song/song_text.hpp"

namespace {

constexpr char banner[] = "xm2ravlo v2 converter, by the xm2ravlo developers, December 2026\n";
constexpr char usage[] = "Usage: xm2ravlo filename.xm\n";

int fail(const char* format, const char* path) {
    std::printf(format, path);
    return exit_failure;
}

// Removes a song text that could not be written whole, so that nothing
// half-written is left looking like a result. Only a regular file is
// removed: a name that links elsewhere, or a device, is not ours to delete.
void remove_partial(const std::string& path) {
    std::error_code error;
    if (std::filesystem::symlink_status(path, error).type() == std::filesystem::file_type::regular)
        std::filesystem::remove(path, error);
}

}  // namespace

int run(int argc, char** argv) {
    if (argc < 2) {
        std::printf("%s%s", banner, usage);
        return exit_success;
    }
    const char* input_path = argv[1];

    loaded_module loaded;
    switch (load_module(input_path, loaded)) {
        case load_status::cannot_open: return fail("Error: Can't open file %s\n", input_path);
        case load_status::cannot_read: return fail("Error: Can't read file %s\n", input_path);
        case load_status::ok: break;
    }

    // Every check runs before the song text is created, so a module that
    // fails one leaves an existing song text of that name untouched.
    xm_header header;
    if (module_check check = check_module(loaded.image, header); check != module_check::ok) {
        std::fputs(check_message(check).data(), stdout);
        return exit_failure;
    }

    std::optional<std::string> song_path = output_name(input_path);
    if (!song_path) return fail("Error: File name %s is too short\n", input_path);

    std::FILE* file = std::fopen(song_path->c_str(), "w");
    if (file == nullptr) return fail("Error: Can't create file %s\n", song_path->c_str());

    song_sink sink;
    sink.file = file;
    write_song_text(sink, loaded.image, header, stdout);
    bool written = !sink.failed && std::fflush(file) == 0 && !std::ferror(file);
    if (std::fclose(file) != 0) written = false;
    if (!written) {
        remove_partial(*song_path);
        return fail("Error: Can't write file %s\n", song_path->c_str());
    }
    return exit_success;
}
