#pragma once

#include <QObject>
#include <QSerialPort>
#include <QString>

#include "caliper/CaliperState.h"
#include "platform/Clock.h"
#include "platform/Status.h"

namespace talvis {

// The caliper's serial port `prtCl`. The program only listens: it never
// writes to the port. Every chunk of received bytes is decoded into the
// shared CaliperState and handed to the wizard while it shows a step page.
class CaliperLink final : public QObject {
    Q_OBJECT
public:
    // The name the port carries until the saved settings rename it.
    static QString initialPortName() { return QStringLiteral("COM6"); }
    // Bytes taken from the port into one chunk at most.
    static constexpr qint64 kChunkSize = 64;
    // Fewer waiting bytes than this are left in the queue until more arrive.
    static constexpr qint64 kMinimumCount = 5;

    CaliperLink(Clock &clock, CaliperState &state, QObject *parent = nullptr);
    ~CaliperLink() override;

    // Null while no wizard exists.
    void setFoldReceiver(FoldReceiver *wizard) { wizard_ = wizard; }

    // The name exactly as set (a device path from the extra ports stays a path).
    QString portName() const { return portName_; }
    // An open port under another name is closed and opened again under the new one.
    Status setPortName(const QString &name);
    // On failure the message names the port and the system's reason; the port stays closed.
    Status open();
    void close();
    bool isOpen() const { return port_.isOpen(); }
    // Bytes received but not yet taken into a chunk.
    qint64 bytesWaiting() const { return isOpen() ? port_.bytesAvailable() : 0; }

    // The hex display of the last chunk, "-- -- -- --" until one arrives.
    QString rawText() const { return rawText_; }

    // Receive handler: reads once at least kMinimumCount bytes wait, in chunks of
    // at most kChunkSize, until the queue is empty.
    void prtClRxChar();

signals:
    void connectedChanged(bool open);
    void rawTextChanged(const QString &text);
    // The device went away while the port was open; the port is closed.
    void portLost(const QString &message);

private:
    void onError(QSerialPort::SerialPortError error);
    QString openFailureReason(QSerialPort::SerialPortError error) const;

    Clock &clock_;
    CaliperState &state_;
    FoldReceiver *wizard_ = nullptr;
    QSerialPort port_;
    QString portName_ = initialPortName();
    QString rawText_ = QStringLiteral("-- -- -- --");
};

} // namespace talvis
