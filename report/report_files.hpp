// Files that the report program writes for a module: each written whole to
// a temporary name in its folder, and renamed only once all of them are
// written, so that a failure leaves no part of a file, no temporary one,
// and no file of the module newer than the others.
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

// Writes every file, or none of them. On a failure, failed_path names the
// file that could not be written.
file_write write_all_or_none(const std::vector<file_to_write>& files, std::string& failed_path);

// path's last component in folder (songs/tune.asm in out gives out/tune.asm).
std::string in_folder(std::string_view folder, std::string_view path);
