#include "shell/ui/WindowPlacement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>
#include <QSettings>
#include <QSplitter>

namespace talvis {

namespace {
const QString kGeometryKey = QStringLiteral("MainWindow/geometry");
const QString kSplitterKey = QStringLiteral("MainWindow/splitter");
} // namespace

QString WindowPlacement::defaultFile()
{
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("ORNE"), QStringLiteral("Talvis"))
        .fileName();
}

QRect WindowPlacement::initialGeometry(QSize design, QSize wanted, const QRect &available)
{
    const QSize most(available.width() * 9 / 10, available.height() * 9 / 10);
    QSize size = wanted.expandedTo(design).boundedTo(most);
    QRect rect(QPoint(), size);
    rect.moveCenter(available.center());
    return rect;
}

WindowPlacement::WindowPlacement(QMainWindow &window, QSplitter &splitter, QString fileName)
    : QObject(&window),
      window_(window),
      splitter_(splitter),
      file_(fileName.isEmpty() ? defaultFile() : std::move(fileName))
{
    window_.installEventFilter(this);
    splitter_.installEventFilter(this);
}

void WindowPlacement::restore(QSize design, QSize wanted, std::function<int()> sideWidth)
{
    // A minimum set by hand would let the layouts squeeze texts below their
    // own least sizes.
    window_.setMinimumSize(design.expandedTo(window_.minimumSizeHint()));
    const QSettings settings(file_, QSettings::IniFormat);
    const QByteArray geometry = settings.value(kGeometryKey).toByteArray();
    if (geometry.isEmpty() || !window_.restoreGeometry(geometry)) {
        const QScreen *screen = window_.screen() ? window_.screen() : QGuiApplication::primaryScreen();
        const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 1024);
        const QRect rect = initialGeometry(design, wanted.expandedTo(window_.sizeHint()), available);
        window_.resize(rect.size());
        window_.move(rect.topLeft());
    }
    const QByteArray split = settings.value(kSplitterKey).toByteArray();
    // The splitter's own width is known only once the window is laid out
    // for showing.
    if (split.isEmpty() || !splitter_.restoreState(split)) {
        sideWidth_ = std::move(sideWidth);
        connect(&splitter_, &QSplitter::splitterMoved, this, [this] { sideWidth_ = nullptr; });
    }
}

void WindowPlacement::save() const
{
    QSettings settings(file_, QSettings::IniFormat);
    settings.setValue(kGeometryKey, window_.saveGeometry());
    settings.setValue(kSplitterKey, splitter_.saveState());
    settings.sync();
}

bool WindowPlacement::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == &window_ && event->type() == QEvent::Close)
        save();
    // The splitter's width settles only after the window is shown; until
    // the user moves the splitter, the side pane keeps the width its
    // contents need.
    if (watched == &splitter_ && event->type() == QEvent::Resize && sideWidth_ && window_.isVisible()) {
        const int width = splitter_.width() - splitter_.handleWidth();
        const int side = std::min(sideWidth_(), width / 2);
        splitter_.setSizes({width - side, side});
    }
    return QObject::eventFilter(watched, event);
}

} // namespace talvis
