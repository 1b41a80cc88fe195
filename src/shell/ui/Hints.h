#pragma once

#include <QString>
#include <QWidget>

namespace talvis {

// A control's hint: shown as its tool tip and, while the mouse is over the
// control, in the main window's status panel 0.
inline void setHint(QWidget *w, const QString &hint)
{
    w->setToolTip(hint);
    w->setStatusTip(hint);
}

} // namespace talvis
