/*
 * Pins down the byte layout of the installation record and its place at the end of the executable.
 * Encoding turns the record into a fixed-size array with words stored low byte first, and decoding
 * must restore it without loss. The same encoded defaults are then compared with the tail of the
 * built program, so a layout change has to agree in all of these places.
 */
#include "frame/install_record.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "support/scripted_pc.h"

namespace {

// The low byte comes first, so 34h 12h reads as 1234h. The offset must leave room for two bytes.
std::uint16_t word_at(const std::array<std::uint8_t, frame::k_record_size>& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

TEST(InstallRecord, ShippedLayout) {
    const auto b = frame::encode(frame::shipped_record());
    struct Case {
        std::size_t offset;
        std::uint16_t value;
    };
    const Case cases[] = {
        {0x04e, 0x1234}, {0x050, 0x0021}, {0x052, 0x0379}, {0x054, 0x0378}, {0x056, 0x0379},
        {0x058, 0x0378}, {0x05a, 0x0400}, {0x064, 0x0002}, {0x066, 0x0170}, {0x068, 0x0e76},
        {0x06a, 0xf000}, {0x06c, 0xfffe}, {0x06e, 0x00ff}, {0x070, 0},      {0x072, 1},
        {0x074, 0xb800}, {0x076, 0},      {0x078, 0},      {0x07a, 22},     {0x07c, 0x0099},
        {0x07e, 1},      {0x0ea, 0xb800}, {0x0ec, 0xb800}, {0x0ee, 0xb000}, {0x0f0, 0},
        {0x0f2, 7},      {0x0f4, 0x0f},   {0x0f6, 0x1f},   {0x0f8, 0x62},   {0x0fa, 0x61},
        {0x0fc, 0x61},   {0x0fe, 0x43},   {0x100, 0x42},   {0x102, 0x20},   {0x104, 0},
        {0x106, 497},    {0x108, 48},     {0x10a, 1},      {0x10c, 0},      {0x10e, 0x10},
        {0x110, 0x80},   {0x112, 195},    {0x114, 1},      {0x116, 0x40},   {0x118, 0x17},
        {0x11a, 2},      {0x11c, 2},      {0x11e, 0x21},   {0x120, 0xb800}, {0x122, 0x10},
        {0x124, 0x1234}, {0x126, 0},      {0x12a, 0},      {0x12e, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(word_at(b, c.offset), c.value) << "offset " << c.offset;
    EXPECT_EQ(b[0x000], 43);
    EXPECT_EQ(b[0x02e], 31);
    const std::string names[] = {"BASICODE-1", "BASICODE-3", "NO_LEADER"};
    // Each name takes 12 bytes, a length byte followed by the text, so the entries start at 080h,
    // 08Ch and 098h and the table ends at 0A4h, where the machine names begin.
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(b[0x080 + 12 * i], names[i].size());
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[0x081 + 12 * i]), names[i].size()),
                  names[i]);
    }
    const std::string machines[] = {"IBM XT", "Advance B", "IBM AT", "Philips YES", "MS-DOS"};
    // Five entries of 14 bytes run from 0A4h up to 0EAh, where the words resume. The longest name,
    // "Philips YES", takes 12 bytes with its length, so the byte checked after the text still lies
    // within its own entry.
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(b[0x0a4 + 14 * i], machines[i].size());
        EXPECT_EQ(b[0x0a4 + 14 * i + 1 + machines[i].size()], 0) << "padding is 00h";
    }
    // The head marker lies 214 bytes before the tail marker.
    EXPECT_EQ(0x124 - 0x04e, 214);
}

TEST(InstallRecord, DecodeIsTheInverseOfEncode) {
    frame::InstallRecord r = frame::shipped_record();
    r.speed_value = 31;
    // A negative value shows that the sign survives being stored as a 16-bit word.
    r.cassette_port = -1;
    r.machine_type = 4;
    r.saved_break_vector = {0x1234, 0xf100};
    const auto b = frame::encode(r);
    const frame::InstallRecord back = frame::decode(b);
    EXPECT_EQ(back.speed_value, 31);
    EXPECT_EQ(back.cassette_port, -1);
    EXPECT_EQ(back.machine_type, 4);
    EXPECT_EQ(back.saved_break_vector, (pc::FarPtr{0x1234, 0xf100}));
    // Encoding again compares the whole record, including the fields not checked by name above.
    EXPECT_EQ(frame::encode(back), b);
}

TEST(InstallRecord, StoredFieldsInTheirOrder) {
    const auto fields = frame::stored_fields();
    // A wrong count stops the test here, before the loop could index past the end.
    ASSERT_EQ(fields.size(), 23u);
    // The order is not ascending: 0EAh, 0F0h and 104h come before 076h, and 114h before 112h.
    // Sorting the fields by offset would fail this test.
    const std::uint16_t offsets[] = {0x050, 0x052, 0x054, 0x056, 0x058, 0x070, 0x072, 0x074,
                                     0x0ea, 0x0f0, 0x104, 0x076, 0x078, 0x07a, 0x07c, 0x10a,
                                     0x10c, 0x114, 0x112, 0x11a, 0x11e, 0x120, 0x122};
    for (std::size_t i = 0; i < 23; ++i) EXPECT_EQ(fields[i].offset, offsets[i]) << i;
}

TEST(InstallRecord, BuiltExecutableEndsWithTheShippedRecord) {
    const std::string exe = testing_support::read_file(testing_support::toonwerk_exe());
    // The test must stop on a file that is too short, because the unsigned subtraction below would
    // wrap around.
    ASSERT_GT(exe.size(), frame::k_record_size);
    const auto shipped = frame::encode(frame::shipped_record());
    EXPECT_EQ(exe.substr(exe.size() - frame::k_record_size),
              std::string(shipped.begin(), shipped.end()));
    // The tail marker 12 bytes before the end of the file.
    EXPECT_EQ(static_cast<unsigned char>(exe[exe.size() - 12]), 0x34);
    // The marker 1234h at offset 124h is stored as 34h 12h. Twelve bytes from there to the end
    // make the record 130h bytes long.
    EXPECT_EQ(static_cast<unsigned char>(exe[exe.size() - 11]), 0x12);
}

}  // namespace
