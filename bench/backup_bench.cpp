// Exit backup of a data folder holding a 100 000-patient register, against
// `zip -r -q` of the same folder at the same compression level.
#include "exchange/BackupWriter.h"
#include "platform/Clock.h"
#include "platform/Cp1251.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtEndian>

#include <algorithm>
#include <cstdio>

using namespace talvis;

namespace {

// Builds a data folder of generated files in a temporary directory, then times BackupWriter and
// the zip program on it in turn, and prints both medians and their ratio. writePatients must
// finish first, since the timed loop only reads the folder it filled. Each run puts its two
// archives beside the data folder, not in it, and removes them before the next run, so both tools
// get the same input every time.
constexpr int kPatients = 100000;
constexpr int kRuns = 3;

struct Field {
    const char *name;
    char type;
    int length;
};

// The register's layout: level 7 with memo.
const Field kFields[] = {
    {"IDX", 'I', 4},         {"FIO", 'C', 60},       {"SEX", 'C', 1},         {"BIRTHDAY", 'D', 8},
    {"ADDRESS", 'C', 80},    {"INSURANCE", 'C', 11}, {"MINSURANCE", 'C', 16}, {"BIRTHCERT", 'C', 15},
    {"RUPASSPORT", 'C', 10}, {"RUPASSUED", 'C', 80}, {"RUPASSUEDD", 'D', 8},  {"INFO", 'M', 10},
    {"LASTLOG", 'I', 4},
};

// The last argument makes leftJustified cut longer text as well, so the result is exactly width
// bytes and the fields after it keep their offsets. The width is counted after encoding, in cp1251
// bytes.
QByteArray padded(const QString &text, int width) { return cp1251::encode(text).leftJustified(width, ' ', true); }

// Flipping the sign bit and storing big-endian makes a plain byte comparison follow numeric order:
// 1 becomes 80 00 00 01, and -1 becomes 7F FF FF FF, which sorts before it.
QByteArray level7Int(qint32 value)
{
    QByteArray bytes(4, '\0');
    qToBigEndian(quint32(value) ^ 0x80000000u, bytes.data());
    return bytes;
}

bool writePatients(const QString &folder)
{
    const QStringList surnames = {"Иванов",   "Смирнов", "Кузнецов", "Попов",   "Васильев", "Петров",   "Соколов",
                                  "Михайлов", "Новиков", "Фёдоров",  "Морозов", "Волков",   "Алексеев", "Лебедев"};
    const QStringList names = {"Александр", "Мария", "Дмитрий", "Анна",   "Максим", "Елена", "Артём",
                               "Дарья",     "Иван",  "Софья",   "Кирилл", "Алиса",  "Егор",  "Полина"};
    const QStringList streets = {"ул. Ленина",    "пр. Мира",       "ул. Садовая", "ул. Школьная",
                                 "пер. Северный", "ул. Молодёжная", "ул. Гагарина"};
    QRandomGenerator gen(2024);

    // Starts at 1 for the flag byte that precedes the fields of a record; the 13 fields add 307,
    // which gives 308.
    int recordLength = 1;
    for (const Field &f : kFields)
        recordLength += f.length;
    // 68 bytes, a 48-byte descriptor per field and one closing byte: 68 + 48 * 13 + 1 = 693.
    const int headerLength = 68 + 48 * int(std::size(kFields)) + 1;

    QFile dbf(folder + "/patients.dbf");
    QFile dbt(folder + "/patients.dbt");
    if (!dbf.open(QIODevice::WriteOnly) || !dbt.open(QIODevice::WriteOnly))
        return false;

    QByteArray header(headerLength, '\0');
    header[0] = char(0x8C);
    header[1] = char(124);
    header[2] = 3;
    header[3] = 5;
    qToLittleEndian(quint32(kPatients), header.data() + 4);
    qToLittleEndian(quint16(headerLength), header.data() + 8);
    qToLittleEndian(quint16(recordLength), header.data() + 10);
    header[29] = char(0xC9);
    for (int i = 0; i < int(std::size(kFields)); ++i) {
        // FIO, at i = 1, begins at byte 116, with its type at 148 and its length at 149. The
        // zero-filled header pads the name, which must stay within 32 bytes or the type would
        // overwrite it.
        char *d = header.data() + 68 + 48 * i;
        memcpy(d, kFields[i].name, strlen(kFields[i].name));
        d[32] = kFields[i].type;
        d[33] = char(kFields[i].length);
    }
    header[headerLength - 1] = 0x0D;
    dbf.write(header);

    QByteArray memoHead(512, '\0');
    quint32 nextBlock = 1;
    dbt.write(memoHead); // rewritten at the end with the next free block

    QByteArray chunk;
    for (int i = 0; i < kPatients; ++i) {
        const bool female = gen.bounded(2) == 1;
        QString surname = surnames[gen.bounded(surnames.size())];
        if (female)
            surname += u'а';
        const QString fio = surname + u' ' + names[gen.bounded(names.size())] + u' ' + names[gen.bounded(names.size())]
                            + (female ? "овна" : "ович");
        const QDate birthday = QDate(2000, 1, 1).addDays(gen.bounded(6000));
        const QString address = QStringLiteral("г. Тверь, %1, д. %2, кв. %3")
                                    .arg(streets[gen.bounded(streets.size())])
                                    .arg(gen.bounded(1, 120))
                                    .arg(gen.bounded(1, 300));
        QByteArray memoField(10, ' ');
        if (i % 3 == 0) {
            const QByteArray memo = cp1251::encode(QStringLiteral("Осмотр %1: жалоб нет. Рост %2 см, вес %3 кг.\r\n"
                                                                  "Рекомендовано наблюдение у педиатра.")
                                                       .arg(birthday.addYears(10).toString("dd.MM.yyyy"))
                                                       .arg(gen.bounded(120, 190))
                                                       .arg(gen.bounded(25, 90)));
            QByteArray block(512, '\0');
            block[0] = char(0xFF);
            block[1] = char(0xFF);
            block[2] = 8;
            // The stored length counts the 8 bytes before the text. Each memo takes exactly one
            // 512-byte block, so its text must not exceed 504 bytes, or the memcpy below would run
            // past the block.
            qToLittleEndian(quint32(memo.size() + 8), block.data() + 4);
            memcpy(block.data() + 8, memo.constData(), size_t(memo.size()));
            dbt.write(block);
            memoField = QByteArray::number(nextBlock).rightJustified(10, ' ');
            ++nextBlock;
        }
        // A space in the flag byte marks a record that is not deleted. The appends that follow
        // must keep the order and widths of kFields; a wrong width would shift every later record.
        chunk.append(' ');
        chunk.append(level7Int(i + 1));
        chunk.append(padded(fio, 60));
        chunk.append(female ? cp1251::encode(u"ж") : cp1251::encode(u"м"));
        chunk.append(birthday.toString("yyyyMMdd").toLatin1());
        chunk.append(padded(address, 80));
        chunk.append(QByteArray::number(10000000000LL + gen.bounded(1000000000)).left(11));
        chunk.append(QByteArray::number(7700000000000000LL + i));
        chunk.append(padded(QStringLiteral("I-ТВ %1").arg(gen.bounded(100000, 999999)), 15));
        chunk.append(i % 4 == 0 ? QByteArray::number(4500000000LL + i) : QByteArray(10, ' '));
        chunk.append(padded(i % 4 == 0 ? QStringLiteral("ОУФМС России по Тверской обл.") : QString(), 80));
        chunk.append(i % 4 == 0 ? birthday.addYears(14).toString("yyyyMMdd").toLatin1() : QByteArray(8, ' '));
        chunk.append(memoField);
        chunk.append(level7Int(gen.bounded(1, 50000)));
        // Writes in pieces of about 1 MiB instead of holding the whole table: at 308 bytes a
        // record the limit is first passed after 3405 records, or 1048740 bytes.
        if (chunk.size() > (1 << 20)) {
            dbf.write(chunk);
            chunk.clear();
        }
    }
    chunk.append('\x1A');
    dbf.write(chunk);
    // Only now is the next free block known. Block 0 is this header and the 33334 memos occupy
    // blocks 1 to 33334, so 33335 is stored.
    qToLittleEndian(nextBlock, memoHead.data());
    memcpy(memoHead.data() + 8, "patients", 8);
    memoHead[20] = 0x00;
    memoHead[21] = 0x02;
    dbt.seek(0);
    dbt.write(memoHead);
    return dbf.error() == QFile::NoError && dbt.error() == QFile::NoError;
}

// Sorts its own copy, so the caller's list stays in run order. The list must not be empty; three
// values give index 1, and an even count would give the upper of the middle two.
double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString data = dir.filePath("Data");
    QDir().mkpath(data + "/sub");
    if (!writePatients(data)) {
        std::fprintf(stderr, "cannot write the register\n");
        return 1;
    }
    QFile caliper(data + "/caliper.dbf");
    caliper.open(QIODevice::WriteOnly);
    caliper.write(QByteArray(600, ' ') + QByteArray(200000, '1'));
    caliper.close();
    QFile notes(data + "/sub/caliper.ini");
    notes.open(QIODevice::WriteOnly);
    notes.write("[Main]\r\nPort=COM1\r\n");
    notes.close();

    qint64 total = 0;
    // Counts only files directly in the folder, so the 19 bytes of sub/caliper.ini are left out of
    // the printed size.
    for (const QFileInfo &f : QDir(data).entryInfoList(QDir::Files))
        total += f.size();
    std::printf("data folder: %.1f MB (patients.dbf %d records)\n", double(total) / 1e6, kPatients);

    const int level = exchange::BackupWriter::kDefaultCompressionLevel;
    QList<double> ours, theirs;
    for (int run = 0; run < kRuns; ++run) {
        const QString backup = dir.filePath(QStringLiteral("Backup%1").arg(run));
        QElapsedTimer timer;
        timer.start();
        const Result<QString> made = exchange::BackupWriter(systemClock()).write(backup, data);
        ours << timer.nsecsElapsed() / 1e9;
        if (!made) {
            std::fprintf(stderr, "%s\n", made.message().toLocal8Bit().constData());
            return 1;
        }
        const qint64 oursSize = QFileInfo(made.value()).size();

        QProcess zip;
        zip.setWorkingDirectory(data);
        const QString theirsPath = dir.filePath(QStringLiteral("zip%1.zip").arg(run));
        timer.restart();
        zip.start("zip", {"-r", "-q", QStringLiteral("-%1").arg(level), theirsPath, "."});
        // -1 lifts the default limit of 30 seconds. The measured time includes starting the zip
        // process.
        zip.waitForFinished(-1);
        theirs << timer.nsecsElapsed() / 1e9;
        if (zip.exitCode() != 0) {
            std::fprintf(stderr, "zip failed: %s\n", zip.readAllStandardError().constData());
            return 1;
        }
        std::printf("run %d: backup %.3f s (%.1f MB), zip %.3f s (%.1f MB)\n", run + 1, ours.last(),
                    double(oursSize) / 1e6, theirs.last(), double(QFileInfo(theirsPath).size()) / 1e6);
        QDir(backup).removeRecursively();
        QFile::remove(theirsPath);
    }
    // A ratio above 1 means the backup is slower than zip. The aim is only printed and does not
    // affect the exit code.
    const double a = median(ours), b = median(theirs);
    std::printf("median of %d: backup %.3f s, zip -r -q -%d %.3f s, ratio %.2f (aim: at most 1.20)\n", kRuns, a, level,
                b, a / b);
    return 0;
}
