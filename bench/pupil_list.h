#pragma once

// A generated school list of pupils for the import and export benchmarks,
// in the column order of the shipped pattern file, and the reference timing
// of Python's csv module reading a file.
#include "platform/Cp1251.h"

#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStringList>

namespace bench {

inline const char kPattern[] = "SCH;NUM_LTR;F;I;O;SEX;BIRTHDAY;ADDRESS;ADDRESS;INSURANCE;MINSURANCE;BIRTHCERT\r\n"
                               "(\\d{1,2})[./-](\\d{1,2})[./-](\\d{4})\r\n"
                               "(\\d{4})[./-](\\d{1,2})[./-](\\d{1,2})\r\n"
                               "\r\n";

inline bool writePupilList(const QString &path, int lines)
{
    const QStringList surnames = {"Иванов",   "Смирнов", "Кузнецов", "Попов",   "Васильев", "Петров",   "Соколов",
                                  "Михайлов", "Новиков", "Фёдоров",  "Морозов", "Волков",   "Алексеев", "Лебедев"};
    const QStringList names = {"Александр", "Мария", "Дмитрий", "Анна", "Максим", "Елена", "Артём", "Дарья"};
    const QStringList patronymics = {"Иванович", "Петровна", "Сергеевич", "Андреевна", "Олегович", "Ильинична"};
    const QStringList streets = {"ул. Ленина", "пр. Мира", "ул. Садовая", "ул. Школьная", "ул. Молодёжная"};
    QRandomGenerator gen(2024);
    QString text;
    text.reserve(lines * 130);
    for (int i = 0; i < lines; ++i) {
        const bool female = gen.bounded(2) == 1;
        const QString street = streets.at(gen.bounded(int(streets.size())));
        // Every tenth address is quoted and holds a ";", as some school lists have.
        const QString address = i % 10 == 0 ? QStringLiteral("\"%1; д. %2\"").arg(street).arg(gen.bounded(1, 120))
                                            : QStringLiteral("%1, %2").arg(street).arg(gen.bounded(1, 120));
        text += QStringLiteral("%1;%2%3;%4;%5;%6;%7;%8.%9.%10;г. Орёл;%11;%12;%13;I-ТД %14\r\n")
                    .arg(gen.bounded(1, 60))
                    .arg(gen.bounded(1, 12))
                    .arg(QChar(u'А' + gen.bounded(4)))
                    .arg(surnames.at(gen.bounded(int(surnames.size()))) + (female ? "а" : ""))
                    .arg(names.at(gen.bounded(int(names.size()))))
                    .arg(patronymics.at(gen.bounded(int(patronymics.size()))))
                    .arg(female ? "ж" : "м")
                    .arg(gen.bounded(1, 29), 2, 10, QChar('0'))
                    .arg(gen.bounded(1, 13), 2, 10, QChar('0'))
                    .arg(gen.bounded(2006, 2019))
                    .arg(address)
                    .arg(10000000000LL + i)
                    .arg(5700000000000000LL + i)
                    .arg(100000 + i);
    }
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(talvis::cp1251::encode(text)) > 0;
}

// Seconds Python's csv module takes to read every record of path (the
// interpreter's start not counted), or a negative value when it cannot run.
inline double pythonCsvSeconds(const QString &path)
{
    QProcess python;
    python.start("python3", {"-c",
                             "import csv, sys, time\n"
                             "t = time.perf_counter()\n"
                             "with open(sys.argv[1], encoding='cp1251', newline='') as f:\n"
                             "    n = sum(1 for _ in csv.reader(f, delimiter=';'))\n"
                             "print(time.perf_counter() - t)\n",
                             path});
    if (!python.waitForFinished(600000) || python.exitCode() != 0)
        return -1;
    return python.readAllStandardOutput().trimmed().toDouble();
}

} // namespace bench
