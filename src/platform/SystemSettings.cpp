/*
 * Looks up the program's settings through a QSettings object that is chosen once, in the
 * constructor, and owned from then on.
 */
#include "platform/SystemSettings.h"

#include <QSettings>

namespace talvis {

QSettingsSystemSettings::QSettingsSystemSettings()
    : settings_(std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::SystemScope, QStringLiteral("ORNE"),
                                            QStringLiteral("Caliper")))
{
}

QSettingsSystemSettings::QSettingsSystemSettings(const QString &iniPath)
    : settings_(std::make_unique<QSettings>(iniPath, QSettings::IniFormat))
{
}

// Defined here because the header only declares QSettings, and unique_ptr needs the complete type
// to delete it.
QSettingsSystemSettings::~QSettingsSystemSettings() = default;

std::optional<QVariant> QSettingsSystemSettings::value(const QString &name) const
{
    // A key that cannot be read counts as holding no values.
    if (settings_->status() == QSettings::AccessError)
        return std::nullopt;
    // The exact spelling wins; only without it are the top-level keys searched for one that
    // differs in letter case.
    if (settings_->contains(name))
        return settings_->value(name);
    for (const QString &key : settings_->childKeys())
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return settings_->value(key);
    return std::nullopt;
}

QString QSettingsSystemSettings::fileName() const { return settings_->fileName(); }

} // namespace talvis
