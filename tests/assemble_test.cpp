// The song text through a real Z80 assembler (pasmo): each song text must
// assemble, and the binary, decoded by the song text's rules, must hold
// what the module holds. The expected values are worked out from the
// module's cells by the tests' own model of the song, independently of the
// converter.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "demo/demo_song.hpp"
#include "fix/fixed_module.hpp"
#include "report/assembler_words.hpp"
#include "song/loss_report.hpp"
#include "song/song_size.hpp"
#include "tests/support/kept_cases.hpp"
#include "tests/support/page_modules.hpp"
#include "tests/support/song_model.hpp"
#include "tests/support/test_support.hpp"

namespace {

using namespace test_support;
using xm_builder::cell;
using xm_builder::make_pattern;
using xm_builder::module;
using xm_builder::packing;
using namespace song_model;

constexpr unsigned origin = 0x8000;

struct binary_reader {
    std::string bytes;
    std::size_t at = 0;
    bool overrun = false;
    unsigned byte() {
        if (at >= bytes.size()) {
            overrun = true;
            return 0;
        }
        return static_cast<std::uint8_t>(bytes[at++]);
    }
    unsigned peek() const { return at < bytes.size() ? static_cast<std::uint8_t>(bytes[at]) : 0; }
    unsigned word() {
        unsigned low = byte();
        return low | (byte() << 8);
    }
};

// What a player reads of an assembled song text, position by position:
// the speed, masks and row bytes of the block each order position names,
// and the position the loop word names.
struct played_song {
    std::vector<std::string> positions;
    long loop_position = -1;
    bool sound = true;  // every address pointed inside the binary
};

// The song that starts at offset start of a binary assembled at origin.
played_song play_binary(const std::string& bytes, std::size_t start = 0) {
    played_song song;
    binary_reader in{bytes, start};
    for (int i = 0; i < 4; ++i) in.byte();
    std::vector<unsigned> addresses;
    for (unsigned address = in.word(); address != 0 && !in.overrun; address = in.word())
        addresses.push_back(address);
    const unsigned loop = in.word();
    const unsigned list = origin + static_cast<unsigned>(start) + 4;
    if (loop < list || (loop - list) % 2 != 0) song.sound = false;
    song.loop_position = (static_cast<long>(loop) - static_cast<long>(list)) / 2;
    for (unsigned address : addresses) {
        binary_reader block{bytes, address - origin};
        std::string played;
        for (int i = 0; i < 5; ++i) played += static_cast<char>(block.byte());
        while (!block.overrun && block.peek() != 0x80) played += static_cast<char>(block.byte());
        song.sound = song.sound && !block.overrun && address >= origin;
        song.positions.push_back(played);
    }
    song.sound = song.sound && !in.overrun;
    return song;
}

std::string assemble(const temp_dir& dir, const std::string& name) {
    write_file(dir / "wrapper.asm", "\torg #8000\n\tinclude \"" + name + "\"\n");
    run_result assembled = run_program("pasmo", dir.path, {"wrapper.asm", "out.bin"});
    EXPECT_EQ(assembled.status, 0) << name << ": " << assembled.output;
    return read_file(dir / "out.bin");
}

// The report's sizes against what pasmo makes of the song text, and the
// compact song text, assembled, against the full one: the same rows at
// every order position and the same loop, in compact_bytes.
// A block's bytes once assembled, from the model.
std::string model_bytes(const model_block& block) {
    std::string out(1, static_cast<char>(block.speed & 0xff));
    for (std::uint8_t mask : block.masks) out += static_cast<char>(mask);
    for (const byte_row& row : block.rows) out.append(row.begin(), row.end());
    return out + static_cast<char>(0x80);
}

// The two ways to save, worked out from the model's blocks: those that no
// position plays, and each played block whose bytes the first played block
// with the same bytes has.
void check_savings(const model_song& song, const loss_report& report) {
    const song_savings savings = savings_of(report);
    std::vector<std::size_t> never_played;
    std::uint64_t never_played_bytes = 0;
    std::vector<std::pair<std::size_t, std::size_t>> repeated;  // number, same as
    std::vector<const model_block*> played;
    for (const model_block& block : song.blocks) {
        const bool plays =
            std::find(song.orders.begin(), song.orders.end(), block.number) != song.orders.end();
        if (!plays) {
            never_played.push_back(block.number);
            never_played_bytes += model_bytes(block).size();
            continue;
        }
        for (const model_block* earlier : played) {
            if (model_bytes(*earlier) != model_bytes(block)) continue;
            repeated.emplace_back(block.number, earlier->number);
            break;
        }
        played.push_back(&block);
    }
    EXPECT_EQ(savings.never_played, never_played);
    EXPECT_EQ(savings.never_played_bytes, never_played_bytes);
    std::vector<std::pair<std::size_t, std::size_t>> found;
    for (const repeated_block& repeat : savings.repeated) {
        found.emplace_back(repeat.number, repeat.same_as);
        for (const model_block& block : song.blocks)
            if (block.number == repeat.number) {
                EXPECT_EQ(repeat.bytes, model_bytes(block).size()) << repeat.number;
            }
    }
    EXPECT_EQ(found, repeated);
}

void check_sizes(const temp_dir& dir, const std::vector<std::uint8_t>& data,
                 const std::string& binary, const model_song& song) {
    module_image image{data.data(), data.size()};
    xm_header header;
    ASSERT_EQ(check_module(image, header), module_check::ok);
    const loss_report report = report_losses(image, header);
    check_savings(song, report);
    EXPECT_EQ(report.bytes, binary.size());
    EXPECT_EQ(report.head_bytes, 4 + 2 * report.order.size() + 4);
    std::uint64_t blocks = 0;
    for (const block_report& block : report.blocks) blocks += block.bytes;
    EXPECT_EQ(report.head_bytes + blocks, report.bytes);

    std::string compact;
    song_sink sink;
    sink.memory = &compact;
    write_compact_song_text(sink, image, header, report);
    write_file(dir / "compact.asm", compact);
    const std::string compact_binary = assemble(dir, "compact.asm");
    EXPECT_EQ(compact_binary.size(), report.compact_bytes);
    const played_song full = play_binary(binary), small = play_binary(compact_binary);
    EXPECT_TRUE(full.sound);
    EXPECT_TRUE(small.sound);
    EXPECT_EQ(small.loop_position, full.loop_position);
    EXPECT_EQ(small.positions, full.positions);
}

bool pasmo_available() { return std::system("command -v pasmo >/dev/null 2>&1") == 0; }

// Converts the module, assembles its song text and checks the binary
// against the module's expected song. Returns the converter's output.
std::string round_trip(const module& m) {
    temp_dir dir;
    write_file(dir / "song.xm", xm_builder::build(m));
    run_result converted = run_converter(dir.path, {"song.xm"});
    EXPECT_EQ(converted.status, 0) << converted.output;
    write_file(dir / "wrapper.asm", std::string("\torg #8000\n\tinclude \"song.asm\"\n"));
    run_result assembled = run_program("pasmo", dir.path, {"wrapper.asm", "song.bin"});
    EXPECT_EQ(assembled.status, 0) << assembled.output;

    const model_song song = expected_song(m);
    binary_reader in{read_file(dir / "song.bin")};
    check_sizes(dir, xm_builder::build(m), in.bytes, song);
    for (unsigned ch = 0; ch < 4; ++ch) EXPECT_EQ(in.byte(), song.volumes[ch]) << "volume " << ch;

    std::vector<unsigned> order_addresses;
    for (unsigned address = in.word(); address != 0 && !in.overrun; address = in.word())
        order_addresses.push_back(address);
    EXPECT_EQ(in.word(), origin + 4 + 2 * song.loop_position) << "loop address";
    EXPECT_EQ(order_addresses.size(), song.orders.size());
    if (order_addresses.size() != song.orders.size()) return converted.output;

    std::vector<unsigned> block_addresses;
    for (const model_block& block : song.blocks) {
        block_addresses.push_back(origin + static_cast<unsigned>(in.at));
        EXPECT_EQ(in.byte(), block.speed & 0xff) << "speed of pattern " << block.number;
        for (unsigned ch = 0; ch < 4; ++ch)
            EXPECT_EQ(in.byte(), block.masks[ch]) << "mask " << ch << " of " << block.number;
        for (std::size_t row = 0; row < block.rows.size(); ++row) {
            byte_row got;
            for (int i = 0; i < 4; ++i) got.push_back(static_cast<std::uint8_t>(in.byte()));
            if (in.peek() >= 0x81) got.push_back(static_cast<std::uint8_t>(in.byte()));
            EXPECT_EQ(got, block.rows[row]) << "pattern " << block.number << " row " << row;
        }
        EXPECT_EQ(in.byte(), 0x80u) << "end of pattern " << block.number;
    }
    EXPECT_FALSE(in.overrun);
    EXPECT_EQ(in.at, in.bytes.size()) << "bytes after the last block";

    for (std::size_t i = 0; i < song.orders.size(); ++i) {
        std::size_t block = 0;
        while (block < song.blocks.size() && song.blocks[block].number != song.orders[i]) ++block;
        EXPECT_LT(block, song.blocks.size()) << "no block for order position " << i;
        if (block == song.blocks.size()) continue;
        EXPECT_EQ(order_addresses[i], block_addresses[block]) << "order position " << i;
    }
    return converted.output;
}

class assembled : public ::testing::Test {
   protected:
    void SetUp() override {
        SKIP_ON_WINDOWS("pasmo is a Linux program");
        if (pasmo_available()) return;
        // Where CI runs every tool is installed: a missing one is a failure.
        const char* ci = std::getenv("CI");
        if (ci != nullptr && std::string(ci) == "true") FAIL() << "pasmo is not installed";
        GTEST_SKIP() << "pasmo is not installed";
    }
};

TEST_F(assembled, demo_module) { EXPECT_EQ(round_trip(demo_module()), ""); }

TEST_F(assembled, wide_module_with_drums_key_offs_and_a_late_loop) {
    module m;
    m.channels = 7;
    m.orders = {1, 0, 2, 3, 2, 0};
    m.restart = 3;
    m.patterns = {
        make_pattern(7, {{{49, 1, 0x44}, {97, 9}, {}, {}, {}, {}, {0, 14}},
                         {{}, {}, {60, 7}, {61, 8}, {70, 2}, {0, 0, 0, 0x0f, 0x50}},
                         {{97}, {97, 3}, {0, 0, 0x20}, {12, 128}}}),
        make_pattern(7, {{{30, 2, 0x18}, {31, 4, 0x4f}, {32, 5}, {33, 6, 0x10}, {0, 10}}},
                     packing::unpacked),
        make_pattern(7, {}),  // no rows
        make_pattern(7, {{},
                         {{}, {}, {}, {}, {}, {}, {0, 0, 0, 0x0f, 2}},
                         {{5, 1}, {}, {}, {}, {0, 136}},
                         {{7, 255}, {0, 12}, {}, {}, {}, {}, {0, 129}}}),
    };
    EXPECT_EQ(round_trip(m), "");
}

TEST_F(assembled, awkward_corners_still_assemble) {
    module m;
    m.tempo = 31;
    m.bpm = 32;  // speed 345: the assembler keeps 0x59
    m.orders = {0, 1, 9, 2};
    m.restart = 4;
    m.patterns = {make_pattern(4, {{{49, 1}}}), make_pattern(4, {}),
                  make_pattern(4, {{{0, 0, 0, 0x0f, 6}}})};
    m.patterns[1].rows = 3;  // packed size 0
    EXPECT_EQ(round_trip(m),
              "Warning: Restart position is out of range (pos:04)\n"
              "Warning: Tempo or BPM is out of range (ptn:00 row:00)\n"
              "Warning: Tempo or BPM is out of range (ptn:01 row:00)\n"
              "Warning: Pattern 09 is not stored; written as 64 empty rows\n");
}

// Blocks that repeat others, or that no position plays, in built modules:
// the kept table, the page's modules and random ones.
TEST_F(assembled, sizes_and_compact_song_texts_of_many_modules) {
    std::vector<module> modules = {page_modules::warnings_module(), page_modules::losses_module(),
                                   page_modules::form_module(), page_modules::tune_module(),
                                   page_modules::clean_module()};
    for (const auto& kept : kept_cases::keep_cases()) modules.push_back(kept.m);
    for (std::uint32_t seed = 1; seed <= 30; ++seed) {
        module m = xm_builder::random_module(seed);
        // Repeats and unplayed patterns in every third one.
        if (seed % 3 == 0 && m.patterns.size() > 1) {
            m.patterns.push_back(m.patterns[0]);
            m.orders.push_back(static_cast<std::uint8_t>(m.patterns.size() - 1));
            m.patterns.push_back(m.patterns[1]);
        }
        modules.push_back(m);
    }
    for (std::size_t i = 0; i < modules.size(); ++i) {
        SCOPED_TRACE("module " + std::to_string(i));
        EXPECT_EQ(round_trip(modules[i]).find("Error"), std::string::npos);
    }
}

// The song text written on Windows ends its lines in CR LF; the assembler
// must make the same bytes of it as of the LF text written on Linux.
TEST_F(assembled, song_text_with_cr_lf_line_ends_gives_the_same_bytes) {
    temp_dir dir;
    write_file(dir / "song.xm", xm_builder::build(demo_module()));
    ASSERT_EQ(run_converter(dir.path, {"song.xm"}).status, 0);
    const std::string text = read_file(dir / "song.asm");
    const std::string crlf_text = crlf_lines(text);
    ASSERT_NE(crlf_text, text);
    fs::create_directory(dir / "crlf");
    write_file(dir / "crlf/song.asm", crlf_text);
    for (const char* folder : {".", "crlf"}) {
        write_file(dir / folder / "wrapper.asm",
                   std::string("\torg #8000\r\n\tinclude \"song.asm\"\r\n"));
        run_result assembled = run_program("pasmo", dir / folder, {"wrapper.asm", "song.bin"});
        EXPECT_EQ(assembled.status, 0) << folder << ": " << assembled.output;
    }
    const std::string binary = read_file(dir / "song.bin");
    EXPECT_GT(binary.size(), 100u);
    EXPECT_EQ(read_file(dir / "crlf/song.bin"), binary);
}

// Three songs, each with its own labels, and a compact one, in one
// program: pasmo assembles them, and each, decoded at its label, plays
// the rows of the converter's own song text assembled alone.
TEST_F(assembled, songs_with_their_own_labels_in_one_program) {
    temp_dir dir;
    struct song {
        const char* label;
        module m;
        bool compact = false;
    };
    const std::vector<song> songs = {{"title", demo_module()},
                                     {"level", page_modules::losses_module()},
                                     {"boss", page_modules::repeats_module()},
                                     {"boss_small", page_modules::repeats_module(), true}};
    std::string program = "\torg #8000\n";
    std::vector<played_song> alone;
    std::size_t alone_bytes = 0;
    for (const song& s : songs) {
        const std::string name = s.label;
        write_file(dir / (name + ".xm"), xm_builder::build(s.m));
        const run_result made = run_report(dir.path, {"-q", s.compact ? "--compact" : "--song-text",
                                                      "--label", name, name + ".xm"});
        ASSERT_EQ(made.status, 0) << made.errors;
        program += "\tinclude \"" + name + (s.compact ? ".compact" : "") + ".asm\"\n";

        temp_dir own;
        write_file(own / "song.xm", xm_builder::build(s.m));
        ASSERT_EQ(run_converter(own.path, {"song.xm"}).status, 0);
        const std::string binary = assemble(own, "song.asm");
        alone.push_back(play_binary(binary));
        // The compact song text alone, assembled apart, is smaller than the song.
        const std::size_t bytes =
            s.compact ? assemble(dir, name + ".compact.asm").size() : binary.size();
        if (s.compact) {
            EXPECT_LT(bytes, binary.size());
        }
        alone_bytes += bytes;
    }
    write_file(dir / "game.asm", program);
    const run_result assembled =
        run_program("pasmo", dir.path, {"game.asm", "game.bin", "game.symbols"});
    ASSERT_EQ(assembled.status, 0) << assembled.output << assembled.errors;
    const std::string binary = read_file(dir / "game.bin");
    EXPECT_EQ(binary.size(), alone_bytes);

    // pasmo's symbols, a line each: "title\t\tEQU 08000H".
    std::map<std::string, unsigned> addresses;
    std::istringstream symbols(read_file(dir / "game.symbols"));
    for (std::string name, equ, value; symbols >> name >> equ >> value;)
        if (equ == "EQU") addresses[name] = static_cast<unsigned>(std::stoul(value, nullptr, 16));
    for (std::size_t i = 0; i < songs.size(); ++i) {
        ASSERT_EQ(addresses.count(songs[i].label), 1u) << songs[i].label;
        const unsigned address = addresses[songs[i].label];
        ASSERT_GE(address, origin);
        const played_song played = play_binary(binary, address - origin);
        EXPECT_TRUE(played.sound) << songs[i].label;
        EXPECT_EQ(played.loop_position, alone[i].loop_position) << songs[i].label;
        EXPECT_EQ(played.positions, alone[i].positions) << songs[i].label;
    }
}

// The song text of a module with the label given, by the report program.
std::string labelled_song(const temp_dir& dir, const std::string& label) {
    write_file(dir / "tune.xm", xm_builder::build(page_modules::repeats_module()));
    const run_result made =
        run_report(dir.path, {"-q", "--song-text", "--label", label, "tune.xm"});
    EXPECT_EQ(made.status, 0) << label << made.errors;
    return read_file(dir / "tune.asm");
}

// The song text with each of its labels' first word replaced: from at the
// start of a line, or after "dw ".
std::string relabelled(const std::string& song_text, const std::string& from,
                       const std::string& to) {
    std::string out;
    std::size_t start = 0;
    while (start < song_text.size()) {
        const std::size_t end = song_text.find('\n', start);
        std::string line = song_text.substr(start, end - start);
        for (const std::string& head : {std::string(), std::string("\tdw ")})
            if (line.rfind(head + from, 0) == 0 && (line.size() == head.size() + from.size() ||
                                                    line[head.size() + from.size()] == '.'))
                line = head + to + line.substr(head.size() + from.size());
        out += line + "\n";
        start = end + 1;
    }
    return out;
}

// Assembles a program that includes the song text and a byte after it;
// empty when pasmo fails.
std::string assembled_with(const temp_dir& dir, const std::string& song_text) {
    write_file(dir / "song.asm", song_text);
    write_file(dir / "wrapper.asm",
               std::string("\torg #8000\n\tinclude \"song.asm\"\nafter\n\tdb #ee\n"));
    std::error_code ignored;
    fs::remove(dir / "song.bin", ignored);
    const run_result assembled = run_program("pasmo", dir.path, {"wrapper.asm", "song.bin"});
    return assembled.status == 0 ? read_file(dir / "song.bin") : std::string();
}

// Each word that the report program refuses as a label breaks the song
// text in pasmo: it fails, or assembles other bytes (end ends the source,
// nop is a byte of its own). The names beside them assemble as any label.
TEST_F(assembled, the_assemblers_words_break_a_song_text_and_are_refused) {
    temp_dir dir;
    const std::string song = labelled_song(dir, "zz");
    const std::string reference = assembled_with(dir, song);
    ASSERT_FALSE(reference.empty());
    ASSERT_EQ(static_cast<unsigned char>(reference.back()), 0xeeu);
    ASSERT_EQ(assembled_with(dir, relabelled(song, "zz", "yy")), reference);
    for (std::string_view word : assembler_words) {
        const std::string name(word);
        EXPECT_NE(assembled_with(dir, relabelled(song, "zz", name)), reference) << name;
        std::string upper = name;
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        const run_result refused =
            run_report(dir.path, {"-q", "--song-text", "--label", upper, "tune.xm"});
        EXPECT_EQ(refused.status, 2) << upper;
        EXPECT_EQ(refused.errors.substr(0, refused.errors.find('\n')),
                  "xm2ravlo-report: --label " + upper + ": '" + upper +
                      "' is one of the assembler's words")
            << upper;
    }
    // The words that a user tried first, whichever the table holds.
    for (const char* name : {"end", "nop", "a", "c", "hl", "af", "ld", "in", "out", "set", "org",
                             "equ", "db", "if", "macro", "include", "local", "public"})
        EXPECT_TRUE(is_assembler_word(name)) << name;
    for (const char* name : {"end_", "title", "_a", "hl2", "module", "song", "endx", "ab"}) {
        EXPECT_FALSE(is_assembler_word(name)) << name;
        EXPECT_EQ(assembled_with(dir, labelled_song(dir, name)), reference) << name;
    }
}

// NAME.end stands after the song's last byte: NAME.end - NAME is the song
// text's size, as the binary of the song alone measures it.
TEST_F(assembled, the_end_label_gives_the_songs_size) {
    temp_dir dir;
    for (const char* option : {"--song-text", "--compact"}) {
        write_file(dir / "tune.xm", xm_builder::build(page_modules::repeats_module()));
        const bool compact = std::string(option) == "--compact";
        ASSERT_EQ(run_report(dir.path, {"-q", option, "--label", "tune", "tune.xm"}).status, 0);
        const std::string file = compact ? "tune.compact.asm" : "tune.asm";
        write_file(dir / "alone.asm", "\torg #8000\n\tinclude \"" + file + "\"\n");
        ASSERT_EQ(run_program("pasmo", dir.path, {"alone.asm", "alone.bin"}).status, 0);
        const std::size_t size = read_file(dir / "alone.bin").size();
        write_file(dir / "game.asm", "\torg #9000\n\tdb 1,2,3\n\tinclude \"" + file +
                                         "\"\nsize\tequ tune.end - tune\n");
        const run_result assembled =
            run_program("pasmo", dir.path, {"game.asm", "game.bin", "game.symbols"});
        ASSERT_EQ(assembled.status, 0) << assembled.output << assembled.errors;
        std::map<std::string, unsigned> symbols;
        std::istringstream lines(read_file(dir / "game.symbols"));
        for (std::string name, equ, value; lines >> name >> equ >> value;)
            if (equ == "EQU") symbols[name] = static_cast<unsigned>(std::stoul(value, nullptr, 16));
        EXPECT_EQ(symbols["size"], size) << option;
        EXPECT_EQ(symbols["tune"], 0x9003u) << option;
        EXPECT_EQ(symbols["tune.end"], 0x9003u + size) << option;
        EXPECT_GT(size, 20u);
    }
}

// The fixed module of each real module beside the project, with every
// fix, converts, and its song text assembles.
TEST_F(assembled, the_fixed_real_modules_assemble) {
    std::vector<fs::path> modules;
    if (fs::is_directory(XM2RAVLO_SHARED_XM))
        for (const auto& entry : fs::directory_iterator(XM2RAVLO_SHARED_XM))
            if (entry.path().extension() == ".xm") modules.push_back(entry.path());
    if (modules.empty()) {
        const char* ci = std::getenv("CI");
        if (ci != nullptr && std::string(ci) == "true")
            FAIL() << "the real modules are not at " << XM2RAVLO_SHARED_XM;
        GTEST_SKIP() << "the real modules are not at " << XM2RAVLO_SHARED_XM;
    }
    for (const fs::path& path : modules) {
        SCOPED_TRACE(path.filename().string());
        const std::string data = read_file(path);
        module_image image{reinterpret_cast<const std::uint8_t*>(data.data()), data.size()};
        xm_header header;
        ASSERT_EQ(check_module(image, header), module_check::ok);
        xm_bytes fixed;
        fix_account account;
        fix_module(image, header, default_fixes | fix_octaves, fixed, account);
        temp_dir dir;
        write_file(dir / "song.xm", fixed);
        const run_result converted = run_converter(dir.path, {"song.xm"});
        EXPECT_EQ(converted.status, 0) << converted.output;
        EXPECT_GT(assemble(dir, "song.asm").size(), 100u);
    }
}

}  // namespace
