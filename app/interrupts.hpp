// Files that an interrupt must not leave behind: a temporary file, or a
// song text that is being written. On SIGINT, SIGTERM or SIGHUP each is
// removed and the program ends as the signal ends it; on Windows the same
// for a console's Ctrl-C or Ctrl-Break, once the file being written is
// closed (Windows removes no open file).
#pragma once

#include <string>

// Catches the interrupts, once; a signal that the program was started
// with ignored stays ignored.
void catch_interrupts();

// Removes path on an interrupt from now on. path must stay unchanged until
// forgotten; at most interrupt_slots files are held at once.
inline constexpr int interrupt_slots = 8;
void remove_on_interrupt(const std::string& path);
void forget_on_interrupt(const std::string& path);

// Where an interrupt waits for the files to be closed (Windows), removes
// them and ends the program; elsewhere returns at once.
void stop_if_interrupted();
