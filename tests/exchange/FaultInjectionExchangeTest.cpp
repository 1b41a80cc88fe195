// The import, the export and the exit archive through the real talvis-tool,
// with the files they write failing from every point of a run on: each stops
// with its message, and the register stays whole (an import keeps the rows
// it stored, in list order; an export or an archive leaves it untouched, and
// neither a cut CSV nor a damaged archive behind).
#include "ExchangeFixtures.h"
#include "support/FaultSeam.h"

#include <QProcess>

using namespace talvis;
using namespace talvis::test;

namespace {

const int kListRows = 12;

QString pupil(int i) { return QStringLiteral("Ученица Анна %1").arg(i, 3, 10, QChar(u'0')); }

QString toolPath() { return QStringLiteral(TALVIS_BINARY_DIR "/tools/talvis-tool"); }

// A program folder with a register of two patients, an import pattern and a list.
class ToolFolder {
public:
    ToolFolder()
    {
        QDir().mkpath(data());
        QDir().mkpath(root_.filePath("xdg")); // no system settings: the defaults apply
        {
            auto opened = dbf::Table::open(data(), tables::peopleDef());
            EXPECT_TRUE(opened.ok()) << opened.message().toStdString();
            dbf::Table &t = *opened.value();
            for (int i = 1; i <= 2; ++i) {
                EXPECT_TRUE(t.append().ok());
                EXPECT_TRUE(t.setInteger("IDX", i).ok());
                EXPECT_TRUE(t.setText("FIO", QStringLiteral("Хранимый %1").arg(i)).ok());
                EXPECT_TRUE(t.setText("INFO", QStringLiteral("Примечание %1").arg(i)).ok());
                EXPECT_TRUE(t.post().ok());
            }
        }
        writeCp1251(program() + "/Defaults/IMPORT.PTN",
                    QStringLiteral("FIO;SEX;BIRTHDAY\r\n(\\d{1,2})\\.(\\d{1,2})\\.(\\d{4})\r\n\r\n\r\n"));
        QString csv;
        for (int i = 1; i <= kListRows; ++i)
            csv += pupil(i) + QStringLiteral(";ж;%1.05.2014\r\n").arg(1 + i % 28);
        writeCp1251(root_.filePath("list.csv"), csv);
        for (const QString &name : QDir(data()).entryList(QDir::Files))
            pristine_[name] = readBytes(data() + '/' + name);
    }

    QString root() const { return root_.path(); }
    QString program() const { return root_.filePath("program"); }
    QString data() const { return root_.filePath("program/Data"); }
    QString list() const { return root_.filePath("list.csv"); }
    const QMap<QString, QByteArray> &pristine() const { return pristine_; }

    void restore() const
    {
        for (const QString &name : QDir(data()).entryList(QDir::Files))
            QFile::remove(data() + '/' + name);
        for (auto it = pristine_.begin(); it != pristine_.end(); ++it) {
            QFile f(data() + '/' + it.key());
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(it.value());
        }
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env;
        env.insert("TALVIS_PROGRAM_DIR", program());
        env.insert("XDG_CONFIG_DIRS", root_.filePath("xdg"));
        return env;
    }

    SeamRun tool(const QStringList &arguments, const SeamFault &fault) const
    {
        return runWithSeam(toolPath(), arguments, fault, environment(), root());
    }

    // The register's names in record order; every tag lists each row.
    QStringList names(const std::string &label) const
    {
        QStringList out;
        auto opened = dbf::Table::open(data(), tables::peopleDef());
        EXPECT_TRUE(opened.ok()) << label << ": " << opened.message().toStdString();
        if (!opened.ok())
            return out;
        dbf::Table &t = *opened.value();
        for (bool more = t.first(); more; more = t.next())
            out << t.text("FIO");
        for (const char *tag : {"I", "F", "B"}) {
            EXPECT_TRUE(t.setIndexTag(tag).ok());
            EXPECT_EQ(t.exactCount(), out.size()) << label << " tag " << tag;
        }
        if (t.goTo(1)) {
            EXPECT_EQ(t.text("INFO"), QStringLiteral("Примечание 1")) << label;
        }
        return out;
    }

private:
    QTemporaryDir root_;
    QMap<QString, QByteArray> pristine_;
};

bool usable() { return seamAvailable() && QFileInfo(toolPath()).isExecutable(); }

} // namespace

TEST(FaultInjectionExchange, AFailingImportKeepsTheRowsStoredBeforeTheFault)
{
    if (!usable())
        GTEST_SKIP() << "the fault seam or talvis-tool is not built";
    ToolFolder folder;
    SeamFault fault{folder.data()};
    const QStringList args = {QStringLiteral("import"), folder.list()};
    const SeamRun clean = folder.tool(args, fault);
    ASSERT_EQ(clean.exitCode, 0) << clean.err.toStdString();
    for (long n : faultPoints(clean.counted)) {
        const std::string label = "import failing from operation " + std::to_string(n);
        folder.restore();
        fault.failAt = n;
        const SeamRun run = folder.tool(args, fault);
        EXPECT_EQ(run.exitCode, 1) << label << ": " << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(QStringLiteral("нет места на диске"))) << label << ": " << run.err.toStdString();
        const QStringList names = folder.names(label);
        ASSERT_GE(names.size(), 2) << label;
        EXPECT_EQ(names.mid(0, 2), (QStringList{QStringLiteral("Хранимый 1"), QStringLiteral("Хранимый 2")})) << label;
        for (int i = 2; i < names.size(); ++i)
            EXPECT_EQ(names[i], pupil(i - 1)) << label << " row " << i + 1;
    }
}

TEST(FaultInjectionExchange, AFailingExportReportsAndLeavesTheRegister)
{
    if (!usable())
        GTEST_SKIP() << "the fault seam or talvis-tool is not built";
    ToolFolder folder;
    const QString exported = folder.program() + "/Exported";
    QDir().mkpath(exported);
    SeamFault fault{exported};
    const SeamRun clean = folder.tool({QStringLiteral("export")}, fault);
    ASSERT_EQ(clean.exitCode, 0) << clean.err.toStdString();
    ASSERT_GT(clean.counted, 0);
    const QByteArray previous = readBytes(exported + "/People.csv");
    ASSERT_FALSE(previous.isEmpty());
    for (long n = 1; n <= clean.counted; ++n) {
        const std::string label = "export failing from operation " + std::to_string(n);
        fault.failAt = n;
        const SeamRun run = folder.tool({QStringLiteral("export")}, fault);
        if (run.exitCode == 0) {
            // Only the last step may fail unseen: Qt syncs the file once more
            // after our own sync has put it on the disk, and ignores a failure there.
            EXPECT_EQ(n, clean.counted) << label;
        } else {
            EXPECT_EQ(run.exitCode, 1) << label << ": " << run.err.toStdString();
            EXPECT_TRUE(run.err.contains(QStringLiteral("People.csv"))) << label << ": " << run.err.toStdString();
        }
        EXPECT_EQ(readBytes(folder.data() + "/patients.dbf"), folder.pristine().value("patients.dbf")) << label;
        // The previous export stays whole, and no temporary file is left.
        EXPECT_EQ(readBytes(exported + "/People.csv"), previous) << label;
        EXPECT_EQ(QDir(exported).entryList(QDir::Files | QDir::Hidden), QStringList{"People.csv"}) << label;
    }
}

TEST(FaultInjectionExchange, AFailingArchiveLeavesNoDamagedArchiveAndTheRegisterWhole)
{
    if (!usable())
        GTEST_SKIP() << "the fault seam or talvis-tool is not built";
    ToolFolder folder;
    const QString backups = folder.root() + "/Backup";
    QDir().mkpath(backups);
    SeamFault fault{backups};
    const SeamRun clean = folder.tool({QStringLiteral("backup")}, fault);
    ASSERT_EQ(clean.exitCode, 0) << clean.err.toStdString();
    ASSERT_GT(clean.counted, 0);
    for (long n : faultPoints(clean.counted)) {
        const std::string label = "archive failing from operation " + std::to_string(n);
        QDir(backups).removeRecursively();
        QDir().mkpath(backups);
        folder.restore();
        fault.failAt = n;
        const SeamRun run = folder.tool({QStringLiteral("backup")}, fault);
        if (run.exitCode == 0) {
            // Only the last step may fail unseen: syncing the folder after
            // the finished archive took its name.
            EXPECT_EQ(QDir(backups).entryList(QDir::Files).size(), 1) << label;
        } else {
            EXPECT_FALSE(run.err.trimmed().isEmpty()) << label;
        }
        for (const QString &zip : QDir(backups).entryList(QDir::Files)) {
            QProcess unzip;
            unzip.start("unzip", {"-tq", backups + '/' + zip});
            ASSERT_TRUE(unzip.waitForFinished(30000));
            EXPECT_EQ(unzip.exitCode(), 0) << label << ": damaged archive " << zip.toStdString() << " left behind";
        }
        EXPECT_EQ(folder.names(label).size(), 2) << label;
    }
}
