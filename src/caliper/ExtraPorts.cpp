#include "caliper/ExtraPorts.h"

#include "platform/SystemSettings.h"

#include <QFile>
#include <QSerialPortInfo>

#include <optional>

namespace talvis {

QStringList parseExtraPorts(const QString &value)
{
    QStringList ports;
    for (const QString &part : value.split(u';')) {
        const QString path = part.trimmed();
        if (!path.isEmpty() && !ports.contains(path))
            ports.append(path);
    }
    return ports;
}

namespace {

// On Linux the system settings are an ini file, where QSettings takes an
// unquoted ";" for the start of a comment and would keep only the first
// path. The line is therefore taken from the file as written when there is
// one (on Windows the settings live in the registry and QSettings is right).
std::optional<QString> valueAsWritten(const QString &fileName, const QString &key)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return std::nullopt;
    bool general = true;
    std::optional<QString> found;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(u'[')) {
            general = line.compare(QStringLiteral("[General]"), Qt::CaseInsensitive) == 0;
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        if (!general || eq < 0 || line.left(eq).trimmed().compare(key, Qt::CaseInsensitive) != 0)
            continue;
        QString value = line.mid(eq + 1).trimmed();
        if (value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"'))
            value = value.mid(1, value.size() - 2);
        found = value;
    }
    return found;
}

const QString kExtraPorts = QStringLiteral("ExtraPorts");

QStringList fromValue(const QVariant &value)
{
    // An unquoted value with commas comes back from the settings file as a
    // list; put it back together before splitting at ";".
    if (value.typeId() == QMetaType::QStringList)
        return parseExtraPorts(value.toStringList().join(u','));
    return parseExtraPorts(value.toString());
}

} // namespace

QStringList readExtraPorts(const SystemSettings &systemSettings)
{
    if (const QString file = systemSettings.fileName(); !file.isEmpty())
        if (const auto written = valueAsWritten(file, kExtraPorts))
            return parseExtraPorts(*written);
    return fromValue(systemSettings.value(kExtraPorts).value_or(QVariant()));
}

QStringList caliperPortNames(const QStringList &extraPorts)
{
    QStringList names;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
        if (!names.contains(info.portName()))
            names.append(info.portName());
    for (const QString &extra : extraPorts)
        if (!names.contains(extra, Qt::CaseInsensitive))
            names.append(extra);
    return names;
}

} // namespace talvis
