#pragma once

#include <QString>
#include <QVariant>

#include <memory>
#include <optional>

class QSettings;

namespace talvis {

// The system settings the program reads at start (on Windows the registry
// key HKLM\Software\ORNE\Caliper). Read only.
class SystemSettings {
public:
    virtual ~SystemSettings() = default;
    // The value called name (letter case ignored, as registry names are);
    // nothing when it is absent or the settings cannot be read.
    virtual std::optional<QVariant> value(const QString &name) const = 0;
    // The file the values come from, for readers that must see a line as
    // written; empty when they live elsewhere (the registry, a test's map).
    virtual QString fileName() const { return {}; }
};

// System settings kept by QSettings: the native place for organisation
// "ORNE", application "Caliper", system scope (the registry key on Windows,
// ORNE/Caliper.conf in $XDG_CONFIG_DIRS, default /etc/xdg, elsewhere).
class QSettingsSystemSettings final : public SystemSettings {
public:
    // The program's own system settings.
    QSettingsSystemSettings();
    // The settings file at path, in the same format (for tests and tools).
    explicit QSettingsSystemSettings(const QString &iniPath);
    ~QSettingsSystemSettings() override;

    std::optional<QVariant> value(const QString &name) const override;
    QString fileName() const override;

private:
    std::unique_ptr<QSettings> settings_;
};

} // namespace talvis
