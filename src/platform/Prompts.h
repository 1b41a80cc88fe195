#pragma once

#include <QString>

#include <functional>

class QWidget;
class QPrinter;

namespace talvis {

// Every modal question the program asks goes through this interface, so that
// the captions and icons live in one place and tests can answer in advance.
// It names widgets only by pointer: logic that asks questions needs no widget
// library, the boxes themselves are in platform/ui/WidgetPrompts.h.
class Prompts {
public:
    enum class Icon { None, Information, Warning, Error, Question };

    virtual ~Prompts() = default;

    // A box with an OK button. owner may be null (no owner window).
    virtual void message(QWidget *owner, const QString &caption, const QString &text, Icon icon) = 0;
    // A question with Yes and No; true for Yes.
    virtual bool askYesNo(QWidget *owner, const QString &caption, const QString &text) = 0;
    // An open-file dialog; empty when cancelled.
    virtual QString openFileName(QWidget *owner, const QString &caption, const QString &directory,
                                 const QString &filter) = 0;
    // The standard print dialog on printer; true when the user confirmed.
    virtual bool printDialog(QWidget *owner, QPrinter &printer) = 0;
    // A print preview of what paint draws on printer, shown until the user
    // closes it; the preview's own print button prints on printer. Without a
    // screen (talvis-tool) there is nothing to show.
    virtual void printPreview(QWidget *owner, QPrinter &printer, const std::function<void(QPrinter &)> &paint)
    {
        (void)owner;
        (void)printer;
        (void)paint;
    }

    // The program's caption for its own boxes.
    static QString appCaption() { return QStringLiteral("Тальвис"); }
    // Shorthands for the three kinds of box the program shows.
    void warning(QWidget *owner, const QString &text) { message(owner, appCaption(), text, Icon::Warning); }
    void error(QWidget *owner, const QString &text) { message(owner, appCaption(), text, Icon::Error); }
    void notice(QWidget *owner, const QString &text) { message(owner, appCaption(), text, Icon::None); }
    bool confirm(QWidget *owner, const QString &text) { return askYesNo(owner, appCaption(), text); }
};

} // namespace talvis
