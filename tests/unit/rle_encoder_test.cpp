/*
 * Encodes rows with the RLE8 and RLE4 row encoders into a file of the test kernel and judges the
 * bytes, the size of each write and the status. Encode does the work for every test: it opens the
 * file, encodes one row, closes it and collects what the kernel recorded, so the kernel has to be
 * reset before each call. Results are held against a table of exact streams, against
 * DecodeStrictly, which accepts only well-formed streams and gives the row back, and against
 * PlainScheme, which builds the stream one position at a time. The last two run on rows PatternRow
 * draws from fixed seeds.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "imgkernel.h"
#include "test_kernel.h"
#include "write/rle_encoders.h"

namespace {

using testkernel::Fault;
using testkernel::Service;
using Bytes = std::vector<uint8_t>;

constexpr char FILE_NAME[] = "row.rle";

enum class Encoder { Rle8, Rle4 };

struct Encoded {
    int32_t status;
    Bytes stream;
    std::vector<uint32_t> writes;  // the count of each write, in order
    uint32_t bytesWritten;         // as the encoder counted them
};

// Encodes one row into a new file of the test kernel. Faults planned after
// the Reset in the caller apply; the open is the kernel's first call.
Encoded Encode(Encoder encoder, const Bytes &row, int32_t width) {
    int32_t handle = KernelOpenFile(FILE_NAME, KERNEL_OPEN_WRITE, KERNEL_MODE_WRITE);
    const uint8_t *buffer = row.empty() ? nullptr : row.data();
    // Starts at a value far from the stream lengths expected here, so an encoder that never sets
    // the count, or adds to what it finds, fails the comparison.
    uint32_t written = 0xDEAD;
    int32_t status = encoder == Encoder::Rle8 ? EncodeRle8Row(handle, buffer, width, &written)
                                              : EncodeRle4Row(handle, buffer, width, &written);
    KernelCloseFile(handle);
    return Encoded{status, testkernel::FileBytes(FILE_NAME), testkernel::AmountsOf(Service::Write), written};
}

Bytes Repeat(size_t count, uint8_t value) {
    return Bytes(count, value);
}

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes &part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// first, first + 1, ...: no two equal bytes in succession.
Bytes Counting(size_t count, uint8_t first = 0) {
    // The values wrap at 256, so Counting(257) ends in 255, 0. Neighbours still differ there,
    // which is what keeps the row without a run.
    Bytes bytes(count);
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
}

Bytes Slice(const Bytes &bytes, size_t from, size_t count) {
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                 bytes.begin() + static_cast<std::ptrdiff_t>(from + count));
}

// The width counts pixels and the row holds bytes, so an RLE4 row of width 5 is three bytes. Where
// the row is longer than the width asks for, the rest must not be encoded.
struct EncoderCase {
    std::string name;
    Encoder encoder;
    int32_t width;
    Bytes row;
    Bytes stream;
};

// Equal bytes become an encoded run from four on in RLE8 and from two on in RLE4; shorter repeats
// stay in the literal. That is why 07 07 07 is written as an absolute run while the RLE4 row 12 12
// 30 starts with 04 12.
std::vector<EncoderCase> EncoderCases() {
    // An absolute run carries at most 254 bytes, so two are left over. That is too few for an
    // absolute run in RLE8, and they go out as the single codes 01 FE and 01 FF.
    const Bytes distinct256 = Counting(256);
    const Bytes distinct257 = Counting(257);
    const Bytes distinct300 = Counting(300);
    // At width 301 the second piece has 24 bytes, 48 half bytes, but the last low half is no
    // pixel, so its count is 47, 0x2F.
    const Bytes distinct151 = Counting(151);
    // clang-format off
    return {
        {"rle8 width 0", Encoder::Rle8, 0, {0x05}, {0x00, 0x00}},
        {"rle4 width 0", Encoder::Rle4, 0, {0x12}, {0x00, 0x00}},
        {"rle8 negative width", Encoder::Rle8, -5, {0x05}, {0x00, 0x00}},
        {"rle4 negative width", Encoder::Rle4, -5, {0x12}, {0x00, 0x00}},
        {"rle8 run then literal", Encoder::Rle8, 8, {0x05, 0x05, 0x05, 0x05, 0x05, 0x01, 0x02, 0x03},
         {0x05, 0x05, 0x00, 0x03, 0x01, 0x02, 0x03, 0x00, 0x00, 0x00}},
        {"rle8 three equal bytes", Encoder::Rle8, 3, {0x07, 0x07, 0x07},
         {0x00, 0x03, 0x07, 0x07, 0x07, 0x00, 0x00, 0x00}},
        {"rle8 two bytes", Encoder::Rle8, 2, {0x01, 0x02}, {0x01, 0x01, 0x01, 0x02, 0x00, 0x00}},
        {"rle8 one byte then run", Encoder::Rle8, 5, {0x01, 0x04, 0x04, 0x04, 0x04},
         {0x01, 0x01, 0x04, 0x04, 0x00, 0x00}},
        {"rle8 literal then run", Encoder::Rle8, 7, {0x01, 0x02, 0x03, 0x04, 0x04, 0x04, 0x04},
         {0x00, 0x03, 0x01, 0x02, 0x03, 0x00, 0x04, 0x04, 0x00, 0x00}},
        {"rle8 300 equal bytes", Encoder::Rle8, 300, Repeat(300, 0x6B), {0xFF, 0x6B, 0x2D, 0x6B, 0x00, 0x00}},
        {"rle8 256 bytes without a run", Encoder::Rle8, 256, distinct256,
         Join({{0x00, 0xFE}, Slice(distinct256, 0, 254), {0x01, 0xFE, 0x01, 0xFF, 0x00, 0x00}})},
        {"rle4 width 5", Encoder::Rle4, 5, {0x12, 0x12, 0x30}, {0x04, 0x12, 0x01, 0x30, 0x00, 0x00}},
        {"rle4 width 8", Encoder::Rle4, 8, {0x12, 0x34, 0x56, 0x78}, {0x00, 0x08, 0x12, 0x34, 0x56, 0x78, 0x00, 0x00}},
        {"rle4 width 6", Encoder::Rle4, 6, {0x12, 0x34, 0x56}, {0x00, 0x06, 0x12, 0x34, 0x56, 0x00, 0x00, 0x00}},
        {"rle4 width 2", Encoder::Rle4, 2, {0x12}, {0x02, 0x12, 0x00, 0x00}},
        {"rle4 200 equal bytes", Encoder::Rle4, 400, Repeat(200, 0x9C), {0xFE, 0x9C, 0x92, 0x9C, 0x00, 0x00}},
        // Beyond the worked examples: the limits and the boundaries between runs.
        {"rle8 width 1", Encoder::Rle8, 1, {0x2A}, {0x01, 0x2A, 0x00, 0x00}},
        {"rle8 only the width is encoded", Encoder::Rle8, 4, {0x05, 0x05, 0x05, 0x05, 0x09},
         {0x04, 0x05, 0x00, 0x00}},
        {"rle8 equal pair inside a literal", Encoder::Rle8, 4, {0x01, 0x02, 0x02, 0x03},
         {0x00, 0x04, 0x01, 0x02, 0x02, 0x03, 0x00, 0x00}},
        {"rle8 literal ends in two bytes", Encoder::Rle8, 6, {0x01, 0x02, 0x09, 0x09, 0x09, 0x09},
         {0x01, 0x01, 0x01, 0x02, 0x04, 0x09, 0x00, 0x00}},
        {"rle8 257 bytes without a run", Encoder::Rle8, 257, distinct257,
         Join({{0x00, 0xFE}, Slice(distinct257, 0, 254), {0x00, 0x03}, Slice(distinct257, 254, 3),
               {0x00, 0x00, 0x00}})},
        {"rle8 256 equal bytes", Encoder::Rle8, 256, Repeat(256, 0x11), {0xFF, 0x11, 0x01, 0x11, 0x00, 0x00}},
        {"rle8 510 equal bytes", Encoder::Rle8, 510, Repeat(510, 0x00), {0xFF, 0x00, 0xFF, 0x00, 0x00, 0x00}},
        // At an odd width the code that ends at the row's last byte counts
        // one pixel fewer, its low half being no pixel: encoded or absolute,
        // and the last piece of a run split by the count limit.
        {"rle4 width 1", Encoder::Rle4, 1, {0x70}, {0x01, 0x70, 0x00, 0x00}},
        {"rle4 width 3", Encoder::Rle4, 3, {0x12, 0x30}, {0x00, 0x03, 0x12, 0x30, 0x00, 0x00}},
        {"rle4 width 7", Encoder::Rle4, 7, {0x12, 0x34, 0x56, 0x70},
         {0x00, 0x07, 0x12, 0x34, 0x56, 0x70, 0x00, 0x00}},
        {"rle4 width 301, one run", Encoder::Rle4, 301, Repeat(151, 0x9C), {0xFE, 0x9C, 0x2F, 0x9C, 0x00, 0x00}},
        {"rle4 width 255, run then one byte", Encoder::Rle4, 255, Join({Repeat(127, 0x44), {0x40}}),
         {0xFE, 0x44, 0x01, 0x40, 0x00, 0x00}},
        {"rle4 width 9, run ends before the last byte", Encoder::Rle4, 9, {0x12, 0x33, 0x33, 0x33, 0x50},
         {0x02, 0x12, 0x06, 0x33, 0x01, 0x50, 0x00, 0x00}},
        {"rle4 width 301 without a run", Encoder::Rle4, 301, distinct151,
         Join({{0x00, 0xFE}, Slice(distinct151, 0, 127), {0x00, 0x00, 0x2F}, Slice(distinct151, 127, 24),
               {0x00, 0x00}})},
        {"rle4 literal then run", Encoder::Rle4, 8, {0x12, 0x34, 0x56, 0x56},
         {0x00, 0x04, 0x12, 0x34, 0x04, 0x56, 0x00, 0x00}},
        {"rle4 128 equal bytes", Encoder::Rle4, 256, Repeat(128, 0x3C), {0xFE, 0x3C, 0x02, 0x3C, 0x00, 0x00}},
        {"rle4 300 bytes without a run", Encoder::Rle4, 600, distinct300,
         Join({{0x00, 0xFE}, Slice(distinct300, 0, 127), {0x00, 0x00, 0xFE}, Slice(distinct300, 127, 127),
               {0x00, 0x00, 0x5C}, Slice(distinct300, 254, 46), {0x00, 0x00}})},
    };
    // clang-format on
}

class RleEncoder : public ::testing::Test {
protected:
    void SetUp() override { testkernel::Reset(); }
};

TEST_F(RleEncoder, EncodesRowsByteForByte) {
    for (const EncoderCase &c : EncoderCases()) {
        SCOPED_TRACE(c.name);
        testkernel::Reset();
        Encoded encoded = Encode(c.encoder, c.row, c.width);
        EXPECT_EQ(encoded.status, FLT_OK);
        EXPECT_EQ(encoded.stream, c.stream);
        EXPECT_EQ(encoded.bytesWritten, c.stream.size());
    }
}

TEST_F(RleEncoder, AbsoluteRunBytesGoOutInOneWriteAndThePadInItsOwn) {
    struct WriteCase {
        const char *name;
        Encoder encoder;
        int32_t width;
        Bytes row;
        std::vector<uint32_t> writes;
    };
    // The 256 distinct bytes go out as a two-byte code, its 254 data bytes, two single codes of
    // two bytes and the end of line. The data size is even, so no write for a pad stands between.
    const WriteCase cases[] = {
        {"rle8 padded run", Encoder::Rle8, 3, {0x07, 0x07, 0x07}, {2, 3, 1, 2}},
        {"rle8 even run and two singles", Encoder::Rle8, 256, Counting(256), {2, 254, 2, 2, 2}},
        {"rle4 padded run", Encoder::Rle4, 6, {0x12, 0x34, 0x56}, {2, 3, 1, 2}},
        {"rle4 even run", Encoder::Rle4, 8, {0x12, 0x34, 0x56, 0x78}, {2, 4, 2}},
        {"width 0", Encoder::Rle8, 0, {0x01}, {2}},
    };
    for (const WriteCase &c : cases) {
        SCOPED_TRACE(c.name);
        testkernel::Reset();
        EXPECT_EQ(Encode(c.encoder, c.row, c.width).writes, c.writes);
    }
}

TEST_F(RleEncoder, ShortWriteEndsTheRowAtOnce) {
    struct RowCase {
        const char *name;
        Encoder encoder;
        int32_t width;
        Bytes row;
    };
    const RowCase cases[] = {
        {"rle8", Encoder::Rle8, 10, {0x05, 0x05, 0x05, 0x05, 0x05, 0x01, 0x02, 0x03, 0x08, 0x09}},
        {"rle4", Encoder::Rle4, 11, {0x12, 0x34, 0x56, 0x77, 0x77, 0x40}},
    };
    for (const RowCase &c : cases) {
        testkernel::Reset();
        // An undisturbed encoding comes first, to learn how many writes the row takes and how
        // large each is; every one of them is then failed in turn.
        const Encoded whole = Encode(c.encoder, c.row, c.width);
        ASSERT_EQ(whole.status, FLT_OK);
        for (size_t failing = 0; failing < whole.writes.size(); ++failing) {
            for (Fault fault : {Fault::Short, Fault::Fail}) {
                SCOPED_TRACE(::testing::Message()
                             << c.name << ", write " << failing << (fault == Fault::Short ? " short" : " failing"));
                testkernel::Reset();
                testkernel::FailService(Service::Write, static_cast<uint32_t>(failing), fault);
                Encoded broken = Encode(c.encoder, c.row, c.width);
                EXPECT_EQ(broken.status, FLT_ERR_WRITE);
                EXPECT_EQ(broken.writes.size(), failing + 1) << "nothing more of the row is written";
                const size_t sent = std::accumulate(whole.writes.begin(),
                                                    whole.writes.begin() + static_cast<std::ptrdiff_t>(failing),
                                                    size_t{0});
                // A short write leaves all but its last byte in the file. For the rle8 row the
                // writes are 2, 2, 5, 1, 2: when the third is short, 4 bytes were sent, 4 + 5 - 1
                // = 8 are in the file, and the encoder reports 4.
                const size_t kept = fault == Fault::Short ? sent + whole.writes[failing] - 1 : sent;
                EXPECT_EQ(broken.stream, Slice(whole.stream, 0, kept));
                EXPECT_EQ(broken.bytesWritten, sent) << "the writes that went through";
            }
        }
    }
}

// Reads a stream as the bitmap format defines it, strictly: every code at an
// even offset, counts within the encoder's limits, pad bytes 0, exactly one
// end-of-line code, at the end, and exactly `width` pixels. An RLE4 count is
// even but for the last code of an odd-width row. Returns the row bytes the
// codes carry.
::testing::AssertionResult DecodeStrictly(Encoder encoder, const Bytes &stream, int32_t width, Bytes *row) {
    const uint32_t k = encoder == Encoder::Rle8 ? 1 : 2;
    // Two bytes suffice in RLE4 because they are at least three pixels; two in RLE8 would be the
    // count 2, which is the delta escape.
    const uint32_t fewestAbsoluteBytes = encoder == Encoder::Rle8 ? 3 : 2;
    uint32_t pixels = 0;
    bool halfByteEnded = false;  // a count that left the low half of its last byte out
    size_t at = 0;
    for (;;) {
        if (at % 2 != 0) return ::testing::AssertionFailure() << "code at odd offset " << at;
        if (at + 2 > stream.size()) return ::testing::AssertionFailure() << "stream ends without end of line";
        const uint32_t first = stream[at];
        const uint32_t second = stream[at + 1];
        at += 2;
        if (first == 0 && second == 0) {
            if (at != stream.size()) return ::testing::AssertionFailure() << "end of line before the end, at " << at;
            if (pixels != static_cast<uint32_t>(width))
                return ::testing::AssertionFailure() << pixels << " pixels in a row of " << width;
            return ::testing::AssertionSuccess();
        }
        // Stands after the end-of-line branch, because an end of line is the one code allowed to
        // follow an odd RLE4 count. With k 1 the flag is never set.
        if (halfByteEnded) return ::testing::AssertionFailure() << "a code after an odd count, at " << at;
        const uint32_t count = first != 0 ? first : second;
        halfByteEnded = count % k != 0;
        // Rounds up, since an odd RLE4 count still occupies a whole byte: 47 pixels take 24 bytes.
        // For RLE8 k is 1 and count and bytes are equal.
        const size_t bytes = (count + k - 1) / k;
        pixels += count;
        if (first != 0) {
            row->insert(row->end(), bytes, static_cast<uint8_t>(second));
            continue;
        }
        // Also turns away the escapes 1 and 2, end of bitmap and delta, which have no place in a
        // single encoded row. The upper limit is 254 bytes for RLE8 and 127 for RLE4.
        if (second < 3 || bytes < fewestAbsoluteBytes || bytes > 254 / k)
            return ::testing::AssertionFailure() << "escape 00 " << second << " at " << at;
        if (at + bytes > stream.size()) return ::testing::AssertionFailure() << "absolute run past the end";
        row->insert(row->end(), stream.begin() + static_cast<std::ptrdiff_t>(at),
                    stream.begin() + static_cast<std::ptrdiff_t>(at + bytes));
        at += bytes;
        if (bytes % 2 != 0) {
            if (at >= stream.size() || stream[at] != 0)
                return ::testing::AssertionFailure() << "pad byte not 0 at " << at;
            ++at;
        }
    }
}

Bytes PatternRow(size_t bytes, int pattern, std::mt19937 &random) {
    Bytes row;
    while (row.size() < bytes) {
        switch (pattern) {
            case 0: row.push_back(static_cast<uint8_t>(random())); break;                              // noise
            case 1: row.insert(row.end(), 1 + random() % 600, static_cast<uint8_t>(random())); break;  // long runs
            case 2: row.push_back(static_cast<uint8_t>(random() % 2)); break;  // short runs of 2, 3
            case 3: row.push_back(row.size() % 2 ? 0xA5 : 0x5A); break;        // alternating
            case 4: row.insert(row.end(), 1 + random() % 6, static_cast<uint8_t>(random() % 3)); break;
            default:  // runs of 2 to 6 far apart, anywhere, between bytes that differ from their neighbours
                for (size_t literal = random() % 60; literal > 0; --literal)
                    row.push_back(static_cast<uint8_t>(row.size()));
                row.insert(row.end(), 2 + random() % 5, 0xEE);
                break;
        }
    }
    // The patterns add whole runs and may overshoot; cutting here gives exactly the asked size and
    // can leave a run of a single byte at the end.
    row.resize(bytes);
    return row;
}

TEST_F(RleEncoder, EveryStreamFollowsTheGrammarAndDescribesTheRow) {
    std::mt19937 random(20240611);
    for (Encoder encoder : {Encoder::Rle8, Encoder::Rle4}) {
        for (int pattern = 0; pattern < 5; ++pattern) {
            // The widths lie around the limits: 254 and 255 bytes for RLE8 pieces, 127 bytes for
            // RLE4, where 253 and 254 pixels just fill one piece and 255 need another byte.
            for (int32_t width : {1, 2, 3, 4, 5, 7, 8, 9, 127, 253, 254, 255, 256, 257, 509, 511, 1000, 1999}) {
                const size_t bytes = encoder == Encoder::Rle8 ? static_cast<size_t>(width)
                                                              : (static_cast<size_t>(width) + 1) / 2;
                const Bytes row = PatternRow(bytes, pattern, random);
                SCOPED_TRACE(::testing::Message() << (encoder == Encoder::Rle8 ? "rle8" : "rle4") << " pattern "
                                                  << pattern << " width " << width);
                testkernel::Reset();
                Encoded encoded = Encode(encoder, row, width);
                ASSERT_EQ(encoded.status, FLT_OK);
                Bytes decoded;
                ASSERT_TRUE(DecodeStrictly(encoder, encoded.stream, width, &decoded));
                // Whole bytes are compared. At an odd RLE4 width the low half of the last byte
                // counts as no pixel, yet the codes still carry it unchanged.
                EXPECT_EQ(decoded, row);
            }
        }
    }
}

// The encoding scheme written the plain way, one position at a time, as the
// oracle for the encoders' sixteen-bytes-at-a-time scans. At an odd RLE4
// width the row's last code, which ends at its last byte, counts one pixel
// fewer.
Bytes PlainScheme(const Bytes &row, Encoder encoder, int32_t width) {
    const bool rle8 = encoder == Encoder::Rle8;
    const size_t k = rle8 ? 1 : 2, runStart = rle8 ? 4 : 2, fewestAbsolute = rle8 ? 3 : 2;
    // RLE4 counts are twice the bytes, so 127 bytes give 254, the largest even count that fits a
    // byte. A full absolute piece is even in RLE8 and has no pad, while a full RLE4 piece of 127
    // bytes needs one.
    const size_t mostAbsolute = rle8 ? 254 : 127, mostEncoded = rle8 ? 255 : 127;
    const size_t n = row.size();
    auto startsRun = [&](size_t p) {
        // A run must fit in the row whole: three equal bytes at the end of an RLE8 row, or one at
        // the end of an RLE4 row, belong to the literal.
        if (p + runStart > n) return false;
        for (size_t j = 1; j < runStart; ++j) {
            if (row[p + j] != row[p]) return false;
        }
        return true;
    };
    Bytes out;
    size_t lastCount = 0;  // where the count of the last code written is
    size_t i = 0;
    while (i < n) {
        size_t p = i;
        while (p < n && !startsRun(p)) ++p;
        size_t literal = p - i;
        while (literal >= fewestAbsolute) {
            size_t chunk = std::min(literal, mostAbsolute);
            out.push_back(0);
            // Taken before the push, so it is the index the count is about to get. In an absolute
            // code that is the second byte, in an encoded one the first.
            lastCount = out.size();
            out.push_back(static_cast<uint8_t>(k * chunk));
            out.insert(out.end(), row.begin() + static_cast<std::ptrdiff_t>(i),
                       row.begin() + static_cast<std::ptrdiff_t>(i + chunk));
            if (chunk % 2 != 0) out.push_back(0);
            i += chunk;
            literal -= chunk;
        }
        // At most two bytes are left in RLE8 and one in RLE4, and each becomes an encoded run of
        // one byte.
        for (; literal > 0; --literal, ++i) {
            lastCount = out.size();
            out.push_back(static_cast<uint8_t>(k));
            out.push_back(row[i]);
        }
        if (p == n) break;
        size_t length = 0;
        while (p + length < n && row[p + length] == row[p]) ++length;
        // The run is split without regard to what remains: 256 equal RLE8 bytes give 255 and a
        // piece of 1, which stays an encoded code and does not join the next literal.
        for (size_t left = length; left > 0;) {
            size_t piece = std::min(left, mostEncoded);
            lastCount = out.size();
            out.push_back(static_cast<uint8_t>(k * piece));
            out.push_back(row[p]);
            left -= piece;
        }
        i = p + length;
    }
    // The decrement needs a code to be there, so the row must not be empty. An RLE4 count is at
    // least 2 before it and so never drops to 0, which would turn the code into an escape: width 1
    // gives 01 70 for the byte 70.
    if (!rle8 && width % 2 != 0) --out[lastCount];
    out.push_back(0);
    out.push_back(0);
    return out;
}

TEST_F(RleEncoder, EveryRowIsEncodedAsThePlainSchemeWouldEncodeIt) {
    std::mt19937 random(77);
    for (Encoder encoder : {Encoder::Rle8, Encoder::Rle4}) {
        for (int pattern = 0; pattern < 6; ++pattern) {
            // Steps of 1 below 8, then growing with the width: 8, 10, 12, 14, 16, 19. Narrow rows
            // are covered densely, wide ones thinly.
            for (int32_t width = 1; width < 700; width += 1 + width / 8) {
                for (int repeat = 0; repeat < 6; ++repeat) {
                    const size_t bytes = encoder == Encoder::Rle8 ? static_cast<size_t>(width)
                                                                  : (static_cast<size_t>(width) + 1) / 2;
                    const Bytes row = PatternRow(bytes, pattern, random);
                    testkernel::Reset();
                    Encoded encoded = Encode(encoder, row, width);
                    ASSERT_EQ(encoded.status, FLT_OK);
                    ASSERT_EQ(encoded.stream, PlainScheme(row, encoder, width))
                        << (encoder == Encoder::Rle8 ? "rle8" : "rle4") << " pattern " << pattern << " width " << width;
                }
            }
        }
    }
}

}  // namespace
