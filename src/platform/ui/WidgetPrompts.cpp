/*
 * Puts each prompt on screen as a modal dialog over the owner and turns the outcome into a plain
 * value. The calls block in exec() or its static equivalent, running a nested event loop, so
 * timers and repaints go on while the user decides.
 */
#include "platform/ui/WidgetPrompts.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>

namespace talvis {

namespace {
QMessageBox::Icon toQt(Prompts::Icon icon)
{
    switch (icon) {
    case Prompts::Icon::Information:
        return QMessageBox::Information;
    case Prompts::Icon::Warning:
        return QMessageBox::Warning;
    case Prompts::Icon::Error:
        return QMessageBox::Critical;
    case Prompts::Icon::Question:
        return QMessageBox::Question;
    // Leaves the switch for the NoIcon below.
    case Prompts::Icon::None:
        break;
    }
    return QMessageBox::NoIcon;
}
} // namespace

void WidgetPrompts::message(QWidget *owner, const QString &caption, const QString &text, Icon icon)
{
    QMessageBox box(toQt(icon), caption, text, QMessageBox::Ok, owner);
    box.exec();
}

bool WidgetPrompts::askYesNo(QWidget *owner, const QString &caption, const QString &text)
{
    QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No, owner);
    // Closing the box with Esc counts as No.
    return box.exec() == QMessageBox::Yes;
}

QString WidgetPrompts::openFileName(QWidget *owner, const QString &caption, const QString &directory,
                                    const QString &filter)
{
    // A cancelled dialog gives an empty string.
    return QFileDialog::getOpenFileName(owner, caption, directory, filter);
}

bool WidgetPrompts::printDialog(QWidget *owner, QPrinter &printer)
{
    // The dialog works on the caller's printer, so the choices the user accepts are found there
    // afterwards.
    QPrintDialog dialog(&printer, owner);
    return dialog.exec() == QDialog::Accepted;
}

void WidgetPrompts::printPreview(QWidget *owner, QPrinter &printer, const std::function<void(QPrinter &)> &paint)
{
    QPrintPreviewDialog dialog(&printer, owner);
    dialog.setWindowTitle(QStringLiteral("Предварительный просмотр"));
    // Capturing paint by reference holds because exec() below returns only once the dialog is
    // closed, and the connection ends with the dialog.
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog, [&paint](QPrinter *target) {
        if (target)
            paint(*target);
    });
    dialog.exec();
}

} // namespace talvis
