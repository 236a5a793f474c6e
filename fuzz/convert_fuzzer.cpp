// libFuzzer target: the whole conversion of the fuzzer's bytes as a module
// image, with the driver's checks first; then the loss report, its JSON and
// its views, whose invariants are checked; the sizes against the song text
// and the compact song text; then the kept module, which must convert to
// the same song text and messages; then the fixed module, with every fix,
// which must pass the checks and convert, and be the original's bytes when
// no fix is made.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "app/driver.hpp"
#include "fix/fixed_module.hpp"
#include "song/kept_module.hpp"
#include "song/loss_report.hpp"
#include "song/report_json.hpp"
#include "song/song_size.hpp"
#include "song/song_text.hpp"

namespace {

// A module may state up to 65535 patterns (each lookup walks from pattern 0) of 65535 rows in a few
// hundred bytes: a valid conversion, but one that writes gigabytes. Such inputs are left to the
// adversarial tests so that the fuzzer keeps its pace.
constexpr std::size_t largest_pattern_count = 256;
constexpr std::size_t largest_row_total = 16384;

bool small_enough(const module_image& image, const xm_header& header) {
    if (header.pattern_count > largest_pattern_count) return false;
    std::size_t rows = 0;
    for (std::size_t n = 0; n < header.pattern_count; ++n)
        if (auto pattern = find_pattern(image, header, n)) rows += pattern->row_count;
    return rows <= largest_row_total;
}

// Modules of at most this many blocks and rows have every block's view
// checked; each view is a report of its own.
constexpr std::size_t largest_blocks_viewed = 16;
constexpr std::size_t largest_row_total_viewed = 1024;

std::size_t rows_in(const loss_report& report) {
    std::size_t rows = 0;
    for (const block_report& block : report.blocks) rows += block.rows;
    return rows;
}

// A broken invariant is a crash, so that the fuzzer keeps the input.
void require(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "report: %s\n", what);
    std::abort();
}

// Place a comes before place b: block (in the song text's order), row,
// then channel, a row's own loss (no channel) first, then kind.
bool in_order(const std::vector<std::size_t>& block_index, const loss_place& a,
              const loss_place& b) {
    if (a.pattern != b.pattern) return block_index[a.pattern] < block_index[b.pattern];
    if (a.row != b.row) return a.row < b.row;
    const int channel_a = a.channel == no_channel ? -1 : a.channel;
    const int channel_b = b.channel == no_channel ? -1 : b.channel;
    if (channel_a != channel_b) return channel_a < channel_b;
    return a.kind < b.kind;
}

// The JSON, parsed whole by a real parser, says what the report says; the
// places, which cross as bytes, decode to the report's list.
void check_json(const loss_report& report) {
    const nlohmann::json json =
        nlohmann::json::parse(report_json(report, json_places::apart), nullptr, false);
    require(json.is_object(), "the JSON does not parse as an object");
    require(json.at("places_total").get<std::uint64_t>() == report.places_total,
            "the JSON's places_total differs");
    for (std::size_t k = 0; k < loss_kind_count; ++k)
        require(json.at("losses").at(std::string(loss_kind_names[k])).get<std::uint64_t>() ==
                    report.losses[k],
                "the JSON's count of a kind differs");
    const nlohmann::json& patterns = json.at("patterns");
    require(patterns.size() == report.blocks.size(), "the JSON has another number of patterns");
    for (std::size_t i = 0; i < report.blocks.size(); ++i) {
        const block_report& block = report.blocks[i];
        const nlohmann::json& p = patterns[i];
        require(p.at("number").get<std::size_t>() == block.number &&
                    p.at("rows").get<unsigned>() == block.rows &&
                    p.at("speed").get<std::int32_t>() == block.speed &&
                    p.at("tempo").get<std::int32_t>() == block.tempo &&
                    p.at("bpm").get<std::int32_t>() == block.bpm &&
                    p.at("tracker_tempo_bpm").size() == block.tracker_tempo_bpm.size(),
                "a JSON pattern differs from its block");
        for (std::size_t k = 0; k < loss_kind_count; ++k)
            require(p.at("losses").at(std::string(loss_kind_names[k])).get<std::uint64_t>() ==
                        block.losses[k],
                    "a JSON pattern's count of a kind differs");
    }
    const std::string places = report_places(report);
    require(places.size() == report.places.size() * place_size,
            "the places' bytes have another size");
    for (std::size_t i = 0; i < report.places.size(); ++i) {
        const auto* at = reinterpret_cast<const std::uint8_t*>(places.data()) + i * place_size;
        const loss_place& place = report.places[i];
        require(at[0] == static_cast<unsigned>(place.kind) &&
                    (at[1] | at[2] << 8) == place.pattern && (at[3] | at[4] << 8) == place.row &&
                    (at[5] | at[6] << 8) == place.channel,
                "a place's bytes differ from the place");
    }
}

void check_report(const module_image& image, const xm_header& header) {
    const loss_report report = report_losses(image, header);
    // Each kind lists its first listed_places places: counted apart from
    // the totals, in the list, each kind's places number its count, or
    // the cut when it has more.
    std::array<std::uint64_t, loss_kind_count> listed{}, in_blocks{};
    for (const loss_place& place : report.places) ++listed[static_cast<std::size_t>(place.kind)];
    for (const block_report& block : report.blocks)
        for (std::size_t k = 0; k < loss_kind_count; ++k) in_blocks[k] += block.losses[k];
    std::uint64_t total = 0;
    for (std::size_t k = 0; k < loss_kind_count; ++k) {
        require(in_blocks[k] == report.losses[k], "the blocks' counts do not add up to a kind's");
        const std::uint64_t expected =
            report.losses[k] < listed_places ? report.losses[k] : listed_places;
        require(listed[k] == expected, "a kind lists other than min(its count, 10000) places");
        total += in_blocks[k];
    }
    require(total == report.places_total, "the blocks' counts do not add up to places_total");
    std::vector<std::size_t> block_index(1u << 16);
    for (std::size_t i = 0; i < report.blocks.size(); ++i) block_index[report.blocks[i].number] = i;
    for (std::size_t i = 1; i < report.places.size(); ++i)
        require(in_order(block_index, report.places[i - 1], report.places[i]),
                "places out of block, row and channel order");
    check_json(report);

    // The views hold exactly the listed places, both ways: each listed
    // place is marked in its block's view, and each mark of a kind whose
    // places are all listed is a listed place. Every block of a small
    // module is viewed, the first block of a larger one, so that the fuzzer
    // keeps its pace.
    if (report.blocks.empty()) return;
    std::set<std::tuple<std::size_t, unsigned, unsigned, unsigned>> listed_at;
    for (const loss_place& place : report.places)
        listed_at.insert(
            {place.pattern, place.row, place.channel, static_cast<unsigned>(place.kind)});
    const bool small = report.blocks.size() <= largest_blocks_viewed &&
                       rows_in(report) <= largest_row_total_viewed;
    const std::size_t viewed_blocks = small ? report.blocks.size() : 1;
    for (std::size_t b = 0; b < viewed_blocks; ++b) {
        const block_report& block = report.blocks[b];
        const loss_report viewed = report_losses(image, header, block.number);
        if (!viewed.view) continue;
        const pattern_view& view = *viewed.view;
        require(view.rows.size() == block.rows, "the view has another number of rows");
        for (const loss_place& place : report.places) {
            if (place.pattern != block.number) continue;
            const kind_bits bit = static_cast<kind_bits>(1u << static_cast<unsigned>(place.kind));
            const kind_bits lost =
                place.channel == no_channel
                    ? view.rows[place.row].row_losses
                    : view.losses[std::size_t{place.row} * view.channels + place.channel];
            require((lost & bit) != 0, "a listed place is not in the view");
        }
        auto marks_listed = [&](kind_bits lost, unsigned row, unsigned channel) {
            for (unsigned k = 0; k < loss_kind_count; ++k) {
                if (!(lost & (1u << k)) || report.losses[k] > listed_places) continue;
                require(listed_at.count({block.number, row, channel, k}) == 1,
                        "the view marks a place that is not listed");
            }
        };
        for (unsigned row = 0; row < view.rows.size(); ++row) {
            marks_listed(view.rows[row].row_losses, row, no_channel);
            for (unsigned ch = 0; ch < view.channels; ++ch)
                marks_listed(view.losses[std::size_t{row} * view.channels + ch], row, ch);
        }
    }
}

// What an assembler makes of a song text, counted from its lines: a dw
// line is 2 bytes, a db line 1 per value, a label none.
std::uint64_t assembled_size(const std::string& text) {
    std::uint64_t bytes = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string_view line(text.data() + start, end - start);
        if (line.rfind("\tdw ", 0) == 0) bytes += 2;
        if (line.rfind("\tdb ", 0) == 0)
            bytes += 1 + static_cast<std::uint64_t>(std::count(line.begin(), line.end(), ','));
        start = end + 1;
    }
    return bytes;
}

// The report's sizes against the song text and the compact song text.
void check_sizes(const module_image& image, const xm_header& header, const std::string& text) {
    const loss_report report = report_losses(image, header);
    require(report.bytes == assembled_size(text), "bytes is not the song text's size");
    std::string compact;
    song_sink sink;
    sink.memory = &compact;
    write_compact_song_text(sink, image, header, report);
    require(report.compact_bytes == assembled_size(compact),
            "compact_bytes is not the compact song text's size");
    require(report.compact_bytes <= report.bytes, "the compact song text is larger");
}

struct conversion {
    std::string text;
    std::string messages;
};

conversion convert(const module_image& image, const xm_header& header) {
    conversion result;
    char* messages = nullptr;
    std::size_t messages_size = 0;
    std::FILE* stream = open_memstream(&messages, &messages_size);
    require(stream != nullptr, "no memory for the messages");
    song_sink sink;
    sink.memory = &result.text;
    write_song_text(sink, image, header, stream);
    std::fclose(stream);
    result.messages.assign(messages, messages_size);
    std::free(messages);
    return result;
}

void check_kept(const module_image& image, const xm_header& header, const conversion& original) {
    static std::FILE* messages = std::fopen("/dev/null", "w");
    xm_bytes kept;
    if (!keep_module(image, header, kept, messages)) return;  // a pattern too large to keep
    const module_image kept_image{kept.data(), kept.size()};
    xm_header kept_header;
    require(check_module(kept_image, kept_header) == module_check::ok,
            "the kept module fails a check");
    const conversion again = convert(kept_image, kept_header);
    require(again.text == original.text, "the kept module converts to another song text");
    require(again.messages == original.messages, "the kept module converts with other messages");
}

}  // namespace

void check_fixed(const module_image& image, const xm_header& header) {
    xm_bytes fixed;
    fix_account account;
    fix_module(image, header, default_fixes | fix_octaves, fixed, account);
    const module_image fixed_image{fixed.data(), fixed.size()};
    xm_header fixed_header;
    require(check_module(fixed_image, fixed_header) == module_check::ok,
            "the fixed module fails a check");
    const bool made = account.order.made || account.speed.made || account.octaves.made;
    require(
        made || (fixed.size() == image.size && std::equal(fixed.begin(), fixed.end(), image.bytes)),
        "a module that no fix changes is not the original's bytes");
    require(fixed_header.channel_count == header.channel_count,
            "the fixed module has other channels");
    if (small_enough(fixed_image, fixed_header)) convert(fixed_image, fixed_header);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    module_image image{data, size};
    xm_header header;
    if (check_module(image, header) != module_check::ok || !small_enough(image, header)) return 0;
    const conversion original = convert(image, header);
    check_report(image, header);
    check_sizes(image, header, original.text);
    check_kept(image, header, original);
    check_fixed(image, header);
    return 0;
}
