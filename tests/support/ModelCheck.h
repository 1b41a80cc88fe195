#pragma once

#include <QStringList>

#include <memory>

class QAbstractItemModel;
class QAbstractItemModelTester;

namespace talvis::test {

// Watches a model with QAbstractItemModelTester while it lives (row counts,
// parents, indexes, the signals around every insertion, removal and reset)
// and keeps what the tester finds wrong, so a test can fail on it.
class ModelCheck {
public:
    explicit ModelCheck(QAbstractItemModel *model);
    ~ModelCheck();
    ModelCheck(const ModelCheck &) = delete;
    ModelCheck &operator=(const ModelCheck &) = delete;

    // What the tester reported, in order; empty while the model behaves.
    QStringList problems() const;

private:
    std::unique_ptr<QAbstractItemModelTester> tester_;
};

} // namespace talvis::test
