// Files that the report program writes beside a module: written whole to a
// temporary name in the same folder, then renamed, so that a failure leaves
// neither a part of the file nor the temporary one.
#pragma once

#include <string>
#include <string_view>

enum class file_write { ok, cannot_create, cannot_write };

// text: written in text mode, so that lines end as the platform's do.
file_write write_whole_file(const std::string& path, std::string_view data, bool text);
