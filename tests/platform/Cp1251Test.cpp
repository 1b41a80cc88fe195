#include "platform/Cp1251.h"

#include <QStringDecoder>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace talvis;

TEST(Cp1251, RoundTripsCyrillicWithYo)
{
    const QString text = QStringLiteral("Ёжиков Пётр №5 «ёлка»");
    const QByteArray bytes = cp1251::encode(text);
    EXPECT_EQ(bytes.size(), text.size());
    EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0xA8);
    EXPECT_EQ(cp1251::decode(bytes), text);
}

// The code page is a table of the program's own: it must read every byte as
// the system's Windows-1251 converter does, and write each character back as
// the byte it came from; a character outside the code page becomes '?'.
TEST(Cp1251, EveryByteAsTheSystemConverterReadsAndWritesIt)
{
    QByteArray all(256, '\0');
    for (int i = 0; i < 256; ++i)
        all[i] = char(i);
    QStringDecoder systemDecoder("windows-1251");
    const QString expected = systemDecoder.decode(all);
    ASSERT_EQ(expected.size(), 256);
    for (int i = 0; i < 256; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(cp1251::decodeByte(static_cast<unsigned char>(i)), expected.at(i).unicode());
    }
    EXPECT_EQ(cp1251::decode(all), expected);
    EXPECT_EQ(cp1251::encode(expected), all);
    const QString outside = QStringLiteral("ÀĀ中₽"); // À Ā 中 ₽: none in the code page
    EXPECT_EQ(cp1251::encode(outside), QByteArray("????"));
}

TEST(Cp1251, CaseFollowsWindowsRules)
{
    EXPECT_EQ(cp1251::lower(QStringLiteral("ОБЩИЕ Настройки Ё")), QStringLiteral("общие настройки ё"));
    EXPECT_EQ(cp1251::upper(QStringLiteral("калипер ё z")), QStringLiteral("КАЛИПЕР Ё Z"));
}

TEST(Cp1251, SplitsAnyLineEnd)
{
    EXPECT_EQ(cp1251::splitLines(QStringLiteral("a\r\nb\nc\rd")), (QStringList{"a", "b", "c", "d"}));
    EXPECT_EQ(cp1251::splitLines(QStringLiteral("a\r\n\r\n")), (QStringList{"a", ""}));
}

TEST(Cp1251, WritesCrLfWithoutBom)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("x.ini");
    ASSERT_TRUE(cp1251::writeLines(path, {QStringLiteral("[Общие]"), QString()}).ok());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("[\xCE\xE1\xF9\xE8\xE5]\r\n\r\n"));
    EXPECT_EQ(cp1251::readLines(path).value(), (QStringList{QStringLiteral("[Общие]"), QString()}));
}

TEST(Cp1251, MissingFileIsAnErrorNamingIt)
{
    const auto lines = cp1251::readLines(QStringLiteral("/nonexistent/caliper.ini"));
    ASSERT_FALSE(lines.ok());
    EXPECT_TRUE(lines.message().contains("caliper.ini"));
}
