#pragma once

#include <QObject>
#include <QString>

namespace talvis {

// Stops the program, naming the missing control and where it was looked for.
[[noreturn]] void missingControl(const QObject &window, const char *name, const char *type);

// The control of that objectName and type on window. Windows and their
// controllers are built together, so a missing control is a broken build
// of the window: it stops the program with the control's name, in release
// builds too, rather than leaving a button that silently does nothing.
template <typename T>
T &requireControl(const QObject &window, const char *name)
{
    T *control = window.findChild<T *>(QLatin1String(name));
    if (!control)
        missingControl(window, name, T::staticMetaObject.className());
    return *control;
}

} // namespace talvis
