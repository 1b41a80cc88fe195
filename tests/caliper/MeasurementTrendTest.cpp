/*
 * Pins down the conclusion texts for each sex and the trend built from a series of measurements. A
 * MeasurementTrend takes a sex and a list of points, keeps the points in date order and answers
 * from them: record lookup, spoken description, hover text and axis ranges. The sex decides which
 * fold slots count. The trend cases build their points by hand, apart from the last, which loads
 * them from an in-memory table.
 */
#include "caliper/MeasurementTrend.h"
#include "platform/dbf/Table.h"
#include "register/Tables.h"

#include <gtest/gtest.h>

using namespace talvis;
using namespace talvis::caliper;

namespace {

// Folds come before the conclusion here, the other way round than in TrendPoint, so a case that
// needs only folds can leave the text out.
TrendPoint point(quint32 recNo, QDate date, double percent, FoldSlots folds = {}, QString conclusion = {})
{
    return TrendPoint{recNo, date, percent, std::move(conclusion), folds};
}

} // namespace

TEST(ConclusionBands, FollowTheThresholdsOfEachSex)
{
    // A band holds its lower bound but not its upper one: 6 percent for a man already falls into
    // the second band. The last band is open at the top.
    struct Row {
        int from;
        std::optional<int> to;
        const char16_t *text;
    };
    const QList<Row> men = {
        {0, 6, u"Жизненно необходимый жир"}, {6, 10, u"Очень низкий уровень жира"},   {10, 15, u"Низкий уровень жира"},
        {15, 20, u"Средний уровень жира"},   {20, 25, u"Выше среднего уровень жира"}, {25, 30, u"Высокий уровень жира"},
        {30, std::nullopt, u"Ожирение"},
    };
    const QList<Row> women = {
        {0, 12, u"Жизненно необходимый жир"},    {12, 16, u"Очень низкий уровень жира"},
        {16, 21, u"Низкий уровень жира"},        {21, 26, u"Средний уровень жира"},
        {26, 31, u"Выше среднего уровень жира"}, {31, 40, u"Высокий уровень жира"},
        {40, std::nullopt, u"Ожирение"},
    };
    for (const auto &[sex, rows] : {std::pair{Sex::Male, men}, std::pair{Sex::Female, women}}) {
        const QList<ConclusionBand> bands = conclusionBands(sex);
        ASSERT_EQ(bands.size(), rows.size());
        // The open top band is tried for fifty values from its start: 30 to 79 for men, 40 to 89
        // for women.
        for (int i = 0; i < rows.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(bands[i].from, rows[i].from);
            EXPECT_EQ(bands[i].to, rows[i].to);
            EXPECT_EQ(bands[i].text, QString::fromUtf16(rows[i].text));
            // Every whole percentage of a band gets that band's conclusion.
            for (int p = bands[i].from; p < bands[i].to.value_or(bands[i].from + 50); ++p)
                ASSERT_EQ(conclusionFor(sex, p), bands[i].text) << p;
        }
    }
}

TEST(MeasurementTrend, KeepsThePointsInDateOrder)
{
    const MeasurementTrend trend(Sex::Male, {point(1, QDate(2025, 9, 1), 14), point(2, QDate(2024, 9, 1), 12),
                                             point(3, QDate(2025, 9, 1), 15), point(4, QDate(2023, 1, 10), 9)});
    QList<quint32> order;
    for (const TrendPoint &p : trend.points())
        order << p.recNo;
    // Two of one day keep the order in which they were stored.
    EXPECT_EQ(order, (QList<quint32>{4, 2, 1, 3}));
    // The result is the place in the sorted list, not in the input: record 1 was passed first but
    // stands third. An unknown record number gives -1.
    EXPECT_EQ(trend.indexOfRecord(1), 2);
    EXPECT_EQ(trend.indexOfRecord(4), 0);
    EXPECT_EQ(trend.indexOfRecord(99), -1);
    EXPECT_FALSE(trend.isEmpty());
    EXPECT_TRUE(MeasurementTrend().isEmpty());
}

TEST(MeasurementTrend, AccessibleDescriptionTellsTheLatestAndTheChange)
{
    const QDate first(2024, 3, 12);
    struct Row {
        const char *name;
        QList<TrendPoint> points;
        QString text;
    };
    // The change is counted from the earliest point, not from the one before the latest: in
    // "higher", 11, 9 and 13 give 2 up, where the step from 9 would give 4. The row "lower" passes
    // its points newest first and still compares 9 with the older 14.
    const QList<Row> rows = {
        {"none", {}, QStringLiteral("Нет замеров")},
        {"one", {point(1, first, 13)}, QStringLiteral("13 %, единственный замер 12.03.2024")},
        {"higher",
         {point(1, first, 11), point(2, QDate(2025, 3, 1), 9), point(3, QDate(2026, 3, 1), 13)},
         QStringLiteral("13 %, на 2 % выше, чем 12.03.2024")},
        {"lower",
         {point(1, QDate(2026, 1, 5), 9), point(2, first, 14)},
         QStringLiteral("9 %, на 5 % ниже, чем 12.03.2024")},
        {"same", {point(1, first, 13), point(2, QDate(2025, 1, 1), 13)}, QStringLiteral("13 %, как и 12.03.2024")},
        {"fraction",
         {point(1, first, 12), point(2, QDate(2025, 1, 1), 12.5)},
         QStringLiteral("12,5 %, на 0,5 % выше, чем 12.03.2024")},
    };
    for (const Row &row : rows)
        EXPECT_EQ(MeasurementTrend(Sex::Female, row.points).accessibleDescription(), row.text) << row.name;
}

TEST(MeasurementTrend, HoverTextNamesTheFoldsOfTheSex)
{
    // A man's text takes slots 1 to 4 in order and leaves out the 8. A woman's starts with the
    // fifth slot and goes on with the first two, giving 8, 10, 12.
    const FoldSlots folds{10, 12, 14, 16, 8};
    const TrendPoint p = point(1, QDate(2024, 3, 5), 13, folds, QStringLiteral("Средний уровень жира"));
    EXPECT_EQ(MeasurementTrend(Sex::Male, {p}).hoverText(0),
              QStringLiteral("05.03.2024\nЖир: 13 %\nСредний уровень жира\n"
                             "Складки, мм: бок 10, живот 12, грудь 14, подмышка 16"));
    EXPECT_EQ(MeasurementTrend(Sex::Female, {p}).hoverText(0),
              QStringLiteral("05.03.2024\nЖир: 13 %\nСредний уровень жира\nСкладки, мм: плечо 8, бок 10, живот 12"));
    // A record without a conclusion shows no empty line.
    EXPECT_EQ(MeasurementTrend(Sex::Female, {point(1, QDate(2024, 3, 5), 0)}).hoverText(0),
              QStringLiteral("05.03.2024\nЖир: 0 %\nСкладки, мм: плечо 0, бок 0, живот 0"));
    EXPECT_EQ(MeasurementTrend(Sex::Female, {p}).hoverText(1), QString());
    EXPECT_EQ(MeasurementTrend(Sex::Female, {p}).hoverText(-1), QString());
}

TEST(MeasurementTrend, AxisRangesLeaveRoomAndStayOnFives)
{
    struct Row {
        QList<double> percents;
        double low, high;
    };
    // The rows fit a margin of 3 on both sides, then rounding outwards to fives: 30 and 45 become
    // 27 and 48, then 25 and 50. For 1 the low end is held at 0, and the high end of 4 would round
    // to 5, so the least width of ten raises it to 10.
    const QList<Row> rows = {
        {{13}, 10, 20},       // one point: at least ten wide
        {{9, 14, 21}, 5, 25}, // 6..24 rounded outwards
        {{1}, 0, 10},         // never below zero
        {{0, 0}, 0, 10},      {{30, 45}, 25, 50},
    };
    for (const Row &row : rows) {
        QList<TrendPoint> points;
        // Serves as record number and as day of January, so the points get rising dates.
        int day = 1;
        for (double p : row.percents)
            points << point(quint32(day), QDate(2024, 1, day), p), ++day;
        const ValueRange range = MeasurementTrend(Sex::Male, points).percentRange();
        EXPECT_EQ(range.low, row.low) << row.percents.front();
        EXPECT_EQ(range.high, row.high) << row.percents.front();
    }
    // Folds: only the sex's slots count (a man's TRICEP of 90 is not his).
    const MeasurementTrend man(Sex::Male, {point(1, QDate(2024, 1, 1), 10, {8, 12, 20, 31, 90})});
    // 8 less 3 is 5, and 31 plus 3 is 34, which rounds up to 35. Had the 90 counted, the top would
    // be 95.
    EXPECT_EQ(man.foldRange().low, 5);
    EXPECT_EQ(man.foldRange().high, 35);
    const MeasurementTrend woman(Sex::Female, {point(1, QDate(2024, 1, 1), 10, {8, 12, 90, 90, 31})});
    EXPECT_EQ(woman.foldRange().low, 5);
    EXPECT_EQ(woman.foldRange().high, 35);
}

TEST(MeasurementTrend, ReadsTheVisibleRecordsWithoutMovingTheCursor)
{
    auto table = dbf::Table::createInMemory(tables::caliperDef());
    struct Rec {
        qint64 idx;
        QDate date;
        double proz;
        int folds[5];
    };
    const Rec recs[] = {
        {1, QDate(2025, 9, 1), 14, {10, 11, 12, 13, 14}},
        {2, QDate(2024, 1, 1), 30, {1, 1, 1, 1, 1}},
        {1, QDate(2024, 9, 1), 12, {20, 21, 22, 23, 24}},
        {1, QDate(), 99, {0, 0, 0, 0, 0}}, // no date: no place on the axis
    };
    // Same order as FoldSlots, so fields[i] receives the value expected back at folds[i].
    const char *fields[] = {"SUPRAILIAC", "ABDOMINAL", "CHEST", "MIDAXILLAR", "TRICEP"};
    for (const Rec &r : recs) {
        ASSERT_TRUE(table->append().ok());
        ASSERT_TRUE(table->setInteger("IDX", r.idx).ok());
        ASSERT_TRUE(table->setDate("DATE", r.date).ok());
        ASSERT_TRUE(table->setNumber("PROZ", r.proz).ok());
        ASSERT_TRUE(table->setText("RES", QStringLiteral("вывод %1").arg(r.proz)).ok());
        for (int i = 0; i < 5; ++i)
            ASSERT_TRUE(table->setInteger(fields[i], r.folds[i]).ok());
        ASSERT_TRUE(table->post().ok());
    }
    // The filter hides record 2. Records 1, 3 and 4 stay visible, and record 4 then drops out for
    // its missing date, which leaves two points.
    ASSERT_TRUE(table->setFilter(QStringLiteral("(IDX=1)")).ok());
    ASSERT_TRUE(table->first());
    // Taken before the load: fromTable has to read the other visible records too, yet must leave
    // the table on this one.
    const quint32 cursor = table->recNo();

    const MeasurementTrend trend = MeasurementTrend::fromTable(*table, Sex::Male);
    EXPECT_EQ(table->recNo(), cursor);
    ASSERT_EQ(trend.points().size(), 2);
    EXPECT_EQ(trend.points()[0].recNo, 3u);
    EXPECT_EQ(trend.points()[0].date, QDate(2024, 9, 1));
    EXPECT_EQ(trend.points()[0].percent, 12);
    EXPECT_EQ(trend.points()[0].conclusion, QStringLiteral("вывод 12"));
    EXPECT_EQ(trend.points()[0].folds, (FoldSlots{20, 21, 22, 23, 24}));
    EXPECT_EQ(trend.points()[1].recNo, 1u);
    EXPECT_EQ(trend.points()[1].percent, 14);
    EXPECT_EQ(trend.sex(), Sex::Male);
}
