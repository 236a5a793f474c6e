// Times, on one module, the conversion alone (the song text formatted into
// memory), the loss report, the kept module, and the whole of what the web
// page's convert does (the song text and the report from one scan of each
// pattern, the report's JSON and places, the compact song text), in the
// same process: time_report MODULE [RUNS]. Prints the medians in
// milliseconds.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/driver.hpp"
#include "fix/fixed_module.hpp"
#include "play/played_song.hpp"
#include "song/kept_module.hpp"
#include "song/loss_report.hpp"
#include "song/report_json.hpp"
#include "song/song_size.hpp"
#include "song/song_text.hpp"

namespace {

// Runs work the given number of times, one after another, and returns the middle of the sorted
// times, so a few slow runs do not shift the result as they would a mean. With 15 runs that is the
// eighth smallest; an even count takes the upper of the two middle ones (the third of 4). runs
// must be at least 1, as an empty list has no element to return.
template <typename Work>
double median_ms(int runs, Work work) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        auto start = std::chrono::steady_clock::now();
        work();
        // The elapsed time is computed before push_back stores it, so growth of the list is not
        // counted.
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: time_report MODULE [RUNS]\n", stderr);
        return 2;
    }
    // atoi gives 0 for text that is no number, which the lower bound turns into a single run.
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 15;
    loaded_module loaded;
    xm_header header;
    if (load_module(argv[1], loaded) != load_status::ok ||
        check_module(loaded.image, header) != module_check::ok) {
        std::fprintf(stderr, "time_report: %s is not a module the converter takes\n", argv[1]);
        return 1;
    }
    // Messages are discarded, so that terminal output neither slows the timed work nor mixes with
    // the result line.
    std::FILE* messages = std::fopen("/dev/null", "w");
    std::uint64_t places = 0;
    std::string text;
    double conversion = median_ms(runs, [&] {
        text.clear();
        song_sink sink;  // into memory: formatted, and kept until the next run
        sink.memory = &text;
        write_song_text(sink, loaded.image, header, messages);
    });
    double report =
        median_ms(runs, [&] { places = report_losses(loaded.image, header).places_total; });
    std::size_t kept_size = 0;
    double kept = median_ms(runs, [&] {
        xm_bytes bytes;
        keep_module(loaded.image, header, bytes, messages);
        kept_size = bytes.size();
    });
    std::size_t page_size = 0;
    // The song text must be written first: it fills scans, which the report then reads instead of
    // scanning again. All buffers are local, so each run also pays for allocating and freeing
    // them.
    double page = median_ms(runs, [&] {
        std::string song, compact;
        song_sink sink;
        sink.memory = &song;
        pattern_scans scans;
        write_song_text(sink, loaded.image, header, messages, &scans);
        const loss_report losses = report_losses(loaded.image, header, no_view, &scans);
        const std::string json = report_json(losses, json_places::apart);
        const std::string bytes = report_places(losses);
        // When the compact form would save nothing, compact stays empty and adds 0 to page_size.
        if (losses.compact_bytes < losses.bytes) {
            song_sink compact_sink;
            compact_sink.memory = &compact;
            write_compact_song_text(compact_sink, loaded.image, header, losses);
        }
        page_size = song.size() + json.size() + bytes.size() + compact.size();
    });
    std::size_t rows_played = 0;
    // Decoding the cells and finding the instruments count towards this time, not only the
    // playing.
    double model = median_ms(runs, [&] {
        const std::vector<grid> grids =
            read_grids(loaded.image, header, find_patterns(loaded.image, header));
        const std::vector<xm_instrument> found = find_instruments(loaded.image, header);
        rows_played =
            play_song(header, grids, walk_kind::tracker, instrument_pitches(loaded.image, found))
                .rows.size();
    });
    std::size_t fixed_size = 0;
    double fixed = median_ms(runs, [&] {
        xm_bytes bytes;
        fix_account account;
        // When no fix can be made, bytes receives a copy of the input, so fixed_size is then the
        // module's own size.
        fix_module(loaded.image, header, default_fixes | fix_octaves, bytes, account);
        fixed_size = bytes.size();
    });
    // The last figure is a ratio of medians: 6 ms against a conversion of 3 ms prints 2.00.
    std::printf(
        "conversion %.2f ms, report %.2f ms (%llu places), keep %.2f ms (%zu bytes), "
        "the page's convert %.2f ms (%zu bytes), model %.2f ms (%zu rows played), fixed module "
        "%.2f ms (%zu bytes; %.2f of the conversion)\n",
        conversion, report, static_cast<unsigned long long>(places), kept, kept_size, page,
        page_size, model, rows_played, fixed, fixed_size, fixed / conversion);
    return 0;
}
