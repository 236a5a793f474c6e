// Where the program's messages go: a stream (standard output for the
// converter) or a string, so that a front end can hand them on whole on
// every platform. Passed by value; a stream converts to it.
#pragma once

#include <cstdio>
#include <string>

struct message_out {
    std::FILE* file = nullptr;
    std::string* memory = nullptr;
    message_out() = default;                          // discards
    message_out(std::FILE* stream) : file(stream) {}  // NOLINT: a stream is a message_out
    message_out(std::string* text) : memory(text) {}  // NOLINT: so is a string
};

// Prints one message as printf would, to the stream or the end of the
// string; a message_out with neither discards it.
#if defined(__GNUC__)
__attribute__((format(printf, 2, 3)))
#endif
void print_message(message_out out, const char* format, ...);
