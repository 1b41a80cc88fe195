// talvis-tool reads and writes dates the program's way whatever the system's
// locale: it sets the Russian locale as default at its start, as the program
// does. Run as a real process under LANG=C, en_US.UTF-8 and ru_RU.UTF-8.

#include "platform/Cp1251.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace talvis;

namespace {

// Each language gets its own root with a program folder, so that a person imported in one round
// cannot satisfy the checks of the next. The tool runs twice per round, first to import the list
// and then to export it, and the exported text is searched for the name and the date.
TEST(ToolLocale, ImportAndExportReadRussianDatesUnderAnyLang)
{
    for (const QString &lang : {QStringLiteral("C"), QStringLiteral("en_US.UTF-8"), QStringLiteral("ru_RU.UTF-8")}) {
        QTemporaryDir root;
        const QString program = root.filePath(QStringLiteral("program"));
        QDir().mkpath(program + QStringLiteral("/Data"));
        // Stays empty. XDG_CONFIG_DIRS points to it below, so that configuration installed
        // system-wide on the machine is not picked up.
        QDir().mkpath(root.filePath(QStringLiteral("xdg")));
        const QString source = QStringLiteral(TALVIS_SOURCE_DIR "/assets/Defaults/");
        QDir().mkpath(program + QStringLiteral("/Defaults"));
        // Takes the import patterns from the source tree, so the test covers the file that ships
        // with the program. Without it there is nothing to test, hence ASSERT.
        ASSERT_TRUE(
            QFile::copy(source + QStringLiteral("IMPORT.PTN"), program + QStringLiteral("/Defaults/IMPORT.PTN")));
        // One pupil born on 5 March 2013, the date typed the Russian way.
        const QString list = root.filePath(QStringLiteral("list.csv"));
        QFile csv(list);
        ASSERT_TRUE(csv.open(QIODevice::WriteOnly));
        // Twelve columns separated by semicolons, so the comma inside the street column does not
        // split it. Surname, first name and patronymic stand in three columns and are expected as
        // one quoted name in the export.
        csv.write(cp1251::encode(QStringLiteral(
            "Школа;Класс;Фамилия;Имя;Отчество;Пол;Дата рождения;Город;Улица;СНИЛС;Полис ОМС;Свидетельство\r\n"
            "12;5А;Смирнов;Алексей;Петрович;муж;05.03.2013;г. Орёл;ул. Мира, 5;12345678964;5702000012345678;I-ТД 512345\r\n")));
        // Closing flushes the buffer; the tool is another process and sees only what has been
        // written out.
        csv.close();

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // These could name another locale than the one under test. LANGUAGE in particular can
        // override LC_ALL in the choice of translations.
        for (const char *name : {"LANGUAGE", "LC_TIME", "LC_NUMERIC", "LC_MESSAGES", "LC_CTYPE"})
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("TALVIS_PROGRAM_DIR"), program);
        env.insert(QStringLiteral("XDG_CONFIG_DIRS"), root.filePath(QStringLiteral("xdg")));
        env.insert(QStringLiteral("LANG"), lang);
        env.insert(QStringLiteral("LC_ALL"), lang);
        // Runs the tool once to its end, for at most 60 seconds, and returns its exit code and
        // error output for the failure messages. The working folder is the root and not the
        // program folder, so the tool has to find its data through TALVIS_PROGRAM_DIR.
        const auto tool = [&](const QStringList &arguments) {
            QProcess process;
            process.setProcessEnvironment(env);
            process.setWorkingDirectory(root.path());
            process.start(QStringLiteral(TALVIS_BINARY_DIR "/tools/talvis-tool"), arguments);
            EXPECT_TRUE(process.waitForFinished(60000));
            return std::make_pair(process.exitCode(), QString::fromUtf8(process.readAllStandardError()));
        };
        auto [code, err] = tool({QStringLiteral("import"), list});
        EXPECT_EQ(code, 0) << lang.toStdString() << ": " << err.toStdString();
        // A new process does the export, so the person must have been stored on disk by the
        // import.
        std::tie(code, err) = tool({QStringLiteral("export")});
        EXPECT_EQ(code, 0) << lang.toStdString() << ": " << err.toStdString();
        QFile exported(program + QStringLiteral("/Exported/People.csv"));
        ASSERT_TRUE(exported.open(QIODevice::ReadOnly)) << lang.toStdString();
        const QString text = cp1251::decode(exported.readAll());
        EXPECT_TRUE(text.contains(QStringLiteral("\"Смирнов Алексей Петрович\""))) << lang.toStdString() << "\n"
                                                                                   << text.toStdString();
        // The birth date as typed, day.month.year; no month names or
        // slashes of another locale.
        EXPECT_TRUE(text.contains(QStringLiteral("05.03.2013"))) << lang.toStdString() << "\n" << text.toStdString();
        // Catches dates in another locale's form: "5 Mar 2013" by the month name, and 3/5/2013 by
        // a digit, a slash and a digit.
        EXPECT_FALSE(text.contains(QRegularExpression(QStringLiteral("Mar|\\d/\\d")))) << lang.toStdString() << "\n"
                                                                                       << text.toStdString();
    }
}

} // namespace
