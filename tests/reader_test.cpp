/*
 * Tests the steps by which an XM module is read: parse_header checks the signature and fills an
 * xm_header, patterns_fit walks the patterns that header counts, find_pattern locates one, and
 * pattern_cells gives the cursor that read_cell moves along. The input is a byte vector, either
 * built by xm_builder and then cut or altered, or written out by hand. The pattern functions take
 * both the image and its header, so parse_header has to succeed first.
 */
#include <gtest/gtest.h>

#include <string>

#include "tests/support/xm_builder.hpp"
#include "xm/xm_module.hpp"

namespace {

using xm_builder::bytes;

// Passes on the vector's own pointer and size without copying here, so the vector has to outlive
// the image, and a resized vector needs a new view.
module_image view(const bytes& data) { return {data.data(), data.size()}; }

TEST(parse_header, decodes_the_fields_the_converter_uses) {
    xm_builder::module m;
    m.channels = 9;
    m.tempo = 3;
    // The two bytes differ, so a read of one byte or in the wrong byte order shows; the pattern
    // count 0x0102 does the same.
    m.bpm = 0x1234;
    m.restart = 2;
    m.orders = {4, 1, 0xff};
    m.pattern_count = 0x0102;
    bytes data = xm_builder::build(m);
    xm_header header;
    ASSERT_EQ(parse_header(view(data), header), header_status::ok);
    EXPECT_EQ(header.song_length, 3);
    EXPECT_EQ(header.restart_position, 2);
    EXPECT_EQ(header.channel_count, 9);
    EXPECT_EQ(header.pattern_count, 0x0102);
    EXPECT_EQ(header.tempo, 3);
    EXPECT_EQ(header.bpm, 0x1234);
    EXPECT_EQ(header.order_table[0], 4);
    EXPECT_EQ(header.order_table[2], 0xff);
    // The song has three orders, so entry 3 is the first one past its length and reads as zero.
    EXPECT_EQ(header.order_table[3], 0);
}

TEST(parse_header, signature_must_match_exactly) {
    struct signature_case {
        std::string first_bytes;
        header_status expected;
    };
    const signature_case cases[] = {
        {"Extended Module: ", header_status::ok},
        {"Extended module: ", header_status::not_xm},  // case of one letter
        {"Extended Module:x", header_status::not_xm},  // no trailing space
        {"Extended Module:", header_status::not_xm},   // file ends inside the signature
        {"", header_status::not_xm},
    };
    for (const signature_case& c : cases) {
        bytes data = xm_builder::build({});
        // The signature is 17 bytes. A shorter text becomes the whole file; one of 17 bytes
        // replaces the start of a valid module, so that the signature alone decides the result.
        if (c.first_bytes.size() < 17)
            data.assign(c.first_bytes.begin(), c.first_bytes.end());
        else
            std::copy(c.first_bytes.begin(), c.first_bytes.end(), data.begin());
        xm_header header;
        EXPECT_EQ(parse_header(view(data), header), c.expected) << '"' << c.first_bytes << '"';
    }
}

TEST(parse_header, signature_without_a_whole_header_is_truncated) {
    bytes data = xm_builder::build({});
    // One byte short of the 336 that parse_header needs: with the signature intact the status is
    // truncated, not not_xm. At exactly 336 the header is accepted, whatever patterns it counts.
    data.resize(335);
    xm_header header;
    EXPECT_EQ(parse_header(view(data), header), header_status::truncated);
    data = xm_builder::build({});
    data.resize(336);
    EXPECT_EQ(parse_header(view(data), header), header_status::ok);
}

TEST(read_cell, decodes_packed_and_unpacked_cells) {
    struct cell_case {
        const char* name;
        bytes data;
        xm_cell expected;
        std::size_t length;
    };
    // Bit 7 of the first byte marks a packed cell, and bits 0 to 4 say which of note, instrument,
    // volume, effect and parameter follow. 0x85 has bits 0 and 2 set, so 49 is the note, 0x40 the
    // volume, and the length is 3. Without bit 7 the first byte is itself the note and four more
    // follow.
    const cell_case cases[] = {
        {"flag byte alone", {0x80, 0x11}, {}, 1},
        {"all five fields", {0x9f, 1, 2, 3, 4, 5, 0x77}, {1, 2, 3, 4, 5}, 6},
        {"note and volume", {0x85, 49, 0x40, 0x77}, {49, 0, 0x40, 0, 0}, 3},
        {"bits 5 and 6 ignored", {0xe3, 12, 9, 0x77}, {12, 9, 0, 0, 0}, 3},
        {"effect and parameter only", {0x98, 0x0f, 0x20}, {0, 0, 0, 0x0f, 0x20}, 3},
        {"unpacked", {0x61, 2, 0x30, 0x0f, 3, 0x77}, {0x61, 2, 0x30, 0x0f, 3}, 5},
        {"unpacked empty", {0, 0, 0, 0, 0, 0x77}, {}, 5},
    };
    for (const cell_case& c : cases) {
        module_image image = view(c.data);
        // The cursor's end takes in the surplus last byte of each case, so only correct decoding
        // stops the position at the expected length.
        cell_cursor cursor{0, c.data.size()};
        xm_cell cell = read_cell(image, cursor);
        EXPECT_EQ(cell.note, c.expected.note) << c.name;
        EXPECT_EQ(cell.instrument, c.expected.instrument) << c.name;
        EXPECT_EQ(cell.volume, c.expected.volume) << c.name;
        EXPECT_EQ(cell.effect, c.expected.effect) << c.name;
        EXPECT_EQ(cell.parameter, c.expected.parameter) << c.name;
        EXPECT_EQ(cursor.position, c.length) << c.name;
    }
}

TEST(read_cell, fields_past_the_pattern_data_read_as_zero) {
    // The cursor ends after the flag byte and the note: the instrument named
    // by the flag byte lies outside the pattern and must not be taken.
    const bytes data = {0x83, 49, 7, 0x9f, 1, 2, 3, 4, 5};
    module_image image = view(data);
    cell_cursor cursor{0, 2};
    xm_cell cell = read_cell(image, cursor);
    EXPECT_EQ(cell.note, 49);
    EXPECT_EQ(cell.instrument, 0);
    EXPECT_EQ(cursor.position, 2u);
    EXPECT_FALSE(cells_left(cursor));
    // At the end of the data a further read gives an empty cell and leaves the cursor still; the 7
    // at position 2 would otherwise be taken as an unpacked note.
    cell = read_cell(image, cursor);
    EXPECT_EQ(cell.note, 0);
    EXPECT_EQ(cell.instrument, 0);
    EXPECT_EQ(cursor.position, 2u);

    // An unpacked cell cut by the end of the data.
    cursor = {3, 6};
    const bytes unpacked = {0, 0, 0, 0x30, 1, 2, 3, 4};
    // Positions 3 to 5 hold 0x30, 1 and 2, which become note, instrument and volume; the 3 at
    // position 6 is outside, so the effect stays zero.
    cell = read_cell(view(unpacked), cursor);
    EXPECT_EQ(cell.note, 0x30);
    EXPECT_EQ(cell.volume, 2);
    EXPECT_EQ(cell.effect, 0);
    EXPECT_EQ(cursor.position, 6u);
}

TEST(find_pattern, honours_the_stated_header_length_and_packed_size) {
    xm_builder::module m;
    m.channels = 4;
    m.patterns.resize(3);
    m.patterns[0].rows = 2;
    m.patterns[0].data = {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80};
    m.patterns[1].rows = 64;  // packed size 0: an empty pattern
    m.patterns[1].header_length = 13;
    m.patterns[2].rows = 1;
    m.patterns[2].header_length = 20;
    m.patterns[2].data = {0x81, 5, 0x80, 0x80, 0x80};
    bytes data = xm_builder::build(m);
    module_image image = view(data);
    xm_header header;
    ASSERT_EQ(parse_header(image, header), header_status::ok);
    ASSERT_TRUE(patterns_fit(image, header));

    auto p0 = find_pattern(image, header, 0);
    ASSERT_TRUE(p0);
    EXPECT_EQ(p0->data_offset, 336u + 9);
    EXPECT_EQ(p0->row_count, 2);
    auto p1 = find_pattern(image, header, 1);
    ASSERT_TRUE(p1);
    // Each pattern starts where the one before ends, by its stated header length and packed size.
    // Pattern 1 has a 13-byte header and no data, so its data offset, 366, is also where pattern
    // 2's header begins; that one's 20 bytes put its data at 386.
    EXPECT_EQ(p1->data_offset, 336u + 9 + 8 + 13);
    EXPECT_EQ(p1->packed_size, 0);
    auto p2 = find_pattern(image, header, 2);
    ASSERT_TRUE(p2);
    EXPECT_EQ(p2->data_offset, 336u + 9 + 8 + 13 + 20);
    EXPECT_EQ(p2->row_count, 1);
    cell_cursor cursor = pattern_cells(image, *p2);
    EXPECT_EQ(read_cell(image, cursor).note, 5);

    EXPECT_FALSE(find_pattern(image, header, 3));  // not stored
}

TEST(patterns_fit, rejects_headers_and_data_past_the_end) {
    xm_builder::module m;
    m.patterns.resize(2);
    m.patterns[0].rows = 1;
    m.patterns[0].data = {0x80, 0x80, 0x80, 0x80};
    m.patterns[1].rows = 1;
    m.patterns[1].data = {0x80, 0x80, 0x80, 0x80};
    const bytes whole = xm_builder::build(m);
    xm_header header;
    // Each pattern takes 9 header bytes and 4 of data, so the whole file is 336 + 2 * 13 = 362
    // bytes. Every shorter cut must fail, even 349, which ends exactly after the first pattern.
    for (std::size_t size = 336; size <= whole.size(); ++size) {
        bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
        ASSERT_EQ(parse_header(view(cut), header), header_status::ok);
        EXPECT_EQ(patterns_fit(view(cut), header), size == whole.size()) << size;
    }

    // A header length that points far past the end cannot wrap the walk.
    m.patterns[0].header_length = 0xffffffff;
    // In 32 bits, 336 + 0xffffffff would wrap to 335, an offset inside the file.
    bytes huge = xm_builder::build(m);
    ASSERT_EQ(parse_header(view(huge), header), header_status::ok);
    EXPECT_FALSE(patterns_fit(view(huge), header));
    EXPECT_FALSE(find_pattern(view(huge), header, 0));
}

}  // namespace
