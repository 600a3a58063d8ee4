// The copy of stored rows into the row buffer, as the loads use it and with
// 32-byte moves where this processor has them: every byte asked for and none
// beside, at every alignment, around the move widths.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "read/row_copy.h"
#include "read/wide_vectors.h"

namespace {

using Copier = void (*)(uint8_t *, const uint8_t *, uint32_t);

TEST(RowCopy, EveryByteAskedForAndNoneBesideAtEveryAlignment) {
    std::vector<std::pair<const char *, Copier>> copiers = {{"as chosen", ChooseRowCopier(false)}};
    if (HaveWideVectors()) copiers.emplace_back("32-byte moves", CopyRowBytesWide);
    constexpr size_t GUARD = 40;
    constexpr uint32_t MOST = 300;
    alignas(32) static uint8_t source[MOST + 32];
    for (size_t i = 0; i < sizeof(source); ++i) source[i] = static_cast<uint8_t>(i * 7 + 1);
    for (const auto &[name, copy] : copiers) {
        for (uint32_t count : {0u, 1u, 31u, 32u, 33u, 63u, 64u, 65u, 127u, 128u, 129u, 160u, 161u, 255u, 256u, MOST}) {
            for (size_t from = 0; from < 32; from += 5) {
                for (size_t to = 0; to < 32; ++to) {
                    alignas(32) uint8_t target[GUARD + 32 + MOST + GUARD];
                    std::memset(target, 0xEE, sizeof(target));
                    copy(target + GUARD + to, source + from, count);
                    SCOPED_TRACE(std::string(name) + ", " + std::to_string(count) + " bytes from " +
                                 std::to_string(from) + " to " + std::to_string(to));
                    ASSERT_EQ(std::memcmp(target + GUARD + to, source + from, count), 0);
                    for (size_t i = 0; i < GUARD + to; ++i) ASSERT_EQ(target[i], 0xEE) << "a byte before";
                    for (size_t i = GUARD + to + count; i < sizeof(target); ++i)
                        ASSERT_EQ(target[i], 0xEE) << "a byte after";
                }
            }
        }
    }
}

}  // namespace
