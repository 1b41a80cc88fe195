/*
 * Builds a patient card of fixed size from controls at set pixel positions and runs it as a modal
 * dialog around a PatientCardData. run() loads the fields, waits in exec() and writes back only on
 * acceptance. The buttons "ОК" and "Выбыл" call btOKClick(), which returns nothing and leaves its
 * verdict in RefuseClose; FormCloseQuery() turns that into the answer done() and closeEvent()
 * obey. The next accept resets the flag, and so does cancel. eventFilter() screens keys in the
 * date fields and passes focus loss and mouse releases to edBDayExit() and the click methods.
 */
#include "cards/ui/TfmAddRec.h"

#include "cards/CardChecks.h"
#include "cards/DigitMask.h"
#include "cards/ui/DateEdit.h"
#include "platform/Clock.h"
#include "platform/ui/Prompts.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QFocusEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

namespace talvis::cards {

namespace {

// The coordinates in buildLayout() are made for this size: the button row, the lowest, ends at 414
// + 33 = 447 of 455. Another size or font means going through those coordinates.
constexpr int kClientWidth = 626;
constexpr int kClientHeight = 455;
constexpr int kFontPixels = 16;

// Fields the user must notice get the tooltip colour as their background.
void useInfoColour(QWidget *field)
{
    // Only the two roles below differ from the field's own palette. They belong together, since
    // the tooltip text colour is the one meant to be readable on the tooltip background.
    QPalette palette = field->palette();
    palette.setColor(QPalette::Base, QApplication::palette().color(QPalette::ToolTipBase));
    palette.setColor(QPalette::Text, QApplication::palette().color(QPalette::ToolTipText));
    field->setPalette(palette);
}

// The position counts from the parent's corner, not the dialog's: rbMale at 6, 18 inside rgSex at
// 82, 57 appears at 88, 75 of the card. The widget is returned with its own type, ready to be
// assigned.
template <typename W>
W *place(W *widget, const char *name, int left, int top, int width, int height, const QString &hint = {})
{
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(left, top, width, height);
    if (!hint.isEmpty())
        widget->setToolTip(hint);
    return widget;
}

// Ties the field to one mask. Loading and reading must use that same mask, as setValues() and the
// value readers do, or separators and digits would be confused.
QLineEdit *maskedField(QWidget *parent, const DigitMask &mask)
{
    auto *field = new QLineEdit(parent);
    field->setInputMask(mask.inputMask());
    field->setMaxLength(mask.shownLength());
    return field;
}

// Keeps Tab for moving between controls, so the keyboard can leave the memo.
QPlainTextEdit *memoField(QWidget *parent)
{
    auto *field = new QPlainTextEdit(parent);
    field->setTabChangesFocus(true);
    return field;
}

QPushButton *button(QWidget *parent, const QString &caption)
{
    auto *b = new QPushButton(caption, parent);
    b->setAutoDefault(false); // Enter does not press a button of the card
    return b;
}

} // namespace

// The font comes before buildLayout(), because addLabel() sizes each caption by the font it
// inherits. Nothing is measured for the window itself; it cannot be resized.
TfmAddRec::TfmAddRec(Prompts &prompts, const Clock &clock, QWidget *parent)
    : QDialog(parent), prompts_(prompts), clock_(clock)
{
    setObjectName(QStringLiteral("fmAddRec"));
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(kFontPixels);
    font.setStyleHint(QFont::SansSerif);
    setFont(font);
    setFixedSize(kClientWidth, kClientHeight);
    setModal(true);
    buildLayout();
}

// Takes the caption's name from the buddy, so place() must have named the field before: "edMisc"
// gives "lb_edMisc".
QLabel *TfmAddRec::addLabel(const QString &text, int left, int top, QWidget *buddy)
{
    auto *label = new QLabel(text, this);
    label->setObjectName(QStringLiteral("lb_") + buddy->objectName());
    label->move(left, top);
    // No layout manages the label, so it has to take the size of its text itself; at the default
    // size a long caption would be cut off.
    label->adjustSize();
    label->setBuddy(buddy);
    return label;
}

// Creates and places the controls first, then links them. Captions follow their fields because
// they need the name, and the loops and connections at the end use pointers that must be set by
// then.
void TfmAddRec::buildLayout()
{
    edFIO = place(new QLineEdit(this), "edFIO", 16, 27, 601, 27);
    edFIO->setMaxLength(60);
    useInfoColour(edFIO);
    addLabel(QStringLiteral("Фамилия Имя Отчество"), 8, 2, edFIO);

    // The buttons are children of the box and must fit inside it: rbFemale ends at 37 + 18 = 55 of
    // its height of 58.
    rgSex = place(new QGroupBox(QStringLiteral("Пол"), this), "rgSex", 82, 57, 55, 58);
    rbMale = place(new QRadioButton(QString::fromUtf16(kMale), rgSex), "rgSex_m", 6, 18, 45, 18);
    rbFemale = place(new QRadioButton(QString::fromUtf16(kFemale), rgSex), "rgSex_f", 6, 37, 45, 18);
    // Exclusive, so setValues() can check one button without unchecking the other.
    auto *sexItems = new QButtonGroup(rgSex);
    sexItems->addButton(rbMale);
    sexItems->addButton(rbFemale);
    rbMale->setChecked(true);

    // Ends at 263 + 113 = 376, and the next caption begins at 380: a wider field here would cover
    // it.
    edBDay = place(new DateEdit(this), "edBDay", 263, 76, 113, 27);
    useInfoColour(edBDay);
    addLabel(QStringLiteral("День рождения"), 143, 76, edBDay);

    edToday = place(new DateEdit(this), "edToday", 510, 76, 108, 27,
                    QStringLiteral("Под этой датой запись будет сохранена в историю изменений"));
    useInfoColour(edToday);
    addLabel(QStringLiteral("Дата сохранения"), 380, 76, edToday);

    edAddress = place(new QLineEdit(this), "edAddress", 72, 121, 546, 27);
    edAddress->setMaxLength(80);
    useInfoColour(edAddress);
    addLabel(QStringLiteral("Адрес"), 8, 124, edAddress);

    edInsurance = place(maskedField(this, insuranceMask()), "edInsurance", 16, 177, 125, 27,
                        QStringLiteral("Страховой номер индивидуального лицевого счета. Формат проверяется"));
    useInfoColour(edInsurance);
    addLabel(QStringLiteral("СНИЛС (страховой номер)"), 18, 154, edInsurance);

    edMedIns = place(maskedField(this, medInsMask()), "edMedIns", 236, 177, 141, 27,
                     QStringLiteral("Полис обязательного медицинского страхования"));
    useInfoColour(edMedIns);
    addLabel(QStringLiteral("Страховой полис"), 236, 154, edMedIns);

    edBirthCert = place(new QLineEdit(this), "edBirthCert", 416, 179, 193, 27);
    addLabel(QStringLiteral("Свидетельство о рождении"), 416, 154, edBirthCert);

    edRuPass = place(maskedField(this, ruPassMask()), "edRuPass", 16, 232, 123, 27,
                     QStringLiteral("Номер паспорта, если есть"));
    addLabel(QStringLiteral("№ паспорта РФ"), 18, 207, edRuPass);

    dtRuPassIssued = place(new DateEdit(this), "dtRuPassIssued", 155, 232, 112, 27,
                           QStringLiteral("Когда выдан паспорт РФ"));
    // Applies to this date alone; the birth date is checked in edBDayExit() and btOKClick()
    // instead.
    dtRuPassIssued->setValidating(true);
    useInfoColour(dtRuPassIssued);
    addLabel(QStringLiteral("Когда выдан"), 155, 207, dtRuPassIssued);

    edRuPassIssued = place(memoField(this), "edRuPassIssued", 288, 235, 338, 49,
                           QStringLiteral("Кем выдан паспорт РФ"));
    addLabel(QStringLiteral("Кем выдан"), 288, 210, edRuPassIssued);

    edMisc = place(memoField(this), "edMisc", 9, 302, 609, 98,
                   QStringLiteral("Здесь можно написать любые другие данные о пациенте"));
    addLabel(QStringLiteral("Дополнительные данные"), 8, 277, edMisc);

    btOK = place(button(this, QStringLiteral("&ОК")), "btOK", 9, 414, 192, 33,
                 QStringLiteral("Принять изменения и сохранить запись"));
    bt = place(button(this, QStringLiteral("Выбыл")), "bt", 228, 414, 106, 33,
               QStringLiteral("Нажмите, чтобы переместить пациента в архив"));
    btCancel = place(button(this, QStringLiteral("Отмена")), "btCancel", 418, 414, 200, 33,
                     QStringLiteral("Отменить изменения и вернуться"));

    // Reading order of the layout.
    QWidget *order[] = {edFIO, rbMale, rbFemale, edBDay, edToday, edAddress, edInsurance, edMedIns,
                        edBirthCert, edRuPass, dtRuPassIssued, edRuPassIssued, edMisc, btOK, bt, btCancel};
    // Starts at the second entry and ties each widget to the one before it. Tab then follows the
    // array, whatever the order of creation.
    for (size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);

    // Only the fields listed here reach the branches of eventFilter(). QWidget is the common type
    // that lets one list hold both kinds of field.
    for (QWidget *w : {static_cast<QWidget *>(edBDay), static_cast<QWidget *>(edToday),
                       static_cast<QWidget *>(dtRuPassIssued), static_cast<QWidget *>(edInsurance),
                       static_cast<QWidget *>(edMedIns), static_cast<QWidget *>(edRuPass)})
        w->installEventFilter(this);

    // "Выбыл" runs the same check and closes the same way as "ОК".
    for (QPushButton *accept : {btOK, bt}) {
        // The verdict travels through RefuseClose: after a failed check done() returns at once and
        // the card stays. Swapping the two calls would close the card unchecked.
        connect(accept, &QPushButton::clicked, this, [this] {
            btOKClick();
            done(QDialog::Accepted);
        });
    }
    // Clears a refusal left by an earlier accept, which would otherwise stop done() here too.
    connect(btCancel, &QPushButton::clicked, this, [this] {
        btCancelClick();
        done(QDialog::Rejected);
    });
    connect(dtRuPassIssued, &DateEdit::refused, this, &TfmAddRec::dtRuPassIssuedRefused);
}

// The caller's data is assigned only after acceptance, so a cancelled card changes nothing in it.
bool TfmAddRec::run(const QString &caption, PatientCardData &data)
{
    setWindowTitle(caption);
    setValues(data);
    if (exec() != QDialog::Accepted)
        return false;
    data = values();
    return true;
}

// Mirrors values() member by member. One left out here would keep what an earlier run put into the
// field. Each sex that is not kMale ends up as female.
void TfmAddRec::setValues(const PatientCardData &data)
{
    edFIO->setText(data.fio);
    (data.sex == QString::fromUtf16(kMale) ? rbMale : rbFemale)->setChecked(true);
    edBDay->setDate(data.birthday);
    edToday->setDate(data.today);
    edAddress->setText(data.address);
    edInsurance->setText(insuranceMask().shownFromValue(data.insurance));
    edMedIns->setText(medInsMask().shownFromValue(data.medIns));
    edBirthCert->setText(data.birthCert);
    edRuPass->setText(ruPassMask().shownFromValue(data.ruPass));
    dtRuPassIssued->setDate(data.ruPassIssuedOn);
    edRuPassIssued->setPlainText(data.ruPassIssuedBy);
    edMisc->setPlainText(data.misc);
}

// Takes the state of the controls without judging it; the checks belong to btOKClick() and have
// passed by the time run() gets here.
PatientCardData TfmAddRec::values() const
{
    PatientCardData data;
    data.fio = edFIO->text();
    data.sex = rbMale->isChecked() ? QString::fromUtf16(kMale) : QString::fromUtf16(kFemale);
    data.birthday = edBDay->date();
    data.today = edToday->date();
    data.address = edAddress->text();
    data.insurance = insuranceValue();
    data.medIns = medInsValue();
    data.birthCert = edBirthCert->text();
    data.ruPass = ruPassValue();
    data.ruPassIssuedOn = dtRuPassIssued->date();
    data.ruPassIssuedBy = edRuPassIssued->toPlainText();
    data.misc = edMisc->toPlainText();
    return data;
}

// Reads the shown text because text() of a field with an input mask leaves out blank positions.
// The mask needs them to tell a gap inside the number from digits that follow each other.
QString TfmAddRec::insuranceValue() const { return insuranceMask().valueFromShown(edInsurance->displayText()); }
QString TfmAddRec::medInsValue() const { return medInsMask().valueFromShown(edMedIns->displayText()); }
QString TfmAddRec::ruPassValue() const { return ruPassMask().valueFromShown(edRuPass->displayText()); }

void TfmAddRec::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    FormShow();
}

// Called at each showing, so editing starts at the name again even when the same card is opened a
// second time.
void TfmAddRec::FormShow()
{
    edFIO->setFocus(Qt::OtherFocusReason);
}

// Clears the old verdict, then checks in turn: name, number and parsed birth date together, the
// birth date's text, the passport date, and last the shared number. Each failure sets RefuseClose,
// moves the focus and ends the check, so the question about a shared number comes up only for a
// card that is otherwise acceptable.
void TfmAddRec::btOKClick()
{
    RefuseClose = false;
    const AcceptOutcome outcome = checkOnAccept(edFIO->text(), insuranceValue(), edBDay->date(), clock_.now());
    if (outcome.refused) {
        prompts_.warning(this, outcome.message);
        RefuseClose = true;
        // The last branch takes the insurance number and any Field value not named before it.
        QWidget *field = outcome.focus == AcceptOutcome::Field::Name        ? static_cast<QWidget *>(edFIO)
                         : outcome.focus == AcceptOutcome::Field::BirthDate ? static_cast<QWidget *>(edBDay)
                                                                            : static_cast<QWidget *>(edInsurance);
        field->setFocus(Qt::OtherFocusReason);
        return;
    }
    // Accepting by the accelerator key leaves the focus where it is, so the
    // date fields may not have checked their text on leaving. A date that is
    // no date would be stored as none; the card stays open instead.
    if (const std::optional<QString> problem = checkBirthDateText(edBDay->text())) {
        prompts_.notice(this, *problem);
        RefuseClose = true;
        edBDay->setFocus(Qt::OtherFocusReason);
        return;
    }
    // A false result alone keeps the card open; this spot adds no message of its own.
    if (!dtRuPassIssued->confirmText()) {
        RefuseClose = true;
        dtRuPassIssued->setFocus(Qt::OtherFocusReason);
        return;
    }
    // Two cards with one insurance number are allowed (a typo must not lock
    // a pupil out), but never without the user knowing whose number it is.
    const QString insurance = insuranceValue();
    // Skipped for an empty number, which would identify nobody, and when no lookup has been set.
    if (!insurance.isEmpty() && otherInsuranceHolder) {
        if (const std::optional<QString> holder = otherInsuranceHolder(insurance);
            holder && !prompts_.confirm(this, sharedInsuranceQuestion(*holder))) {
            // Set only when the user says no; a yes lets the accept through with the duplicate
            // number.
            RefuseClose = true;
            edInsurance->setFocus(Qt::OtherFocusReason);
        }
    }
}

void TfmAddRec::btCancelClick()
{
    RefuseClose = false;
}

bool TfmAddRec::FormCloseQuery() const
{
    return !RefuseClose;
}

// QDialog's reject() also ends in done(), so closing by that way meets the same test. A refused
// call leaves exec() waiting.
void TfmAddRec::done(int result)
{
    if (!FormCloseQuery())
        return;
    QDialog::done(result);
}

// Ignoring the event is what keeps the window open; a close event that is merely left alone counts
// as accepted.
void TfmAddRec::closeEvent(QCloseEvent *event)
{
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void TfmAddRec::keyPressEvent(QKeyEvent *event)
{
    // Esc is the cancel button's key; Enter presses no button.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // Goes through the button so that btCancelClick() clears RefuseClose. A plain reject()
        // would be stopped in done() after a failed accept.
        btCancel->click();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Stops QDialog from searching for a default button. The memo fields use Enter for a new
        // line before the dialog gets to see it.
        event->ignore();
        return;
    }
    QDialog::keyPressEvent(event);
}

// Complains and brings the focus back, but does not set RefuseClose, so a bad date alone does not
// stop the user from cancelling.
void TfmAddRec::edBDayExit()
{
    if (const std::optional<QString> problem = checkBirthDateText(edBDay->text())) {
        prompts_.notice(this, *problem);
        edBDay->setFocus(Qt::OtherFocusReason);
    }
}

// insuranceCaret() works from the length entered so far and may give nothing; the caret then stays
// at the clicked spot.
void TfmAddRec::edInsuranceClick()
{
    if (const std::optional<int> caret = insuranceCaret(int(insuranceValue().size())))
        edInsurance->setCursorPosition(*caret);
}

void TfmAddRec::edMedInsClick()
{
    edInsuranceClick();
    if (const std::optional<int> caret = medInsCaret(int(medInsValue().size())))
        edMedIns->setCursorPosition(*caret);
}

void TfmAddRec::edRuPassClick()
{
    // This rule gives a position for every length, so there is no case in which the click decides.
    edRuPass->setCursorPosition(ruPassCaret(int(ruPassValue().size())));
}

// Quotes the refused text without the spaces around it: " 31.2 " becomes «31.2». Moving the focus
// is left to btOKClick().
void TfmAddRec::dtRuPassIssuedRefused(const QString &text)
{
    prompts_.warning(this, QStringLiteral("«%1» не является датой. Оставлена прежняя дата выдачи паспорта.")
                               .arg(text.trimmed()));
}

// Runs before the field handles the event. Returning true swallows it, which happens only to keys
// that dateKeyPasses() turns down; everything else goes on to the field.
bool TfmAddRec::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
        // edBDayKeyDown, edTodayKeyDown, dtRuPassIssuedKeyDown
        if (watched == edBDay || watched == edToday || watched == dtRuPassIssued) {
            auto *key = static_cast<QKeyEvent *>(event);
            if (!dateKeyPasses(key->key(), key->modifiers(), key->text()))
                return true;
        }
        break;
    case QEvent::FocusOut:
        if (watched == edBDay) {
            const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
            // Leaving for another window or the calendar is not leaving the field.
            if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
                edBDayExit();
        }
        break;
    // The press has already put the caret under the mouse, so a position set on release is the one
    // that stays.
    case QEvent::MouseButtonRelease:
        if (watched == edInsurance)
            edInsuranceClick();
        else if (watched == edMedIns)
            edMedInsClick();
        else if (watched == edRuPass)
            edRuPassClick();
        break;
    default:
        break;
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace talvis::cards
