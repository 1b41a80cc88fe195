#include "caliper/ExtraPorts.h"

#include <QSerialPortInfo>
#include <QSettings>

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

QStringList readExtraPorts(QSettings &systemSettings)
{
    // An unquoted value with commas comes back from the settings file as a
    // list; put it back together before splitting at ";".
    const QVariant value = systemSettings.value(QStringLiteral("ExtraPorts"));
    if (value.typeId() == QMetaType::QStringList)
        return parseExtraPorts(value.toStringList().join(u','));
    return parseExtraPorts(value.toString());
}

QStringList readExtraPorts()
{
    QSettings settings(QSettings::NativeFormat, QSettings::SystemScope, QStringLiteral("ORNE"),
                       QStringLiteral("Caliper"));
    return readExtraPorts(settings);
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
