#include "register/ui/RegisterGrid.h"

#include "platform/ui/GridColumns.h"
#include "platform/Prompts.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace talvis {

QList<GridColumn> workingListColumns()
{
    const int standard = 64; // the grid's default column width
    const Qt::Alignment left = Qt::AlignLeft | Qt::AlignVCenter;
    const Qt::Alignment centred = Qt::AlignCenter;
    // Samples are the usual widest contents; name and address take the room
    // the grid has beyond the others.
    return {
        {QStringLiteral("IDX"), QStringLiteral("№"), standard, false, left, QStringLiteral("00000")},
        {QStringLiteral("CHK"), QStringLiteral("V"), 30, true, left, QString()},
        {QStringLiteral("FIO"), QStringLiteral("Ф.И.О."), 230, true, left, QString(), true},
        {QStringLiteral("SEX"), QStringLiteral("Пол"), 28, true, centred, QStringLiteral("ж")},
        {QStringLiteral("BIRTHDAY"), QStringLiteral("Д. рожд."), 70, true, centred, QStringLiteral("00.00.0000")},
        {QStringLiteral("ADDRESS"), QStringLiteral("Адрес"), 255, true, left, QString(), true},
        {QStringLiteral("LASTLOG"), QStringLiteral("системное поле программы"), standard, false, left,
         QStringLiteral("0000000000")},
        {QStringLiteral("INSURANCE"), QStringLiteral("СНИЛС"), standard, false, left, QStringLiteral("000-000-000 00")},
    };
}

void applyColumns(QTableView &grid, const TableGridModel &model)
{
    const QList<GridColumn> &columns = model.columns();
    for (int i = 0; i < columns.size(); ++i)
        grid.setColumnHidden(i, !columns[i].visible);
    new GridColumns(grid, columns);
}

void chooseColumns(QTableView &grid, const TableGridModel &model, Prompts &prompts)
{
    QDialog dialog(&grid);
    dialog.setObjectName(QStringLiteral("dlgColumns"));
    dialog.setWindowTitle(QStringLiteral("Выберите столбцы"));
    auto *layout = new QVBoxLayout(&dialog);
    QList<QCheckBox *> boxes;
    for (int i = 0; i < model.columns().size(); ++i) {
        auto *box = new QCheckBox(model.columns()[i].title, &dialog);
        box->setObjectName(QStringLiteral("cbColumn_") + model.columns()[i].field);
        box->setChecked(!grid.isColumnHidden(i));
        layout->addWidget(box);
        boxes << box;
    }
    auto *ok = new QPushButton(QStringLiteral("&OK"), &dialog);
    ok->setObjectName(QStringLiteral("btColumnsOk"));
    ok->setDefault(true);
    layout->addWidget(ok);
    QObject::connect(ok, &QPushButton::clicked, &dialog, [&] {
        const bool any = std::any_of(boxes.begin(), boxes.end(), [](QCheckBox *b) { return b->isChecked(); });
        if (!any) {
            prompts.warning(&dialog, QStringLiteral("Хотя бы один столбец должен отображаться!"));
            return;
        }
        dialog.accept();
    });
    if (dialog.exec() != QDialog::Accepted)
        return;
    for (int i = 0; i < boxes.size(); ++i)
        grid.setColumnHidden(i, !boxes[i]->isChecked());
    if (auto *fitter = grid.findChild<GridColumns *>())
        fitter->refit();
}

} // namespace talvis
