#include "register/AddressMatcher.h"

#include "platform/Cp1251.h"

#include <QByteArray>
#include <vector>

#include <gtest/gtest.h>

using namespace talvis;

namespace {

constexpr int kWidth = 60; // the address field's width in the register

// The addresses as records hold them: one buffer, each field blank- (or
// zero-) padded to the width, staying where it is while they are asked.
QByteArray fields(const std::vector<QByteArray> &addresses, char pad = ' ')
{
    QByteArray all;
    for (const QByteArray &a : addresses)
        all += a.leftJustified(kWidth, pad, true);
    return all;
}

std::vector<QByteArray> encoded(const QStringList &texts)
{
    std::vector<QByteArray> out;
    for (const QString &t : texts)
        out.push_back(cp1251::encode(t));
    return out;
}

// Asks about every field of `all` in turn, `rounds` times over, and checks
// each answer against the plain matcher on the decoded, trimmed text.
void expectSameAnswers(const QString &pattern, const QByteArray &all, int rounds, bool remembering)
{
    auto plain = regexru::TextMatcher::compile(pattern);
    ASSERT_TRUE(plain.ok()) << pattern.toStdString();
    AddressMatcher matcher(plain.value());
    const qsizetype count = all.size() / kWidth;
    for (int round = 0; round < rounds; ++round)
        for (qsizetype i = 0; i < count; ++i) {
            const QByteArrayView field = QByteArrayView(all).sliced(i * kWidth, kWidth);
            QString text = cp1251::decode(field);
            while (!text.isEmpty() && (text.back() == u' ' || text.back() == u'\0'))
                text.chop(1);
            ASSERT_EQ(matcher.matches(field), plain.value().matches(text))
                << pattern.toStdString() << " / " << text.toStdString() << " round " << round;
        }
    EXPECT_EQ(matcher.remembering(), remembering) << pattern.toStdString();
}

} // namespace

// Kept answers are the matcher's own: for regular expressions, plain texts
// and the empty box, over addresses asked again, padded with blanks or
// zeros, empty, with Ё and capitals.
TEST(AddressMatcher, AnswersAsTheMatcherOnTheFieldsText)
{
    const std::vector<QByteArray> addresses = encoded({
        QStringLiteral("г. Тула, ул. Мира, д. 5, шк 15"),
        QStringLiteral("г. Тула, ул. Мира, д. 5, шк 5"),
        QString(),
        QStringLiteral("ул. Ёлочная, 3, ШК12"),
        QStringLiteral("ул. Мира"),
        QStringLiteral("ул. Мира "), // the same once trimmed
        QStringLiteral("пос. Заречный, шк  19"),
    });
    const QStringList patterns = {QString(),
                                  QStringLiteral("/шк\\s*1[0-9]"),
                                  QStringLiteral("/^ул"),
                                  QStringLiteral("/[а-я]лочная"),
                                  QStringLiteral("/мира$"),
                                  QStringLiteral("мира"),
                                  QStringLiteral("ЁЛОЧ")};
    for (const QString &pattern : patterns)
        for (char pad : {' ', '\0'})
            expectSameAnswers(pattern, fields(addresses, pad), 3, true);
}

// Where few addresses repeat the answers stop being kept, and are still
// right; where most do they are kept however many are asked.
TEST(AddressMatcher, GivesUpKeepingWhenFewAddressesRepeat)
{
    const int count = int(AddressMatcher::kReviewEvery) * 3;
    QStringList distinct, repeating;
    for (int i = 0; i < count; ++i) {
        distinct << QStringLiteral("ул. Мира, д. %1, шк %2").arg(i).arg(i % 40);
        repeating << QStringLiteral("ул. Мира, д. %1, шк %2").arg(i % 50).arg(i % 40);
    }
    const QString pattern = QStringLiteral("/шк\\s*1[0-9]$");
    expectSameAnswers(pattern, fields(encoded(distinct)), 1, false);
    expectSameAnswers(pattern, fields(encoded(repeating)), 1, true);
}
