#pragma once

#include "cards/PatientCard.h"

#include <QDialog>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

namespace talvis {
class Clock;
class Prompts;
} // namespace talvis

namespace talvis::cards {

class DateEdit;

// The patient card: one patient's personal data, entered or changed. It
// restricts what can be typed, checks the input on accept and decides whether
// it may close; it writes nothing to any table.
class PatientCardDialog final : public QDialog, public PatientCardView {
    Q_OBJECT

public:
    PatientCardDialog(Prompts &prompts, const Clock &clock, QWidget *parent = nullptr);

    bool run(const QString &caption, PatientCardData &data) override;

    void setValues(const PatientCardData &data);
    PatientCardData values() const;

    // Masked values: the digits without separators, inner gaps as spaces.
    QString insuranceValue() const;
    QString medInsValue() const;
    QString ruPassValue() const;

    bool refuseClose() const { return refuseClose_; }

    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildLayout();
    QLabel *addLabel(const QString &text, QWidget *buddy);
    void focusFirstField();
    void checkBeforeAccepting();
    void allowClosing();
    bool mayClose() const;
    void checkBirthDateOnLeaving();
    void placeInsuranceCaret();
    void placeMedInsCaret();
    void placeRuPassCaret();
    void reportRefusedIssueDate(const QString &text);

    Prompts &prompts_;
    const Clock &clock_;
    // Set by a failed accept check; while set the card refuses to close.
    bool refuseClose_ = false;

    QLineEdit *edFIO = nullptr;
    QGroupBox *rgSex = nullptr;
    QRadioButton *rbMale = nullptr;
    QRadioButton *rbFemale = nullptr;
    DateEdit *edBDay = nullptr;
    DateEdit *edToday = nullptr;
    QLineEdit *edAddress = nullptr;
    QLineEdit *edInsurance = nullptr;
    QLineEdit *edMedIns = nullptr;
    QLineEdit *edBirthCert = nullptr;
    QLineEdit *edRuPass = nullptr;
    DateEdit *dtRuPassIssued = nullptr;
    QPlainTextEdit *edRuPassIssued = nullptr;
    QPlainTextEdit *edMisc = nullptr;
    QPushButton *btOK = nullptr;
    QPushButton *bt = nullptr;
    QPushButton *btCancel = nullptr;
};

} // namespace talvis::cards
