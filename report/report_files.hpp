// Files that the report program writes for a module: each written whole to
// a temporary name in its folder, and renamed only once all of them are
// written, so that a failure leaves no part of a file, no temporary one,
// and no file of the module newer than the others. Written as the
// converter writes: through a symbolic link to the file it names, keeping
// that file's permissions, and not over a file that the user may not write.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

enum class file_write { ok, cannot_create, cannot_write };

struct file_to_write {
    std::string path;
    std::string_view data;
    bool text = false;  // written in text mode, so that lines end as the platform's do
    // Writes the contents in place of data, when given, so that a large
    // file is streamed rather than held: false when a write failed.
    std::function<bool(std::FILE*)> write;
};

struct write_failure {
    file_write what = file_write::ok;
    std::string path;  // of the file that could not be written
    int error = 0;     // the system's error number, 0 when it gave none
};

// Writes every file, or none of them. The files are renamed into place in
// their order, so that the last, the one that a build's rule names, is
// replaced only once all the others are.
write_failure write_all_or_none(const std::vector<file_to_write>& files);

// path's last component in folder (songs/tune.asm in out gives out/tune.asm).
std::string in_folder(std::string_view folder, std::string_view path);

// The path as it names a file, for telling whether two paths are one:
// "./" and doubled separators gone, and on Windows '\' as '/' and
// letters in one case, as its file systems ignore case.
std::string path_key(std::string_view path);
