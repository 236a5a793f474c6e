/*
 * Puts a batch of files on disk in three passes: it checks every target, writes each content to a
 * temporary beside its target, then renames the temporaries over the targets in the order given.
 * The temporaries' names are registered with the interrupt code while they wait, so that stopping
 * the program can clear them. Two helpers that touch no disk build an output path and a key for
 * comparing paths.
 */
#include "report/report_files.hpp"

#include <cerrno>
#include <random>

#include "app/file_paths.hpp"
#include "app/interrupts.hpp"

namespace {

#ifdef _WIN32
// The colon counts too, so that "C:tune.xm" gives the name tune.xm and a folder "C:" gets no slash
// after it.
constexpr std::string_view separators = "/\\:";
#else
constexpr std::string_view separators = "/";
#endif

// A file of its own beside path, created; null, with error set, when none
// can be.
std::FILE* create_temporary(const std::string& path, bool text, std::string& name, int& error) {
    // Seeded once per run; each later call draws the next number, so a retry tries another name.
    static std::mt19937_64 names{std::random_device{}()};
    constexpr int attempts = 100;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        name = path + ".tmp" + std::to_string(names() % 1000000000u);
        // Held before it exists, so that no moment leaves it behind.
        remove_on_interrupt(name);
        std::FILE* file = create_new_file(name, text, error);
        if (file != nullptr) return file;
        forget_on_interrupt(name);
        // Only a name that is already taken is worth another draw; any other error would come back
        // with the next name too.
        if (error != EEXIST) return nullptr;
    }
    return nullptr;
}

// The file's contents into a new temporary beside target.
write_failure write_one(const file_to_write& file, const std::string& target,
                        std::string& temporary) {
    // The failure carries the path as it was asked for, not the target behind a link, so that the
    // message names what the user knows.
    write_failure failure{file_write::ok, file.path, 0};
    std::FILE* out = create_temporary(target, file.text, temporary, failure.error);
    if (out == nullptr) {
        failure.what = file_write::cannot_create;
        return failure;
    }
    // Cleared so that a failure for which the library sets no number does not report one left by
    // an earlier call.
    errno = 0;
    bool written =
        file.write ? file.write(out)
                   : std::fwrite(file.data.data(), 1, file.data.size(), out) == file.data.size();
    // The flush stands first so that it runs even after a failed write. A full disk may show only
    // here, when the buffered bytes go out.
    written = std::fflush(out) == 0 && written && !std::ferror(out);
    if (!written) failure.error = errno;
    // The file is closed in either case, but an error here counts only when nothing failed before,
    // so that the first error number is kept.
    if (std::fclose(out) != 0 && written) {
        written = false;
        failure.error = errno;
    }
    if (!written) failure.what = file_write::cannot_write;
    return failure;
}

// Why the converter would not write target: it is a folder, or a file
// that the user may not write.
write_failure refused(const file_to_write& file, const std::string& target) {
    write_failure failure{file_write::ok, file.path, 0};
    if (kind_through_links(target) == path_kind::folder) {
        failure.what = file_write::cannot_create;
        failure.error = EISDIR;
    } else if (!may_write(target, failure.error)) {
        failure.what = file_write::cannot_create;
    }
    return failure;
}

void remove_all(std::vector<std::string>& temporaries) {
    for (const std::string& temporary : temporaries) {
        // Removed before it is forgotten, so that an interrupt between the two still finds the
        // name registered.
        remove_file(temporary.c_str());
        forget_on_interrupt(temporary);
    }
    temporaries.clear();
}

}  // namespace

write_failure write_all_or_none(const std::vector<file_to_write>& files) {
    std::vector<std::string> targets, temporaries;
    temporaries.reserve(files.size());  // held by address until forgotten
    // This pass only looks, so a refused target returns with no temporary to clear and no file
    // changed.
    for (const file_to_write& file : files) {
        targets.push_back(written_path(file.path));
        const write_failure failure = refused(file, targets.back());
        if (failure.what != file_write::ok) return failure;
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        // The slot is filled in by write_one. It stays within the reserved capacity, so the
        // strings registered earlier do not move.
        temporaries.emplace_back();
        const write_failure failure = write_one(files[i], targets[i], temporaries.back());
        // Nothing was created, and the name last tried may be another program's file, so
        // remove_all must not see it.
        if (failure.what == file_write::cannot_create) temporaries.pop_back();
        stop_if_interrupted();
        if (failure.what == file_write::ok) continue;
        remove_all(temporaries);
        return failure;
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        // A file that is there keeps its permissions, as the converter's
        // writing over it would.
        if (kind_of(targets[i]) == path_kind::file) copy_permissions(targets[i], temporaries[i]);
        int error = 0;
        if (rename_over(temporaries[i], targets[i], error)) {
            forget_on_interrupt(temporaries[i]);
            continue;
        }
        remove_all(temporaries);
        return {file_write::cannot_write, files[i].path, error};
    }
    for (const std::string& temporary : temporaries) forget_on_interrupt(temporary);
    stop_if_interrupted();
    return {};
}

std::string in_folder(std::string_view folder, std::string_view path) {
    const std::size_t last = path.find_last_of(separators);
    const std::string_view name = last == std::string_view::npos ? path : path.substr(last + 1);
    std::string out(folder);
    // An empty folder gets no slash, as "/tune.asm" would be in the root; "out/" gets no second
    // one.
    if (!out.empty() && separators.find(out.back()) == std::string_view::npos) out += '/';
    return out + std::string(name);
}

std::string path_key(std::string_view path) {
    std::string key;
    for (char c : path) {
#ifdef _WIN32
        if (c == '\\') c = '/';
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
#endif
        key += c;
    }
    // "a//b" is "a/b", "./a" and "a/./b" are "a" and "a/b".
    std::string out = !key.empty() && key[0] == '/' ? "/" : "";
    // Empty parts and "." are dropped: ".//out/./a" gives "out/a". A ".." stays, as the folder
    // before it may be a symbolic link.
    std::size_t start = 0;
    while (start < key.size()) {
        std::size_t end = key.find('/', start);
        if (end == std::string::npos) end = key.size();
        const std::string part = key.substr(start, end - start);
        if (!part.empty() && part != ".") {
            if (!out.empty() && out.back() != '/') out += '/';
            out += part;
        }
        start = end + 1;
    }
    return out;
}
