#include "support/ModelCheck.h"

#include <QAbstractItemModelTester>

#include <cstring>

namespace talvis::test {

namespace {

// The tester reports through the "qt.modeltest" logging category; everything
// else goes on to the handler that was there before.
QStringList reported;
int watching = 0;
QtMessageHandler previous = nullptr;

void collect(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (context.category && std::strcmp(context.category, "qt.modeltest") == 0) {
        reported << message;
        return;
    }
    if (previous)
        previous(type, context, message);
}

} // namespace

ModelCheck::ModelCheck(QAbstractItemModel *model)
{
    if (watching++ == 0) {
        reported.clear();
        previous = qInstallMessageHandler(collect);
    }
    tester_ =
        std::make_unique<QAbstractItemModelTester>(model, QAbstractItemModelTester::FailureReportingMode::Warning);
}

ModelCheck::~ModelCheck()
{
    tester_.reset();
    if (--watching == 0)
        qInstallMessageHandler(previous);
}

QStringList ModelCheck::problems() const { return reported; }

} // namespace talvis::test
