/*
 * Checks the way from raw caliper bytes to a value in the measurement wizard. decodeFoldChunk
 * turns a chunk into a hex text and one value; handOverFold then records that value in the
 * CaliperState and passes it on when the receiver is shown on a page that takes folds. A
 * FakeFoldReceiver plays the wizard and keeps what it was given.
 */
#include "caliper/FoldDecoder.h"

#include "caliper/FakeFoldReceiver.h"

#include <gtest/gtest.h>

namespace talvis {
namespace {

struct ChunkCase {
    const char *name;
    QByteArray bytes;
    const char *hex;
    qint32 value;
};

TEST(FoldDecoder, DecodesChunks)
{
    // The value is the last byte other than 00, 55 and AA, or 0 if there is none: in 55 AA 14 1E
    // 00 the 14 is passed over for 1E, which is 30. The hex text keeps the skipped bytes too, in
    // upper case and with a space after the last one.
    const ChunkCase cases[] = {
        {"one value between frame bytes", QByteArray::fromHex("55AA001E00"), "55 AA 00 1E 00 ", 30},
        {"last value byte wins", QByteArray::fromHex("55AA141E00"), "55 AA 14 1E 00 ", 30},
        {"frame bytes only", QByteArray::fromHex("55AA000000"), "55 AA 00 00 00 ", 0},
        {"0x55 and 0xAA are never values", QByteArray::fromHex("AA5555AA00"), "AA 55 55 AA 00 ", 0},
        {"smallest and largest value", QByteArray::fromHex("01FF000000"), "01 FF 00 00 00 ", 255},
        {"neighbours of the frame bytes", QByteArray::fromHex("54AB56A900"), "54 AB 56 A9 00 ", 0xA9},
        {"lower-case digits never shown", QByteArray::fromHex("0abcdef000"), "0A BC DE F0 00 ", 0xF0},
        {"empty chunk", QByteArray(), "", 0},
    };
    for (const ChunkCase &c : cases) {
        SCOPED_TRACE(c.name);
        const FoldChunk chunk = decodeFoldChunk(c.bytes);
        EXPECT_EQ(chunk.hex, QString::fromLatin1(c.hex));
        EXPECT_EQ(chunk.value, c.value);
    }
}

struct HandOverCase {
    const char *name;
    bool shown;
    int page;
    QByteArray bytes;
    int expectedPage; // 0: nothing handed over
    const char *expectedText;
};

TEST(FoldDecoder, HandsOverByActivePage)
{
    // Pages 1 to 4 take a value under their own number; 0 and 5 lie just outside. This is why
    // expectedPage can use 0 for "nothing".
    const HandOverCase cases[] = {
        {"step 1", true, 1, QByteArray::fromHex("55AA001E00"), 1, "30"},
        {"step 2", true, 2, QByteArray::fromHex("55AA000700"), 2, "7"},
        {"step 3", true, 3, QByteArray::fromHex("55AA00FE00"), 3, "254"},
        {"step 4 goes to the fourth slot", true, 4, QByteArray::fromHex("55AA006400"), 4, "100"},
        {"welcome page", true, 0, QByteArray::fromHex("55AA001E00"), 0, ""},
        {"conclusion page", true, 5, QByteArray::fromHex("55AA001E00"), 0, ""},
        {"wizard hidden", false, 1, QByteArray::fromHex("55AA001E00"), 0, ""},
        {"no value in chunk", true, 1, QByteArray::fromHex("55AA000000"), 0, ""},
    };
    for (const HandOverCase &c : cases) {
        SCOPED_TRACE(c.name);
        test::FakeFoldReceiver wizard;
        wizard.shown = c.shown;
        wizard.page = c.page;
        // Both fields start with values no row produces, so an untouched field can be told from a
        // written one. A chunk without a value must still replace the 99 with 0 while leaving 1234
        // in place.
        CaliperState state{99, 1234};
        const FoldChunk chunk = decodeFoldChunk(c.bytes);
        handOverFold(chunk, 5000, state, &wizard);

        EXPECT_EQ(state.lastFoldValue, chunk.value);
        // The stamp follows every value, taken or not; a chunk without one keeps it.
        EXPECT_EQ(state.foldArrivalTick, chunk.value != 0 ? 5000u : 1234u);
        if (c.expectedPage == 0) {
            EXPECT_TRUE(wizard.delivered.isEmpty());
        } else {
            // The size is asserted first because the next lines index the list.
            ASSERT_EQ(wizard.delivered.size(), 1);
            EXPECT_EQ(wizard.delivered[0].first, c.expectedPage);
            EXPECT_EQ(wizard.delivered[0].second, QString::fromLatin1(c.expectedText));
        }
    }
}

TEST(FoldDecoder, NoWizardStillStamps)
{
    CaliperState state;
    // A null receiver is allowed: the state is updated and the delivery is skipped.
    handOverFold(decodeFoldChunk(QByteArray::fromHex("55AA001E00")), 777, state, nullptr);
    EXPECT_EQ(state.lastFoldValue, 30);
    EXPECT_EQ(state.foldArrivalTick, 777u);
}

} // namespace
} // namespace talvis
