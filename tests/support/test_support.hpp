// Helpers shared by the tests: temporary folders, files, running the built
// program, and converting a module image in memory. The tests build and run
// on Linux and, cross-built, on Windows (under wine); what differs between
// the two lives here.
#pragma once

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "app/driver.hpp"
#include "song/song_text.hpp"
#include "tests/support/xm_builder.hpp"

// Skips the rest of a test on Windows, for what only Linux has (a POSIX
// shell, /dev/full, Linux programs such as pasmo); the reason is shown.
#ifdef _WIN32
#define SKIP_ON_WINDOWS(reason) GTEST_SKIP() << (reason)
#else
#define SKIP_ON_WINDOWS(reason) static_cast<void>(0)
#endif

namespace test_support {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed afterwards.
struct temp_dir {
    fs::path path;
    temp_dir() {
        static std::mt19937_64 names{std::random_device{}()};
        for (;;) {
            fs::path candidate = fs::temp_directory_path() /
                                 ("xm2ravlo-test-" + std::to_string(names() % 1000000000000u));
            std::error_code error;
            if (fs::create_directory(candidate, error)) {
                path = candidate;
                return;
            }
            if (error) std::abort();  // not a name taken: no temporary folder at all
        }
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

// A path or argument given as UTF-8, as the tests state them.
inline fs::path utf8_path(const std::string& text) {
    return fs::path(std::u8string(text.begin(), text.end()));
}

// The text with each LF line end as CR LF.
inline std::string crlf_lines(const std::string& text) {
    std::string out;
    for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
}

#ifdef _WIN32
// Text-mode files and the console end lines in CR LF on Windows.
inline std::string native_lines(const std::string& text) { return crlf_lines(text); }

// Text with CR LF line ends as the same text with LF, so that it compares
// with what the tests expect on every platform. A line end without its CR
// is kept visible, so that it cannot compare equal.
inline std::string from_native_lines(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += "(LF without CR)";
        out += text[i];
    }
    return out;
}
#else
inline std::string native_lines(const std::string& text) { return text; }
inline std::string from_native_lines(const std::string& text) { return text; }
#endif

// True for root, whom file permissions do not stop; false on Windows.
inline bool running_as_root() {
#ifdef _WIN32
    return false;
#else
    return ::geteuid() == 0;
#endif
}

// The user that tests run the program as when they run as root, whom file
// permissions do not stop: nobody.
inline constexpr unsigned unprivileged_id = 65534;

// A shell prefix that runs the program as that user when the tests run as
// root (setpriv is util-linux's, on every Debian system); empty otherwise.
inline std::string unprivileged_prefix() {
    if (!running_as_root()) return "";
    const std::string id = std::to_string(unprivileged_id);
    return "setpriv --reuid=" + id + " --regid=" + id + " --clear-groups ";
}

// Gives a folder and everything in it to that user, when running as root.
inline void give_to_unprivileged_user(const fs::path& folder) {
#ifndef _WIN32
    if (!running_as_root()) return;
    auto give = [](const fs::path& path) {
        if (::chown(path.c_str(), unprivileged_id, unprivileged_id) != 0) std::abort();
    };
    give(folder);
    for (const auto& entry : fs::recursive_directory_iterator(folder)) give(entry.path());
#else
    static_cast<void>(folder);
#endif
}

// A song text or other text file the program wrote, with LF line ends.
inline std::string read_text(const fs::path& path) { return from_native_lines(read_file(path)); }

struct run_result {
    int status = 0;      // as a POSIX shell sees it: -1 shows as 255
    std::string output;  // standard output, with LF line ends
    std::string errors;  // standard error, with LF line ends
};

// Text quoted for a POSIX shell.
inline std::string shell_quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

#ifdef _WIN32
// Quotes one argument so that the C runtime's parser of the command line
// gives it back unchanged.
inline std::wstring quote_argument(const std::wstring& argument) {
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

// Runs the program in the folder cwd. Arguments are UTF-8 and reach the
// program as a wide command line, as from a Windows shell. Standard output
// goes through a file.
inline run_result run_program(const std::string& program, const fs::path& cwd,
                              const std::vector<std::string>& args,
                              const std::string& prefix = "") {
    if (!prefix.empty()) ADD_FAILURE() << "a shell prefix needs a POSIX shell: " << prefix;
    std::wstring command = quote_argument(utf8_path(program).make_preferred().wstring());
    for (const std::string& arg : args) command += L" " + quote_argument(utf8_path(arg).wstring());
    temp_dir capture;
    const fs::path output_path = capture.path / "stdout";
    const fs::path errors_path = capture.path / "stderr";
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE output = CreateFileW(output_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherited,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    HANDLE input = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    HANDLE error = CreateFileW(errors_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherited,
                               CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (output == INVALID_HANDLE_VALUE || input == INVALID_HANDLE_VALUE ||
        error == INVALID_HANDLE_VALUE)
        std::abort();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = output;
    startup.hStdError = error;
    PROCESS_INFORMATION process{};
    const std::wstring folder = cwd.wstring();
    run_result result;
    // Under wine a process start can fail for a moment (seen once in a few
    // thousand starts); that is not the program's doing, so it is tried again.
    bool started = false;
    for (int attempt = 0; attempt < 3 && !started; ++attempt) {
        if (attempt > 0) Sleep(200);
        started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                 folder.c_str(), &startup, &process);
    }
    if (!started) {
        result.status = 2000;  // the program could not be started
    } else {
        WaitForSingleObject(process.hProcess, INFINITE);
        DWORD code = 0;
        GetExitCodeProcess(process.hProcess, &code);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        result.status = code == 0xffffffffu ? 255
                        : code <= 255       ? static_cast<int>(code)
                                            : 1000 + static_cast<int>(code);
    }
    CloseHandle(output);
    CloseHandle(input);
    CloseHandle(error);
    result.output = from_native_lines(read_file(output_path));
    result.errors = from_native_lines(read_file(errors_path));
    return result;
}
#else
// Runs the program in the folder cwd with the given arguments.
// A shell prefix, such as a ulimit, may set up the process first.
inline run_result run_program(const std::string& program, const fs::path& cwd,
                              const std::vector<std::string>& args,
                              const std::string& prefix = "") {
    temp_dir capture;
    const fs::path errors_path = capture.path / "stderr";
    std::string command =
        "cd " + shell_quote(cwd.string()) + " && " + prefix + shell_quote(program);
    for (const std::string& arg : args) command += " " + shell_quote(arg);
    command += " 2>" + shell_quote(errors_path.string()) + " </dev/null";
    run_result result;
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) std::abort();
    char chunk[4096];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) result.output.append(chunk, got);
    int raw = ::pclose(pipe);
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 1000 + raw;
    result.errors = read_file(errors_path);
    return result;
}
#endif

inline run_result run_converter(const fs::path& cwd, const std::vector<std::string>& args,
                                const std::string& prefix = "") {
    return run_program(XM2RAVLO_PATH, cwd, args, prefix);
}

inline run_result run_report(const fs::path& cwd, const std::vector<std::string>& args,
                             const std::string& prefix = "") {
    return run_program(XM2RAVLO_REPORT_PATH, cwd, args, prefix);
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
    // Messages go to a binary file, so that they read back as written.
    temp_dir dir;
    const fs::path messages_path = dir.path / "messages";
    std::FILE* messages = std::fopen(messages_path.string().c_str(), "wb");
    if (messages == nullptr) std::abort();
    song_sink sink;
    sink.memory = &result.text;
    write_song_text(sink, image, header, messages);
    std::fclose(messages);
    result.messages = read_file(messages_path);
    return result;
}

inline conversion convert(const xm_builder::module& m) { return convert(xm_builder::build(m)); }

}  // namespace test_support
