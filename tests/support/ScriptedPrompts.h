#pragma once

#include "platform/Prompts.h"

#include <QList>
#include <QQueue>
#include <QStringList>

#include <functional>

namespace talvis::test {

// Records every box the code under test shows and answers from queues filled
// in advance. A question nobody queued an answer for fails the test.
class ScriptedPrompts final : public Prompts {
public:
    struct Shown {
        enum class Kind { Message, Question, OpenFile, Print, Preview } kind;
        QString caption;
        QString text;
        Icon icon = Icon::None;
        bool hadOwner = false;
    };

    void message(QWidget *owner, const QString &caption, const QString &text, Icon icon) override;
    bool askYesNo(QWidget *owner, const QString &caption, const QString &text) override;
    QString openFileName(QWidget *owner, const QString &caption, const QString &directory,
                         const QString &filter) override;
    bool printDialog(QWidget *owner, QPrinter &printer) override;
    void printPreview(QWidget *owner, QPrinter &printer, const std::function<void(QPrinter &)> &paint) override;

    void answerYes(int times = 1)
    {
        for (int i = 0; i < times; ++i)
            yesNo.enqueue(true);
    }
    void answerNo(int times = 1)
    {
        for (int i = 0; i < times; ++i)
            yesNo.enqueue(false);
    }
    void answerFile(const QString &path) { files.enqueue(path); }
    // Called with the printer when the print dialog would show; return true to confirm.
    std::function<bool(QPrinter &)> onPrint;
    // Called with the printer when a print preview would show; the preview
    // draws its page by calling paint on a printer (the test's PDF, say).
    std::function<void(QPrinter &, const std::function<void(QPrinter &)> &paint)> onPreview;

    QStringList texts() const;
    QStringList messageTexts() const;
    void clear() { shown.clear(); }

    QList<Shown> shown;
    QQueue<bool> yesNo;
    QQueue<QString> files;
};

} // namespace talvis::test
