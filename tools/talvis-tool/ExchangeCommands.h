#pragma once

#include <QStringList>
#include <optional>

// talvis-tool import CSV [--pattern FILE] and talvis-tool export [FILE]: the
// pupil-list import and the CSV export on the data folder named by the system
// settings, as the program's buttons do them. The program's folder is the
// tool's own folder, or TALVIS_PROGRAM_DIR when set.
// Returns the exit code, or nothing when command is not one of these.
std::optional<int> runExchangeCommand(const QString &command, const QStringList &arguments);

// Usage lines for the tool's help text.
extern const char kExchangeUsage[];
