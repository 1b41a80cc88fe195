#include "platform/dbf/Table.h"
#include "support/AppHarness.h"

#include <QFileInfo>
#include <QLineEdit>
#include <QPrinter>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace talvis;
using talvis::test::AppHarness;
using Kind = talvis::test::ScriptedPrompts::Shown::Kind;

namespace {

class ReportCommand : public ::testing::Test {
protected:
    void addPatient(qint64 idx, const QString &fio)
    {
        dbf::Table &people = *app.context().tables->dbPeople;
        ASSERT_TRUE(people.append().ok());
        ASSERT_TRUE(people.setInteger(QStringLiteral("IDX"), idx).ok());
        ASSERT_TRUE(people.setText(QStringLiteral("FIO"), fio).ok());
        ASSERT_TRUE(people.setText(QStringLiteral("SEX"), QStringLiteral("ж")).ok());
        ASSERT_TRUE(people.setDate(QStringLiteral("BIRTHDAY"), QDate(2010, 2, 1)).ok());
        ASSERT_TRUE(people.post().ok());
    }
    void addMeasurement(qint64 idx)
    {
        dbf::Table &cal = *app.context().tables->dbf_cal;
        ASSERT_TRUE(cal.append().ok());
        ASSERT_TRUE(cal.setInteger(QStringLiteral("IDX"), idx).ok());
        ASSERT_TRUE(cal.setDate(QStringLiteral("DATE"), QDate(2024, 3, 1)).ok());
        ASSERT_TRUE(cal.setNumber(QStringLiteral("PROZ"), 15).ok());
        ASSERT_TRUE(cal.setText(QStringLiteral("RES"), QStringLiteral("Средний уровень жира")).ok());
        ASSERT_TRUE(cal.post().ok());
    }
    int printDialogs() const
    {
        int n = 0;
        for (const auto &s : app.prompts.shown)
            n += s.kind == Kind::Print;
        return n;
    }

    AppHarness app;
};

TEST_F(ReportCommand, RefusalsOpenNoDialog)
{
    app.window().BitBtn1->click();
    EXPECT_EQ(app.prompts.messageTexts(), QStringList{"Пациент не выбран"});

    addPatient(7, QStringLiteral("Петрова Мария"));
    app.window().btFind->click();
    app.tick();
    app.prompts.clear();
    app.window().BitBtn1->click();
    EXPECT_EQ(app.prompts.messageTexts(), QStringList{"Строка замеров не выбрана"});
    EXPECT_EQ(printDialogs(), 0);
}

TEST_F(ReportCommand, CancelPrintsNothingAndConfirmPrintsToTheChosenPrinter)
{
    addPatient(7, QStringLiteral("Петрова Мария"));
    addMeasurement(7);
    app.window().NameOffice->setText(QStringLiteral("Школа №5"));
    app.window().btFind->click();
    app.tick();

    const QString pdf = app.folder() + QStringLiteral("/report.pdf");
    app.prompts.onPrint = [&](QPrinter &printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        return false;
    };
    app.window().BitBtn1->click();
    EXPECT_EQ(printDialogs(), 1);
    EXPECT_FALSE(QFileInfo::exists(pdf));

    app.prompts.onPrint = [&](QPrinter &printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        return true;
    };
    app.window().BitBtn1->click();
    EXPECT_TRUE(app.prompts.messageTexts().isEmpty()) << app.prompts.messageTexts().join('|').toStdString();
    EXPECT_TRUE(QFileInfo(pdf).size() > 0);
}

} // namespace
