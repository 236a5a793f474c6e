// The report program run as a build runs it, in a temporary folder: its
// status, standard output and standard error, and the files it writes
// beside a module, compared exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "demo/demo_song.hpp"
#include "report/report_words.hpp"
#include "song/kept_module.hpp"
#include "song/loss_report.hpp"
#include "song/song_size.hpp"
#include "tests/support/kept_cases.hpp"
#include "tests/support/page_modules.hpp"
#include "tests/support/song_model.hpp"
#include "tests/support/test_support.hpp"
#include "xm/other_formats.hpp"

namespace {

using namespace test_support;
using xm_builder::cell;
using xm_builder::make_pattern;
using xm_builder::module;
using xm_builder::rows;

// The rest of the tests lean on what losing_text and the JSON document say of this module:
// patterns 00 and 01 are alike and played once each, pattern 02 is stored but not in the order
// list, and four kinds of loss occur once in each played pattern. A change to the module changes
// many exact expectations at once.
module losing_module() { return page_modules::repeats_module(); }

// One empty row: nothing lost, 20 bytes.
module clean_module() {
    // The order list is left at its default, which the JSON test shows as the one position [0].
    // The 20 bytes are a head of 10 (four volumes, one position, the zero word and the loop word)
    // and a block of 10 for the single row.
    module m;
    m.patterns = {make_pattern(4, {{}})};
    return m;
}

// The sizes add up as head 12 + block 14 + block 14 + block 10 = 50. The compact text leaves out
// the unplayed block and the repeated one: 50 - 10 - 14 = 26. The first seven characters must stay
// the file's name, since the test of a locked folder replaces exactly those seven with a longer
// path.
constexpr char losing_text[] =
    "tune.xm\n"
    "  What changes in the song: 8 changes\n"
    "    Notes in channels past the fourth: 2; first at pattern 00, row 01, channel 5\n"
    "    Notes above C-5: 2; first at pattern 00, row 00, channel 2\n"
    "    Effects other than F: 2; first at pattern 00, row 01, channel 4\n"
    "    Volume column entries: 2; first at pattern 00, row 01, channel 3\n"
    "  Channel 2: 2 of its 2 notes are above C-5. Moved down two octaves, all 2 fit.\n"
    "  Song text: 50 bytes once assembled\n"
    "    Pattern 02 is never played: its block takes 10 bytes.\n"
    "    Pattern 01 is the same as 00 once converted: playing 00 in its place saves 14 bytes.\n"
    "    The compact song text takes 26 bytes.\n";

// The report of a module that loses nothing has neither a count of changes nor advice on channels
// or savings, just the name, one sentence and the size.
constexpr char clean_text[] =
    "clean.xm\n"
    "  Nothing: every note, drum, instrument, effect and volume of this module reaches the "
    "song text.\n"
    "  Song text: 20 bytes once assembled\n";

// The nine kinds with a count of zero, in the order in which the program writes them. The JSON
// test uses it twice, for the file's losses and for those of its one pattern, so a new kind is
// added here once.
constexpr char zero_losses[] =
    "{\"note_past_fourth_channel\":0,\"note_too_high\":0,\"drum_overridden\":0,"
    "\"instrument_ignored\":0,\"effect_dropped\":0,\"volume_dropped\":0,"
    "\"instrument_unnamed\":0,\"speed_differs\":0,\"flow_effect_dropped\":0}";

// A folder with one module that loses something, one that loses nothing and one file that is no
// module, so that a test can reach a pass, a failed limit or a failed conversion by its arguments
// alone. The tests add files to it and may overwrite these three.
struct report_folder {
    temp_dir dir;
    report_folder() {
        write_file(dir / "tune.xm", xm_builder::build(losing_module()));
        write_file(dir / "clean.xm", xm_builder::build(clean_module()));
        write_file(dir / "bad.xm", std::string("not a module"));
    }
};

// Losses alone do not fail a file: tune.xm has eight of them and the status is still 0, as no
// limit is set. The reports go to standard output in the order of the arguments, and the line of
// totals goes to standard error, where it comes because there is more than one file.
TEST(report_program, the_report_in_text) {
    report_folder folder;
    const run_result result = run_report(folder.dir.path, {"tune.xm", "clean.xm"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, std::string(losing_text) + clean_text);
    EXPECT_EQ(result.errors, "2 files: 2 pass, 0 fail a limit, 0 cannot be converted\n");
    // It writes nothing unless asked to.
    EXPECT_FALSE(fs::exists(folder.dir / "tune.asm"));
    // The same holds for the kept module, which needs --kept.
    EXPECT_FALSE(fs::exists(folder.dir / "tune.kept.xm"));
}

// The places follow the whole report, one to a line, sorted by pattern, row and channel. Each line
// repeats the file's name so that it can be understood alone once grep has picked it out. Channels
// count from 1 here, but from 0 in the JSON.
TEST(report_program, every_place_in_a_form_that_grep_reads) {
    report_folder folder;
    const run_result result = run_report(folder.dir.path, {"--places", "tune.xm"});
    EXPECT_EQ(result.status, 0);
    std::string places;
    // Patterns 00 and 01 hold the same cells, so the same four lines are expected for both.
    // Pattern 02 adds none.
    for (const char* pattern : {"00", "01"})
        places += std::string("tune.xm: pattern ") + pattern +
                  ", row 00, channel 2: note_too_high: C#6 is above C-5\n"
                  "tune.xm: pattern " +
                  pattern +
                  ", row 01, channel 3: volume_dropped: volume column byte 40 is dropped\n"
                  "tune.xm: pattern " +
                  pattern +
                  ", row 01, channel 4: effect_dropped: effect A0F is dropped\n"
                  "tune.xm: pattern " +
                  pattern +
                  ", row 01, channel 5: note_past_fourth_channel: C#4 is in a channel past the "
                  "fourth\n";
    EXPECT_EQ(result.output, losing_text + places);

    // Only the kinds asked for.
    const run_result some =
        run_report(folder.dir.path, {"--places=effect_dropped,note_too_high", "tune.xm"});
    // The order is still that of the places in the song, not that of the option: effect_dropped is
    // named first, yet the line of row 00 with note_too_high comes before it.
    EXPECT_EQ(
        some.output,
        std::string(losing_text) +
            "tune.xm: pattern 00, row 00, channel 2: note_too_high: C#6 is above C-5\n"
            "tune.xm: pattern 00, row 01, channel 4: effect_dropped: effect A0F is dropped\n"
            "tune.xm: pattern 01, row 00, channel 2: note_too_high: C#6 is above C-5\n"
            "tune.xm: pattern 01, row 01, channel 4: effect_dropped: effect A0F is dropped\n");
}

// The document stays whole when a file fails: bad.xm has an entry of its own with status -1, the
// message and a null report, and clean.xm's entry is unaffected. The exit status is 2 because one
// file could not be converted.
TEST(report_program, one_json_document_for_all_files) {
    report_folder folder;
    const run_result result = run_report(folder.dir.path, {"--json", "clean.xm", "bad.xm"});
    EXPECT_EQ(result.status, 2);
    // The numbers are clean.xm's: a head of 10 and a block of 10 make 20 bytes, and compact_bytes
    // is 20 too, as there is nothing to save. A row lasts 6 x 2500 / 125 = 120 ms. Without
    // --places there is no list of places, but places_total is still given.
    EXPECT_EQ(result.output,
              std::string("{\"version\":2,\"files\":[") +
                  "{\"name\":\"clean.xm\",\"status\":0,\"outcome\":\"pass\",\"messages\":\"\","
                  "\"limits\":[],\"report\":{"
                  "\"order\":[0],\"loop_position\":0,\"restart_position\":0,\"losses\":" +
                  zero_losses +
                  ",\"patterns\":[{\"number\":0,\"rows\":1,\"stored\":true,\"played_at\":[0],"
                  "\"speed\":17,\"tempo\":6,\"bpm\":125,\"row_ms\":120,\"speed_in_range\":true,"
                  "\"speed_row\":0,\"masks\":[1,1,1,1],\"tracker_speeds\":[17],"
                  "\"tracker_tempo_bpm\":[[6,125]],\"tracker_row_ms\":[120],\"losses\":" +
                  zero_losses +
                  ",\"bytes\":10,\"same_as\":null}],\"octave_advice\":[null,null,null,null],"
                  "\"head_bytes\":10,\"bytes\":20,\"compact_bytes\":20,\"savings\":{"
                  "\"never_played\":[],\"never_played_bytes\":0,\"repeated\":[]},"
                  "\"places_total\":0,\"instruments\":{\"stated\":0,\"whole\":0}}},"
                  "{\"name\":\"bad.xm\",\"status\":-1,\"outcome\":\"cannot_be_converted\","
                  "\"messages\":\"Error: Not XM module\\n\","
                  "\"limits\":[],\"report\":null}]}\n");
    // --json changes standard output alone. The messages and the totals still go to standard
    // error, so a build's log shows the failure without reading the JSON.
    EXPECT_EQ(
        result.errors,
        "bad.xm: Error: Not XM module\n"
        "bad.xm: it holds no module that the program knows: save the song as XM in the tracker\n"
        "2 files: 1 passes, 0 fail a limit, 1 cannot be converted\n");
}

// Modules whose only warning is one of the converter's three.
module restart_warning_module() {
    module m = clean_module();
    // The order list has one position, so position 4 lies past its end.
    m.restart = 4;
    return m;
}

module missing_pattern_module() {
    module m = clean_module();
    // Just pattern 00 is stored, so position 1 names a pattern that the file lacks. The converter
    // goes on and writes 64 empty rows for it, which makes this a warning and not an error.
    m.orders = {0, 3};  // pattern 03 is not stored
    return m;
}

module tempo_warning_module() {
    module m = clean_module();
    // A cell is note, instrument, volume, effect and parameter, so this one holds nothing but
    // effect F with parameter 0. Rows count from 0, which is why the warning says row:02 for the
    // third.
    m.patterns = {make_pattern(4, {{}, {}, {{0, 0, 0, 0x0f, 0}}})};  // Fxx of 0 in row 2
    return m;
}

// A jump, and nothing else lost.
module flow_only_module() {
    module m = clean_module();
    // The empty first row and the empty first cell put the effect at row 01, channel 2, the place
    // that the expected line names. Effect 0x0d with parameter 0 is shown as D00.
    m.patterns = {make_pattern(4, {{}, {{}, {0, 0, 0, 0x0d, 0}}})};
    return m;
}

// A table of command lines with their exit status and exact standard error. The status is 0 when
// the files pass, 1 when a limit fails and 2 when a file cannot be converted or the command line
// is refused. 2 outranks 1: where bad.xm cannot be converted and tune.xm fails --max-bytes, the
// status is 2.
TEST(report_program, exit_statuses_and_the_lines_of_what_fails) {
    report_folder folder;
    write_file(folder.dir / "warns.xm", xm_builder::build(missing_pattern_module()));
    write_file(folder.dir / "restart.xm", xm_builder::build(restart_warning_module()));
    write_file(folder.dir / "tempo.xm", xm_builder::build(tempo_warning_module()));
    write_file(folder.dir / "flow.xm", xm_builder::build(flow_only_module()));
    // The folder for the case that passes with --output-dir out. The two failing cases name a
    // folder that does not exist and clean.xm, which is a file.
    fs::create_directory(folder.dir / "out");
    // The arguments are passed as they stand, so an empty one or an option after the files can be
    // tested. The errors are compared whole, and an empty string means that nothing at all is
    // written to standard error.
    struct status_case {
        std::vector<std::string> args;
        int status;
        std::string errors;
    };
    // This line closes the message when the options themselves are wrong. An output folder that
    // does not exist, or is not a folder, is reported without it.
    const std::string usage = "Try 'xm2ravlo-report --help' for more information.\n";
    // The list that a refusal of an unknown kind prints. After it come the words that the option
    // takes besides the kinds: any and warnings for --fail-on, but just any for --places, which
    // therefore refuses warnings.
    const std::string kinds =
        "note_past_fourth_channel, note_too_high, drum_overridden, instrument_ignored, "
        "effect_dropped, volume_dropped, instrument_unnamed, speed_differs, "
        "flow_effect_dropped";
    // Things to keep in mind when adding a case: one file gets no line of totals, two or more do.
    // The byte limits are the largest size allowed, so 50 passes for a song of 50 bytes and 49
    // fails. With --fail-on any, the lines come in the order of the kinds, not of the places, so
    // row 01's note_past_fourth_channel stands before row 00's note_too_high.
    const std::vector<status_case> cases = {
        {{"tune.xm", "clean.xm"}, 0, "2 files: 2 pass, 0 fail a limit, 0 cannot be converted\n"},
        {{"--fail-on", "note_too_high", "tune.xm"},
         1,
         "tune.xm: pattern 00, row 00, channel 2: error: note_too_high (2 places): C#6 is above "
         "C-5\n"},
        {{"--fail-on=drum_overridden,effect_dropped", "tune.xm"},
         1,
         "tune.xm: pattern 00, row 01, channel 4: error: effect_dropped (2 places): effect A0F is "
         "dropped\n"},
        {{"--fail-on", "drum_overridden", "tune.xm"}, 0, ""},
        {{"--fail-on", "any", "clean.xm", "tune.xm"},
         1,
         "tune.xm: pattern 00, row 01, channel 5: error: note_past_fourth_channel (2 places): C#4 "
         "is in a channel past the fourth\n"
         "tune.xm: pattern 00, row 00, channel 2: error: note_too_high (2 places): C#6 is above "
         "C-5\n"
         "tune.xm: pattern 00, row 01, channel 4: error: effect_dropped (2 places): effect A0F is "
         "dropped\n"
         "tune.xm: pattern 00, row 01, channel 3: error: volume_dropped (2 places): volume column "
         "byte 40 is dropped\n"
         "2 files: 1 passes, 1 fails a limit, 0 cannot be converted\n"},
        {{"--fail-on", "any", "flow.xm"},
         1,
         "flow.xm: pattern 00, row 01, channel 2: error: flow_effect_dropped (1 place): effect "
         "D00 is dropped: the player plays every pattern through, in order\n"},
        {{"--fail-on", "warnings", "tune.xm"}, 0, ""},
        {{"--fail-on", "warnings", "warns.xm"},
         1,
         "warns.xm: error: --fail-on warnings: Warning: Pattern 03 is not stored; written as 64 "
         "empty rows\n"},
        {{"--fail-on", "warnings", "restart.xm"},
         1,
         "restart.xm: error: --fail-on warnings: Warning: Restart position is out of range "
         "(pos:04)\n"},
        {{"--fail-on", "warnings", "tempo.xm"},
         1,
         "tempo.xm: error: --fail-on warnings: Warning: Tempo or BPM is out of range (ptn:00 "
         "row:02)\n"},
        {{"--fail-on", "warnings", "--quiet", "warnings.xm"},
         1,
         "warnings.xm: warning: Restart position is out of range (pos:05)\n"
         "warnings.xm: warning: Tempo or BPM is out of range (ptn:00 row:02)\n"
         "warnings.xm: warning: Pattern 03 is not stored; written as 64 empty rows\n"
         "warnings.xm: warning: Tempo or BPM is out of range (ptn:03 row:00)\n"
         "warnings.xm: error: --fail-on warnings (4 warnings): Warning: Restart position is out "
         "of range (pos:05)\n"},
        // Under --quiet the warnings come all the same, and pass.
        {{"-q", "tempo.xm", "clean.xm"},
         0,
         "tempo.xm: warning: Tempo or BPM is out of range (ptn:00 row:02)\n"
         "2 files: 2 pass, 0 fail a limit, 0 cannot be converted\n"},
        {{"--max-bytes", "50", "tune.xm"}, 0, ""},
        {{"--max-bytes=49", "tune.xm"},
         1,
         "tune.xm: error: the song text takes 50 bytes, more than --max-bytes 49\n"},
        {{"--max-compact-bytes", "26", "tune.xm"}, 0, ""},
        {{"--max-compact-bytes=25", "--max-bytes", "12", "tune.xm"},
         1,
         "tune.xm: error: the song text takes 50 bytes, more than --max-bytes 12\n"
         "tune.xm: error: the compact song text takes 26 bytes, more than --max-compact-bytes "
         "25\n"},
        {{"missing.xm", "clean.xm"},
         2,
         "missing.xm: Error: Can't open file missing.xm\n"
         "2 files: 1 passes, 0 fail a limit, 1 cannot be converted\n"},
        {{"--max-bytes", "1", "bad.xm", "tune.xm", "--max-compact-bytes", "1000"},
         2,
         "bad.xm: Error: Not XM module\n"
         "bad.xm: it holds no module that the program knows: save the song as XM in the tracker\n"
         "tune.xm: error: the song text takes 50 bytes, more than --max-bytes 1\n"
         "2 files: 0 pass, 1 fails a limit, 1 cannot be converted\n"},
        {{"--output-dir", "out", "--label", "tune", "--song-text", "tune.xm"}, 0, ""},
        {{"--output-dir", "nowhere", "tune.xm"},
         2,
         "xm2ravlo-report: --output-dir nowhere: no such folder\n"},
        {{"--output-dir=clean.xm", "tune.xm"},
         2,
         "xm2ravlo-report: --output-dir clean.xm: not a folder\n"},
        {{"-q", "--json", "tune.xm"},
         2,
         "xm2ravlo-report: --json and --quiet contradict each other: --quiet writes no report\n" +
             usage},
        {{"--label", "end", "tune.xm"},
         2,
         "xm2ravlo-report: --label end: 'end' is one of the assembler's words\n" + usage},
        {{"--label=NOP", "tune.xm"},
         2,
         "xm2ravlo-report: --label NOP: 'NOP' is one of the assembler's words\n" + usage},
        {{"--frobnicate", "tune.xm"},
         2,
         "xm2ravlo-report: unknown option '--frobnicate'\n" + usage},
        {{"--fail-on", "notes", "tune.xm"},
         2,
         "xm2ravlo-report: unknown kind 'notes' for --fail-on; the kinds are " + kinds +
             ", any and warnings\n" + usage},
        {{"--places=warnings", "tune.xm"},
         2,
         "xm2ravlo-report: unknown kind 'warnings' for --places; the kinds are " + kinds +
             " and any\n" + usage},
        {{"--max-bytes", "12k", "tune.xm"},
         2,
         "xm2ravlo-report: --max-bytes needs a number of bytes, not '12k'\n" + usage},
        {{"--max-compact-bytes=", "tune.xm"},
         2,
         "xm2ravlo-report: --max-compact-bytes needs a number of bytes, not ''\n" + usage},
        {{"tune.xm", "--fail-on"},
         2,
         "xm2ravlo-report: option '--fail-on' needs an argument\n" + usage},
        {{"--octaves", "0", "tune.xm"},
         2,
         "xm2ravlo-report: --octaves needs instruments from 1 to 128, not '0'\n" + usage},
        {{"--octaves=2,x", "tune.xm"},
         2,
         "xm2ravlo-report: --octaves needs instruments from 1 to 128, not 'x'\n" + usage},
        {{"--fix=", "tune.xm"},
         2,
         "xm2ravlo-report: --fix: unknown fix '' (order, speed and octaves are known)\n" + usage},
        {{"--label", "title", "tune.xm", "clean.xm"},
         2,
         "xm2ravlo-report: --label takes exactly one FILE, as each song needs its own label\n" +
             usage},
        {{}, 2, "xm2ravlo-report: no module given\n" + usage},
    };
    // Written after the table is made but before the loop below runs it, as one of the cases reads
    // this file.
    write_file(folder.dir / "warnings.xm", xm_builder::build(page_modules::warnings_module()));
    // One name for each way to break the rule: a digit first, a dot, a hyphen, nothing at all, and
    // a letter outside ASCII given as its two UTF-8 bytes. They are kept out of the table because
    // they share one message, which quotes the name unchanged.
    for (const char* label : {"1song", "title.p", "ti-tle", "", "t\xc3\xa9"}) {
        const run_result result = run_report(folder.dir.path, {"--label", label, "tune.xm"});
        EXPECT_EQ(result.status, 2) << label;
        EXPECT_EQ(result.errors,
                  "xm2ravlo-report: --label needs a letter or '_', then letters, "
                  "digits or '_', not '" +
                      std::string(label) + "'\n" + usage)
            << label;
    }
    for (const status_case& c : cases) {
        // The arguments joined by spaces serve only to name the case when an expectation fails.
        std::string args;
        for (const std::string& arg : c.args) args += arg + " ";
        const run_result result = run_report(folder.dir.path, c.args);
        EXPECT_EQ(result.status, c.status) << args;
        EXPECT_EQ(result.errors, c.errors) << args;
        // Status 2 has two sources. A message that begins with the program's name refuses the
        // command line, and then no report may have been printed. One that begins with a file's
        // name concerns that file alone, and the others may still have reports on standard output.
        if (c.status == 2 && c.errors.rfind("xm2ravlo-report:", 0) == 0) {
            EXPECT_EQ(result.output, "") << args;
        }
    }
    // The files after an unreadable one are still reported.
    EXPECT_EQ(run_report(folder.dir.path, {"missing.xm", "clean.xm"}).output, clean_text);
    // --quiet prints no report, the lines of what fails still come.
    const run_result quiet = run_report(folder.dir.path, {"-q", "--places", "tune.xm"});
    // --places asks for lines on standard output, but --quiet wins and they are left out too.
    EXPECT_EQ(quiet.output, "");
    // Nothing on standard error either: no limit is set, the module has no warnings and a single
    // file gets no totals.
    EXPECT_EQ(quiet.errors, "");
    EXPECT_EQ(quiet.status, 0);
}

// Both options print to standard output and end with status 0, without a module being given. The
// help is checked by its first line, by the options it must mention and by its shape, not word for
// word, so that its text can be reworded.
TEST(report_program, help_and_version) {
    temp_dir dir;
    const run_result version = run_report(dir.path, {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.output, "xm2ravlo-report 2.9\n");
    const run_result help = run_report(dir.path, {"--help"});
    EXPECT_EQ(help.status, 0);
    // rfind with position 0 looks at the start of the string alone, so this asks whether the
    // output begins with the usage line.
    EXPECT_EQ(help.output.rfind("Usage: xm2ravlo-report [OPTION]... FILE...\n", 0), 0u);
    for (const char* option :
         {"--json", "--places[=KIND[,KIND]]", "--quiet", "--song-text", "--kept", "--compact",
          "--label NAME", "--output-dir DIR", "--fail-on", "--max-bytes N", "--max-compact-bytes N",
          "--help", "--version", "flow_effect_dropped", "warnings."})
        EXPECT_NE(help.output.find(option), std::string::npos) << option;
    EXPECT_EQ(help.errors, "");
    EXPECT_EQ(run_report(dir.path, {"-h"}).output, help.output);
    // Every line fits 80 columns, and is ASCII.
    std::size_t start = 0, lines = 0;
    // Walks over the lines by their newlines. The step sets start first, as the search for the
    // next newline begins there, and counts the line that was just checked. Text after the last
    // newline would not be looked at.
    for (std::size_t end = help.output.find('\n'); end != std::string::npos;
         start = end + 1, end = help.output.find('\n', start), ++lines) {
        // The length without the newline, so 79 characters leave the last of 80 columns free.
        EXPECT_LE(end - start, 79u) << help.output.substr(start, end - start);
    }
    // Without this the loop above could pass having checked little or nothing, for instance if the
    // help lost its newlines.
    EXPECT_GT(lines, 30u);
    // The cast matters where char is signed: a byte such as 0xc3 would otherwise be negative, and
    // so less than 0x80.
    for (char c : help.output) EXPECT_LT(static_cast<unsigned char>(c), 0x80u);
}

// The kept module beside each module holds the cells that the kept
// module's own cases give, read back with the reader; the compact song
// text, assembled by pasmo, is the bytes that the tests' model of the song
// gives for what it plays: the volumes, two positions of block 00, the
// zero word, the loop word, and block 00.
TEST(report_program, kept_module_and_compact_song_text_beside_the_module) {
    report_folder folder;
    fs::create_directory(folder.dir / "songs");
    fs::copy_file(folder.dir / "tune.xm", folder.dir / "songs/tune.xm");
    // A file already stands under the name that the program is to write. The run must still
    // succeed, and the list of names below shows that no second or temporary file is left beside
    // it.
    write_file(folder.dir / "songs/tune.kept.xm", std::string("an older kept module"));
    const run_result result = run_report(folder.dir.path, {"--kept", "--compact", "songs/tune.xm"});
    EXPECT_EQ(result.status, 0) << result.errors;
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder.dir / "songs"))
        names.push_back(entry.path().filename().string());
    // A directory iterator gives the names in no particular order, so they are sorted before the
    // comparison.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"tune.compact.asm", "tune.kept.xm", "tune.xm"}));

    // The cases share one file name, each overwriting the last. The status is therefore asserted
    // and not just expected: if a run failed, the kept module of the case before would still be
    // there and would be read instead.
    for (const kept_cases::keep_case& c : kept_cases::keep_cases()) {
        write_file(folder.dir / "case.xm", xm_builder::build(c.m));
        ASSERT_EQ(run_report(folder.dir.path, {"-q", "--kept", "case.xm"}).status, 0) << c.what;
        const std::string kept = read_file(folder.dir / "case.kept.xm");
        // The file was read as a string, while the reader takes bytes, so the content is copied
        // into a vector of them. The 0 picks pattern 00, the one that the case describes.
        EXPECT_EQ(kept_cases::kept_rows(std::vector<std::uint8_t>(kept.begin(), kept.end()), 0),
                  c.pattern0)
            << c.what;
    }

#ifndef _WIN32
    // The checks above have run by now, so a skip gives up just the assembled bytes. On the build
    // server, where CI is "true", a missing assembler is a failure instead, or this part could go
    // unchecked without anybody noticing.
    if (std::system("command -v pasmo >/dev/null 2>&1") != 0) {
        const char* ci = std::getenv("CI");
        if (ci != nullptr && std::string(ci) == "true") FAIL() << "pasmo is not installed";
        GTEST_SKIP() << "pasmo is not installed";
    }
    // The song text sets no address of its own, so a wrapper places it at #8000. The addresses
    // expected below are counted from there.
    write_file(folder.dir / "songs/wrapper.asm", "\torg #8000\n\tinclude \"tune.compact.asm\"\n");
    // Run inside songs so that the include finds the compact text by its bare name.
    const run_result assembled =
        run_program("pasmo", folder.dir / "songs", {"wrapper.asm", "compact.bin"});
    ASSERT_EQ(assembled.status, 0) << assembled.output;
    const song_model::model_song song = song_model::expected_song(losing_module());
    // The model builds the song in full, with a block for each of the three patterns. The compact
    // text holds just the first: block 01 is the same as it, and 02 is not played.
    ASSERT_EQ(song.blocks.size(), 3u);
    const song_model::model_block& block = song.blocks[0];
    std::string expected(song.volumes.begin(), song.volumes.end());
    // The order list follows the four volumes, so .loop is #8000 + 4 = #8004. Two positions, the
    // zero word and the loop word take 8 bytes, which puts .p00 at #800c. The words are stored low
    // byte first. The length of 8 has to be given, as the text holds zero bytes and would
    // otherwise end at the first of them.
    expected +=
        std::string("\x0c\x80\x0c\x80\x00\x00\x04\x80", 8);  // .p00 at #800c, .loop at #8004
    // A block is one byte of speed, four masks, four bytes for each row and an end byte of 0x80.
    expected += static_cast<char>(block.speed & 0xff);
    expected.append(block.masks.begin(), block.masks.end());
    for (const auto& row : block.rows) expected.append(row.begin(), row.end());
    expected += static_cast<char>(0x80);
    // 4 volumes + 8 bytes of words + 1 speed + 4 masks + 2 rows of 4 + 1 end byte = 26, the size
    // that losing_text gives for the compact text. Checked apart from the file, so that a mistake
    // in the model is told from one in the program.
    EXPECT_EQ(expected.size(), 26u);
    EXPECT_EQ(read_file(folder.dir / "songs/compact.bin"), expected);
#endif
}

// --fix: the report and every file are of the fixed module, which
// --fixed writes; a break in row 5 becomes a pattern of rows 0 to 5.
TEST(report_program, the_fixed_module_reported_and_written) {
    report_folder folder;
    module m;
    m.orders = {0, 1};
    rows first(16), second(16);
    first[0] = {{49, 1}};
    // In channel 4 of row 5, with parameter 0. Rows 6 to 15 of this pattern are never reached in a
    // tracker, so the fixed pattern can end after row 5.
    first[5] = {{}, {}, {}, {0, 0, 0, effect_pattern_break, 0}};
    second[0] = {{52, 1}};
    m.patterns = {make_pattern(4, first), make_pattern(4, second)};
    write_file(folder.dir / "break.xm", xm_builder::build(m));
    const run_result result =
        run_report(folder.dir.path, {"--fix", "--fixed", "--song-text", "break.xm"});
    EXPECT_EQ(result.status, 0) << result.errors;
    EXPECT_EQ(result.errors, "");
    // The break is gone because the shortened pattern ends where the break stood. With no F effect
    // in the song, the speed fix has nothing to do, and the report says so with zeros.
    EXPECT_NE(result.output.find("\nFixed: order (2 positions, 0 copies, restart 00), speed (0 "
                                 "cuts, 0 F effects added)\n  flow_effect_dropped 1 -> 0\n"),
              std::string::npos)
        << result.output;
    // The fixed module's header: 2 positions, 2 patterns, order 00 01;
    // its first pattern holds 6 rows.
    const std::string fixed = read_file(folder.dir / "break.fixed.xm");
    // Guards the fixed offsets below, since substr throws when it starts past the end of the
    // string.
    ASSERT_GT(fixed.size(), 350u);
    // In an XM file the song length is at byte 64, the number of patterns at 70 and the order
    // table at 80, with 256 entries up to 336. There the first pattern's header begins: four bytes
    // of length, one of packing type, and then the number of rows. The words are low byte first,
    // and the lengths are given because of the zero bytes.
    EXPECT_EQ(fixed.substr(64, 2), std::string("\x02\x00", 2));
    EXPECT_EQ(fixed.substr(70, 2), std::string("\x02\x00", 2));
    EXPECT_EQ(fixed.substr(80, 3), std::string("\x00\x01\x00", 3));
    EXPECT_EQ(fixed.substr(336 + 5, 2), std::string("\x06\x00", 2));
    // The song text is the converter's of the fixed module.
    fs::rename(folder.dir / "break.asm", folder.dir / "written.asm");
    ASSERT_EQ(run_converter(folder.dir.path, {"break.fixed.xm"}).status, 0);
    // The converter knows nothing of the fixes. Given the fixed module, it must produce the same
    // bytes as the program wrote straight from the original, which shows that both files come from
    // one and the same fixed song.
    EXPECT_EQ(read_file(folder.dir / "written.asm"), read_file(folder.dir / "break.fixed.asm"));

    // One unknown name refuses the whole list, though order before it is known.
    const run_result unknown = run_report(folder.dir.path, {"--fix=order,tempo", "break.xm"});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_EQ(unknown.errors,
              "xm2ravlo-report: --fix: unknown fix 'tempo' (order, speed and octaves are "
              "known)\n"
              "Try 'xm2ravlo-report --help' for more information.\n");
}

// What each fix left, and why, in the text: a row with no free effect
// cell for the speed, and a note that two positions give two instruments;
// the losses before and after are the original's and the fixed module's.
// --octaves N moves only instrument N, and --fixed alone makes the default
// fixes.
TEST(report_program, the_fixes_left_and_the_losses_they_change) {
    report_folder folder;
    module left;
    // Pattern 02 is played twice, once after pattern 00 and once after pattern 01, and that is
    // what makes its instrument ambiguous.
    left.orders = {0, 2, 1, 2};
    left.instruments = page_modules::two_instruments();
    rows p0(4), p1(4), p2(4);
    p0[0] = {{70, 1}};
    // Speed 3 begins at row 3 of pattern 00, so rows 0 to 2 and row 3 need different speeds. The
    // speed fix cuts the pattern in two there, and the four positions become five.
    p0[3] = {{}, {}, {}, {0, 0, 0, 0x0f, 0x03}};
    // Channels 2 to 4 of row 00 are taken by effect 411. This is the row that the text names as
    // left by the speed fix.
    p1[0] = {{72, 2}, {0, 0, 0, 0x04, 0x11}, {0, 0, 0, 0x04, 0x11}, {0, 0, 0, 0x04, 0x11}};
    // Note 75 names no instrument and takes the one last used in its channel: instrument 1 after
    // pattern 00, but 2 after pattern 01. Moving either instrument would move this note at one of
    // its two positions, so the octave fix leaves both.
    p2[0] = {{75}, {80, 2}};
    p2[2] = {{}, {}, {}, {0, 0, 0, effect_pattern_break, 0}};
    left.patterns = {make_pattern(4, p0), make_pattern(4, p1), make_pattern(4, p2)};
    write_file(folder.dir / "left.xm", xm_builder::build(left));
    const run_result all = run_report(folder.dir.path, {"--fix=order,speed,octaves", "left.xm"});
    EXPECT_EQ(all.status, 0) << all.errors;
    // The counts are given as they turn out, also where they get worse: speed_differs rises from 3
    // to 4 while the dropped break goes from 1 to 0. What a fix leaves is not a failure, and the
    // status stays 0.
    const std::string fixed_lines =
        "Fixed: order (5 positions, 0 copies, restart 00), speed (1 cut, 2 F effects added), "
        "octaves not made\n"
        "  octaves left instrument 1: instrument_inherited\n"
        "  octaves left instrument 2: instrument_inherited\n"
        "  speed left pattern 01 row 00: no_empty_effect_cell\n"
        "  speed_differs 3 -> 4\n"
        "  flow_effect_dropped 1 -> 0\n";
    // Compares the end of the output. The min keeps the subtraction from wrapping round when the
    // output is shorter than the expected lines: the whole output is then compared, and the test
    // fails with both texts shown instead of throwing.
    EXPECT_EQ(
        all.output.substr(all.output.size() - std::min(all.output.size(), fixed_lines.size())),
        fixed_lines);

    module two;
    two.instruments = page_modules::two_instruments();
    // Both notes lie above C-5, which is 61. Instrument 2's note 75 needs two octaves: 75 - 12 =
    // 63 is still too high, 75 - 24 = 51 fits. Instrument 1's note 70 would fit after one, but it
    // is not asked for and stays, so note_too_high goes from 2 to 1.
    two.patterns = {make_pattern(4, {{{70, 1}, {75, 2}}})};
    write_file(folder.dir / "two.xm", xm_builder::build(two));
    const run_result named = run_report(folder.dir.path, {"--octaves", "2", "two.xm"});
    EXPECT_EQ(named.status, 0) << named.errors;
    EXPECT_NE(named.output.find("\nFixed: octaves (instrument 2 down 2 octaves, 1 of its 1 notes "
                                "kept)\n  note_too_high 2 -> 1\n"),
              std::string::npos)
        << named.output;

    // --fixed alone: the same fixed module as --fix --fixed.
    ASSERT_EQ(run_report(folder.dir.path, {"-q", "--fix", "--fixed", "left.xm"}).status, 0);
    const std::string with_fix = read_file(folder.dir / "left.fixed.xm");
    // Without this, a second run that wrote nothing would leave the first run's file to be
    // compared with itself.
    fs::remove(folder.dir / "left.fixed.xm");
    ASSERT_EQ(run_report(folder.dir.path, {"-q", "--fixed", "left.xm"}).status, 0);
    EXPECT_EQ(read_file(folder.dir / "left.fixed.xm"), with_fix);
    // Shows that the fixes did something. Were the fixed file just a copy of the original, the
    // comparison above would hold all the same.
    EXPECT_NE(with_fix, read_file(folder.dir / "left.xm"));
}

// A jump in a pattern that nothing plays is dropped, but changes nothing:
// the report does not say that the player plays the song otherwise.
TEST(report_program, a_flow_effect_that_nothing_plays) {
    report_folder folder;
    module m;
    // The order list is left at its default, pattern 00 alone, so pattern 01 with its jump is
    // stored but never played.
    m.patterns = {make_pattern(4, {{{49, 1}}}),
                  make_pattern(4, {{{}, {0, 0, 0, effect_position_jump, 0}}})};
    write_file(folder.dir / "unplayed.xm", xm_builder::build(m));
    const run_result unplayed = run_report(folder.dir.path, {"unplayed.xm"});
    // The newline straight after the channel is the point: it shows that the sentence about
    // another order or length is absent.
    EXPECT_NE(unplayed.output.find("    Jumps, breaks, loops and delays: 1; first at pattern 01, "
                                   "row 00, channel 2\n"),
              std::string::npos)
        << unplayed.output;
    // The same patterns, with pattern 01 now in the order list. This is the one change that brings
    // the sentence.
    m.orders = {0, 1};
    write_file(folder.dir / "played.xm", xm_builder::build(m));
    const run_result played = run_report(folder.dir.path, {"played.xm"});
    EXPECT_NE(played.output.find("    Jumps, breaks, loops and delays: 1; first at pattern 01, "
                                 "row 00, channel 2. The player plays the song in another order "
                                 "or length.\n"),
              std::string::npos)
        << played.output;
}

// Status 2 and not 1: no limit was set by the user, the file asked for simply cannot be made. The
// message names the pattern in hexadecimal.
TEST(report_program, a_module_too_large_to_keep) {
    temp_dir dir;
    const module m = page_modules::too_large_to_keep_module();
    write_file(dir / "big.xm", xm_builder::build(m));
    const run_result result = run_report(dir.path, {"--kept", "big.xm"});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.errors, "big.xm: Error: Pattern 0b is too large to keep\n");
    EXPECT_FALSE(fs::exists(dir / "big.kept.xm"));
}

// A file that cannot be written leaves nothing: neither a part of it nor
// its temporary name.
TEST(report_program, a_file_it_cannot_write_leaves_nothing_behind) {
    SKIP_ON_WINDOWS("file permissions and ulimit are Linux's");
    report_folder folder;
    const fs::path locked = folder.dir / "locked";
    fs::create_directory(locked);
    fs::copy_file(folder.dir / "tune.xm", locked / "tune.xm");
    // The program has to run as a user without privileges, since root may write into a folder
    // whatever its permissions say. That user needs the folder to be theirs first.
    give_to_unprivileged_user(folder.dir.path);
    // Replaces the folder's permissions with read and search for all and write for nobody. This
    // must follow the copy above, which would fail in a locked folder.
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::others_read | fs::perms::others_exec |
                                fs::perms::group_exec);
    run_result result =
        run_report(folder.dir.path, {"--kept", "locked/tune.xm"}, unprivileged_prefix());
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.errors,
              "locked/tune.xm: Error: Can't create file locked/tune.kept.xm: Permission denied\n");
    // The report itself needs no file, so it is printed in full although the kept module fails. It
    // differs from losing_text in the name alone: the seven characters of "tune.xm" give way to
    // the path.
    EXPECT_EQ(result.output, std::string(losing_text).replace(0, 7, "locked/tune.xm"));
    // Just the module itself may remain. A temporary file left behind would make the count 2.
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(locked)) files += entry.exists();
    EXPECT_EQ(files, 1u);

    // A write that fails part way: the file size limit is 1 block of 512
    // bytes, and the kept module of 300 rows of notes is larger.
    module large = clean_module();
    // Two notes in each of 300 rows make a kept module that is well past 512 bytes.
    large.patterns[0] = make_pattern(4, rows(300, {{49, 1}, {50, 1}}));
    write_file(folder.dir / "tune.xm", xm_builder::build(large));
    give_to_unprivileged_user(folder.dir.path);
    // The third argument is shell text put before the program. A write past the file size limit
    // normally raises SIGXFSZ, which kills the process. With the signal ignored, the write returns
    // the error "File too large" instead, and the program gets the chance to report it and clean
    // up.
    result = run_report(folder.dir.path, {"--kept", "tune.xm"}, "trap '' XFSZ; ulimit -f 1; ");
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.errors, "tune.xm: Error: Can't write file tune.kept.xm: File too large\n");
    // Searching for a part of the name also finds a temporary file that is named after the kept
    // module.
    for (const auto& entry : fs::directory_iterator(folder.dir.path))
        EXPECT_EQ(entry.path().filename().string().find("tune.kept"), std::string::npos)
            << entry.path();
}

// The program words the report as the page does: each of its phrases stands
// in the page's script as a string.
TEST(report_program, the_pages_words) {
    const std::string page = read_file(fs::path(SOURCE_DIR) / "web" / "words.js") +
                             read_file(fs::path(SOURCE_DIR) / "web" / "summary.js");
    ASSERT_FALSE(page.empty());
    // Puts the quotation marks of a JavaScript string round the phrase. With both of them, a
    // phrase that is merely a part of a longer string does not count as found.
    auto quoted = [](std::string_view text) {
        std::string out(1, '\'');
        out += text;
        out += '\'';
        return out;
    };
    // Not all kinds have a consequence. An empty one is passed over, as searching for two
    // quotation marks with nothing between them would say nothing about the kind.
    for (const kind_words& words : loss_kind_words) {
        EXPECT_NE(page.find(quoted(words.summary)), std::string::npos) << words.summary;
        if (!words.consequence.empty()) {
            EXPECT_NE(page.find(quoted(words.consequence)), std::string::npos) << words.consequence;
        }
    }
    for (std::size_t shift = 1; shift < octave_words.size(); ++shift)
        EXPECT_NE(page.find(quoted(octave_words[shift])), std::string::npos) << shift;
    EXPECT_NE(page.find(quoted(cut_short_start)), std::string::npos) << cut_short_start;
    // What a file of another format holds, and what to do.
    const std::string messages = read_file(fs::path(SOURCE_DIR) / "web" / "messages.js");
    // The script must pair the format's short name, as a key, with the tracker's name. Finding the
    // two apart from each other would not show that they belong together.
    for (std::size_t format = 1; format < other_format_names.size(); ++format) {
        const format_name& names = other_format_names[format];
        EXPECT_NE(messages.find(std::string(names.short_name) + ": " + quoted(names.tracker)),
                  std::string::npos)
            << names.tracker;
    }
    // On the page the advice ends a string and has a full stop, which the program's constant does
    // not, so the stop and the closing quotation mark are added here.
    EXPECT_NE(messages.find(std::string(save_as_xm) + ".'"), std::string::npos) << save_as_xm;
    EXPECT_NE(page.find(quoted(cut_short_end)), std::string::npos) << cut_short_end;
    // The sentence is written out twice, here for the page and below for the program's constant.
    // Changing the wording means changing the two sources and both expectations together.
    EXPECT_NE(page.find("'Nothing: every note, drum, instrument, effect and volume of this module "
                        "reaches the song text.'"),
              std::string::npos);
    EXPECT_EQ(std::string(nothing_lost),
              "Nothing: every note, drum, instrument, effect and volume of this module reaches "
              "the song text.");
}

// The JSON of many modules, and of files that cannot be converted, against
// the published schema, with Debian's python3-jsonschema.
TEST(report_program, the_json_follows_its_schema) {
    SKIP_ON_WINDOWS("the schema is checked by Debian's python3-jsonschema");
    // As with the assembler in the test of the compact song text: skipped on a developer's machine
    // without the module, but a failure where CI is "true".
    if (std::system("/usr/bin/python3 -c 'import jsonschema' 2>/dev/null") != 0) {
        const char* ci = std::getenv("CI");
        if (ci != nullptr && std::string(ci) == "true") FAIL() << "python3-jsonschema is missing";
        GTEST_SKIP() << "python3-jsonschema is not installed";
    }
    report_folder folder;
    // Every kind of failed limit, and the places.
    std::vector<std::string> args = {"--json",
                                     "--places",
                                     "--fail-on",
                                     "any,warnings",
                                     "--max-bytes",
                                     "30",
                                     "--max-compact-bytes",
                                     "25",
                                     "tune.xm",
                                     "clean.xm",
                                     "bad.xm",
                                     "missing.xm"};
    std::vector<module> modules = {demo_module(), page_modules::warnings_module(),
                                   page_modules::losses_module(), page_modules::form_module()};
    // Twenty random modules from the seeds 1 to 20, besides the four chosen ones, so that the
    // schema meets shapes that nobody wrote by hand.
    for (std::uint32_t seed = 1; seed <= 20; ++seed)
        modules.push_back(xm_builder::random_module(seed));
    for (std::size_t i = 0; i < modules.size(); ++i) {
        const std::string name = "m" + std::to_string(i) + ".xm";
        write_file(folder.dir / name, xm_builder::build(modules[i]));
        args.push_back(name);
    }
    const run_result result = run_report(folder.dir.path, args);
    // bad.xm and missing.xm make it 2, over the 1 that the failed limits alone would give.
    EXPECT_EQ(result.status, 2);
    // Makes sure that the document holds what the schema is to be tried on: all four sorts of
    // limit, and a first place whose channel is null, as a difference in speed belongs to a row
    // and not to a cell.
    for (const char* limit : {"\"limit\":\"fail_on\"", "\"limit\":\"fail_on_warnings\"",
                              "\"limit\":\"max_bytes\"", "\"limit\":\"max_compact_bytes\"",
                              "\"first\":{\"pattern\":0,\"row\":0,\"channel\":null}"})
        EXPECT_NE(result.output.find(limit), std::string::npos) << limit;
    write_file(folder.dir / "report.json", result.output);
    // A document that breaks the schema, so that the check is seen to fail.
    std::string broken = result.output;
    // Replaces the 13 characters of the key and its colon by the same with a minus sign, in the
    // first file's report: tune.xm's 12 becomes -12. The result is still well-formed JSON, so the
    // schema's minimum is all that can refuse it.
    broken.replace(broken.find("\"head_bytes\":"), 13, "\"head_bytes\":-");
    write_file(folder.dir / "broken.json", broken);
    const std::string check = std::string(SOURCE_DIR) + "/tests/check-json-schema";
    const std::string schema = std::string(SOURCE_DIR) + "/doc/report.schema.json";
    const run_result valid =
        run_program("/usr/bin/python3", folder.dir.path, {check, schema, "report.json"});
    EXPECT_EQ(valid.status, 0) << valid.output << valid.errors;
    EXPECT_EQ(valid.output, "");
    // And with the fixes' account.
    std::vector<std::string> fixed_args = {"--json", "--fix=order,speed,octaves"};
    // The first eight entries of args are the options and their values, and the files begin after
    // them. An option added to or taken from args must change this 8 too.
    fixed_args.insert(fixed_args.end(), args.begin() + 8, args.end());
    const run_result fixed_run = run_report(folder.dir.path, fixed_args);
    // Confirms that the account of the fixes is in the document. Without it, the check below would
    // pass with nothing new to look at.
    EXPECT_NE(fixed_run.output.find("\"fixes\":{\"order\":{\"asked\":true"), std::string::npos);
    write_file(folder.dir / "fixed.json", fixed_run.output);
    const run_result fixed_valid =
        run_program("/usr/bin/python3", folder.dir.path, {check, schema, "fixed.json"});
    EXPECT_EQ(fixed_valid.status, 0) << fixed_valid.output << fixed_valid.errors;
    const run_result invalid =
        run_program("/usr/bin/python3", folder.dir.path, {check, schema, "broken.json"});
    // The checker's own test: it must end with status 1 and give the broken minimum as the reason,
    // not some other trouble such as a file it could not read.
    EXPECT_EQ(invalid.status, 1);
    EXPECT_NE(invalid.output.find("is less than the minimum of 0"), std::string::npos)
        << invalid.output;
}

// Colour only on a terminal, and never with NO_COLOR set: script(1) gives
// the program a terminal.
TEST(report_program, colour_only_on_a_terminal) {
    SKIP_ON_WINDOWS("script(1) is util-linux's");
    report_folder folder;
    // script runs the command on a terminal of its own. -q leaves out its messages, -e hands on
    // the command's status, and the record of the session goes to /dev/null.
    const std::string command =
        std::string("script -qec '") + XM2RAVLO_REPORT_PATH + " clean.xm tune.xm' /dev/null";
    const run_result plain = run_report(folder.dir.path, {"clean.xm"});
    // Here the output is captured by the test and is no terminal, so no escape byte may occur.
    EXPECT_EQ(plain.output.find('\x1b'), std::string::npos);
    const run_result terminal = run_program("sh", folder.dir.path, {"-c", command});
    // The file's name is in bold: the escape sequence 1 starts it and 0 ends it.
    EXPECT_NE(terminal.output.find("\x1b[1mclean.xm\x1b[0m"), std::string::npos) << terminal.output;
    const run_result no_colour =
        run_program("sh", folder.dir.path, {"-c", "NO_COLOR=1 " + command});
    // Looks for the name first, as a run that failed and printed nothing would hold no escape byte
    // either.
    EXPECT_NE(no_colour.output.find("clean.xm"), std::string::npos);
    EXPECT_EQ(no_colour.output.find('\x1b'), std::string::npos) << no_colour.output;
    // A terminal that calls itself dumb cannot show colours, so it is treated like NO_COLOR.
    const run_result dumb = run_program("sh", folder.dir.path, {"-c", "TERM=dumb " + command});
    EXPECT_NE(dumb.output.find("clean.xm"), std::string::npos);
    EXPECT_EQ(dumb.output.find('\x1b'), std::string::npos) << dumb.output;
}

// On standard error, a terminal's alone (standard output to /dev/null):
// the converter's errors in red, and the word of a failed limit's weight.
TEST(report_program, the_error_colour_on_standard_error) {
    SKIP_ON_WINDOWS("script(1) is util-linux's");
    report_folder folder;
    // The order of the redirections matters: standard error is first sent to where standard output
    // goes, the terminal, and only then is standard output sent to /dev/null. The other way round,
    // both would end there. The program must therefore look at each stream for itself.
    const std::string command = std::string("script -qec '") + XM2RAVLO_REPORT_PATH +
                                " --max-bytes 10 bad.xm clean.xm 2>&1 >/dev/null' /dev/null";
    const run_result coloured = run_program("sh", folder.dir.path, {"-c", command});
    // The terminal turns each newline into a carriage return and a newline. In the first line the
    // converter's whole message is red, in the third just the word "error"; the advice and the
    // totals have no colour.
    EXPECT_EQ(
        from_native_lines(coloured.output),
        "bad.xm: \x1b[31mError: Not XM module\x1b[0m\r\n"
        "bad.xm: it holds no module that the program knows: save the song as XM in the tracker\r\n"
        "clean.xm: \x1b[31merror\x1b[0m: the song text takes 20 bytes, more than "
        "--max-bytes 10\r\n"
        "2 files: 0 pass, 1 fails a limit, 1 cannot be converted\r\n");
    // The settings stand before script and reach the program through its environment. The text
    // must stay the same, with the colour alone gone.
    for (const char* setting : {"NO_COLOR=1 ", "TERM=dumb "}) {
        const run_result plain = run_program("sh", folder.dir.path, {"-c", setting + command});
        EXPECT_NE(plain.output.find("clean.xm: error: the song text takes 20 bytes"),
                  std::string::npos)
            << setting << plain.output;
        EXPECT_EQ(plain.output.find('\x1b'), std::string::npos) << setting << plain.output;
    }
}

// A whole document, of a module with places, both ways to save and a
// compact song text smaller than the song text, failing two limits: what
// the text above says of tune.xm, as JSON.
TEST(report_program, an_exact_json_document_with_places_savings_and_limits) {
    // tune.xm's numbers in the JSON follow from the text: 12 + 14 + 14 + 10 = 50 bytes, less 10
    // for the unplayed pattern 2 and 14 for the repeated pattern 1 = 26 for the compact text,
    // which is over the maximum of 20. Channels count from 0, so the text's channel 2 is 1 here
    // and its advice is the second of the four entries.
    report_folder folder;
    const run_result result =
        run_report(folder.dir.path, {"--json", "--places", "--fail-on", "note_too_high",
                                     "--max-compact-bytes", "20", "tune.xm"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(
        result.output,
        "{\"version\":2,\"files\":[{\"name\":\"tune.xm\",\"status\":0,\"outcome\":\"fails_a_"
        "limit\",\"messages\":\"\","
        "\"limits\":[{\"limit\":\"fail_on\",\"kind\":\"note_too_high\",\"places\":2,\"first\":{"
        "\"pattern\":0,"
        "\"row\":0,\"channel\":1}},{\"limit\":\"max_compact_bytes\",\"bytes\":26,\"max\":20}],"
        "\"report\":{\"order\":[0,1],\"loop_position\":0,\"restart_position\":0,"
        "\"losses\":{\"note_past_fourth_channel\":2,\"note_too_high\":2,\"drum_overridden\":0,"
        "\"instrument_ignored\":0,\"effect_dropped\":2,\"volume_dropped\":2,\"instrument_unnamed\":"
        "0,"
        "\"speed_differs\":0,\"flow_effect_dropped\":0},\"patterns\":[{\"number\":0,\"rows\":2,"
        "\"stored\":true,\"played_at\":[0],\"speed\":17,\"tempo\":6,\"bpm\":125,\"row_ms\":120,"
        "\"speed_in_range\":true,\"speed_row\":0,\"masks\":[1,1,1,1],\"tracker_speeds\":[17],"
        "\"tracker_tempo_bpm\":[[6,125]],\"tracker_row_ms\":[120],"
        "\"losses\":{\"note_past_fourth_channel\":1,\"note_too_high\":1,\"drum_overridden\":0,"
        "\"instrument_ignored\":0,\"effect_dropped\":1,\"volume_dropped\":1,\"instrument_unnamed\":"
        "0,"
        "\"speed_differs\":0,\"flow_effect_dropped\":0},\"bytes\":14,\"same_as\":null},{\"number\":"
        "1,"
        "\"rows\":2,\"stored\":true,\"played_at\":[1],\"speed\":17,\"tempo\":6,\"bpm\":125,\"row_"
        "ms\":120,"
        "\"speed_in_range\":true,\"speed_row\":0,\"masks\":[1,1,1,1],\"tracker_speeds\":[17],"
        "\"tracker_tempo_bpm\":[[6,125]],\"tracker_row_ms\":[120],"
        "\"losses\":{\"note_past_fourth_channel\":1,\"note_too_high\":1,\"drum_overridden\":0,"
        "\"instrument_ignored\":0,\"effect_dropped\":1,\"volume_dropped\":1,\"instrument_unnamed\":"
        "0,"
        "\"speed_differs\":0,\"flow_effect_dropped\":0},\"bytes\":14,\"same_as\":0},{\"number\":2,"
        "\"rows\":1,"
        "\"stored\":true,\"played_at\":[],\"speed\":17,\"tempo\":6,\"bpm\":125,\"row_ms\":120,"
        "\"speed_in_range\":true,\"speed_row\":0,\"masks\":[1,1,1,1],\"tracker_speeds\":[],"
        "\"tracker_tempo_bpm\":[],\"tracker_row_ms\":[],\"losses\":{\"note_past_fourth_channel\":0,"
        "\"note_too_high\":0,\"drum_overridden\":0,\"instrument_ignored\":0,\"effect_dropped\":0,"
        "\"volume_dropped\":0,\"instrument_unnamed\":0,\"speed_differs\":0,\"flow_effect_dropped\":"
        "0},"
        "\"bytes\":10,\"same_as\":null}],\"octave_advice\":[null,{\"octaves_down\":2,\"kept\":2,"
        "\"kept_now\":0,\"notes\":2},null,null],\"head_bytes\":12,\"bytes\":50,\"compact_bytes\":"
        "26,"
        "\"savings\":{\"never_played\":[2],\"never_played_bytes\":10,\"repeated\":[{\"pattern\":1,"
        "\"same_as\":0,\"bytes\":14}]},\"places\":[{\"kind\":\"note_too_high\",\"pattern\":0,"
        "\"row\":0,"
        "\"channel\":1},{\"kind\":\"volume_dropped\",\"pattern\":0,\"row\":1,\"channel\":2},"
        "{\"kind\":\"effect_dropped\",\"pattern\":0,\"row\":1,\"channel\":3},"
        "{\"kind\":\"note_past_fourth_channel\",\"pattern\":0,\"row\":1,\"channel\":4},"
        "{\"kind\":\"note_too_high\",\"pattern\":1,\"row\":0,\"channel\":1},{\"kind\":\"volume_"
        "dropped\","
        "\"pattern\":1,\"row\":1,\"channel\":2},{\"kind\":\"effect_dropped\",\"pattern\":1,\"row\":"
        "1,"
        "\"channel\":3},{\"kind\":\"note_past_fourth_channel\",\"pattern\":1,\"row\":1,\"channel\":"
        "4}],"
        "\"places_total\":8,\"instruments\":{\"stated\":0,\"whole\":0}}}]}\n");
    // Without --places, no places; their count stays.
    const run_result without = run_report(folder.dir.path, {"--json", "tune.xm"});
    // The entries of failed limits have a key "places" too, so this search works because the run
    // sets no limit. With the closing quotation mark and the colon, places_total does not match.
    EXPECT_EQ(without.output.find("\"places\":"), std::string::npos);
    EXPECT_NE(without.output.find(",\"places_total\":8,\"instruments\""), std::string::npos)
        << without.output;
    // With --places=KIND, those of the kind alone.
    const run_result some =
        run_report(folder.dir.path, {"--json", "--places=effect_dropped", "tune.xm"});
    // The option picks what is listed, not what is counted: two places are given, and the total is
    // still 8.
    EXPECT_NE(some.output.find(
                  "\"places\":[{\"kind\":\"effect_dropped\",\"pattern\":0,\"row\":1,\"channel\":3},"
                  "{\"kind\":\"effect_dropped\",\"pattern\":1,\"row\":1,\"channel\":3}],"
                  "\"places_total\":8,\"instruments\""),
              std::string::npos)
        << some.output;
}

// File names are any bytes: quotes, backslashes (Windows paths hold them)
// and control bytes are escaped, so that the document stays JSON.
TEST(report_program, a_file_name_with_quotes_backslashes_and_control_bytes) {
    SKIP_ON_WINDOWS("Windows file names cannot hold quotes or control bytes");
    report_folder folder;
    // The literal is in two parts because a hexadecimal escape takes as many digits as follow:
    // written in one piece, the d after \x01 would become part of the number.
    const std::string name =
        "a\"b\\c\x01"
        "d.xm";
    fs::copy_file(folder.dir / "clean.xm", folder.dir / name);
    // The second file does not exist, so its name is seen in the message as well as in the entry,
    // and it must be escaped in both.
    const run_result result = run_report(folder.dir.path, {"--json", name, "no\\such\tfile.xm"});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.output.rfind("{\"version\":2,\"files\":[{\"name\":\"a\\\"b\\\\c\\u0001d.xm\","
                                  "\"status\":0,",
                                  0),
              0u)
        << result.output;
    EXPECT_NE(result.output.find("{\"name\":\"no\\\\such\\tfile.xm\",\"status\":-1,\"outcome\":"
                                 "\"cannot_be_converted\",\"messages\":"
                                 "\"Error: Can't open file no\\\\such\\tfile.xm\\n\",\"limits\":[],"
                                 "\"report\":null}]}\n"),
              std::string::npos)
        << result.output;
}

// Every kind's place line says what is lost there, in a tracker's terms;
// the kinds are listed by count, largest first, and by kind on a tie.
TEST(report_program, every_kinds_place_line_and_the_kinds_in_order) {
    temp_dir dir;
    write_file(dir / "losses.xm", xm_builder::build(page_modules::losses_module()));
    write_file(dir / "form.xm", xm_builder::build(page_modules::form_module()));
    // The end of the line that rows 00, 01 and 02 of pattern 00 share. It names no channel, as the
    // speed belongs to the whole row. The time is 6 x 2500 / 125 = 120 ms.
    const std::string speed =
        ": speed_differs: a tracker plays this row at Spd 6, BPM 125 (120 ms a row); the "
        "player plays the whole pattern at speed #0e (14)\n";
    const run_result losses = run_report(dir.path, {"--places", "losses.xm"});
    // The counts add up to the 12 changes: 3 + 2 + 2 + five times 1. Effects stand before volumes,
    // both 2, because their kind comes first. Among the places, a row's own line comes before
    // those of its channels.
    EXPECT_EQ(
        losses.output,
        "losses.xm\n"
        "  What changes in the song: 12 changes\n"
        "    Rows played at another speed than in the tracker: 3; first at pattern 00, row 00\n"
        "    Effects other than F: 2; first at pattern 00, row 02, channel 1\n"
        "    Volume column entries: 2; first at pattern 00, row 00, channel 6\n"
        "    Notes in channels past the fourth: 1; first at pattern 00, row 00, channel 5\n"
        "    Notes above C-5: 1; first at pattern 01, row 01, channel 2\n"
        "    Drums replaced by a later channel's drum in the same row: 1; first at pattern "
        "00, row 01, channel 2\n"
        "    Instruments other than the first of their channel in the pattern: 1; first at "
        "pattern 00, row 01, channel 1\n"
        "    Instrument bytes above 128: 1; first at pattern 00, row 02, channel 5\n"
        "  Channel 2: 1 of its 1 note is above C-5. Moved down one octave, it fits.\n"
        "  Song text: 54 bytes once assembled\n"
        "losses.xm: pattern 00, row 00" +
            speed +
            "losses.xm: pattern 00, row 00, channel 5: note_past_fourth_channel: C#4 is in a "
            "channel past the fourth\n"
            "losses.xm: pattern 00, row 00, channel 6: volume_dropped: volume column byte 30 is "
            "dropped\n"
            "losses.xm: pattern 00, row 01" +
            speed +
            "losses.xm: pattern 00, row 01, channel 1: instrument_ignored: instrument 02 is not "
            "01, the first of this channel in the pattern\n"
            "losses.xm: pattern 00, row 01, channel 2: drum_overridden: drum 09 is replaced by "
            "drum 0a of channel 6\n"
            "losses.xm: pattern 00, row 02" +
            speed +
            "losses.xm: pattern 00, row 02, channel 1: effect_dropped: effect A04 is dropped\n"
            "losses.xm: pattern 00, row 02, channel 5: instrument_unnamed: instrument byte 200 "
            "is above 128\n"
            "losses.xm: pattern 01, row 00, channel 1: volume_dropped: volume column byte 20 is "
            "dropped\n"
            "losses.xm: pattern 01, row 00, channel 5: effect_dropped: effect 320 is dropped\n"
            "losses.xm: pattern 01, row 01, channel 2: note_too_high: A-5 is above C-5\n");
    const run_result form = run_report(dir.path, {"--places=flow_effect_dropped", "form.xm"});
    // The report begins with the name and a newline, so the first "form.xm: " with a colon and a
    // space is the start of the places.
    EXPECT_EQ(form.output.substr(form.output.find("form.xm: ")),
              "form.xm: pattern 00, row 01, channel 6: flow_effect_dropped: effect B02 is "
              "dropped: the player plays every pattern through, in order\n"
              "form.xm: pattern 01, row 00, channel 1: flow_effect_dropped: effect EE2 is "
              "dropped: the player plays every pattern through, in order\n");
    // The first place of a row's own kind, in a failing limit's line.
    EXPECT_EQ(run_report(dir.path, {"-q", "--fail-on", "speed_differs", "losses.xm"}).errors,
              "losses.xm: pattern 00, row 00: error: speed_differs (3 places)" +
                  speed.substr(speed.find(": a tracker")));
}

// A file that ends inside its instruments says so, in the text and the
// JSON; the converter says nothing of it.
TEST(report_program, a_file_that_ends_inside_its_instruments) {
    temp_dir dir;
    module m = page_modules::tune_module();
    const auto whole = xm_builder::build(m);
    // One byte short is enough to cut the last instrument. The patterns come before the
    // instruments in an XM file, so the song text loses nothing and the status below is 0.
    write_file(dir / "cut.xm", std::string(whole.begin(), whole.end() - 1));
    const run_result text = run_report(dir.path, {"cut.xm"});
    EXPECT_EQ(text.status, 0);
    EXPECT_NE(text.output.find("  The file ends inside its instruments: 1 of its 2 instruments "
                               "is whole. The song text is whole; the kept module and what a "
                               "player plays lack the rest.\n"),
              std::string::npos)
        << text.output;
    const run_result json = run_report(dir.path, {"--json", "cut.xm"});
    EXPECT_NE(json.output.find(",\"instruments\":{\"stated\":2,\"whole\":1}}"), std::string::npos)
        << json.output;
    write_file(dir / "whole.xm", whole);
    // The control: with its last byte in place, the same module must not get the sentence.
    EXPECT_EQ(run_report(dir.path, {"whole.xm"}).output.find("ends inside"), std::string::npos);
    const run_result converted = run_converter(dir.path, {"cut.xm"});
    EXPECT_EQ(converted.status, 0);
    EXPECT_EQ(converted.output, "");
}

// Singular and plural, and numbers of 1,000 and more with their
// separators: 1, 2 and 1,000 notes above C-5 in channel 1 (C#5, which fits
// one octave down), and 0, 1 and 2 files of each outcome.
TEST(report_program, counts_of_one_two_and_a_thousand) {
    temp_dir dir;
    // The number of notes, the report after the line with the file's name, and the way a failed
    // limit words the count.
    struct count_case {
        std::size_t notes;
        std::string text;
        std::string failure;
    };
    // With one note to a row and one position, the song text takes 10 + 6 + 4 bytes a note: 20 for
    // one, 24 for two and 4,016 for a thousand.
    const std::vector<count_case> cases = {
        {1,
         "  What changes in the song: 1 change\n"
         "    Notes above C-5: 1; first at pattern 00, row 00, channel 1\n"
         "  Channel 1: 1 of its 1 note is above C-5. Moved down one octave, it fits.\n"
         "  Song text: 20 bytes once assembled\n",
         "(1 place)"},
        {2,
         "  What changes in the song: 2 changes\n"
         "    Notes above C-5: 2; first at pattern 00, row 00, channel 1\n"
         "  Channel 1: 2 of its 2 notes are above C-5. Moved down one octave, all 2 fit.\n"
         "  Song text: 24 bytes once assembled\n",
         "(2 places)"},
        {1000,
         "  What changes in the song: 1,000 changes\n"
         "    Notes above C-5: 1,000; first at pattern 00, row 00, channel 1\n"
         "  Channel 1: 1,000 of its 1,000 notes are above C-5. Moved down one octave, all 1,000 "
         "fit.\n"
         "  Song text: 4,016 bytes once assembled\n",
         "(1,000 places)"},
    };
    for (const count_case& c : cases) {
        module m;
        // Note 62 is C#5, a semitone above C-5, and stands in channel 1 of each row.
        m.patterns = {make_pattern(4, rows(c.notes, {{62}}))};
        // Each case overwrites the file. The last one leaves the thousand notes, which the byte
        // limits and the totals further down rely on, so the case of 1,000 must stay last.
        write_file(dir / "high.xm", xm_builder::build(m));
        EXPECT_EQ(run_report(dir.path, {"high.xm"}).output, "high.xm\n" + c.text) << c.notes;
        EXPECT_EQ(run_report(dir.path, {"-q", "--fail-on", "note_too_high", "high.xm"}).errors,
                  "high.xm: pattern 00, row 00, channel 1: error: note_too_high " + c.failure +
                      ": C#5 is above C-5\n")
            << c.notes;
    }
    // Three digits take no separator: 100 and 999.
    for (const char* maximum : {"1000", "999", "100"}) {
        // The maximum is given to the program without a separator and comes back with one from
        // 1,000 on. The song's 4,016 bytes are over all three.
        const std::string shown = std::string(maximum) == "1000" ? "1,000" : maximum;
        EXPECT_EQ(run_report(dir.path, {"-q", "--max-bytes", maximum, "high.xm"}).errors,
                  "high.xm: error: the song text takes 4,016 bytes, more than --max-bytes " +
                      shown + "\n");
    }
    // One note out of two above C-5: "1 of its 2 notes is".
    module one_of_two;
    // C#5 and, in the next row, C-4. The verb agrees with the one note that is too high and the
    // noun with the two in the channel. Both stay in range an octave down, so the advice says that
    // all 2 fit.
    one_of_two.patterns = {make_pattern(4, {{{62}}, {{49}}})};
    write_file(dir / "half.xm", xm_builder::build(one_of_two));
    EXPECT_NE(run_report(dir.path, {"half.xm"})
                  .output.find("  Channel 1: 1 of its 2 notes is above C-5. Moved down one "
                               "octave, all 2 fit.\n"),
              std::string::npos);

    write_file(dir / "clean.xm", xm_builder::build(clean_module()));
    write_file(dir / "bad.xm", std::string("not a module"));
    struct summary_case {
        std::vector<std::string> files;
        std::string line;
    };
    // The numbers 0, 1 and 2 for each outcome. The verb goes with its own number: "1 passes", but
    // "0 pass" and "2 pass". A file named twice counts twice.
    const std::vector<summary_case> summaries = {
        {{"bad.xm", "bad.xm"}, "2 files: 0 pass, 0 fail a limit, 2 cannot be converted\n"},
        {{"clean.xm", "high.xm"}, "2 files: 1 passes, 1 fails a limit, 0 cannot be converted\n"},
        {{"high.xm", "high.xm", "clean.xm", "clean.xm"},
         "4 files: 2 pass, 2 fail a limit, 0 cannot be converted\n"},
    };
    for (const summary_case& c : summaries) {
        std::vector<std::string> args = {"-q", "--fail-on", "note_too_high"};
        args.insert(args.end(), c.files.begin(), c.files.end());
        const std::string errors = run_report(dir.path, args).errors;
        // Takes the last line: the search backwards starts before the final newline and finds the
        // one that ends the line before. The lines of the failures themselves are checked
        // elsewhere.
        EXPECT_EQ(errors.substr(errors.rfind('\n', errors.size() - 2) + 1), c.line);
    }
    std::vector<std::string> thousand = {"-q"};
    // The same file a thousand times is enough, as the totals count arguments and not different
    // files.
    thousand.insert(thousand.end(), 1000, "clean.xm");
    EXPECT_EQ(run_report(dir.path, thousand).errors,
              "1,000 files: 1,000 pass, 0 fail a limit, 0 cannot be converted\n");
}

// --places=KIND lists the places of that kind alone: not the speed places,
// which a row, not a cell, loses, and not the line of another kind that has
// more places than are listed. 100,000 places: 25 channels past the fourth
// in 250 rows of 16 patterns.
TEST(report_program, places_of_one_kind_alone) {
    temp_dir dir;
    module m;
    // Four channels that the player has, and 25 past them: 25 x 250 rows x 16 patterns = 100,000
    // places.
    m.channels = 29;
    // A module starts with pattern 00 in its order list. Without clearing it, the loop would add
    // that pattern a second time.
    m.orders.clear();
    for (int n = 0; n < 16; ++n) {
        // Each cell holds C-4 with instrument 1, which loses nothing in the first four channels,
        // so the two cells changed below are the only other losses.
        rows content(250, std::vector<cell>(29, cell{49, 1}));
        if (n == 0) {
            content[0][0] = {62, 1};                 // above C-5
            content[3][1] = {49, 1, 0, 0x0f, 0x03};  // speed 3 from row 3: rows 0 to 2 differ
        }
        m.patterns.push_back(make_pattern(29, content));
        m.orders.push_back(static_cast<std::uint8_t>(n));
    }
    write_file(dir / "wide.xm", xm_builder::build(m));
    const run_result high = run_report(dir.path, {"-q", "--places=note_too_high", "wide.xm"});
    EXPECT_EQ(high.status, 0) << high.errors;
    // --quiet leaves out the places also when they are asked for by kind.
    EXPECT_EQ(high.output, "");
    const run_result text = run_report(dir.path, {"--places=note_too_high", "wide.xm"});
    const std::string line =
        "wide.xm: pattern 00, row 00, channel 1: note_too_high: C#5 is above C-5\n";
    // The report above the places still covers all kinds; the option narrows the list and nothing
    // else.
    EXPECT_NE(text.output.find("    Notes in channels past the fourth: 100,000; first at pattern "
                               "00, row 00, channel 5\n"),
              std::string::npos)
        << text.output;
    EXPECT_NE(text.output.find("Rows played at another speed than in the tracker: 3"),
              std::string::npos)
        << text.output;
    // The one place of the kind asked for is the last line, with no line after it about places
    // left out.
    EXPECT_EQ(text.output.substr(text.output.size() - line.size()), line) << text.output;
    // A kind's name with underscores stands in the lines of places, not in the report, which uses
    // words. Its absence therefore shows that no such place was listed, although the report counts
    // three rows.
    EXPECT_EQ(text.output.find("speed_differs"), std::string::npos);
    EXPECT_EQ(text.output.find("the first"), std::string::npos);

    const run_result past = run_report(dir.path, {"--places=note_past_fourth_channel", "wide.xm"});
    // Counts the lines by a text that stands once in each, going on one character after each find.
    std::size_t lines = 0;
    for (std::size_t at = past.output.find(": note_past_fourth_channel: C-4 is in a channel");
         at != std::string::npos;
         at = past.output.find(": note_past_fourth_channel: C-4 is in a channel", at + 1))
        ++lines;
    EXPECT_EQ(lines, 10000u);
    // At most 10,000 places of a kind are listed, and a last line gives the full count so that the
    // list is not taken for complete.
    const std::string listed =
        "wide.xm: note_past_fourth_channel: the first 10,000 of 100,000 places are listed\n";
    EXPECT_EQ(past.output.substr(past.output.size() - listed.size()), listed);
    EXPECT_EQ(past.output.find("speed_differs"), std::string::npos);
    EXPECT_EQ(past.output.find("note_too_high"), std::string::npos);
}

// A file that a tracker saved in another format is named as that format,
// with what to do; the converter says only what it always says.
TEST(report_program, a_file_of_another_format_is_named) {
    temp_dir dir;
    // A file of zero bytes with a signature put at its offset, which is all that the program needs
    // to name a format. The text must fit between the offset and the end, or the file would grow
    // beyond the size given.
    auto with_at = [](std::size_t size, std::size_t offset, const std::string& text) {
        std::string data(size, '\0');
        data.replace(offset, text.size(), text);
        return data;
    };
    struct format_case {
        std::string name, data, line;
    };
    const std::string save = ": save the song as XM in the tracker";
    // The signatures stand where each format keeps them: at the start for IT, at byte 44 for S3M
    // and at byte 1080 for MOD, where several signatures lead to one name. cut.xm ends after 1,082
    // bytes, two short of the whole signature.
    const std::vector<format_case> cases = {
        {"schism.xm", with_at(600, 0, "IMPMsong"),
         "it holds an IT module (Impulse Tracker), not XM" + save},
        {"scream.xm", with_at(600, 44, "SCRM"),
         "it holds an S3M module (Scream Tracker 3), not XM" + save},
        {"pro.xm", with_at(2000, 1080, "M.K."),
         "it holds a MOD module (ProTracker), not XM" + save},
        {"eight.xm", with_at(2000, 1080, "8CHN"),
         "it holds a MOD module (ProTracker), not XM" + save},
        {"twelve.xm", with_at(2000, 1080, "12CH"),
         "it holds a MOD module (ProTracker), not XM" + save},
        {"notes.xm", "a text, not a module\n", "it holds no module that the program knows" + save},
        {"empty.xm", "", "it holds no module that the program knows" + save},
        // Cut before its signature: no format is guessed from a part.
        {"cut.xm", with_at(1082, 1080, "M."), "it holds no module that the program knows" + save},
    };
    for (const format_case& c : cases) {
        write_file(dir / c.name, c.data);
        const run_result reported = run_report(dir.path, {"-q", c.name});
        EXPECT_EQ(reported.status, 2) << c.name;
        // Two lines: the converter's message, the same for all of them, and then the line that
        // differs by format.
        EXPECT_EQ(reported.errors,
                  c.name + ": Error: Not XM module\n" + c.name + ": " + c.line + "\n");
        // The converter alone must give its one line, without the advice, whatever the file holds.
        const run_result converted = run_converter(dir.path, {c.name});
        EXPECT_EQ(converted.output, "Error: Not XM module\n") << c.name;
    }
}

}  // namespace
