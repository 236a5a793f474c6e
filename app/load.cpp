#include <cstdio>
#include <new>

#include "app/driver.hpp"

load_status load_module(const char* path, loaded_module& loaded) {
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return load_status::cannot_open;

    // A directory or a pipe opens but has no size to seek to, or fails on
    // the read; either way the module cannot be read whole.
    load_status status = load_status::cannot_read;
    long size = -1;
    if (std::fseek(file, 0, SEEK_END) == 0) size = std::ftell(file);
    // A directory opens and even states a size, but its first byte cannot
    // be read: find that out before allocating for it.
    bool readable = size >= 0 && std::fseek(file, 0, SEEK_SET) == 0 &&
                    (size == 0 || (std::fgetc(file) != EOF && std::fseek(file, 0, SEEK_SET) == 0));
    if (readable) {
        std::size_t count = static_cast<std::size_t>(size);
        loaded.storage.reset(new (std::nothrow) std::uint8_t[count > 0 ? count : 1]);
        if (loaded.storage && std::fread(loaded.storage.get(), 1, count, file) == count &&
            !std::ferror(file)) {
            loaded.image = {loaded.storage.get(), count};
            status = load_status::ok;
        }
    }
    std::fclose(file);
    if (status != load_status::ok) loaded.storage.reset();
    return status;
}
