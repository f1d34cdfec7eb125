// The dBASE view: headers of both kinds accepted and refused, field names, the field
// and record lines, and headers no real file has.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/unit/headless.h"
#include "view/dbf.h"

namespace {

// Registered during static initialisation, so the machine is set up before the first test runs;
// gtest owns the object and deletes it.
const auto* const machine_env = ::testing::AddGlobalTestEnvironment(new headless::Machine);

struct Field {
    std::string name;   // up to 11 bytes, padded with NULs
    char type;
    int width, dec;
};

// Low byte first, written over two bytes that must already exist in the string. Bits above the
// sixteenth are dropped: 65525 (FFF5h) is stored as F5h FFh.
void put16(std::string& s, size_t at, unsigned v) {
    s[at] = static_cast<char>(v & 0xFF);
    s[at + 1] = static_cast<char>(v >> 8);
}

int reclength(const std::vector<Field>& fields) {
    int n = 1;   // the deletion flag
    for (auto& f : fields)
        n += f.width;
    return n;
}

// The field descriptors of the given size, width and decimals at their offsets, and 0Dh.
std::string descriptors(const std::vector<Field>& fields, size_t size, size_t widthat, size_t decat) {
    std::string out;
    for (auto& f : fields) {
        // The descriptor starts as all NULs and the name overwrites its own length, so the size
        // stays fixed and a short name is followed by NULs. An eleven-byte name fills offsets 0 to
        // 10, just up to the type.
        std::string d(size, '\0');
        d.replace(0, f.name.size(), f.name);
        d[11] = f.type;
        d[widthat] = static_cast<char>(f.width);
        d[decat] = static_cast<char>(f.dec);
        out += d;
    }
    return out + '\r';
}

// A dBASE III file: header, descriptors, 0Dh, records.
std::string dbf3(const std::vector<Field>& fields, const std::vector<std::string>& records, int first = 0x03,
                 long count = -1, int reclen = -1, int hdrlen = -1) {
    std::string h(32, '\0');
    h[0] = static_cast<char>(first);
    h[1] = 88;
    h[2] = 12;
    h[3] = 25;
    // A negative count, record length or header length means the true value is worked out; passing
    // one lets a test write a header that disagrees with the data behind it. The count goes out as
    // two 16-bit halves, low half first.
    unsigned long n = count >= 0 ? static_cast<unsigned long>(count) : records.size();
    put16(h, 4, n & 0xFFFF);
    put16(h, 6, n >> 16);
    // For three fields this is 32 + 96 + 1 = 129, the offset of the first record.
    put16(h, 8, hdrlen >= 0 ? hdrlen : 32 + 32 * static_cast<int>(fields.size()) + 1);
    put16(h, 10, reclen >= 0 ? reclen : reclength(fields));
    h += descriptors(fields, 32, 16, 17);
    for (auto& r : records)
        h += r;
    return h;
}

// A dBASE II file: 8 header bytes, 16-byte descriptors, 0Dh, filler to offset 521.
std::string dbf2(const std::vector<Field>& fields, const std::vector<std::string>& records, unsigned count) {
    std::string h(8, '\0');
    h[0] = 0x02;
    put16(h, 1, count);
    // Month, day, year here, while the dBASE III header above stores the year first.
    h[3] = 7;
    h[4] = 4;
    h[5] = 86;
    put16(h, 6, reclength(fields));
    h += descriptors(fields, 16, 12, 15);
    // 8 + 32 * 16 + 1 = 521, so up to 32 descriptors fit before the records. With 40 they end at
    // 649, nothing is padded, and the descriptors run over the place where records should start.
    if (h.size() < 521)
        h.resize(521, '\0');
    for (auto& r : records)
        h += r;
    return h;
}

// The file's bytes as a stream.
struct Stream {
    explicit Stream(std::string b) : bytes(std::move(b)) {
        // The stream reads straight from the member's buffer, so the string must stay unchanged
        // while it is open. An empty file goes through /dev/null because fmemopen may refuse a
        // size of zero.
        fp = bytes.empty() ? fopen("/dev/null", "rb") : fmemopen(bytes.data(), bytes.size(), "rb");
    }
    // The view is closed while its stream is still open, and the stream while its buffer still
    // exists, since members are destroyed after this body.
    ~Stream() {
        dbfclose();
        fclose(fp);
    }
    std::string bytes;
    FILE* fp;
};

// Every display line until null.
std::vector<std::string> describe(FILE* fp) {
    std::vector<std::string> out;
    // The bound keeps a view that never returns null from looping forever; it lies well above the
    // 40006 lines of the longest file here.
    for (long n = 1; n < 200000; n++) {
        const char* s = dbfline(fp, n);
        if (!s)
            break;
        out.emplace_back(s);
    }
    return out;
}

// With the deletion flag a record takes 1 + 10 + 5 + 7 = 23 bytes, which the literal records in
// the tests must match.
const std::vector<Field> three = {{"NAME", 'C', 10, 0}, {"AGE", 'N', 5, 0}, {"PAID", 'N', 7, 2}};

TEST(Dbf, ThreeFieldsTwoRecords) {
    // The trailing 1Ah follows the last record and must not show up as a third one.
    Stream s(dbf3(three, {" Alice     000421234.50", "*Bob       000070000.00"}) + "\x1a");
    ASSERT_EQ(dbfopen(s.fp), 0);
    EXPECT_EQ(ftell(s.fp), 32 + 3 * 32 + 1);
    std::vector<std::string> want = {
        "dBASE III; Updated 12/25/88; 3 Fields; 23 Bytes Per Record; 2 Records",
        "",
        "Field  Field Name  Type  Width  Dec",
        "-----  ----------  ----  -----  ---",
        "  1    NAME         C      10    0",
        "  2    AGE          N       5    0",
        "  3    PAID         N       7    2",
        "",
        "   1: Alice     000421234.50",
        "   2:*Bob       000070000.00",
    };
    EXPECT_EQ(describe(s.fp), want);
    EXPECT_EQ(dbfline(s.fp, 11), nullptr);
    dbfclose();
    dbfclose();   // a second time does nothing
    EXPECT_EQ(dbfhead(), nullptr);
}

TEST(Dbf, KindsByTheFirstByte) {
    struct Case {
        int first;
        int want;
    } cases[] = {{0x03, 0}, {0x83, 0}, {0x8B, 0}, {0x00, DBF_KIND}, {0xF5, DBF_KIND}, {0x01, DBF_KIND}};
    for (auto c : cases) {
        Stream s(dbf3(three, {}, c.first));
        EXPECT_EQ(dbfopen(s.fp), c.want) << std::hex << c.first;
        if (c.want) {
            EXPECT_EQ(dbfhead(), nullptr);
        } else {
            EXPECT_EQ(dbfhead()->version, 3);
        }
    }
}

TEST(Dbf, ShortFilesAndBrokenDescriptors) {
    // The cuts are offsets into this file of 129 bytes: 72 leaves one whole descriptor and 8 bytes
    // of the next, 128 drops just the final 0Dh.
    std::string good = dbf3(three, {});
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"one byte", "\x03"},
        {"header cut", good.substr(0, 20)},
        {"descriptor cut", good.substr(0, 32 + 40)},
        {"no terminator", good.substr(0, 32 + 3 * 32)},
        {"FFh instead of a descriptor", good.substr(0, 32 + 32) + "\xff"},
        {"dBASE II header cut", std::string("\x02\x01\x00", 3)},
    };
    for (auto& c : cases) {
        Stream s(c.bytes);
        EXPECT_EQ(dbfopen(s.fp), DBF_SHORT) << c.what;
        EXPECT_EQ(dbfhead(), nullptr) << c.what;
    }
}

std::vector<Field> manyfields(int n) {
    std::vector<Field> f;
    for (int i = 0; i < n; i++)
        f.push_back({"F" + std::to_string(i), 'C', 1, 0});
    return f;
}

TEST(Dbf, AtMost128Fields) {
    Stream ok(dbf3(manyfields(128), {}));
    ASSERT_EQ(dbfopen(ok.fp), 0);
    EXPECT_EQ(dbfhead()->fields, 128);
    EXPECT_STREQ(dbfline(ok.fp, 4 + 128), "128    F127         C       1    0");
    // Opened while the first file is still open: the refusal must also clear the header that the
    // earlier open had set.
    Stream bad(dbf3(manyfields(129), {}));
    EXPECT_EQ(dbfopen(bad.fp), DBF_FIELDS);
    EXPECT_EQ(dbfhead(), nullptr);
}

TEST(Dbf, NamesEndAtNulOrBlanks) {
    // The explicit length keeps the NULs, which a plain literal would end at. The last name uses
    // all eleven bytes, and its line shows ten.
    Stream s(dbf3({{std::string("NAME\0\0\0\0\0\0\0", 11), 'C', 4, 0},
                   {"CITY       ", 'C', 4, 0},
                   {"          ", 'C', 1, 0},
                   {"ABCDEFGHIJK", 'C', 1, 0}},
                  {}));
    ASSERT_EQ(dbfopen(s.fp), 0);
    EXPECT_STREQ(dbfline(s.fp, 5), "  1    NAME         C       4    0");
    EXPECT_STREQ(dbfline(s.fp, 6), "  2    CITY         C       4    0");
    EXPECT_STREQ(dbfline(s.fp, 7), "  3                 C       1    0");
    EXPECT_STREQ(dbfline(s.fp, 8), "  4    ABCDEFGHIJ   C       1    0");
}

TEST(Dbf, DbaseTwoRecordsFromOffset521) {
    std::vector<std::string> recs;
    for (int i = 0; i < 40000; i++) {
        char r[8];
        snprintf(r, sizeof r, " %05d", i + 1);
        recs.push_back(r);
    }
    // 40000 is above 32767, so the 16-bit count must be read as unsigned.
    Stream s(dbf2({{"NUM", 'N', 5, 0}}, recs, 40000));
    ASSERT_EQ(dbfopen(s.fp), 0);
    EXPECT_EQ(ftell(s.fp), 521);
    auto d = describe(s.fp);
    ASSERT_EQ(d.size(), 6u + 40000u);
    EXPECT_EQ(d[0], "dBASE II; Updated 7/4/86; 1 Fields; 6 Bytes Per Record; 40000 Records");
    EXPECT_EQ(d[4], "  1    NUM          N       5    0");
    EXPECT_EQ(d[6], "   1: 00001");
    EXPECT_EQ(d[6 + 9998], "9999: 09999");
    // From 10000 on the number fills the colon's place, as the line's layout has it.
    EXPECT_EQ(d.back(), "40000 40000");
}

TEST(Dbf, RecordsEndWhereTheFileDoes) {
    // No records: the lines end after the empty line below the fields.
    Stream none(dbf3(three, {}));
    ASSERT_EQ(dbfopen(none.fp), 0);
    EXPECT_EQ(describe(none.fp).size(), 8u);
    // The header promises 5, the file holds 1 and part of another.
    Stream fewer(dbf3(three, {" Alice     000421234.50", " Bo"}, 0x03, 5));
    ASSERT_EQ(dbfopen(fewer.fp), 0);
    auto d = describe(fewer.fp);
    ASSERT_EQ(d.size(), 9u);
    EXPECT_EQ(d.back(), "   1: Alice     000421234.50");
}

// The longest record accepted is 65525 bytes; one more is refused. A header length of 40 points
// into the first descriptor, as the descriptors end at 129.
TEST(Dbf, HeadersNoRealFileHas) {
    struct Case {
        const char* what;
        std::string bytes;
        int want;
    } cases[] = {
        // A record longer than the allocator can give a line buffer for.
        {"record length 65535", dbf3(three, {}, 0x03, 1, 65535), DBF_BAD},
        {"record length 65526", dbf3(three, {}, 0x03, 1, 65526), DBF_BAD},
        {"record length 0", dbf3(three, {}, 0x03, 1000000, 0), DBF_BAD},
        {"records inside the descriptors", dbf3(three, {}, 0x03, 1, -1, 40), DBF_BAD},
        {"dBASE II with 40 descriptors", dbf2(manyfields(40), {}, 1), DBF_BAD},
        {"record length 65525 is kept", dbf3(three, {}, 0x03, 1, 65525), 0},
    };
    for (auto& c : cases) {
        Stream s(c.bytes);
        EXPECT_EQ(dbfopen(s.fp), c.want) << c.what;
        if (c.want) {
            EXPECT_EQ(dbfhead(), nullptr) << c.what;
        }
    }
}

TEST(Dbf, SummaryOfTheLargestNumbersFits) {
    // Both halves of the count are FFFFh, giving the widest number the line can hold. The argument
    // needs a long of more than 32 bits, or it would turn negative and select the default.
    Stream s(dbf3(three, {}, 0x03, 0xFFFFFFFFL, 1));
    ASSERT_EQ(dbfopen(s.fp), 0);
    EXPECT_STREQ(dbfline(s.fp, 1),
                 "dBASE III; Updated 12/25/88; 3 Fields; 1 Bytes Per Record; 4294967295 Records");
    // Refused and accepted in turn: each open starts afresh.
    Stream t(dbf3(three, {}, 0x00));
    EXPECT_EQ(dbfopen(t.fp), DBF_KIND);
    EXPECT_EQ(dbfline(t.fp, 1), nullptr);
}

}  // namespace
