// Restoring from an archive on the real main window, with scripted boxes.
#include "ExchangeFixtures.h"

#include "exchange/BackupWriter.h"
#include "exchange/restore/Restore.h"
#include "exchange/ui/RestoreController.h"
#include "platform/dbf/Table.h"
#include "register/Tables.h"
#include "shell/settings/SettingsFile.h"
#include "support/AppHarness.h"

#include <QDialog>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeWidget>

using namespace talvis;
using talvis::test::AppHarness;

namespace {

// Adds one person record for each number from first to last, both ends included, and perPatient
// caliper records with the same IDX. For example, 1, 3, 2 gives 3 people and 6 measurements. A
// failed ASSERT leaves only this function, so the caller still runs on, with the tables part
// filled.
void addPatients(const QString &folder, int first, int last, int perPatient)
{
    // The interrupted restore test passes a folder it has not made, so it relies on this open to
    // create both the folder and the table.
    auto people = dbf::Table::open(folder, tables::peopleDef());
    auto cal = dbf::Table::open(folder, tables::caliperDef());
    ASSERT_TRUE(people.ok()) << people.message().toStdString();
    ASSERT_TRUE(cal.ok()) << cal.message().toStdString();
    for (int i = first; i <= last; ++i) {
        ASSERT_TRUE(people.value()->append().ok());
        ASSERT_TRUE(people.value()->setInteger("IDX", i).ok());
        ASSERT_TRUE(people.value()->setText("FIO", QStringLiteral("Ученица %1").arg(i)).ok());
        ASSERT_TRUE(people.value()->setText("SEX", "ж").ok());
        ASSERT_TRUE(people.value()->post().ok());
        // A caliper record carries nothing but IDX, which is what ties it to its patient; the
        // tests only count measurements and do not look at their values.
        for (int m = 0; m < perPatient; ++m) {
            ASSERT_TRUE(cal.value()->append().ok());
            ASSERT_TRUE(cal.value()->setInteger("IDX", i).ok());
            ASSERT_TRUE(cal.value()->post().ok());
        }
    }
}

AppHarness::Options withPatients(int count)
{
    AppHarness::Options options;
    // The count is captured by value because the hook runs while the harness is being built, after
    // this function has returned.
    options.afterAssembly = [count](MainWindow &, AppContext &context) {
        addPatients(context.paths.tableFolder(), 1, count, 2);
    };
    return options;
}

// Each test gets a new fixture, and so its own harness holding patients 1 to 3 with two
// measurements each. The constructor cannot stop a test, so the tests begin by asserting
// app.started().
class RestoreWindow : public ::testing::Test {
protected:
    AppHarness app{withPatients(3)};

    QString backups() const { return app.folder() + "/Backup"; }
    int workingListRows() const { return app.context().tables->rdb->count(); }
    int patients() const { return app.context().tables->pdb->exactCount(); }

    // An archive of the data folder as it is now, as the exit writes it.
    QString archiveNow()
    {
        // The writer takes the harness clock, so the moment in the archive name follows app.clock
        // and not the real time.
        exchange::BackupWriter writer(app.clock);
        // The lock files belong to the running program and are not part of the data to be
        // restored.
        writer.setLeftOut({app.dataFolder() + "/Talvis.lock", app.dataFolder() + "/Talvis.lock.rmlock"});
        const Result<QString> written = writer.write(backups(), app.dataFolder());
        EXPECT_TRUE(written.ok()) << written.message().toStdString();
        // EXPECT lets the test go on after a failed write, and the caller then gets an empty path.
        return written.ok() ? written.value() : QString();
    }

    // One more patient through the open register, as a card would add one.
    void addPatientInTheWindow(int idx)
    {
        // Uses the table the window already has open, so the new record and the working list share
        // one view of the data.
        dbf::Table &people = *app.context().tables->dbPeople;
        ASSERT_TRUE(people.append().ok());
        ASSERT_TRUE(people.setInteger("IDX", idx).ok());
        ASSERT_TRUE(people.setText("FIO", QStringLiteral("Новенький")).ok());
        ASSERT_TRUE(people.post().ok());
        // The working list does not follow the table by itself here; this hook refreshes it, and
        // the row counts checked right after an addition depend on that.
        app.state().hooks.lookupTimed();
    }

    // Returns null when no dialog of that name is found. ASSERT cannot be used in a function that
    // returns a value, so callers check the pointer.
    QDialog *openDialog()
    {
        app.window().btRestore->click();
        return app.find<QDialog>("fmRestore");
    }
};

} // namespace

TEST_F(RestoreWindow, RestoresTheListedArchiveAndRebuildsTheListWithoutARestart)
{
    ASSERT_TRUE(app.started());
    EXPECT_EQ(app.window().btRestore->text(), QStringLiteral("Восстановить из архива…"));
    const QString archive = archiveNow();
    // Archive names carry the moment to the second. Moving the clock on gives the archive written
    // during the restore a later name than this one.
    app.clock.advance(3600 * 1000);
    addPatientInTheWindow(4);
    ASSERT_EQ(workingListRows(), 4);

    // "No" changes nothing.
    QDialog *dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    auto *list = dialog->findChild<QTreeWidget *>("lvBackups");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->topLevelItemCount(), 1);
    // These counts come from the archive, not from the current data: 3 patients and 3 × 2 = 6
    // measurements, though the register now holds 4 patients.
    EXPECT_EQ(list->topLevelItem(0)->text(2), "3");
    EXPECT_EQ(list->topLevelItem(0)->text(3), "6");
    const QString when = exchange::momentFromArchiveName(QFileInfo(archive).fileName()).toString("dd.MM.yyyy HH:mm");
    EXPECT_EQ(list->topLevelItem(0)->text(0),
              exchange::momentFromArchiveName(QFileInfo(archive).fileName()).toString("dd.MM.yyyy HH:mm:ss"));
    // With TALVIS_PICTURES set, the page and the dialog are saved as PNG
    // files there, to be looked at.
    if (const QString pictures = qEnvironmentVariable("TALVIS_PICTURES"); !pictures.isEmpty()) {
        app.window().PgCtl->setCurrentIndex(0);
        app.window().grab().save(pictures + "/restore-settings-page.png");
        dialog->grab().save(pictures + "/restore-dialog.png");
    }
    // Answers are queued before the click, because the question is asked and answered inside it.
    app.prompts.answerNo();
    dialog->findChild<QPushButton *>("btRestoreOk")->click();
    ASSERT_EQ(app.prompts.shown.size(), 1);
    EXPECT_EQ(app.prompts.shown[0].text, QStringLiteral("Восстановить данные от %1 (3 пациента, 6 замеров)? "
                                                        "Текущие данные будут сохранены в архив.")
                                             .arg(when));
    EXPECT_EQ(workingListRows(), 4);
    // Still the one archive made above: the current data is not archived until the person agrees.
    EXPECT_EQ(QDir(backups()).entryList({"*.zip"}).size(), 1);

    // "Yes": the data of the archive, at once, and the changed state kept.
    app.prompts.clear();
    app.prompts.answerYes();
    dialog->findChild<QPushButton *>("btRestoreOk")->click();
    EXPECT_EQ(workingListRows(), 3);
    EXPECT_EQ(patients(), 3);
    EXPECT_TRUE(app.context().tables->dbPeople->isOpen());
    // Names start with year, month and day, so sorting by name is sorting by time and the last one
    // is the archive the restore has just made.
    const QStringList archives = QDir(backups()).entryList({"*.zip"}, QDir::Files, QDir::Name);
    ASSERT_EQ(archives.size(), 2);
    const Result<exchange::ArchiveInfo> safety = exchange::checkArchive(backups() + "/" + archives.last());
    ASSERT_TRUE(safety.ok()) << safety.message().toStdString();
    // Four patients, not three, show that this archive was taken before the data was replaced.
    EXPECT_EQ(safety->patients, 4);
    // The question comes first and the closing message second.
    ASSERT_EQ(app.prompts.shown.size(), 2);
    EXPECT_TRUE(app.prompts.shown[1].text.contains("Данные восстановлены")) << app.prompts.shown[1].text.toStdString();
    EXPECT_FALSE(QFileInfo::exists(exchange::restoreSideFolder(app.dataFolder())));
    EXPECT_TRUE(QFileInfo::exists(app.dataFolder() + "/Talvis.lock"));
    EXPECT_TRUE(app.window().isEnabled());

    // The restored register takes new records as before.
    addPatientInTheWindow(5);
    EXPECT_EQ(workingListRows(), 4);
    // Closing the table and opening it again from the folder checks what reached the disk: 3
    // restored patients and the new one.
    app.context().tables->dbPeople->close();
    auto reread = dbf::Table::open(app.dataFolder(), tables::peopleDef(), dbf::Table::Access::ReadOnly, false);
    ASSERT_TRUE(reread.ok());
    EXPECT_EQ(reread.value()->exactCount(), 4);
}

TEST_F(RestoreWindow, AFileFromElsewhereIsCheckedFirstAndADamagedOneRefused)
{
    ASSERT_TRUE(app.started());
    const QString archive = archiveNow();
    QTemporaryDir stick;
    const QString good = stick.filePath("копия.zip");
    ASSERT_TRUE(QFile::copy(archive, good));
    // With the original gone the list is empty, and any archive found later must have been made by
    // the restore itself.
    QFile::remove(archive);
    const QByteArray whole = test::readBytes(good);
    const QString cut = stick.filePath("cut.zip");
    {
        QFile f(cut);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // A zip keeps its directory at the end, so dropping the last 30 bytes damages it while the
        // start still looks like an archive. The enclosing block closes the file, so all of it is
        // written before the dialog reads it.
        f.write(whole.left(whole.size() - 30));
    }
    addPatientInTheWindow(4);

    QDialog *dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->findChild<QTreeWidget *>("lvBackups")->topLevelItemCount(), 0);
    EXPECT_FALSE(dialog->findChild<QPushButton *>("btRestoreOk")->isEnabled());

    app.prompts.answerFile(cut);
    dialog->findChild<QPushButton *>("btRestoreFromFile")->click();
    // Only the file choice and the refusal appear; the question about restoring is not reached.
    ASSERT_EQ(app.prompts.shown.size(), 2);
    EXPECT_EQ(app.prompts.shown[0].kind, test::ScriptedPrompts::Shown::Kind::OpenFile);
    EXPECT_EQ(app.prompts.shown[1].kind, test::ScriptedPrompts::Shown::Kind::Message);
    EXPECT_TRUE(app.prompts.shown[1].text.contains("cut.zip")) << app.prompts.shown[1].text.toStdString();
    EXPECT_EQ(workingListRows(), 4);
    EXPECT_TRUE(QDir(backups()).entryList({"*.zip"}).isEmpty());

    app.prompts.clear();
    // The answers are queued in the order of the boxes: the file first, then the agreement.
    app.prompts.answerFile(good);
    app.prompts.answerYes();
    dialog->findChild<QPushButton *>("btRestoreFromFile")->click();
    EXPECT_EQ(workingListRows(), 3);
    EXPECT_EQ(QDir(backups()).entryList({"*.zip"}).size(), 1);
    EXPECT_TRUE(QFileInfo::exists(good));
}

// "Хранить архивов" on the settings page comes from the settings file, and
// the archive written when the window closes leaves only the newest N.
TEST(RestoreWindowRetention, TheExitArchiveKeepsTheNewestN)
{
    AppHarness::Options options;
    options.afterAssembly = [](MainWindow &, AppContext &context) {
        // Written in the hook so that the setting is in place before the window shows it.
        test::writeCp1251(SettingsFile::fromAppPaths(context.paths).settingsPath(),
                          "[Общие настройки]\r\nНаименование учреждения = Школа\r\nХранить архивов = 2\r\n");
    };
    AppHarness app(options);
    ASSERT_TRUE(app.started());
    EXPECT_EQ(app.window().edKeepBackups->value(), 2);
    const QString backups = app.folder() + "/Backup";
    QDir().mkpath(backups);
    // The contents are not real archives, so the clearing has to go by name. With the one written
    // on exit there are four, and keeping 2 removes the first two of these.
    for (const char *old : {"2020-01-01_10-00-00.zip", "2020-01-02_10-00-00.zip", "2020-01-03_10-00-00.zip"})
        test::writeCp1251(backups + "/" + old, "zip");
    app.window().close();
    QStringList left = QDir(backups).entryList({"*.zip"}, QDir::Files, QDir::Name);
    ASSERT_EQ(left.size(), 2) << left.join(' ').toStdString();
    EXPECT_EQ(left[0], "2020-01-03_10-00-00.zip");
    EXPECT_TRUE(left[1].startsWith("2024-")) << left[1].toStdString();

    // Saving the settings writes the value back.
    AppHarness again;
    ASSERT_TRUE(again.started());
    // This harness has no such line in its settings, and the field then shows 0.
    EXPECT_EQ(again.window().edKeepBackups->value(), 0);
    again.window().edKeepBackups->setValue(5);
    again.window().btSaveSettings->click();
    EXPECT_EQ(SettingsFile::fromAppPaths(again.context().paths).read({}).keepBackups, 5);
}

// A restore cut short after the swap is finished when the program starts,
// before its tables open, and the person is told.
TEST(RestoreWindowStart, TheProgramFinishesAnInterruptedRestoreBeforeItsTablesOpen)
{
    // Declared before the harness, so the folder outlives the program that works in it.
    QTemporaryDir elsewhere;
    const QString data = elsewhere.filePath("Data");
    addPatients(data, 1, 2, 1);
    const QString side = exchange::restoreSideFolder(data);
    QDir().mkpath(side);
    // Together with the marker this is the state after the swap: new tables in the data folder,
    // old ones set aside. The text is no valid table, so putting it back by mistake would fail the
    // patient count below.
    test::writeCp1251(side + "/patients.dbf", "old data");
    test::writeCp1251(data + "/" + exchange::kRestoreMarker, "a.zip");

    AppHarness::Options options;
    options.systemSettings = {QStringLiteral("Data=\"%1/\"").arg(data)};
    AppHarness app(options);
    ASSERT_TRUE(app.started());
    ASSERT_FALSE(app.prompts.shown.isEmpty());
    EXPECT_TRUE(app.prompts.shown[0].text.contains("завершено")) << app.prompts.shown[0].text.toStdString();
    EXPECT_FALSE(QFileInfo::exists(side));
    EXPECT_FALSE(QFileInfo::exists(data + "/" + exchange::kRestoreMarker));
    // The two patients already in the data folder stay: finishing the restore keeps the new data
    // and drops the old.
    EXPECT_EQ(app.context().tables->pdb->exactCount(), 2);
}
