// The WebAssembly entry of the web page: bytes and a file name in, the
// command-line program's status, messages and song text out, with the
// report and the kept module. Every check, message and rule comes from the
// driver and the writers; this file only moves bytes across the boundary
// with JavaScript.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/driver.hpp"
#include "fix/fix_json.hpp"
#include "fix/fixed_module.hpp"
#include "song/kept_module.hpp"
#include "song/loss_report.hpp"
#include "song/report_json.hpp"
#include "song/song_size.hpp"
#include "song/song_text.hpp"
#include "xm/other_formats.hpp"
#include "xm/xm_module.hpp"

namespace {

// What the page reads back, field by field, from the WebAssembly memory;
// the layout is fixed by web/worker.js. Texts are UTF-8, not terminated.
struct web_result {
    std::int32_t status = exit_failure;
    char* messages = nullptr;
    std::uint32_t messages_size = 0;
    char* song_name = nullptr;  // terminated; null after an error
    char* song_text = nullptr;
    std::uint32_t song_text_size = 0;
    char* report = nullptr;  // JSON; null after an error
    std::uint32_t report_size = 0;
    char* views = nullptr;  // a pattern view (report_view in song/report_json.hpp)
    std::uint32_t views_size = 0;
    char* kept_name = nullptr;  // terminated; null unless the module was kept
    std::uint8_t* kept = nullptr;
    std::uint32_t kept_size = 0;
    char* kept_error = nullptr;  // the line of a module that cannot be kept
    std::uint32_t kept_error_size = 0;
    char* places = nullptr;  // the report's places (song/report_json.hpp)
    std::uint32_t places_size = 0;
    // What failed, by name (problem_names), so that the page can say it in
    // plain words; terminated; null when nothing failed.
    char* problem = nullptr;
    std::int32_t too_large = -1;  // the pattern that cannot be kept, or -1
    // The compact song text, when it is smaller than the song text.
    char* compact_name = nullptr;  // terminated; null when there is none
    char* compact = nullptr;
    std::uint32_t compact_size = 0;
    // Of a file that is not XM, the format that it holds ("IT", "S3M",
    // "MOD"), or "" for none that the program knows; terminated; null
    // otherwise.
    char* format = nullptr;
    // The fixed module (xm2ravlo_open_fix): its name, terminated, its bytes, and
    // what the fixes did, as JSON (fix/fix_json.hpp).
    char* fixed_name = nullptr;
    std::uint8_t* fixed = nullptr;
    std::uint32_t fixed_size = 0;
    char* fixes = nullptr;
    std::uint32_t fixes_size = 0;
};

// web_result is read as 32-bit fields, in this order, by the table of
// web/worker.js (result_fields), which checks this count before it reads
// an answer: a field added here and not there stops the converter with a
// message, rather than shifting every field after it.
constexpr std::uint32_t web_result_fields = 28;
static_assert(sizeof(void*) != 4 || sizeof(web_result) == web_result_fields * 4,
              "web_result is read as 28 fields of 32 bits");

// The names of what can fail, as the page knows them: the checks of the
// module (module_check, in its order), then the failures of a run
// (run_failure), then a module that cannot be kept.
constexpr const char* check_names[] = {
    "ok",
    "not_xm",
    "truncated_header",
    "no_order_positions",
    "too_few_channels",
    "too_many_order_positions",
    "truncated_patterns",
};
constexpr const char* failure_names[] = {
    "cannot_open", "cannot_read", "name_too_short", "cannot_create", "cannot_write",
};

void set_problem(web_result* result, const char* name) {
    std::free(result->problem);
    result->problem = static_cast<char*>(std::malloc(std::strlen(name) + 1));
    if (result->problem) std::strcpy(result->problem, name);
}

int failed(web_result* result, run_failure failure, const char* path, message_out messages) {
    set_problem(result, failure_names[static_cast<std::size_t>(failure)]);
    return report_failure(failure, path, messages);
}

// What a request asks for, as bits: the song text with its report, the
// kept module, or both.
enum request_parts : int { song_part = 1, kept_part = 2 };

// An in-memory stream; a failed allocation later shows as a short write,
// just as a full disk does for the program.
struct memory_stream {
    std::FILE* file = nullptr;
    char* data = nullptr;
    std::size_t size = 0;
};

bool open_memory(memory_stream& stream) {
    stream.file = open_memstream(&stream.data, &stream.size);
    return stream.file != nullptr;
}

char* copy_text(const std::string& text) {
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));  // never 0 bytes
    if (copy == nullptr) return nullptr;
    text.copy(copy, text.size());
    copy[text.size()] = '\0';
    return copy;
}

// A result that says failure, with its messages stream open; null when
// not even that fits in memory.
web_result* start_result(memory_stream& messages) {
    auto* result = static_cast<web_result*>(std::calloc(1, sizeof(web_result)));
    if (result == nullptr || !open_memory(messages)) {
        std::free(result);
        return nullptr;
    }
    result->status = exit_failure;
    return result;
}

// Keeps the module into the result: its name and bytes, or the line that
// says why it cannot be kept, or cannot be handed over. False when it is
// not kept.
bool keep_into(web_result* result, const module_image& image, const xm_header& header,
               const char* name) {
    memory_stream error;
    if (!open_memory(error)) return false;
    xm_bytes kept;
    std::size_t too_large = 0;
    bool ok = keep_module(image, header, kept, error.file, &too_large);
    if (!ok) result->too_large = static_cast<std::int32_t>(too_large);
    if (ok) {
        const std::string kept_name = kept_module_name(name);
        result->kept = static_cast<std::uint8_t*>(std::malloc(kept.size()));
        result->kept_name = copy_text(kept_name);
        if (result->kept == nullptr || result->kept_name == nullptr) {
            std::free(result->kept);
            std::free(result->kept_name);
            result->kept = nullptr;
            result->kept_name = nullptr;
            report_failure(run_failure::cannot_write, kept_name.c_str(), error.file);
            ok = false;
        } else {
            std::copy(kept.begin(), kept.end(), result->kept);
            result->kept_size = static_cast<std::uint32_t>(kept.size());
        }
    }
    std::fclose(error.file);
    if (ok) {
        std::free(error.data);
        return true;
    }
    result->kept_error = error.data;
    result->kept_error_size = static_cast<std::uint32_t>(error.size);
    return false;
}

web_result* finish(web_result* result, memory_stream& messages) {
    std::fclose(messages.file);
    result->messages = messages.data;
    result->messages_size = static_cast<std::uint32_t>(messages.size);
    return result;
}

// The page's view of a checked module's block, with its first pass.
web_result* view_result(const module_image& image, const xm_header& header,
                        const pattern_scans& scans, bool checked, int pattern) {
    memory_stream messages;
    web_result* result = start_result(messages);
    if (result == nullptr) return nullptr;
    if (!checked || pattern < 0) return finish(result, messages);
    const loss_report report =
        report_losses(image, header, static_cast<std::size_t>(pattern), &scans);
    const std::string view = report_view(report);
    result->views = copy_text(view);
    if (result->views == nullptr) return finish(result, messages);
    result->views_size = static_cast<std::uint32_t>(view.size());
    result->status = exit_success;
    return finish(result, messages);
}

// The fixed module of a checked module whose losses are before.
web_result* fix_result(const module_image& image, const xm_header& header,
                       const loss_counts& before, bool checked, const char* name, int fixes,
                       int instruments) {
    memory_stream messages;
    web_result* result = start_result(messages);
    if (result == nullptr) return nullptr;
    if (fixes < 0 || !checked) return finish(result, messages);
    std::vector<unsigned> moved;
    for (unsigned instrument = 1; instrument < 31; ++instrument)
        if (instruments & (1 << instrument)) moved.push_back(instrument);
    xm_bytes out;
    fix_account account;
    fix_module(image, header, static_cast<unsigned>(fixes), out, account, moved);
    const module_image fixed_image{out.data(), out.size()};
    xm_header fixed_header;
    if (check_module(fixed_image, fixed_header) != module_check::ok)
        return finish(result, messages);
    const loss_counts after = report_losses(fixed_image, fixed_header).losses;
    const std::string json = fixes_json(account, before, after);
    result->fixes = copy_text(json);
    result->fixed_name = copy_text(fixed_module_name(name));
    result->fixed = static_cast<std::uint8_t*>(std::malloc(out.size()));
    if (result->fixes == nullptr || result->fixed_name == nullptr || result->fixed == nullptr)
        return finish(result, messages);
    std::copy(out.begin(), out.end(), result->fixed);
    result->fixed_size = static_cast<std::uint32_t>(out.size());
    result->fixes_size = static_cast<std::uint32_t>(json.size());
    result->status = exit_success;
    return finish(result, messages);
}

struct open_module {
    std::vector<std::uint8_t> bytes;
    xm_header header;
    bool checked = false;
    pattern_scans scans;
    std::optional<loss_counts> losses;  // once a fix has asked
};
std::vector<std::unique_ptr<open_module>> open_modules;  // handle n is slot n - 1

open_module* module_of(int handle) {
    if (handle < 1 || static_cast<std::size_t>(handle) > open_modules.size()) return nullptr;
    return open_modules[static_cast<std::size_t>(handle) - 1].get();
}

module_image image_of(const open_module& kept) {
    return module_image{kept.bytes.data(), kept.bytes.size()};
}

}  // namespace

extern "C" {

// The count of web_result's fields, for the page to check its table.
std::uint32_t xm2ravlo_result_fields() { return web_result_fields; }

// Converts the module image held in bytes as the program converts a file
// of that name holding those bytes, and keeps it, as parts asks. Asked for
// the kept module alone, the status and messages are the program's for
// that file, or the line of a module that cannot be kept. Null only when
// not even the result fits in memory.
web_result* xm2ravlo_convert(const std::uint8_t* bytes, std::size_t size, const char* name,
                             int parts) {
    memory_stream messages;
    web_result* result = start_result(messages);
    if (result == nullptr) return nullptr;

    const module_image image{bytes, size};
    xm_header header;
    module_check check = module_check::ok;
    std::optional<std::string> song_name =
        checked_song_name(image, name, header, messages.file, &check);
    if (!song_name) {
        set_problem(result,
                    check == module_check::ok
                        ? failure_names[static_cast<std::size_t>(run_failure::name_too_short)]
                        : check_names[static_cast<std::size_t>(check)]);
        if (check == module_check::not_xm)
            result->format = copy_text(std::string(
                other_format_names[static_cast<std::size_t>(other_format_of(image))].short_name));
        return finish(result, messages);
    }

    const bool kept = (parts & kept_part) && keep_into(result, image, header, name);
    if (!(parts & song_part)) {
        if (!kept) {
            if (result->kept_error != nullptr)
                std::fwrite(result->kept_error, 1, result->kept_error_size, messages.file);
            else
                report_failure(run_failure::cannot_write, kept_module_name(name).c_str(),
                               messages.file);
            set_problem(result, result->too_large >= 0 ? "too_large_to_keep" : "cannot_write");
            return finish(result, messages);
        }
        song_sink discarded;  // the song text's warnings, without the text
        write_song_text(discarded, image, header, messages.file);
        result->status = exit_success;
        return finish(result, messages);
    }

    memory_stream song;
    pattern_scans scans;  // each pattern scanned once, for the song text and the report
    const bool written =
        open_memory(song) && write_song_file(song.file, image, header, messages.file, &scans);
    result->song_name = written ? copy_text(*song_name) : nullptr;
    if (result->song_name == nullptr) {
        std::free(song.data);
        failed(result, run_failure::cannot_write, song_name->c_str(), messages.file);
        return finish(result, messages);
    }
    result->song_text = song.data;
    result->song_text_size = static_cast<std::uint32_t>(song.size);
    result->status = exit_success;

    // What the conversion dropped, for the page to show beside the song text.
    loss_report report = report_losses(image, header, no_view, &scans);
    const std::string json = report_json(report, json_places::apart);
    const std::string places = report_places(report);
    result->report = copy_text(json);
    result->report_size = result->report ? static_cast<std::uint32_t>(json.size()) : 0;
    result->places = copy_text(places);
    result->places_size = result->places ? static_cast<std::uint32_t>(places.size()) : 0;
    if (result->report != nullptr && result->places == nullptr) {
        std::free(result->report);  // a report without its places would lie
        result->report = nullptr;
    }
    if (report.compact_bytes < report.bytes) {
        std::string compact;
        song_sink sink;
        sink.memory = &compact;
        write_compact_song_text(sink, image, header, report);
        result->compact = copy_text(compact);
        result->compact_name = result->compact ? copy_text(compact_song_name(*song_name)) : nullptr;
        if (result->compact_name == nullptr) {
            std::free(result->compact);  // a page without it only lacks that download
            result->compact = nullptr;
        } else {
            result->compact_size = static_cast<std::uint32_t>(compact.size());
        }
    }
    return finish(result, messages);
}

// The result of a failure that the page finds itself, with the program's
// line for it: a file that the browser could not read or could not hold in
// memory (cannot_read, as for a file the program cannot read whole), or a
// song text too large to hand over (cannot_write, as for a full disk).
web_result* xm2ravlo_failure(int failure, const char* path) {
    if (failure != static_cast<int>(run_failure::cannot_read) &&
        failure != static_cast<int>(run_failure::cannot_write))
        return nullptr;
    memory_stream messages;
    web_result* result = start_result(messages);
    if (result == nullptr) return nullptr;
    result->status = failed(result, static_cast<run_failure>(failure), path, messages.file);
    return finish(result, messages);
}

// A module kept open for the page's views and fixes: its bytes copied once,
// checked once, with the first pass over its patterns (and its losses, once
// a fix asks), so that each view or fix asked for by its handle reads
// neither the page's copy nor its patterns again. The handle is 1 or more;
// 0 when there is no memory for it.
int xm2ravlo_open(const std::uint8_t* bytes, std::size_t size) {
    auto kept = std::make_unique<open_module>();
    kept->bytes.assign(bytes, bytes + size);
    const module_image image{kept->bytes.data(), kept->bytes.size()};
    kept->checked = check_module(image, kept->header) == module_check::ok;
    if (kept->checked) kept->scans = scan_patterns(image, kept->header);
    for (std::size_t slot = 0; slot < open_modules.size(); ++slot) {
        if (open_modules[slot]) continue;
        open_modules[slot] = std::move(kept);
        return static_cast<int>(slot) + 1;
    }
    open_modules.push_back(std::move(kept));
    return static_cast<int>(open_modules.size());
}

void xm2ravlo_close(int handle) {
    if (module_of(handle) != nullptr) open_modules[static_cast<std::size_t>(handle) - 1].reset();
}

// The view of the block of pattern number pattern of an open module, for
// the page's pattern view, drawn when it is shown: in views, empty when
// the block has none. Status 0 unless the module fails a check or the view
// does not fit. Null for a handle that is not open.
web_result* xm2ravlo_open_view(int handle, int pattern) {
    const open_module* kept = module_of(handle);
    if (kept == nullptr) return nullptr;
    return view_result(image_of(*kept), kept->header, kept->scans, kept->checked, pattern);
}

// The fixed module of an open module, with the fixes in fixes (fix_bits);
// octaves moves the instruments whose bits are set in instruments (bit n
// for instrument n), or all when it is 0. Status 0 and the module with
// what the fixes did, unless the module fails a check. Null for a handle
// that is not open.
web_result* xm2ravlo_open_fix(int handle, const char* name, int fixes, int instruments) {
    open_module* kept = module_of(handle);
    if (kept == nullptr) return nullptr;
    // Its losses, worked out at its first fix: views do not need them.
    if (kept->checked && !kept->losses)
        kept->losses = report_losses(image_of(*kept), kept->header, no_view, &kept->scans).losses;
    return fix_result(image_of(*kept), kept->header, kept->losses.value_or(loss_counts{}),
                      kept->checked, name, fixes, instruments);
}

void xm2ravlo_free_result(web_result* result) {
    if (result == nullptr) return;
    std::free(result->messages);
    std::free(result->song_name);
    std::free(result->song_text);
    std::free(result->report);
    std::free(result->views);
    std::free(result->kept_name);
    std::free(result->kept);
    std::free(result->kept_error);
    std::free(result->places);
    std::free(result->problem);
    std::free(result->compact_name);
    std::free(result->compact);
    std::free(result->format);
    std::free(result->fixed_name);
    std::free(result->fixed);
    std::free(result->fixes);
    std::free(result);
}

}  // extern "C"
