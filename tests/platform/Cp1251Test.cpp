#include "platform/Cp1251.h"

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
