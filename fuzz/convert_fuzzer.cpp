// libFuzzer target: the whole conversion of the fuzzer's bytes as a module
// image, with the driver's checks first; then the loss report and its JSON,
// whose invariants are checked; then the kept module, which must convert to
// the same song text and messages.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/driver.hpp"
#include "song/kept_module.hpp"
#include "song/loss_report.hpp"
#include "song/song_text.hpp"
#include "web/report_json.hpp"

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

void check_report(const module_image& image, const xm_header& header) {
    const loss_report report = report_losses(image, header);
    std::uint64_t counted = 0;
    for (std::uint64_t count : report.losses) counted += count;
    require(counted == report.places_total, "the kinds' counts do not add up to places_total");
    const std::uint64_t listed =
        report.places_total < listed_places ? report.places_total : listed_places;
    require(report.places.size() == listed, "the list does not hold min(places_total, 10000)");
    std::vector<std::size_t> block_index(1u << 16);
    for (std::size_t i = 0; i < report.blocks.size(); ++i) block_index[report.blocks[i].number] = i;
    for (std::size_t i = 1; i < report.places.size(); ++i)
        require(in_order(block_index, report.places[i - 1], report.places[i]),
                "places out of block, row and channel order");
    const std::string json = report_json(report);
    require(json.size() >= 2 && json.front() == '{' && json.back() == '}',
            "the JSON is not an object");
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

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    module_image image{data, size};
    xm_header header;
    if (check_module(image, header) != module_check::ok || !small_enough(image, header)) return 0;
    const conversion original = convert(image, header);
    check_report(image, header);
    check_kept(image, header, original);
    return 0;
}
