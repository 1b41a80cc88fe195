#include "caliper/CaliperLink.h"

#include "caliper/FoldDecoder.h"

#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <pwd.h>
#include <unistd.h>
#endif

namespace talvis {

namespace {

// Where the device node of a port name lies: a bare name is under /dev.
QString devicePath(const QString &name) { return name.contains(u'/') ? name : QStringLiteral("/dev/") + name; }

// Whether this user may read and write the device node; on systems without
// device nodes a refused open means the port is held elsewhere.
bool mayUseDevice(const QString &path)
{
#ifdef Q_OS_UNIX
    return ::access(QFile::encodeName(path).constData(), R_OK | W_OK) == 0;
#else
    Q_UNUSED(path);
    return true;
#endif
}

// The login name the remedy for a refused port is written for.
QString userName()
{
#ifdef Q_OS_UNIX
    if (const passwd *entry = ::getpwuid(::geteuid()); entry && entry->pw_name)
        return QString::fromLocal8Bit(entry->pw_name);
#endif
    const QString fromEnvironment = qEnvironmentVariable("USER");
    return fromEnvironment.isEmpty() ? QStringLiteral("ИМЯ_ПОЛЬЗОВАТЕЛЯ") : fromEnvironment;
}

// The group that gives access to serial devices: the device's own group when
// it is a serial one (dialout on Debian, uucp elsewhere), else dialout.
QString serialGroup(const QString &path)
{
    const QString group = QFileInfo(path).group();
    if (group == u"dialout" || group == u"uucp")
        return group;
    return QStringLiteral("dialout");
}

} // namespace

CaliperLink::CaliperLink(Clock &clock, CaliperState &state, QObject *parent)
    : QObject(parent), clock_(clock), state_(state)
{
    // The caliper's line: 4800 baud, 8 data bits, no parity, 2 stop bits,
    // RTS/CTS handshake, no XON/XOFF.
    port_.setBaudRate(QSerialPort::Baud4800);
    port_.setDataBits(QSerialPort::Data8);
    port_.setParity(QSerialPort::NoParity);
    port_.setStopBits(QSerialPort::TwoStop);
    port_.setFlowControl(QSerialPort::HardwareControl);
    connect(&port_, &QSerialPort::readyRead, this, &CaliperLink::prtClRxChar);
    connect(&port_, &QSerialPort::errorOccurred, this, &CaliperLink::onError);
}

CaliperLink::~CaliperLink()
{
    // Closed quietly: nobody listens for the state any more.
    blockSignals(true);
    port_.close();
}

Status CaliperLink::setPortName(const QString &name)
{
    if (name == portName_)
        return Status::success();
    const bool wasOpen = isOpen();
    if (wasOpen)
        close();
    portName_ = name;
    return wasOpen ? open() : Status::success();
}

Status CaliperLink::open()
{
    if (isOpen())
        return Status::success();
    if (portName_.isEmpty())
        return Status::failure(QStringLiteral("Не удалось открыть порт калипера: порт не выбран."));
    port_.setPortName(portName_);
    if (!port_.open(QIODevice::ReadOnly)) {
        const QString reason = openFailureReason(port_.error());
        port_.clearError();
        return Status::failure(QStringLiteral("Не удалось открыть порт калипера %1: %2").arg(portName_, reason));
    }
    // DTR stays off; a pseudo-terminal has no modem lines and refuses, which is harmless.
    port_.setDataTerminalReady(false);
    port_.clearError();
    emit connectedChanged(true);
    return Status::success();
}

void CaliperLink::close()
{
    if (!isOpen())
        return;
    port_.close();
    port_.clearError();
    emit connectedChanged(false);
}

QString CaliperLink::openFailureReason(QSerialPort::SerialPortError error) const
{
    const QString path = devicePath(portName_);
    switch (error) {
    case QSerialPort::DeviceNotFoundError:
        return QStringLiteral("нет такого порта.");
    case QSerialPort::PermissionError:
        // Qt reports a port held by another program and a missing right alike;
        // the device node tells them apart.
        if (!mayUseDevice(path))
            // The command on a line of its own, so it reads (and is typed) as one piece.
            return QStringLiteral("нет прав доступа.\nПользователь должен входить в группу %1. Выполните команду\n"
                                  "sudo usermod -aG %1 %2\nзатем выйдите из системы и войдите снова.")
                .arg(serialGroup(path), userName());
        return QStringLiteral("порт занят другой программой.");
    default:
        if (!QFileInfo::exists(path))
            return QStringLiteral("нет такого порта.");
        return port_.errorString();
    }
}

void CaliperLink::onError(QSerialPort::SerialPortError error)
{
    if (error != QSerialPort::ResourceError && error != QSerialPort::ReadError)
        return;
    if (!isOpen())
        return;
    // The device went away (an unplugged adapter, a closed far end). Qt keeps
    // reporting it until the port is closed, so close at the first report.
    const QString reason = port_.errorString();
    close();
    emit portLost(
        QStringLiteral("Порт калипера %1 закрыт: устройство отключено или не отвечает (%2).").arg(portName_, reason));
}

void CaliperLink::prtClRxChar()
{
    if (port_.bytesAvailable() < kMinimumCount)
        return;
    // Everything waiting is taken, one chunk at a time, so a burst longer
    // than a chunk is not lost.
    while (isOpen() && port_.bytesAvailable() > 0) {
        const QByteArray bytes = port_.read(kChunkSize);
        if (bytes.isEmpty())
            break;
        const FoldChunk chunk = decodeFoldChunk(bytes);
        rawText_ = chunk.hex;
        emit rawTextChanged(rawText_);
        handOverFold(chunk, clock_.ticks(), state_, wizard_);
    }
}

} // namespace talvis

// Compiled here so the link does not depend on the other meta-objects of the library.
#include "moc_CaliperLink.cpp"
