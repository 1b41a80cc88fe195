/*
 * Describes the patient grid's columns, applies them to the view and lets the user switch them on
 * and off. The position of an entry in the column list serves throughout as its column number in
 * model and grid. Which columns are shown is kept only in the grid's hidden flags: applyColumns()
 * sets them first, and the chooser reads and rewrites them.
 */
#include "register/ui/RegisterGrid.h"

#include "platform/Prompts.h"
#include "platform/ui/GridColumns.h"
#include "register/PatientStore.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace talvis {

// The fourth value of an entry is its visibility at the start: the "№", LastLog and Insurance
// columns begin hidden and can be ticked in the chooser.
QList<GridColumn> workingListColumns()
{
    const int standard = 64; // the grid's default column width
    const Qt::Alignment left = Qt::AlignLeft | Qt::AlignVCenter;
    const Qt::Alignment centred = Qt::AlignCenter;
    using F = PatientStore::Field;
    // Samples are the usual widest contents; name and address take the room
    // the grid has beyond the others.
    return {
        {PatientStore::name(F::Idx), QStringLiteral("№"), standard, false, left, QStringLiteral("00000")},
        {PatientStore::name(F::Mark), QStringLiteral("V"), 30, true, left, QString()},
        {PatientStore::name(F::Fio), QStringLiteral("Ф.И.О."), 230, true, left, QString(), true},
        {PatientStore::name(F::Sex), QStringLiteral("Пол"), 28, true, centred, QStringLiteral("ж")},
        {PatientStore::name(F::Birthday), QStringLiteral("Д. рожд."), 70, true, centred, QStringLiteral("00.00.0000")},
        {PatientStore::name(F::Address), QStringLiteral("Адрес"), 255, true, left, QString(), true},
        {PatientStore::name(F::LastLog), QStringLiteral("системное поле программы"), standard, false, left,
         QStringLiteral("0000000000")},
        {PatientStore::name(F::Insurance), QStringLiteral("СНИЛС"), standard, false, left,
         QStringLiteral("000-000-000 00")},
    };
}

void applyColumns(QTableView &grid, const WorkingListModel &model)
{
    const QList<GridColumn> &columns = model.columns();
    for (int i = 0; i < columns.size(); ++i)
        grid.setColumnHidden(i, !columns[i].visible);
    // No pointer is kept because chooseColumns() looks the object up among the grid's children.
    // Each call makes another one, so call this once per grid.
    new GridColumns(grid, columns);
}

void chooseColumns(QTableView &grid, const WorkingListModel &model, Prompts &prompts)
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
    // Capturing locals by reference works because exec() below does not return until the dialog is
    // closed. With nothing ticked the dialog stays open and the grid is untouched.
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
    // Boxes were added in column order, so box i belongs to column i. A cancelled dialog never
    // gets here.
    for (int i = 0; i < boxes.size(); ++i)
        grid.setColumnHidden(i, !boxes[i]->isChecked());
    if (auto *fitter = grid.findChild<GridColumns *>())
        fitter->refit();
}

} // namespace talvis
