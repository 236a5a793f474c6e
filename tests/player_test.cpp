// Two real XM player libraries read the kept module: Debian's libopenmpt
// and libxmp load it, find six channels, the original's patterns and order
// list, every cell where the tests' own model of the song puts it, and play
// each block at the block's own speed.
#include <gtest/gtest.h>
#include <libopenmpt/libopenmpt.h>
#include <xmp.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/driver.hpp"
#include "demo/demo_song.hpp"
#include "song/kept_module.hpp"
#include "tests/support/kept_cases.hpp"
#include "tests/support/page_modules.hpp"
#include "tests/support/song_model.hpp"

namespace {

using xm_builder::cell;
using xm_builder::module;

std::vector<std::uint8_t> kept_of(const module& m) {
    const std::vector<std::uint8_t> data = xm_builder::build(m);
    module_image image{data.data(), data.size()};
    xm_header header;
    EXPECT_EQ(check_module(image, header), module_check::ok);
    std::vector<std::uint8_t> kept;
    EXPECT_TRUE(keep_module(image, header, kept, stdout));
    return kept;
}

// A cell as "note instrument volume effect parameter", in XM's own numbers,
// so that both libraries' cells compare with the model's.
std::string cell_text(int note, int instrument, int volume, int effect, int parameter) {
    char text[48];
    std::snprintf(text, sizeof text, "%d %d %02x %x%02x", note, instrument, volume, effect,
                  parameter);
    return text;
}

using pattern_text = std::vector<std::vector<std::string>>;

std::vector<pattern_text> model_text(const module& m) {
    std::vector<pattern_text> patterns;
    for (const auto& p : song_model::expected_kept(m)) {
        pattern_text rows;
        for (const auto& row : p) {
            std::vector<std::string> cells;
            for (const cell& c : row)
                cells.push_back(cell_text(c.note, c.instrument, c.volume, c.effect, c.parameter));
            rows.push_back(cells);
        }
        patterns.push_back(rows);
    }
    return patterns;
}

// libopenmpt's pattern cells, back in XM's numbers: it stores notes 12 up
// (XM's C-0 is its C-1), key off as 255, a set-volume byte as volume
// command 1 with the volume, and F as its speed (16) or tempo (17) command.
constexpr int openmpt_note_offset = 12, openmpt_key_off = 255;
constexpr int openmpt_volume_command = 1, openmpt_speed = 16, openmpt_tempo = 17;

std::string openmpt_cell(openmpt_module* player, int pattern, int row, int channel) {
    auto get = [&](int command) {
        return static_cast<int>(
            openmpt_module_get_pattern_row_channel_command(player, pattern, row, channel, command));
    };
    int note = get(OPENMPT_MODULE_COMMAND_NOTE);
    if (note == openmpt_key_off)
        note = key_off_note;
    else if (note != 0)
        note -= openmpt_note_offset;
    int volume = get(OPENMPT_MODULE_COMMAND_VOLUME);
    const int volume_command = get(OPENMPT_MODULE_COMMAND_VOLUMEEFFECT);
    if (volume_command == openmpt_volume_command)
        volume += set_volume_first;
    else if (volume_command != 0)
        volume = 0x100 + volume_command;  // anything else shows as a mismatch
    int effect = get(OPENMPT_MODULE_COMMAND_EFFECT);
    if (effect == openmpt_speed || effect == openmpt_tempo)
        effect = effect_set_speed;
    else if (effect != 0)
        effect = 0x100 + effect;
    return cell_text(note, get(OPENMPT_MODULE_COMMAND_INSTRUMENT), volume, effect,
                     get(OPENMPT_MODULE_COMMAND_PARAMETER));
}

// libxmp's events, back in XM's numbers: notes 12 up, key off as its
// fade-out event (libxmp 4.5) or key off, volumes 1 up (a set-volume byte
// 0x10 + x is x + 1), F as effect 0x0f, no second effect.
constexpr int xmp_note_offset = 12, xmp_volume_offset = set_volume_first - 1;

std::string xmp_cell(const xmp_module& mod, int pattern, int row, int channel) {
    const xmp_event& event = mod.xxt[mod.xxp[pattern]->index[channel]]->event[row];
    int note = event.note;
    if (note == XMP_KEY_OFF || note == XMP_KEY_FADE)
        note = key_off_note;
    else if (note != 0)
        note -= xmp_note_offset;
    const int volume = event.vol == 0 ? 0 : event.vol + xmp_volume_offset;
    const int effect = event.f2t != 0 || event.f2p != 0 ? 0x100 + event.f2t : event.fxt;
    return cell_text(note, event.ins, volume, effect, event.fxp);
}

struct openmpt_deleter {
    void operator()(openmpt_module* player) const { openmpt_module_destroy(player); }
};
using openmpt_player = std::unique_ptr<openmpt_module, openmpt_deleter>;

openmpt_player load_openmpt(const std::vector<std::uint8_t>& kept) {
    int error = 0;
    return openmpt_player(openmpt_module_create_from_memory2(
        kept.data(), kept.size(), openmpt_log_func_silent, nullptr, openmpt_error_func_ignore,
        nullptr, &error, nullptr, nullptr));
}

struct xmp_deleter {
    void operator()(xmp_context* context) const {
        xmp_release_module(*context);
        xmp_free_context(*context);
        delete context;
    }
};
using xmp_player = std::unique_ptr<xmp_context, xmp_deleter>;

xmp_player load_xmp(const std::vector<std::uint8_t>& kept) {
    xmp_context context = xmp_create_context();
    if (xmp_load_module_from_memory(context, kept.data(), static_cast<long>(kept.size())) != 0) {
        xmp_free_context(context);
        return nullptr;
    }
    return xmp_player(new xmp_context(context));
}

bool plays_rows(const module& m) {
    for (std::uint8_t number : m.orders)
        if (number < m.patterns.size() && m.patterns[number].rows > 0) return true;
    return false;
}

void expect_read_back(const module& m, const std::string& what) {
    const std::vector<std::uint8_t> kept = kept_of(m);
    const std::vector<pattern_text> expected = model_text(m);
    const std::size_t length = m.song_length.value_or(static_cast<std::uint16_t>(m.orders.size()));

    openmpt_player player = load_openmpt(kept);
    ASSERT_NE(player, nullptr) << what << ": libopenmpt refuses it";
    EXPECT_EQ(openmpt_module_get_num_channels(player.get()), kept_channels) << what;
    ASSERT_EQ(openmpt_module_get_num_patterns(player.get()), static_cast<int>(m.patterns.size()))
        << what;
    ASSERT_EQ(openmpt_module_get_num_orders(player.get()), static_cast<int>(length)) << what;
    for (std::size_t position = 0; position < length; ++position)
        EXPECT_EQ(openmpt_module_get_order_pattern(player.get(), static_cast<int>(position)),
                  m.orders[position])
            << what << ", order position " << position;

    // libxmp refuses an XM whose header states a tempo or BPM that F
    // cannot, the original as well as the kept module, which keeps them.
    xmp_player xmp = load_xmp(kept);
    const xmp_module* mod = nullptr;
    if (m.tempo >= first_bpm_parameter || m.bpm < first_bpm_parameter || m.bpm > 0xff) {
        EXPECT_EQ(xmp, nullptr) << what << ": libxmp loads it";
        EXPECT_EQ(load_xmp(xm_builder::build(m)), nullptr) << what << ": libxmp loads the original";
    } else {
        ASSERT_NE(xmp, nullptr) << what << ": libxmp refuses it";
        xmp_module_info info;
        xmp_get_module_info(*xmp, &info);
        mod = info.mod;
        EXPECT_EQ(mod->chn, kept_channels) << what;
        // libxmp adds one empty pattern of its own, which the order entries
        // past the stored patterns play.
        ASSERT_EQ(mod->pat, static_cast<int>(m.patterns.size()) + 1) << what;
        ASSERT_EQ(mod->len, static_cast<int>(length)) << what;
        for (std::size_t position = 0; position < length; ++position)
            EXPECT_EQ(mod->xxo[position], m.orders[position])
                << what << ", order position " << position;
    }

    for (std::size_t n = 0; n < expected.size(); ++n) {
        const int pattern = static_cast<int>(n);
        if (m.patterns[n].rows == 0) continue;
        ASSERT_EQ(openmpt_module_get_pattern_num_rows(player.get(), pattern), m.patterns[n].rows)
            << what << ", pattern " << n;
        if (mod) {
            ASSERT_EQ(mod->xxp[pattern]->rows, m.patterns[n].rows) << what << ", pattern " << n;
        }
        for (std::size_t row = 0; row < expected[n].size(); ++row)
            for (int ch = 0; ch < kept_channels; ++ch) {
                const std::string& want = expected[n][row][static_cast<std::size_t>(ch)];
                const int r = static_cast<int>(row);
                EXPECT_EQ(openmpt_cell(player.get(), pattern, r, ch), want)
                    << what << ": libopenmpt, pattern " << n << " row " << row << " channel " << ch;
                if (mod) {
                    EXPECT_EQ(xmp_cell(*mod, pattern, r, ch), want)
                        << what << ": libxmp, pattern " << n << " row " << row << " channel " << ch;
                }
            }
    }
}

TEST(kept_module_in_players, both_libraries_read_every_kept_cell) {
    expect_read_back(demo_module(), "demo");
    for (const module& m :
         {page_modules::warnings_module(), page_modules::losses_module(),
          page_modules::clean_module(), page_modules::form_module(), page_modules::tune_module()})
        expect_read_back(m, "a page module");
    for (const kept_cases::keep_case& c : kept_cases::keep_cases()) expect_read_back(c.m, c.what);
    for (std::uint32_t seed = 1; seed <= 300; ++seed) {
        const module m = xm_builder::random_module(seed);
        // A song of missing patterns only, or of patterns without rows, has
        // nothing to play.
        if (!plays_rows(m)) continue;
        expect_read_back(m, "random module " + std::to_string(seed));
    }
}

// A module whose order list names only stored patterns, each of whose
// blocks sets a tempo from 1 to 31 and a BPM from 32 to 255 somewhere in it.
module timed_module(std::uint32_t seed) {
    std::mt19937 random(seed);
    auto below = [&random](unsigned n) { return static_cast<unsigned>(random() % n); };
    module m;
    m.channels = static_cast<std::uint16_t>(4 + below(5));
    m.patterns.clear();
    const unsigned patterns = 1 + below(5);
    for (unsigned p = 0; p < patterns; ++p) {
        xm_builder::rows content(1 + below(64));
        for (auto& row : content) row.resize(m.channels);
        const auto row_count = static_cast<unsigned>(content.size());
        content[below(row_count)][0] = {static_cast<std::uint8_t>(1 + below(96)), 1, 0,
                                        effect_set_speed, static_cast<std::uint8_t>(1 + below(31))};
        content[below(row_count)][1] = {0, 0, 0, effect_set_speed,
                                        static_cast<std::uint8_t>(32 + below(224))};
        m.patterns.push_back(xm_builder::make_pattern(m.channels, content));
    }
    m.orders.clear();
    for (unsigned i = 0, n = 1 + below(12); i < n; ++i)
        m.orders.push_back(static_cast<std::uint8_t>(below(patterns)));
    return m;
}

TEST(kept_module_in_players, both_libraries_play_each_block_at_its_own_speed) {
    for (std::uint32_t seed = 1; seed <= 40; ++seed) {
        const module m = timed_module(seed);
        const song_model::model_song song = song_model::expected_song(m);
        double seconds = 0;
        for (unsigned number : song.orders) {
            const song_model::model_block& block = song.blocks[number];
            ASSERT_TRUE(block.tempo >= 1 && block.tempo <= 31 && block.bpm >= 32 &&
                        block.bpm <= 255)
                << "seed " << seed;
            seconds += block.rows.size() * block.tempo * 2.5 / block.bpm;
        }
        const std::vector<std::uint8_t> kept = kept_of(m);
        openmpt_player player = load_openmpt(kept);
        ASSERT_NE(player, nullptr);
        EXPECT_NEAR(openmpt_module_get_duration_seconds(player.get()), seconds, seconds * 0.005)
            << "libopenmpt, seed " << seed;
        xmp_player xmp = load_xmp(kept);
        ASSERT_NE(xmp, nullptr);
        ASSERT_EQ(xmp_start_player(*xmp, 48000, 0), 0);
        xmp_frame_info frame;
        xmp_get_frame_info(*xmp, &frame);
        xmp_end_player(*xmp);
        EXPECT_NEAR(frame.total_time / 1000.0, seconds, seconds * 0.005) << "libxmp, seed " << seed;
    }
}

}  // namespace
