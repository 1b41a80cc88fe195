/*
 * Drives a CaliperLink over a pseudo-terminal pair and checks what comes of five-byte frames such
 * as 55 AA 00 1E 00: the hex text shown, the value and tick stored in CaliperState, and the text
 * handed to the fold receiver. The fixture opens the link on one end of the pair, and the tests
 * write into the other end. Bytes reach the link through the event loop, so tests wait on a signal
 * spy or waitUntil() before they check. The CaliperLinkOpen tests build links of their own and
 * cover opening that fails, with the message it must give.
 */
#include "caliper/CaliperLink.h"

#include "caliper/FakeFoldReceiver.h"
#include "caliper/PtyPair.h"
#include "support/FakeClock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSerialPort>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <pwd.h>

#include <optional>

#include <QDeadlineTimer>
#include <QThread>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace talvis {
namespace {

// socat relays a burst in whatever pieces it happens to read. Waits, without
// running the event loop (so the link reads nothing yet), until all of it is
// queued at the program's end of the line.
bool waitQueued(const QString &portPath, int bytes)
{
    // A second descriptor on the same device, used to ask for the count and not to read, so the
    // bytes stay there for the link. O_NOCTTY keeps the line from becoming the test's controlling
    // terminal, and O_NONBLOCK keeps open() from waiting for a carrier.
    const int fd = ::open(QFile::encodeName(portPath).constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return false;
    QDeadlineTimer deadline(5000);
    int queued = 0;
    // FIONREAD tells how many bytes are queued without taking them. A failing ioctl or five
    // seconds gone by ends the loop with queued still short, so the caller gets false.
    while (::ioctl(fd, FIONREAD, &queued) == 0 && queued < bytes && !deadline.hasExpired())
        QThread::msleep(2);
    ::close(fd);
    return queued >= bytes;
}

// Gives each test a link that is already open on a live line. The receiver is left as it is
// constructed, and the first test counts on that to get its delivery on page 1.
class CaliperLinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp() makes GoogleTest skip the test body, so no test runs against
        // a line that is not there.
        ASSERT_TRUE(pty.started()) << "socat could not make a pty pair";
        // Set before the port opens, so the first frame already has somewhere to go.
        link.setFoldReceiver(&wizard);
        ASSERT_TRUE(link.setPortName(pty.portPath()).ok());
        const Status opened = link.open();
        ASSERT_TRUE(opened.ok()) << opened.message().toStdString();
    }

    // Sends bytes and waits until the link has shown a new chunk.
    bool sendChunk(const QByteArray &bytes)
    {
        // The spy must exist before the bytes leave. The count is looked at first because wait()
        // waits for a further signal: a chunk that came while send() was running would otherwise
        // end in a timeout.
        QSignalSpy shown(&link, &CaliperLink::rawTextChanged);
        return pty.send(bytes) && (shown.count() > 0 || shown.wait(5000));
    }

    test::PtyPair pty;
    test::FakeClock clock;
    CaliperState state;
    test::FakeFoldReceiver wizard;
    // Declared last because it holds on to the clock and the state: it is built after them and
    // destroyed before them, and before the receiver too.
    CaliperLink link{clock, state};
};

TEST_F(CaliperLinkTest, FourBytesWaitTheFifthReadsAllFive)
{
    ASSERT_TRUE(pty.send(QByteArray::fromHex("55AA001E")));
    // Seeing four bytes waiting proves that they have arrived. Without it, the unchanged text
    // below could just mean that they were still on their way.
    ASSERT_TRUE(test::waitUntil([&] { return link.bytesWaiting() == 4; }));
    EXPECT_EQ(link.rawText(), QStringLiteral("-- -- -- --"));
    EXPECT_EQ(state.foldArrivalTick, 0u);
    EXPECT_TRUE(wizard.delivered.isEmpty());

    // The clock moves between the two sends, so a stamp taken when the first four bytes came would
    // differ from the expected one.
    clock.advance(250);
    ASSERT_TRUE(sendChunk(QByteArray::fromHex("00")));
    // Each byte shows as two digits and a space, the last one included: five bytes make 15
    // characters.
    EXPECT_EQ(link.rawText(), QStringLiteral("55 AA 00 1E 00 "));
    EXPECT_EQ(link.bytesWaiting(), 0);
    // The value is the fourth byte here, 0x1E = 30.
    EXPECT_EQ(state.lastFoldValue, 30);
    EXPECT_EQ(state.foldArrivalTick, clock.ticks());
    ASSERT_EQ(wizard.delivered.size(), 1);
    EXPECT_EQ(wizard.delivered[0], qMakePair(1, QStringLiteral("30")));
}

// All cases run through one link, so the value and stamp of one case are the starting state of the
// next.
TEST_F(CaliperLinkTest, ChunksOverTheLine)
{
    struct Case {
        const char *name;
        bool shown;
        int page;
        QByteArray bytes;
        const char *hex;
        // Expected in the state even where nothing is handed over.
        qint32 value;
        // True when the frame must set the stamp to the current tick, false when the earlier stamp
        // must survive.
        bool stamped;
        const char *delivered; // nullptr: nothing handed over
    };
    // In 55 AA 14 1E 00 both middle bytes carry a value, 20 and 30, and 30 is kept. A frame with
    // zeros there stores 0 but neither stamps nor delivers. Pages 1 and 4 receive the text; pages
    // 0 and 5, and a hidden wizard, leave the value and the stamp in the state alone.
    const Case cases[] = {
        {"value on step 1", true, 1, QByteArray::fromHex("55AA001E00"), "55 AA 00 1E 00 ", 30, true, "30"},
        {"last value byte wins", true, 1, QByteArray::fromHex("55AA141E00"), "55 AA 14 1E 00 ", 30, true, "30"},
        {"no value keeps the stamp", true, 1, QByteArray::fromHex("55AA000000"), "55 AA 00 00 00 ", 0, false, nullptr},
        {"wizard hidden: only the stamp", false, 1, QByteArray::fromHex("55AA001400"), "55 AA 00 14 00 ", 20, true,
         nullptr},
        {"welcome page: only the stamp", true, 0, QByteArray::fromHex("55AA001500"), "55 AA 00 15 00 ", 21, true,
         nullptr},
        {"conclusion page: only the stamp", true, 5, QByteArray::fromHex("55AA001600"), "55 AA 00 16 00 ", 22, true,
         nullptr},
        {"step 4 fills the fourth slot", true, 4, QByteArray::fromHex("55AA002800"), "55 AA 00 28 00 ", 40, true, "40"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        wizard.shown = c.shown;
        wizard.page = c.page;
        wizard.delivered.clear();
        // Taken before the clock moves on. With the clock standing still, a new stamp would equal
        // the old one and the case without a value would prove nothing.
        const quint32 before = state.foldArrivalTick;
        clock.advance(1000);
        ASSERT_TRUE(sendChunk(c.bytes));
        EXPECT_EQ(link.rawText(), QString::fromLatin1(c.hex));
        EXPECT_EQ(state.lastFoldValue, c.value);
        EXPECT_EQ(state.foldArrivalTick, c.stamped ? clock.ticks() : before);
        if (c.delivered == nullptr) {
            EXPECT_TRUE(wizard.delivered.isEmpty());
        } else {
            ASSERT_EQ(wizard.delivered.size(), 1);
            EXPECT_EQ(wizard.delivered[0], qMakePair(c.page, QString::fromLatin1(c.delivered)));
        }
    }
}

TEST_F(CaliperLinkTest, LongBurstIsReadCompletelyInChunks)
{
    QByteArray burst;
    // Thirty frames with the values 10 to 39. The closing zero is added as a char, because a zero
    // inside a string literal would end the string there.
    for (int i = 0; i < 30; ++i)
        burst += QByteArray::fromHex("55AA00") + char(10 + i) + '\0';
    ASSERT_EQ(burst.size(), 150);

    QStringList chunks;
    QObject::connect(&link, &CaliperLink::rawTextChanged, [&](const QString &hex) { chunks.append(hex); });
    ASSERT_TRUE(pty.send(burst));
    // The whole burst has to be queued before the loop runs on. Otherwise the link could meet it
    // in small pieces, and the limit on a chunk would not be put to the test.
    ASSERT_TRUE(waitQueued(pty.portPath(), int(burst.size())));
    // Three characters a byte, so 150 bytes are complete at 450 characters, however they were
    // divided.
    ASSERT_TRUE(test::waitUntil([&] { return chunks.join(QString()).size() == burst.size() * 3; }));

    // toHex(' ') puts spaces between the bytes only; the added one matches the space that ends the
    // last chunk.
    EXPECT_EQ(chunks.join(QString()), QString::fromLatin1(burst.toHex(' ').toUpper() + ' '));
    EXPECT_GE(chunks.size(), 3);
    for (const QString &chunk : chunks) {
        EXPECT_LE(chunk.size(), CaliperLink::kChunkSize * 3);
    }
    EXPECT_EQ(link.bytesWaiting(), 0);
    EXPECT_EQ(state.lastFoldValue, 39);
    // How many deliveries a burst makes is left open. What must hold is that the newest value, 39,
    // comes last.
    ASSERT_FALSE(wizard.delivered.isEmpty());
    EXPECT_EQ(wizard.delivered.last().second, QStringLiteral("39"));
}

TEST_F(CaliperLinkTest, RenamingAnOpenPortReopensItUnderTheNewName)
{
    test::PtyPair other;
    ASSERT_TRUE(other.started());
    QSignalSpy states(&link, &CaliperLink::connectedChanged);
    ASSERT_TRUE(link.setPortName(other.portPath()).ok());
    EXPECT_TRUE(link.isOpen());
    EXPECT_EQ(link.portName(), other.portPath());
    // Both signals are expected by the time setPortName() returns: closed under the old name
    // first, then open under the new one.
    ASSERT_EQ(states.count(), 2);
    EXPECT_FALSE(states[0][0].toBool());
    EXPECT_TRUE(states[1][0].toBool());

    // A frame on the other line shows that the link really reads there, and has not just changed
    // its name.
    QSignalSpy shown(&link, &CaliperLink::rawTextChanged);
    ASSERT_TRUE(other.send(QByteArray::fromHex("55AA003300")));
    ASSERT_TRUE(shown.wait(5000));
    EXPECT_EQ(state.lastFoldValue, 0x33);
}

TEST_F(CaliperLinkTest, DeviceGoneClosesThePortWithOneReport)
{
    QSignalSpy lost(&link, &CaliperLink::portLost);
    QSignalSpy states(&link, &CaliperLink::connectedChanged);
    pty.kill();
    // The loss is noticed through the event loop, so it has to be waited for.
    ASSERT_TRUE(test::waitUntil([&] { return !link.isOpen(); }));
    // A repeating error of the dead line would arrive through the event loop.
    // The link, opened on another line, shows a frame sent after the loss:
    // by then the loop has run past anything the dead line still had to say.
    test::PtyPair other;
    ASSERT_TRUE(other.started());
    // On a closed link a new name does not open anything, so open() is called as well.
    ASSERT_TRUE(link.setPortName(other.portPath()).ok());
    ASSERT_TRUE(link.open().ok());
    QSignalSpy shown(&link, &CaliperLink::rawTextChanged);
    ASSERT_TRUE(other.send(QByteArray::fromHex("55AA002100")));
    ASSERT_TRUE(shown.wait(5000));
    EXPECT_EQ(state.lastFoldValue, 0x21);

    // Counted at the very end, so that a late second report would be caught. The report names the
    // lost line although the link has another name by now.
    ASSERT_EQ(lost.count(), 1);
    EXPECT_TRUE(lost[0][0].toString().contains(pty.portPath()));
    ASSERT_EQ(states.count(), 2); // closed once, then open on the other line
    EXPECT_FALSE(states[0][0].toBool());
    EXPECT_TRUE(states[1][0].toBool());
}

TEST(CaliperLinkOpen, FailuresNameThePortAndTheReason)
{
    test::PtyPair pty;
    ASSERT_TRUE(pty.started());
    // QSerialPort opens a port for itself alone, even for reading. The holder lives through the
    // loop, which is what makes the third case fail.
    QSerialPort holder(pty.portPath());
    ASSERT_TRUE(holder.open(QIODevice::ReadOnly));

    struct Case {
        const char *name;
        QString port;
        const char *reason;
    };
    const Case cases[] = {
        {"missing device path", pty.portPath() + QStringLiteral("-missing"), "нет такого порта"},
        {"missing bare name", QStringLiteral("ttyNOSUCH7"), "нет такого порта"},
        {"held by another program", pty.portPath(), "порт занят другой программой"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        test::FakeClock clock;
        CaliperState state;
        CaliperLink link(clock, state);
        QSignalSpy states(&link, &CaliperLink::connectedChanged);
        // A name without a device behind it is accepted here; the failure belongs to open().
        ASSERT_TRUE(link.setPortName(c.port).ok());
        const Status opened = link.open();
        EXPECT_FALSE(opened.ok());
        EXPECT_TRUE(opened.message().contains(c.port)) << opened.message().toStdString();
        EXPECT_TRUE(opened.message().contains(QString::fromUtf8(c.reason))) << opened.message().toStdString();
        EXPECT_FALSE(link.isOpen());
        // The link was closed before and stays closed, so a failed attempt announces no change.
        EXPECT_EQ(states.count(), 0);
    }
}

// Root opens any device, so as root the check runs again in a child process
// under the unprivileged user "nobody", against a pty that only root may use.
TEST(CaliperLinkOpen, NoPermissionHintsAtDialout)
{
    // Set only for the child process, and so tells the two roles of this test apart: empty means
    // that the line must first be made here.
    const QString given = qEnvironmentVariable("TALVIS_TEST_DENIED_PORT");
    std::optional<test::PtyPair> pty;
    QString port = given;
    if (given.isEmpty()) {
        pty.emplace();
        ASSERT_TRUE(pty->started());
        port = pty->portPath();
        const QString device = QFileInfo(port).symLinkTarget();
        ASSERT_TRUE(QFile::setPermissions(device, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    }
    if (given.isEmpty() && ::geteuid() == 0) {
        // Others may list and enter the directory that holds the link to the device. The child
        // then gets as far as the device and is refused there, not on the way to it.
        ASSERT_TRUE(QFile::setPermissions(QFileInfo(port).path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                                      | QFileDevice::ExeOwner | QFileDevice::ReadOther
                                                                      | QFileDevice::ExeOther));
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TALVIS_TEST_DENIED_PORT"), port);
        // The runtime directory inherited from root may be closed to the other user, so the child
        // gets the temporary directory.
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QDir::tempPath());
        child.setProcessEnvironment(env);
        // The error text of setpriv comes on the error channel, and the search below needs it
        // together with the test's own output.
        child.setProcessChannelMode(QProcess::MergedChannels);
        // Clearing the supplementary groups matters as much as changing the user, since a group
        // left over from root could still grant access. The filter keeps the child to this one
        // test.
        child.start(QStringLiteral("setpriv"),
                    {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"),
                     QCoreApplication::applicationFilePath(),
                     QStringLiteral("--gtest_filter=CaliperLinkOpen.NoPermissionHintsAtDialout")});
        if (!child.waitForStarted(5000))
            GTEST_SKIP() << "setpriv is not available";
        ASSERT_TRUE(child.waitForFinished(30000));
        const QByteArray output = child.readAll();
        // A refusal without a "[ RUN" line means that the program itself could not be started.
        // Once that line is there, the refusal belongs to the test and its result counts.
        if (output.contains("Permission denied") && !output.contains("[ RUN"))
            GTEST_SKIP() << "the test program is out of reach of an unprivileged user";
        EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
        // The checks below are the child's work; root would simply open the device.
        return;
    }
    test::FakeClock clock;
    CaliperState state;
    CaliperLink link(clock, state);
    ASSERT_TRUE(link.setPortName(port).ok());
    const Status opened = link.open();
    EXPECT_FALSE(opened.ok());
    EXPECT_TRUE(opened.message().contains(port)) << opened.message().toStdString();
    // The exact command for this user, and that it takes a new login.
    const passwd *self = ::getpwuid(::geteuid());
    // getpwuid() gives null for a user without an account entry, and the name is read from it
    // next.
    ASSERT_NE(self, nullptr);
    // The line breaks on both sides require the command to stand on a line of its own, ready to be
    // copied.
    EXPECT_TRUE(opened.message().contains(
        QStringLiteral("\nsudo usermod -aG dialout %1\n").arg(QString::fromLocal8Bit(self->pw_name))))
        << opened.message().toStdString();
    EXPECT_TRUE(opened.message().contains(QStringLiteral("войдите снова"))) << opened.message().toStdString();
}

TEST(CaliperLinkOpen, StartsClosedUnderTheDesignName)
{
    test::FakeClock clock;
    CaliperState state;
    CaliperLink link(clock, state);
    EXPECT_EQ(link.portName(), QStringLiteral("COM6"));
    EXPECT_FALSE(link.isOpen());
    EXPECT_EQ(link.rawText(), QStringLiteral("-- -- -- --"));
    // The comma operator guarantees that the name is emptied before open() runs. Whether an empty
    // name is accepted is left open; opening under it must fail and say something.
    const Status noName = (void(link.setPortName(QString())), link.open());
    EXPECT_FALSE(noName.ok());
    EXPECT_FALSE(noName.message().isEmpty());
}

} // namespace
} // namespace talvis
