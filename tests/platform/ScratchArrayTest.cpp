// The temporary arrays of a tag build: small ones from the heap, large ones
// as whole large pages; either holds what is written to it.
#include "platform/dbf/ScratchArray.h"

#include <QtGlobal>
#include <gtest/gtest.h>

using namespace talvis::dbf;

TEST(ScratchArray, HoldsWhatIsWrittenWhateverItsSize)
{
    // Below, at and past the size from which large pages are taken, and
    // past one large page.
    for (const size_t count : {size_t(0), size_t(1), size_t(1000), size_t(65536), size_t(65537), size_t(600000)}) {
        SCOPED_TRACE(count);
        ScratchArray<quint32> values(count);
        ASSERT_EQ(values.size(), count);
        ASSERT_EQ(values.span().size(), count);
        if (count > 0) {
            ASSERT_NE(values.data(), nullptr);
            EXPECT_EQ(reinterpret_cast<quintptr>(values.data()) % alignof(quint64), 0u);
        }
        for (size_t i = 0; i < count; ++i)
            values[i] = quint32(i * 2654435761u);
        for (size_t i = 0; i < count; ++i)
            ASSERT_EQ(values[i], quint32(i * 2654435761u)) << "at " << i;
    }
}
