/*
 * Stands in for the program's dialogs. Every call first appends a Shown record and only then looks
 * for a prepared answer, so an unexpected box can still be read back afterwards. Yes/no and file
 * answers leave their queues in the order they were queued, while printing goes through the
 * onPrint and onPreview hooks.
 */
#include "support/ScriptedPrompts.h"

#include <gtest/gtest.h>

namespace talvis::test {

void ScriptedPrompts::message(QWidget *owner, const QString &caption, const QString &text, Icon icon)
{
    shown.append({Shown::Kind::Message, caption, text, icon, owner != nullptr});
}

bool ScriptedPrompts::askYesNo(QWidget *owner, const QString &caption, const QString &text)
{
    shown.append({Shown::Kind::Question, caption, text, Icon::Question, owner != nullptr});
    // ADD_FAILURE marks the test as failed but does not leave the function, so the caller still
    // needs a value: false, the same as a queued No.
    if (yesNo.isEmpty()) {
        ADD_FAILURE() << "unexpected question: " << text.toStdString();
        return false;
    }
    return yesNo.dequeue();
}

QString ScriptedPrompts::openFileName(QWidget *owner, const QString &caption, const QString &, const QString &)
{
    shown.append({Shown::Kind::OpenFile, caption, QString(), Icon::None, owner != nullptr});
    if (files.isEmpty()) {
        ADD_FAILURE() << "unexpected file dialog: " << caption.toStdString();
        return QString();
    }
    return files.dequeue();
}

bool ScriptedPrompts::printDialog(QWidget *owner, QPrinter &printer)
{
    shown.append({Shown::Kind::Print, QString(), QString(), Icon::None, owner != nullptr});
    if (!onPrint) {
        ADD_FAILURE() << "unexpected print dialog";
        return false;
    }
    return onPrint(printer);
}

void ScriptedPrompts::printPreview(QWidget *owner, QPrinter &printer, const std::function<void(QPrinter &)> &paint)
{
    shown.append({Shown::Kind::Preview, QString(), QString(), Icon::None, owner != nullptr});
    if (!onPreview) {
        ADD_FAILURE() << "unexpected print preview";
        return;
    }
    onPreview(printer, paint);
}

QStringList ScriptedPrompts::texts() const
{
    QStringList out;
    for (const Shown &s : shown)
        out << s.text;
    return out;
}

// Unlike texts(), leaves out questions and the empty strings that file, print and preview records
// carry.
QStringList ScriptedPrompts::messageTexts() const
{
    QStringList out;
    for (const Shown &s : shown)
        if (s.kind == Shown::Kind::Message)
            out << s.text;
    return out;
}

} // namespace talvis::test
