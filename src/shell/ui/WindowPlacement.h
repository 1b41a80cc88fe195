#pragma once

#include <QObject>
#include <QRect>
#include <QSize>
#include <QString>

#include <functional>

class QMainWindow;
class QSplitter;

namespace talvis {

// Where the main window was and how its splitter stood, kept between runs in
// the user's own settings (never in caliper.ini, which belongs to the data
// folder and may be shared). The keeper saves on every close of the window.
class WindowPlacement : public QObject {
    Q_OBJECT

public:
    // The user's settings file: organisation "ORNE", application "Talvis",
    // in the user scope of the platform's native place.
    static QString defaultFile();

    // The first size for a screen whose free area is available: the wanted
    // size, at least the design size, at most 90 % of the screen, centred.
    static QRect initialGeometry(QSize design, QSize wanted, const QRect &available);

    // fileName: an INI-style settings file; empty for defaultFile().
    WindowPlacement(QMainWindow &window, QSplitter &splitter, QString fileName);

    // Puts the window where it was last time, or at initialGeometry() on
    // its screen when nothing was kept (or what was kept is unreadable).
    // wanted: the size at which everything shows whole; sideWidth: the
    // width the splitter's second pane
    // needs, asked whenever the splitter is resized until the user moves it. The window never gets smaller
    // than the design size or its layout's least size.
    void restore(QSize design, QSize wanted, std::function<int()> sideWidth);
    void save() const;

    QString fileName() const { return file_; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QMainWindow &window_;
    QSplitter &splitter_;
    QString file_;
    std::function<int()> sideWidth_; // until the user moves the splitter
};

} // namespace talvis
