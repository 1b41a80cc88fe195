/*
 * Puts errno values into Russian words for messages to the user. Codes that mean the same to a
 * user share one text, and the rest fall back to the C library's description.
 */
#include "platform/SystemError.h"

#include <cerrno>
#include <cstring>

namespace talvis {

QString describeSystemError(int e)
{
    switch (e) {
    case 0:
        return QStringLiteral("ошибки нет");
    case ENOENT:
        return QStringLiteral("нет такого файла или папки");
    case ENOTDIR:
        return QStringLiteral("часть пути не является папкой");
    case EISDIR:
        return QStringLiteral("это папка, а не файл");
    case EACCES:
    case EPERM:
        return QStringLiteral("нет прав доступа");
    case EEXIST:
        return QStringLiteral("файл уже существует");
    case ENOSPC:
        return QStringLiteral("нет места на диске");
    case EDQUOT:
        return QStringLiteral("превышена дисковая квота");
    case EROFS:
        return QStringLiteral("диск защищён от записи");
    case EBUSY:
        return QStringLiteral("устройство или ресурс занят");
    case EIO:
        return QStringLiteral("ошибка ввода-вывода");
    case ENODEV:
    case ENXIO:
        return QStringLiteral("нет такого устройства");
    case ENAMETOOLONG:
        return QStringLiteral("слишком длинное имя");
    case EMFILE:
    case ENFILE:
        return QStringLiteral("открыто слишком много файлов");
    default:
        break;
    }
    // The number is kept beside the system's own text, which strerror gives in the locale's
    // encoding; hence fromLocal8Bit.
    return QStringLiteral("системная ошибка %1 (%2)").arg(e).arg(QString::fromLocal8Bit(std::strerror(e)));
}

// Call it straight after the failed call, since another library call in between may change errno.
QString describeLastSystemError() { return describeSystemError(errno); }

} // namespace talvis
