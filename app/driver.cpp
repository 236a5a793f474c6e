#include "app/driver.hpp"

#include <array>
#include <cstdio>

#include "app/file_paths.hpp"
#include "app/interrupts.hpp"
#include "song/song_text.hpp"

namespace {

constexpr char banner[] = "xm2ravlo v2 converter, by the xm2ravlo developers, December 2026\n";
constexpr char usage[] = "Usage: xm2ravlo filename.xm\n";

// Removes a song text that could not be written whole, so that nothing
// half-written is left looking like a result. Only a regular file is
// removed: a name that links elsewhere, or a device, is not ours to delete.
void remove_partial(const std::string& path) {
    if (kind_of(path) == path_kind::file) remove_file(path.c_str());
}

}  // namespace

int report_failure(run_failure failure, const char* path, message_out messages) {
    static constexpr std::array<const char*, 5> formats = {
        "Error: Can't open file %s\n",        "Error: Can't read file %s\n",
        "Error: File name %s is too short\n", "Error: Can't create file %s\n",
        "Error: Can't write file %s\n",
    };
    print_message(messages, formats[static_cast<std::size_t>(failure)], path);
    return exit_failure;
}

std::optional<std::string> checked_song_name(const module_image& image, const char* input_path,
                                             xm_header& header, message_out messages,
                                             module_check* check) {
    // Every check runs before the song text is created, so a module that
    // fails one leaves an existing song text of that name untouched.
    const module_check result = check_module(image, header);
    if (check) *check = result;
    if (result != module_check::ok) {
        print_message(messages, "%s", check_message(result).data());
        return std::nullopt;
    }
    std::optional<std::string> song_path = output_name(input_path);
    if (!song_path) report_failure(run_failure::name_too_short, input_path, messages);
    return song_path;
}

bool write_song_file(std::FILE* file, const module_image& image, const xm_header& header,
                     message_out messages, pattern_scans* scans) {
    song_sink sink;
    sink.file = file;
    write_song_text(sink, image, header, messages, scans);
    bool written = !sink.failed && std::fflush(file) == 0 && !std::ferror(file);
    if (std::fclose(file) != 0) written = false;
    return written;
}

int run(int argc, char** argv) {
    if (argc < 2) {
        std::printf("%s%s", banner, usage);
        return exit_success;
    }
    const char* input_path = argv[1];

    loaded_module loaded;
    switch (load_module(input_path, loaded)) {
        case load_status::cannot_open:
            return report_failure(run_failure::cannot_open, input_path, stdout);
        case load_status::cannot_read:
            return report_failure(run_failure::cannot_read, input_path, stdout);
        case load_status::ok: break;
    }

    xm_header header;
    std::optional<std::string> song_path =
        checked_song_name(loaded.image, input_path, header, stdout);
    if (!song_path) return exit_failure;

    catch_interrupts();
    std::FILE* file = std::fopen(song_path->c_str(), "w");
    if (file == nullptr)
        return report_failure(run_failure::cannot_create, song_path->c_str(), stdout);
    // An interrupt removes what is written so far, as a failed write does.
    const bool removable = kind_of(*song_path) == path_kind::file;
    if (removable) remove_on_interrupt(*song_path);
    const bool written = write_song_file(file, loaded.image, header, stdout);
    stop_if_interrupted();
    if (removable) forget_on_interrupt(*song_path);
    if (!written) {
        remove_partial(*song_path);
        return report_failure(run_failure::cannot_write, song_path->c_str(), stdout);
    }
    return exit_success;
}
