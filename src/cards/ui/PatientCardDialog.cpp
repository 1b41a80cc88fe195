/*
 * Runs one patient's card as a modal dialog and hands the edited values back. run() fills the
 * fields from the caller's data, blocks in exec() and copies the fields back only after an
 * accepted close. Both accepting buttons call checkBeforeAccepting() and then done(); the check
 * leaves its verdict in refuseClose_, which done() and closeEvent() consult before the window may
 * go. A refusal lasts until the next accept starts afresh or cancel clears it. An event filter on
 * the date and number fields screens keys, checks the birth date on leaving and sets the caret
 * after a click.
 */
#include "cards/ui/PatientCardDialog.h"

#include "cards/CardChecks.h"
#include "cards/DigitMask.h"
#include "cards/ui/DateEdit.h"
#include "cards/ui/PatientCardNames.h"
#include "platform/Clock.h"
#include "platform/Prompts.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QFocusEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QVBoxLayout>

namespace talvis::cards {

namespace {

// The designed client size; the card never opens smaller.
constexpr int kClientWidth = 626;
constexpr int kClientHeight = 455;
constexpr int kFontPixels = 16;

// Fields the user must notice get the tooltip colour as their background.
void useInfoColour(QWidget *field)
{
    // Starts from the field's own palette, so the other roles stay as they were. Background and
    // text change as a pair: with only one of them set, a dark theme could put light text on a
    // light tooltip colour. The colours are read once, at the call.
    QPalette palette = field->palette();
    palette.setColor(QPalette::Base, QApplication::palette().color(QPalette::ToolTipBase));
    palette.setColor(QPalette::Text, QApplication::palette().color(QPalette::ToolTipText));
    field->setPalette(palette);
}

// Returns the widget with its own type, so that creating, naming and assigning fit in one
// expression. An empty hint sets no tooltip. The name has to be in place before addLabel() gets
// the widget, because the caption's name is built from it.
template <typename W>
W *named(W *widget, const char *name, const QString &hint = {})
{
    widget->setObjectName(QString::fromLatin1(name));
    if (!hint.isEmpty())
        widget->setToolTip(hint);
    return widget;
}

// A one-line field wide enough for sample in its own font, with room for
// the frame, the text margins and any action button (the date fields'
// calendar arrow), so its first character is never scrolled out of view.
void fitWidthTo(QLineEdit *field, const QString &sample)
{
    const QFontMetrics metrics(field->font());
    const int frame = field->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, field);
    // Text 80 pixels wide in a 2-pixel frame gives 80 + 4 + 12 = 96; one action with a 16-pixel
    // icon adds 16 + 8 and makes it 120.
    int width = metrics.horizontalAdvance(sample) + 2 * frame + 12;
    const int actions = int(field->actions().size());
    if (actions > 0)
        width += actions * (field->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, field) + 8);
    // Can only raise the minimum: a field that already asks for more keeps it.
    field->setMinimumWidth(std::max(width, field->minimumWidth()));
}

// The mask given here shapes the typing; setValues() and the value readers convert with the same
// mask. A field read back with another mask would have its separators taken out at the wrong
// places.
QLineEdit *maskedField(QWidget *parent, const DigitMask &mask)
{
    auto *field = new QLineEdit(parent);
    field->setInputMask(mask.inputMask());
    field->setMaxLength(mask.shownLength());
    return field;
}

// Tab moves on to the next control instead of typing a tab character, so a memo does not interrupt
// the tab chain set up in buildLayout().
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

// The font is set before buildLayout() because the fields inherit it and their widths are measured
// in it. The size hints are asked for last, since they come from the finished layout.
PatientCardDialog::PatientCardDialog(Prompts &prompts, const Clock &clock, QWidget *parent)
    : QDialog(parent), prompts_(prompts), clock_(clock)
{
    setObjectName(QLatin1String(PatientCardNames::fmAddRec));
    QFont font(QStringLiteral("Tahoma"));
    // In pixels, like the client size, so the two keep their proportion whatever resolution in
    // points the screen reports.
    font.setPixelSize(kFontPixels);
    font.setStyleHint(QFont::SansSerif);
    setFont(font);
    setModal(true);
    buildLayout();
    // expandedTo() takes the larger value in each dimension: a hint of 640 x 430 becomes 640 x
    // 455. A style or font that needs more room therefore enlarges the card instead of cutting off
    // controls.
    setMinimumSize(minimumSizeHint().expandedTo(QSize(kClientWidth, kClientHeight)));
    resize(sizeHint().expandedTo(QSize(kClientWidth, kClientHeight)));
}

// The buddy must already have its objectName: for edFIO the caption becomes "lb_edFIO", for an
// unnamed field it would be just "lb_". The dialog owns the label, but the caller still has to put
// it into a layout.
QLabel *PatientCardDialog::addLabel(const QString &text, QWidget *buddy)
{
    auto *label = new QLabel(text, this);
    label->setObjectName(QLatin1String(PatientCardNames::captionPrefix) + buddy->objectName());
    label->setBuddy(buddy);
    return label;
}

// Creates the controls, then sizes, arranges and wires them. The order matters: captions need
// named fields, widths need the fields' fonts and actions, and the tab order, filters and
// connections need the pointers set. The widgets are children of the dialog or of rgSex, so Qt
// deletes them with the card.
void PatientCardDialog::buildLayout()
{
    edFIO = named(new QLineEdit(this), PatientCardNames::edFIO);
    edFIO->setMaxLength(60);
    useInfoColour(edFIO);
    QLabel *fioLabel = addLabel(QStringLiteral("Фамилия Имя Отчество"), edFIO);

    rgSex = named(new QGroupBox(QStringLiteral("Пол"), this), PatientCardNames::rgSex);
    rbMale = named(new QRadioButton(QString::fromUtf16(kMale), rgSex), PatientCardNames::rgSex_m);
    rbFemale = named(new QRadioButton(QString::fromUtf16(kFemale), rgSex), PatientCardNames::rgSex_f);
    // The group is exclusive, so checking one button unchecks the other. setValues() relies on
    // this and only ever checks.
    auto *sexItems = new QButtonGroup(rgSex);
    sexItems->addButton(rbMale);
    sexItems->addButton(rbFemale);
    // Gives the group a checked button from the start; values() would read an unchecked rbMale as
    // female.
    rbMale->setChecked(true);
    auto *sexLayout = new QVBoxLayout(rgSex);
    sexLayout->setContentsMargins(6, 2, 6, 2);
    sexLayout->setSpacing(1);
    sexLayout->addWidget(rbMale);
    sexLayout->addWidget(rbFemale);

    edBDay = named(new DateEdit(this), PatientCardNames::edBDay);
    useInfoColour(edBDay);
    QLabel *birthdayLabel = addLabel(QStringLiteral("День рождения"), edBDay);

    edToday = named(new DateEdit(this), PatientCardNames::edToday,
                    QStringLiteral("Под этой датой запись будет сохранена в историю изменений"));
    useInfoColour(edToday);
    QLabel *todayLabel = addLabel(QStringLiteral("Дата сохранения"), edToday);

    edAddress = named(new QLineEdit(this), PatientCardNames::edAddress);
    edAddress->setMaxLength(80);
    useInfoColour(edAddress);
    QLabel *addressLabel = addLabel(QStringLiteral("Адрес"), edAddress);

    edInsurance = named(maskedField(this, insuranceMask()), PatientCardNames::edInsurance,
                        QStringLiteral("Страховой номер индивидуального лицевого счета. Формат проверяется"));
    useInfoColour(edInsurance);
    QLabel *insuranceLabel = addLabel(QStringLiteral("СНИЛС (страховой номер)"), edInsurance);

    edMedIns = named(maskedField(this, medInsMask()), PatientCardNames::edMedIns,
                     QStringLiteral("Полис обязательного медицинского страхования"));
    useInfoColour(edMedIns);
    QLabel *medInsLabel = addLabel(QStringLiteral("Страховой полис"), edMedIns);

    edBirthCert = named(new QLineEdit(this), PatientCardNames::edBirthCert);
    QLabel *birthCertLabel = addLabel(QStringLiteral("Свидетельство о рождении"), edBirthCert);

    edRuPass =
        named(maskedField(this, ruPassMask()), PatientCardNames::edRuPass, QStringLiteral("Номер паспорта, если есть"));
    QLabel *ruPassLabel = addLabel(QStringLiteral("№ паспорта РФ"), edRuPass);

    dtRuPassIssued =
        named(new DateEdit(this), PatientCardNames::dtRuPassIssued, QStringLiteral("Когда выдан паспорт РФ"));
    // Switched on for this date field alone. The birth date is checked by the dialog itself, on
    // leaving the field and again on accept.
    dtRuPassIssued->setValidating(true);
    useInfoColour(dtRuPassIssued);
    QLabel *issuedOnLabel = addLabel(QStringLiteral("Когда выдан"), dtRuPassIssued);

    edRuPassIssued = named(memoField(this), PatientCardNames::edRuPassIssued, QStringLiteral("Кем выдан паспорт РФ"));
    QLabel *issuedByLabel = addLabel(QStringLiteral("Кем выдан"), edRuPassIssued);

    edMisc = named(memoField(this), PatientCardNames::edMisc,
                   QStringLiteral("Здесь можно написать любые другие данные о пациенте"));
    QLabel *miscLabel = addLabel(QStringLiteral("Дополнительные данные"), edMisc);

    btOK = named(button(this, QStringLiteral("&ОК")), PatientCardNames::btOK,
                 QStringLiteral("Принять изменения и сохранить запись"));
    bt = named(button(this, QStringLiteral("Выбыл")), PatientCardNames::bt,
               QStringLiteral("Нажмите, чтобы переместить пациента в архив"));
    btCancel = named(button(this, QStringLiteral("Отмена")), PatientCardNames::btCancel,
                     QStringLiteral("Отменить изменения и вернуться"));

    // Field widths: a whole date, a whole masked number; the free-text
    // fields take what is left.
    const QString fullDate = QStringLiteral("00.00.0000");
    for (DateEdit *date : {edBDay, edToday, dtRuPassIssued})
        fitWidthTo(date, fullDate);
    // The zeros fill the whole shown length, separators included, so the sample is as long as a
    // complete number in its mask.
    fitWidthTo(edInsurance, QString(insuranceMask().shownLength(), u'0'));
    fitWidthTo(edMedIns, QString(medInsMask().shownLength(), u'0'));
    fitWidthTo(edRuPass, QString(ruPassMask().shownLength(), u'0'));
    // The design's heights of the memo fields and buttons are their least.
    edRuPassIssued->setMinimumHeight(49);
    edRuPassIssued->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Two lines of text and 10 pixels around them, but not under 49: a line spacing of 19 gives 48
    // and so 49, a spacing of 22 gives 54. Being fixed, the memo leaves spare height to edMisc.
    edRuPassIssued->setFixedHeight(std::max(49, 2 * QFontMetrics(font()).lineSpacing() + 10));
    edMisc->setMinimumHeight(98);
    for (QPushButton *b : {btOK, bt, btCancel})
        b->setMinimumHeight(33);
    btOK->setMinimumWidth(192);
    bt->setMinimumWidth(106);
    btCancel->setMinimumWidth(200);

    // The design's arrangement, top to bottom: name; sex with the two
    // dates; address; the three insurance numbers; the passport; free text;
    // the buttons.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(9, 4, 9, 8);
    layout->setSpacing(4);
    layout->addWidget(fioLabel);
    layout->addWidget(edFIO);

    // Made without a parent; addLayout() below hands the row to the outer layout, which then owns
    // it. The other rows work the same way.
    auto *datesRow = new QHBoxLayout;
    datesRow->addSpacing(66);
    datesRow->addWidget(rgSex);
    // Spare width collects here, which keeps both dates at the right edge when the card is
    // widened.
    datesRow->addStretch(1);
    datesRow->addWidget(birthdayLabel);
    datesRow->addWidget(edBDay);
    datesRow->addSpacing(12);
    datesRow->addWidget(todayLabel);
    datesRow->addWidget(edToday);
    layout->addLayout(datesRow);

    auto *addressRow = new QHBoxLayout;
    addressRow->addWidget(addressLabel);
    addressRow->addWidget(edAddress, 1);
    layout->addLayout(addressRow);

    // Captions sit in rows 0 and 2, each directly above its field in row 1 or 3 of the same
    // column.
    auto *numbers = new QGridLayout;
    numbers->setHorizontalSpacing(16);
    numbers->setVerticalSpacing(2);
    numbers->addWidget(insuranceLabel, 0, 0);
    numbers->addWidget(edInsurance, 1, 0);
    numbers->addWidget(medInsLabel, 0, 1);
    numbers->addWidget(edMedIns, 1, 1);
    numbers->addWidget(birthCertLabel, 0, 2);
    numbers->addWidget(edBirthCert, 1, 2);
    numbers->addWidget(ruPassLabel, 2, 0);
    // The memo in the last column makes this row taller than one line. Without the alignment the
    // one-line field would be centred and drop away from its caption.
    numbers->addWidget(edRuPass, 3, 0, Qt::AlignTop);
    numbers->addWidget(issuedOnLabel, 2, 1);
    numbers->addWidget(dtRuPassIssued, 3, 1, Qt::AlignTop);
    numbers->addWidget(issuedByLabel, 2, 2);
    numbers->addWidget(edRuPassIssued, 3, 2);
    // Widening the card widens the last column, with the free text in it; the columns of masked
    // numbers have a fixed length to show and gain nothing from more.
    numbers->setColumnStretch(2, 1);
    for (int row : {1, 3})
        numbers->setRowMinimumHeight(row, edFIO->sizeHint().height());
    layout->addLayout(numbers);

    layout->addWidget(miscLabel);
    // The one item of the outer layout with a stretch factor, so extra height goes to this memo.
    layout->addWidget(edMisc, 1);

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 6, 0, 0);
    buttons->addWidget(btOK);
    buttons->addStretch(1);
    buttons->addWidget(bt);
    buttons->addStretch(1);
    buttons->addWidget(btCancel);
    layout->addLayout(buttons);

    // Reading order of the layout.
    QWidget *order[] = {edFIO,       rbMale,   rbFemale,    edBDay,   edToday,        edAddress,
                        edInsurance, edMedIns, edBirthCert, edRuPass, dtRuPassIssued, edRuPassIssued,
                        edMisc,      btOK,     bt,          btCancel};
    // Links neighbours pairwise: 16 widgets take 15 calls. A new control has to be added to the
    // array, or this loop gives it no place in the reading order.
    for (size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);

    // A field missing from this list gets none of the handling in eventFilter(). The casts give
    // the braced list one common element type.
    for (QWidget *w :
         {static_cast<QWidget *>(edBDay), static_cast<QWidget *>(edToday), static_cast<QWidget *>(dtRuPassIssued),
          static_cast<QWidget *>(edInsurance), static_cast<QWidget *>(edMedIns), static_cast<QWidget *>(edRuPass)})
        w->installEventFilter(this);

    // "Выбыл" runs the same check and closes the same way as "ОК".
    for (QPushButton *accept : {btOK, bt}) {
        // done() is called after a refusal too, and then returns without closing because the check
        // has set refuseClose_. The check therefore has to come first.
        connect(accept, &QPushButton::clicked, this, [this] {
            checkBeforeAccepting();
            done(QDialog::Accepted);
        });
    }
    // The flag is cleared before done(). After a failed accept it is still set, and the button
    // would otherwise do nothing.
    connect(btCancel, &QPushButton::clicked, this, [this] {
        allowClosing();
        done(QDialog::Rejected);
    });
    connect(dtRuPassIssued, &DateEdit::refused, this, &PatientCardDialog::reportRefusedIssueDate);
}

// On cancel the caller's data stays exactly as it was given. One card can be run many times,
// because setValues() overwrites what the last run left in the fields.
bool PatientCardDialog::run(const QString &caption, PatientCardData &data)
{
    setWindowTitle(caption);
    setValues(data);
    if (exec() != QDialog::Accepted)
        return false;
    data = values();
    return true;
}

// Has to cover the same members as values(): one set only there would show the previous patient's
// entry in a reused card, one set only here would lose the user's edit. A sex other than kMale, an
// empty one included, selects the female button.
void PatientCardDialog::setValues(const PatientCardData &data)
{
    edFIO->setText(data.fio);
    (data.sex == QString::fromUtf16(kMale) ? rbMale : rbFemale)->setChecked(true);
    edBDay->setDate(data.birthday);
    edToday->setDate(data.today);
    edAddress->setText(data.address);
    // Stored numbers carry no separators; shownFromValue() gives the form that the field's input
    // mask expects.
    edInsurance->setText(insuranceMask().shownFromValue(data.insurance));
    edMedIns->setText(medInsMask().shownFromValue(data.medIns));
    edBirthCert->setText(data.birthCert);
    edRuPass->setText(ruPassMask().shownFromValue(data.ruPass));
    dtRuPassIssued->setDate(data.ruPassIssuedOn);
    edRuPassIssued->setPlainText(data.ruPassIssuedBy);
    edMisc->setPlainText(data.misc);
}

// Reads the controls as they stand and checks nothing. run() calls it only after a close that the
// accept check has let through.
PatientCardData PatientCardDialog::values() const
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

// displayText() and not text(): with an input mask text() drops the unfilled positions, so a gap
// inside the number would close up and later digits would move forward.
QString PatientCardDialog::insuranceValue() const { return insuranceMask().valueFromShown(edInsurance->displayText()); }
QString PatientCardDialog::medInsValue() const { return medInsMask().valueFromShown(edMedIns->displayText()); }
QString PatientCardDialog::ruPassValue() const { return ruPassMask().valueFromShown(edRuPass->displayText()); }

// Happens at each opening, so a reused card starts at the name and not where the last patient's
// editing ended.
void PatientCardDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    focusFirstField();
}

void PatientCardDialog::focusFirstField() { edFIO->setFocus(Qt::OtherFocusReason); }

// Runs the checks from cheap to interactive and stops at the first failure, so the user gets one
// message at a time and lands in the field concerned. The flag is cleared first; otherwise one
// failed accept would block a later, corrected one. There is no return value: callers go on to
// done(), which reads refuseClose_.
void PatientCardDialog::checkBeforeAccepting()
{
    refuseClose_ = false;
    // Judges the date as parsed. The text behind it is looked at separately below, since
    // unreadable text leaves no date to judge.
    const AcceptOutcome outcome = checkOnAccept(edFIO->text(), insuranceValue(), edBDay->date(), clock_.now());
    if (outcome.refused) {
        prompts_.warning(this, outcome.message);
        refuseClose_ = true;
        // Whatever is neither Name nor BirthDate falls to the insurance field, so a new Field
        // value needs its own branch here.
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
        refuseClose_ = true;
        edBDay->setFocus(Qt::OtherFocusReason);
        return;
    }
    // No prompt is made here; the wording for a refused passport date is in
    // reportRefusedIssueDate().
    if (!dtRuPassIssued->confirmText()) {
        refuseClose_ = true;
        dtRuPassIssued->setFocus(Qt::OtherFocusReason);
        return;
    }
    // Two cards with one insurance number are allowed (a typo must not lock
    // a pupil out), but never without the user knowing whose number it is.
    const QString insurance = insuranceValue();
    // Cards without a number are not compared with each other. The lookup is optional as well:
    // when none is set, the accept goes through without a question.
    if (!insurance.isEmpty() && otherInsuranceHolder) {
        if (const std::optional<QString> holder = otherInsuranceHolder(insurance);
            holder && !prompts_.confirm(this, sharedInsuranceQuestion(*holder))) {
            // Declining keeps the card open at the number. Agreeing leaves the flag cleared, and
            // the accept goes on.
            refuseClose_ = true;
            edInsurance->setFocus(Qt::OtherFocusReason);
        }
    }
}

void PatientCardDialog::allowClosing() { refuseClose_ = false; }

bool PatientCardDialog::mayClose() const { return !refuseClose_; }

// Accept, cancel and QDialog's own reject() all end here, so one test covers them. Returning early
// leaves exec() running and the card on screen.
void PatientCardDialog::done(int result)
{
    if (!mayClose())
        return;
    QDialog::done(result);
}

// Reached from the window's close button. A close event counts as accepted unless it is ignored,
// so returning alone would not keep the window open.
void PatientCardDialog::closeEvent(QCloseEvent *event)
{
    if (!mayClose()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void PatientCardDialog::keyPressEvent(QKeyEvent *event)
{
    // Esc is the cancel button's key; Enter presses no button.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // Clicks the button instead of calling reject(): that would end in done() with
        // refuseClose_ possibly still set, while the button's handler clears it first.
        btCancel->click();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // The base class would look for a default button to press. In the memo fields Enter still
        // starts a new line, because they handle the key before it can reach the dialog.
        event->ignore();
        return;
    }
    QDialog::keyPressEvent(event);
}

// Returns the user to the field but leaves refuseClose_ alone: only a failed accept may block
// closing.
void PatientCardDialog::checkBirthDateOnLeaving()
{
    if (const std::optional<QString> problem = checkBirthDateText(edBDay->text())) {
        prompts_.notice(this, *problem);
        edBDay->setFocus(Qt::OtherFocusReason);
    }
}

// The position depends on how many characters the number has so far. Without a result the caret
// stays where the click put it.
void PatientCardDialog::placeInsuranceCaret()
{
    if (const std::optional<int> caret = insuranceCaret(int(insuranceValue().size())))
        edInsurance->setCursorPosition(*caret);
}

void PatientCardDialog::placeMedInsCaret()
{
    placeInsuranceCaret();
    if (const std::optional<int> caret = medInsCaret(int(medInsValue().size())))
        edMedIns->setCursorPosition(*caret);
}

// Unlike the other two, ruPassCaret() has a position for every length, so each click moves the
// caret.
void PatientCardDialog::placeRuPassCaret() { edRuPass->setCursorPosition(ruPassCaret(int(ruPassValue().size()))); }

// Only reports; the focus is not moved here. The text is trimmed for the message, so " 31.2 " is
// quoted as «31.2».
void PatientCardDialog::reportRefusedIssueDate(const QString &text)
{
    prompts_.warning(
        this, QStringLiteral("«%1» не является датой. Оставлена прежняя дата выдачи паспорта.").arg(text.trimmed()));
}

// Sees the events of the filtered fields before the fields do. Only a rejected key returns true
// and is lost to the field; focus and mouse events still reach it after the handling here.
bool PatientCardDialog::eventFilter(QObject *watched, QEvent *event)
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
                checkBirthDateOnLeaving();
        }
        break;
    // On release and not on press, because the press itself puts the caret under the mouse and
    // would undo an earlier placement.
    case QEvent::MouseButtonRelease:
        if (watched == edInsurance)
            placeInsuranceCaret();
        else if (watched == edMedIns)
            placeMedInsCaret();
        else if (watched == edRuPass)
            placeRuPassCaret();
        break;
    default:
        break;
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace talvis::cards
