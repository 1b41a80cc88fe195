/*
 * Ends the program through qFatal, with the window's objectName in the message.
 */
#include "platform/ui/Controls.h"

#include <QtGlobal>

namespace talvis {

void missingControl(const QObject &window, const char *name, const char *type)
{
    qFatal("The window \"%s\" has no %s named \"%s\"", qPrintable(window.objectName()), type, name);
}

} // namespace talvis
