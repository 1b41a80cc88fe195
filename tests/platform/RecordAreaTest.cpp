#include "platform/dbf/RecordArea.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace talvis::dbf;

namespace {

// A file whose every byte tells its place, so a shifted view shows.
QByteArray numberedBytes(qsizetype size)
{
    QByteArray bytes(size, '\0');
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + i / 251) & 0xFF);
    return bytes;
}

// The file holding exactly these bytes, left open for reading, as a table's is.
void writeAndOpenForReading(QFile &file, const QByteArray &contents)
{
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(contents), contents.size());
    file.close();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
}

} // namespace

// The records are mapped from the file past its header: they read as the
// file's bytes, what is written into them stays in memory, and growing past
// the room kept after them moves them whole. The same whether or not the
// pages were entered at once for a pass over every record (the open's check).
TEST(RecordArea, MappedFileReadsItsBytesAndKeepsWritesToItself)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("records.bin"));
    // Headers end anywhere, not at a page; records may end inside a page.
    struct Case {
        qsizetype header;
        qsizetype records;
    } cases[] = {{693, 308 * 40}, {4096, 8192}, {1, 3}, {100, 5 * 1024 * 1024 + 3}};
    for (const bool entered : {false, true})
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message()
                         << "header " << c.header << ", records " << c.records << (entered ? ", pages entered" : ""));
            const QByteArray contents = numberedBytes(c.header + c.records + 1);
            QFile file(path);
            ASSERT_NO_FATAL_FAILURE(writeAndOpenForReading(file, contents));

            RecordArea area;
            ASSERT_TRUE(area.mapFile(file.handle(), c.header, c.records));
            if (entered)
                area.enterMappedPages();
            ASSERT_EQ(area.size(), c.records);
            EXPECT_EQ(QByteArray(area.data(), area.size()), contents.mid(c.header, c.records));

            area.data()[0] = char(~contents[c.header]);
            area.data()[c.records - 1] = 'x';
            ASSERT_TRUE(area.resize(c.records + 10));
            EXPECT_EQ(QByteArray(area.data() + c.records, 10), QByteArray(10, '\0')) << "new bytes are zero";
            file.close();
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), contents) << "the file is written on its own, never through the area";

            // Past the room kept after the file's bytes: the area moves to plain memory.
            const QByteArray more = numberedBytes(c.records / 2 + 20 * 1024 * 1024);
            ASSERT_TRUE(area.append(more.constData(), more.size()));
            EXPECT_EQ(area.data()[0], char(~contents[c.header]));
            EXPECT_EQ(area.data()[c.records - 1], 'x');
            EXPECT_EQ(QByteArray(area.data() + 1, c.records - 2), contents.mid(c.header + 1, c.records - 2));
            EXPECT_EQ(QByteArray(area.data() + c.records + 10, more.size()), more);
            area.enterMappedPages(); // in plain memory now: nothing to enter, nothing changes
            EXPECT_EQ(area.data()[0], char(~contents[c.header]));
            EXPECT_EQ(QByteArray(area.data() + c.records + 10, more.size()), more);
        }
}

// Records appended after mapped ones go into the room kept after the file's
// bytes, wherever the file's pages end: the area stays where it is (no copy)
// and every byte of the room, to its last large page, holds what was put there.
TEST(RecordArea, AppendsInTheRoomAfterMappedRecordsStayInPlace)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("records.bin"));
    struct Case {
        qsizetype header;
        qsizetype records;
    } cases[] = {{693, 308 * 40}, {4096, 2 * 1024 * 1024}, {1, 3}, {100, 5 * 1024 * 1024 + 3}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "header " << c.header << ", records " << c.records);
        const QByteArray contents = numberedBytes(c.header + c.records);
        QFile file(path);
        ASSERT_NO_FATAL_FAILURE(writeAndOpenForReading(file, contents));

        RecordArea area;
        ASSERT_TRUE(area.mapFile(file.handle(), c.header, c.records));
        const char *const mapped = area.data();
        // The room is at least 16 MiB: appended in record-sized pieces up to
        // just short of it.
        const QByteArray piece = numberedBytes(308);
        const qsizetype pieces = (16 * 1024 * 1024 - 4096) / piece.size();
        for (qsizetype i = 0; i < pieces; ++i)
            ASSERT_TRUE(area.append(piece.constData(), piece.size()));
        EXPECT_EQ(area.data(), mapped) << "the room holds the appends without moving the area";
        EXPECT_EQ(QByteArray(area.data(), c.records), contents.mid(c.header));
        for (qsizetype i = 0; i < pieces; i += pieces / 7)
            EXPECT_EQ(QByteArray(area.data() + c.records + i * piece.size(), piece.size()), piece) << "piece " << i;
        EXPECT_EQ(QByteArray(area.data() + c.records + (pieces - 1) * piece.size(), piece.size()), piece);
    }
}
