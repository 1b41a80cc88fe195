#include "shell/ui/ShellController.h"

#include "shell/ui/MainWindow.h"

#include <QCloseEvent>
#include <QLabel>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTabWidget>
#include <QTimer>
#include <QWheelEvent>

namespace talvis {

ShellController::ShellController(MainWindow &window, Clock &clock)
    : QObject(&window), window_(window), state_(std::make_unique<MainWindowState>(clock, *this))
{
    setObjectName(QStringLiteral("shellController"));
    connect(window_.statTimer, &QTimer::timeout, this, &ShellController::statTimerTimer);
    window_.installEventFilter(this);
    window_.stat->installEventFilter(this);
    statResize();
}

// Qt drops the event filters itself; the watched widgets may be gone already.
ShellController::~ShellController() = default;

void ShellController::statResize()
{
    const auto [first, second] = MainWindowState::statusPanelWidths(window_.stat->width());
    const int height = window_.stat->height();
    window_.statPanel0->setGeometry(0, 0, first, height);
    window_.statPanel1->setGeometry(first, 0, second, height);
}

bool ShellController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == window_.stat) {
        if (event->type() == QEvent::Resize)
            statResize();
        return false;
    }
    switch (event->type()) {
    case QEvent::StatusTip:
        // The hint of the control under the mouse goes to panel 0.
        window_.statPanel0->setText(static_cast<QStatusTipEvent *>(event)->tip());
        return true;
    case QEvent::Wheel: {
        auto *wheel = static_cast<QWheelEvent *>(event);
        const int delta = wheel->angleDelta().y();
        if (delta != 0 && state_->onMouseWheel(window_.PgCtl->currentIndex(), delta > 0)) {
            wheel->accept();
            return true;
        }
        return false;
    }
    case QEvent::Close:
        // The exit work closes the tables and lets events through while it
        // writes the archive: a selection or a quick search still pending
        // from the last moments would then run on closed tables.
        window_.statTimer->stop();
        state_->clearPending();
        if (state_->hooks.formClose)
            state_->hooks.formClose();
        return false;
    default:
        return false;
    }
}

void ShellController::setStatusText(int panel, const QString &text) { window_.statPanel(panel)->setText(text); }

void ShellController::setStatusBold(bool bold)
{
    QFont font = window_.stat->font();
    font.setBold(bold);
    window_.stat->setFont(font);
    // The panels take the bar's font unless they have one of their own.
    window_.statPanel0->setFont(font);
    window_.statPanel1->setFont(font);
}

void ShellController::repaintStatus()
{
    window_.stat->hide();
    window_.stat->show();
    window_.stat->repaint();
}

void ShellController::setCaption(const QString &caption) { window_.setWindowTitle(caption); }

} // namespace talvis
