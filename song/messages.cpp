/*
 * Formats one printf-style message straight to a stream, or onto the end of a string by measuring
 * it first and then writing it.
 */
#include "song/messages.hpp"

#include <cstdarg>

void print_message(message_out out, const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    if (out.file != nullptr) {
        std::vfprintf(out.file, format, arguments);
    } else if (out.memory != nullptr) {
        std::va_list measuring;
        // Measuring uses up the list it is given, so it runs on a copy.
        va_copy(measuring, arguments);
        const int size = std::vsnprintf(nullptr, 0, format, measuring);
        va_end(measuring);
        if (size > 0) {
            const std::size_t start = out.memory->size();
            // The extra byte holds vsnprintf's closing null; the second resize drops it.
            out.memory->resize(start + static_cast<std::size_t>(size) + 1);
            std::vsnprintf(out.memory->data() + start, static_cast<std::size_t>(size) + 1, format,
                           arguments);
            out.memory->resize(start + static_cast<std::size_t>(size));
        }
    }
    va_end(arguments);
}
