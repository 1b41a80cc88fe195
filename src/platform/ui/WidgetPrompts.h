/*
 * Declares the widget-based implementation of Prompts, which keeps no state between calls.
 */
#pragma once

#include "platform/Prompts.h"

namespace talvis {

// Real dialogs (QMessageBox, QFileDialog, QPrintDialog).
class WidgetPrompts final : public Prompts {
public:
    void message(QWidget *owner, const QString &caption, const QString &text, Icon icon) override;
    bool askYesNo(QWidget *owner, const QString &caption, const QString &text) override;
    QString openFileName(QWidget *owner, const QString &caption, const QString &directory,
                         const QString &filter) override;
    bool printDialog(QWidget *owner, QPrinter &printer) override;
    // paint may be called several times while the preview is open, for instance after a change of
    // page settings, so it must draw the whole document afresh each time.
    void printPreview(QWidget *owner, QPrinter &printer, const std::function<void(QPrinter &)> &paint) override;
};

} // namespace talvis
