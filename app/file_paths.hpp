// Every operation of the programs on a path, in one place. A path is the
// narrow string that the command line gave: UTF-8 on Windows, where the
// manifest makes UTF-8 the code page of the C library and of the system's
// narrow calls. std::filesystem is not used for it: its narrow paths on
// Windows are read in another code page, and a name outside ASCII fails.
#pragma once

#include <cstdio>
#include <string>

enum class path_kind { missing, file, folder, link, other };

// What is at path, the link itself for a symbolic link.
path_kind kind_of(const std::string& path);

// What is at path, following symbolic links: a link that leads nowhere is
// missing.
path_kind kind_through_links(const std::string& path);

// The path that writing to path writes, as fopen does: a symbolic link is
// followed to the file it names, which need not exist yet.
std::string written_path(const std::string& path);

// False, with error set, when the user may not write the existing file.
bool may_write(const std::string& path, int& error);

// Creates a file that nothing had at path, opened for writing; null, with
// error set, when it exists or cannot be created.
std::FILE* create_new_file(const std::string& path, bool text, int& error);

// Gives to the file at path the permissions of the file at like.
void copy_permissions(const std::string& like, const std::string& path);

// Renames from to to, replacing a file at to. False, with error set, on
// a failure.
bool rename_over(const std::string& from, const std::string& to, int& error);

// Removes a file; a name that is missing is no failure.
void remove_file(const char* path);

// The system's words for an error number ("Permission denied").
std::string error_text(int error);
