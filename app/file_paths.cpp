/*
 * Implements the path operations twice, over the Windows narrow calls and over POSIX, with the
 * same signatures, so that callers need no platform test. Operations that report a reason for
 * failing give it as a C library error number, which error_text turns into words. The kind of a
 * path comes from one query of the system, mapped to path_kind by a helper for each platform.
 */
#include "app/file_paths.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32
// A system error as the C library's number, so that one set of words
// serves both platforms.
int errno_of(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND: return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_WRITE_PROTECT: return EACCES;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: return ENOSPC;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS: return EEXIST;
        default: return EIO;
    }
}

path_kind kind_of_attributes(DWORD attributes) {
    // Must come first: the invalid value has all its bits set, so the directory test below would
    // take a missing path for a folder.
    if (attributes == INVALID_FILE_ATTRIBUTES) return path_kind::missing;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return path_kind::folder;
    return path_kind::file;
}
#else
path_kind kind_of_mode(mode_t mode) {
    if (S_ISREG(mode)) return path_kind::file;
    if (S_ISDIR(mode)) return path_kind::folder;
    if (S_ISLNK(mode)) return path_kind::link;
    return path_kind::other;
}
#endif

}  // namespace

#ifdef _WIN32

path_kind kind_of(const std::string& path) {
    return kind_of_attributes(GetFileAttributesA(path.c_str()));
}

path_kind kind_through_links(const std::string& path) { return kind_of(path); }

std::string written_path(const std::string& path) { return path; }

bool may_write(const std::string& path, int& error) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    // A path whose attributes can't be read counts as writable, so that a file yet to be created
    // passes; error is set only when the result is false.
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_READONLY))
        return true;
    error = EACCES;
    return false;
}

std::FILE* create_new_file(const std::string& path, bool text, int& error) {
    // _O_EXCL with _O_CREAT makes the test for an existing file and the creation one step, so a
    // file that appears in between is not overwritten.
    const int descriptor =
        _open(path.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | (text ? _O_TEXT : _O_BINARY),
              _S_IREAD | _S_IWRITE);
    if (descriptor < 0) {
        error = errno;
        return nullptr;
    }
    std::FILE* file = _fdopen(descriptor, text ? "w" : "wb");
    if (file == nullptr) {
        // Saved before the calls below, which may change errno. The empty file was created by this
        // call, so it is removed again, and closed first because Windows removes no open file.
        error = errno;
        _close(descriptor);
        remove_file(path.c_str());
    }
    return file;
}

void copy_permissions(const std::string& like, const std::string& path) {
    // Windows has one permission of its own, read-only, which may_write
    // has already refused.
    static_cast<void>(like);
    static_cast<void>(path);
}

bool rename_over(const std::string& from, const std::string& to, int& error) {
    if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
    // GetLastError has its own numbering, which error_text can't put into words, hence the
    // translation.
    error = errno_of(GetLastError());
    return false;
}

void remove_file(const char* path) { DeleteFileA(path); }

#else

path_kind kind_of(const std::string& path) {
    struct stat status;
    // Any failure of the query gives missing, not only an absent file: a folder that may not be
    // searched does too.
    if (::lstat(path.c_str(), &status) != 0) return path_kind::missing;
    return kind_of_mode(status.st_mode);
}

path_kind kind_through_links(const std::string& path) {
    struct stat status;
    if (::stat(path.c_str(), &status) != 0) return path_kind::missing;
    return kind_of_mode(status.st_mode);
}

std::string written_path(const std::string& path) {
    // As the system does, at most 40 links are followed; a loop is left
    // for creating to fail on.
    constexpr int most_links = 40;
    std::string at = path;
    for (int hop = 0; hop < most_links && kind_of(at) == path_kind::link; ++hop) {
        std::string target(4096, '\0');
        const ssize_t length = ::readlink(at.c_str(), target.data(), target.size());
        // readlink adds no final null and doesn't tell when it cuts a target short. A result that
        // fills the buffer may be cut, so the link's own path is returned instead.
        if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) return at;
        target.resize(static_cast<std::size_t>(length));
        // A relative target counts from the link's folder, not the current one: songs/a.asm
        // linking to b.asm has its slash at 5, so "songs/" is put in front, giving songs/b.asm.
        const std::size_t slash = at.rfind('/');
        if (target[0] != '/' && slash != std::string::npos)
            target = at.substr(0, slash + 1) + target;
        at = target;
    }
    return at;
}

bool may_write(const std::string& path, int& error) {
    // A missing file passes, since there is nothing yet to protect; whether it can be created is
    // found out on creating it.
    if (::access(path.c_str(), W_OK) == 0 || errno == ENOENT) return true;
    error = errno;
    return false;
}

std::FILE* create_new_file(const std::string& path, bool text, int& error) {
    // O_EXCL also refuses a symbolic link at path, even one that leads nowhere. The mode 0666 is
    // narrowed by the user's umask.
    const int descriptor = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
    if (descriptor < 0) {
        error = errno;
        return nullptr;
    }
    std::FILE* file = ::fdopen(descriptor, text ? "w" : "wb");
    if (file == nullptr) {
        error = errno;
        ::close(descriptor);
        remove_file(path.c_str());
    }
    return file;
}

void copy_permissions(const std::string& like, const std::string& path) {
    struct stat status;
    // The mask drops the file type from st_mode and keeps the permission, set-ID and sticky bits.
    // A failure is not reported, and path then keeps the permissions it had.
    if (::stat(like.c_str(), &status) == 0) ::chmod(path.c_str(), status.st_mode & 07777);
}

bool rename_over(const std::string& from, const std::string& to, int& error) {
    if (std::rename(from.c_str(), to.c_str()) == 0) return true;
    error = errno;
    return false;
}

void remove_file(const char* path) { ::unlink(path); }

#endif

std::string error_text(int error) { return std::strerror(error); }
