#pragma once

#include "platform/Status.h"

#include <QString>
#include <functional>

class QWidget;

namespace talvis {
class Prompts;
}
namespace talvis::dbf {
class Table;
}

namespace talvis::exchange {

// "Exported" in the program's folder and the file written there.
QString exportFolder(const QString &programDir);
QString exportFilePath(const QString &programDir);

// The export command: the whole register (its filter switched off for the
// time, and on again in every case) to Exported/People.csv beside the
// program. setStatus receives the status-bar texts. A folder or file that
// cannot be created is returned as a failure after "Выполнено." is shown;
// otherwise the final message is shown through prompts, owned by owner.
Status exportRegister(dbf::Table &people, const QString &programDir, Prompts &prompts, QWidget *owner,
                      const std::function<void(const QString &)> &setStatus);

} // namespace talvis::exchange
