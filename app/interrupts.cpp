#include "app/interrupts.hpp"

#include <array>
#include <atomic>
#include <csignal>

#include "app/file_paths.hpp"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// Read by the handler, so lock-free atomics: a plain pointer can be seen
// half written.
std::array<std::atomic<const char*>, interrupt_slots> held{};

void remove_held() {
    for (std::atomic<const char*>& slot : held) {
        const char* path = slot.exchange(nullptr);
        if (path != nullptr) remove_file(path);
    }
}

#ifdef _WIN32
std::atomic<bool> interrupted{false};

// Runs on a thread of its own. With no file held, the console's default
// ends the program; else the writing thread ends it at its next stop.
BOOL WINAPI on_console_event(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    bool any = false;
    for (std::atomic<const char*>& slot : held) any = any || slot.load() != nullptr;
    if (!any) return FALSE;
    interrupted = true;
    return TRUE;
}
#else
extern "C" void on_signal(int signal) {
    remove_held();
    // Ended by the same signal, so that the shell and make see it: it
    // comes once this handler returns, as it is blocked while it runs.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}
#endif

}  // namespace

static_assert(std::atomic<const char*>::is_always_lock_free);

void catch_interrupts() {
    static bool caught = false;
    if (caught) return;
    caught = true;
#ifdef _WIN32
    SetConsoleCtrlHandler(on_console_event, TRUE);
#else
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction old_action {};
        if (::sigaction(signal, nullptr, &old_action) != 0 || old_action.sa_handler == SIG_IGN)
            continue;
        struct sigaction action {};
        action.sa_handler = on_signal;
        sigemptyset(&action.sa_mask);
        for (int other : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&action.sa_mask, other);
        ::sigaction(signal, &action, nullptr);
    }
#endif
}

void remove_on_interrupt(const std::string& path) {
    for (std::atomic<const char*>& slot : held) {
        const char* expected = nullptr;
        if (slot.compare_exchange_strong(expected, path.c_str())) return;
    }
}

void forget_on_interrupt(const std::string& path) {
    for (std::atomic<const char*>& slot : held) {
        const char* expected = path.c_str();
        if (slot.compare_exchange_strong(expected, nullptr)) return;
    }
}

void stop_if_interrupted() {
#ifdef _WIN32
    if (!interrupted) return;
    remove_held();
    // The status that a Ctrl-C gives a console program.
    constexpr UINT control_c_exit = 0xC000013Au;
    ExitProcess(control_c_exit);
#endif
}
