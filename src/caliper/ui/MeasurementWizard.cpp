/*
 * Builds and drives the wizard dialog: a welcome page, four step pages with an animated picture
 * and a fold value, and a conclusion page with the date, five fold fields and the result. The
 * state lives in logic_: buttons, edits and the date field pass their input to it, and its
 * onChanged callback leads back to syncFromLogic(), which copies the state into the widgets. The
 * syncing_ flag keeps that copying from being taken for user input. logic_ names pictures,
 * captions and fields as items, and itemName() turns an item into an objectName, so the constant
 * tables here must keep its numbering. The constructor builds the pages before it connects signals
 * and callbacks, because these use the widgets the build methods store.
 */
#include "caliper/ui/MeasurementWizard.h"

#include "caliper/ui/MeasurementWizardNames.h"
#include "platform/Clock.h"
#include "platform/Prompts.h"
#include "platform/ui/Controls.h"
#include "shell/ui/AccessibleNames.h"

#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMovie>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <climits>

// The pictures live in the GUI library; a static library's resources must be
// registered by name before first use.
static void initSiteResources() { Q_INIT_RESOURCE(sites); }

namespace talvis {

using caliper::WizardLogic;

namespace {

const QColor kCream(0xFF, 0xFB, 0xF0);
// The interval at which TimeStep fires advanceTimerFired(), running from construction on.
constexpr int kTimeStepMs = 2000;
// Used for both the picture label and its movie, so frames are scaled to exactly the room they
// get.
constexpr QSize kPictureSize(288, 216);
// Serves twice: as the dialog's minimum size and as the lower bound of its first size.
constexpr QSize kDesignSize(761, 519);

// The size is in pixels, not points, so the text keeps its proportion to the pixel sizes of the
// layout. The style hint steers Qt to another sans serif font where Tahoma is not installed.
QFont tahoma(int pixels, bool bold = false)
{
    QFont f(QStringLiteral("Tahoma"));
    f.setStyleHint(QFont::SansSerif);
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

// The object name is more than a label for debugging: syncFromLogic() finds the items it shows and
// hides by it. The parent, when given, owns the new widget.
template <typename W>
W *named(const char *name, QWidget *parent)
{
    auto *w = new W(parent);
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

QLabel *label(const char *name, const QString &text, QWidget *parent, int pixels = 19)
{
    auto *l = named<QLabel>(name, parent);
    l->setText(text);
    l->setFont(tahoma(pixels));
    return l;
}

const QString kStepSubtitle = QStringLiteral("Дождитесь окончания измерения жировой складки или нажмите \"Далее\"");

const char16_t kWelcome[] =
    u" Дополнительные рекомендации для измерения подкожной складки калипером. \n\n"
    u"• Измерение предпочтительнее проводить \nна правой половине тела. \n\n"
    u"• Не следует проводить измерения в местах \nс повреждениями кожного покрова. \n\n"
    u"• Проводите измерения на сухой и чистой коже. \n\n"
    u"• После физических нагрузок или сауны толщина \nкожной складки увеличивается за счёт скопления \n"
    u"жидкостей под кожей. Это неизбежно приведёт \nк неправильному неверному результату измерений. ";

// Shared by two steps: the man's first and the woman's second.
const char16_t kWaist[] = u"Талия\n\n Место находится чуть выше \nгребня подвздошной кости \n(выступа тазовой кости), "
                          u"\nнемного в сторону передней \nчасти талии. \n Складка берется слегка под углом";
const char16_t kTriceps[] = u"Трицепс.\n\n Задняя часть верха руки – место \nна полпути между плечевым и "
                            u"\nлоктевым суставами.\n Складка берется в вертикальном \nнаправлении, сразу по центру "
                            u"\nзадней части руки";
const char16_t kAbdomenMen[] =
    u"Живот\n\nвертикальная складка берется \nна животе примерно в 2,5 см \nв сторону от пупка";
const char16_t kAbdomenWomen[] =
    u"Живот\n\nВертикальная складка берется на животе\nпримерно в 2,5 см в сторону от пупка";
const char16_t kChest[] =
    u"Грудь\n\nДиагональная складка берется \nна груди посередине между \nподмышечной впадиной и соском";
const char16_t kAxilla[] =
    u"Подмышка\n\nВертикальная складка берется \nв подмышечной впадиной на \nсредней подмышечной линии"
    u"\nприблизительно на уровне соска";

// One picture with its description. The text may be null only where picture is PictureCount, since
// buildStepPage() skips such an entry before it reads the text.
struct Site {
    WizardLogic::Picture picture;
    const char16_t *text;
};

struct StepSites {
    Site man;
    Site woman; // picture count for none
};

// Indexed by step - 1. The two sexes measure in different orders, so step 1 pairs the man's waist
// with the woman's triceps. The woman has three sites, so step 4 builds only the man's picture.
const StepSites kSteps[] = {
    {{WizardLogic::SuprailiacM, kWaist}, {WizardLogic::TricepF, kTriceps}},
    {{WizardLogic::AbdominalM, kAbdomenMen}, {WizardLogic::SuprailiacF, kWaist}},
    {{WizardLogic::ChestM, kChest}, {WizardLogic::AbdominalF, kAbdomenWomen}},
    {{WizardLogic::MidaxillaryM, kAxilla}, {WizardLogic::PictureCount, nullptr}},
};

// One fold field of the conclusion page with its caption; row is the grid row both stand in, which
// need not follow the slot's number.
struct SlotRow {
    const char *slot;
    const char *label;
    const char16_t *text;
    int row;
};

// The order is fixed: itemName() takes entry slot - 1, so edt5 must stay fifth although it sits in
// row 2. It shares that row with edt3, one on top of the other, and the visibility from logic_
// decides what shows there.
const SlotRow kSlotRows[] = {
    {"edt1", "lbl1", u"Диагональная складка на боку,мм", 0},
    {"edt2", "lbl2", u"Вертикальная складка на животе,мм", 1},
    {"edt3", "lbl3", u"Диагональная складка на груди,мм", 2},
    {"edt4", "lbl4", u"Вертикальная складка на в подмышечно впадине,мм", 3},
    {"edt5", "lbl5", u"Вертикальная складка на задней поверхности плеча,мм", 2},
};

struct PageHead {
    const char16_t *title;
    // True gives the page kStepSubtitle; with false, syncFromLogic() chooses the prompt of page 0
    // or an empty subtitle.
    bool stepSubtitle;
};

// Indexed directly by logic_.activePage(), so each page of the stack needs its entry here, in the
// same order.
const PageHead kHeads[] = {
    {u"Добро пожаловать в мастер измерения подкожных складок калипером", false},
    {u"Шаг 1", true},
    {u"Шаг 2", true},
    {u"Шаг 3", true},
    {u"Шаг 4", true},
    {u"Заключение", false},
};

} // namespace

// The one place that maps an item of logic_ to an objectName. buildStepPage() names its widgets
// through it and syncFromLogic() looks them up through it, so both sides agree as long as neither
// spells a name itself.
QString MeasurementWizard::itemName(WizardLogic::Item item)
{
    // By WizardLogic::Picture.
    static const char *const pictures[] = {"gifSuprailiac_m", "gifAbdominal_m",  "gifChest_m",    "gifMidaxillary_m",
                                           "giftricep_f",     "gifSuprailiac_f", "gifAbdominal_f"};
    static const char *const captions[] = {"lbl12", "lbl14", "lbl15", "lbl17", "lbl10", "lbl13", "lbl16"};
    // Catches a picture added without its names, but not names in the wrong order; the order has
    // to be kept by hand.
    static_assert(std::size(pictures) == WizardLogic::PictureCount && std::size(captions) == WizardLogic::PictureCount);
    switch (item.kind) {
    case WizardLogic::ItemKind::SitePicture:
        return QString::fromLatin1(pictures[item.index]);
    case WizardLogic::ItemKind::SiteCaption:
        return QString::fromLatin1(captions[item.index]);
    case WizardLogic::ItemKind::SlotField:
        // Slots count from 1 and the table from 0: slot 5 reads kSlotRows[4] and gives "edt5".
        return QString::fromLatin1(kSlotRows[item.index - 1].slot);
    case WizardLogic::ItemKind::SlotCaption:
        return QString::fromLatin1(kSlotRows[item.index - 1].label);
    }
    // Reached only for a kind outside the four cases.
    return {};
}

MeasurementWizard::MeasurementWizard(const Clock &clock, CaliperState &caliper, PatientProvider patient,
                                     QWidget *parent)
    : QDialog(parent), logic_(clock, caliper, std::move(patient))
{
    // Must come before the step pages are built, because their movies open files under :/sites/.
    initSiteResources();
    setObjectName(QLatin1String(MeasurementWizardNames::fmStat));
    setWindowTitle(QStringLiteral("Добавление данных с прибора"));
    // The designed size is the least; the pages' layouts may ask for more
    // where the fonts run wider than the design's.
    setMinimumSize(kDesignSize);
    setFont(tahoma(16));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, kCream);
    setPalette(pal);
    // Makes the widget paint the cream Window colour of its palette itself.
    setAutoFillBackground(true);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // The wizard: a header, the pages, the button bar.
    auto *header = new QWidget(this);
    auto *headerLayout = new QVBoxLayout(header);
    headerLayout->setContentsMargins(8, 4, 8, 2);
    headerLayout->setSpacing(2);
    header->setObjectName(QLatin1String(MeasurementWizardNames::pnlHeader));
    lblTitle = label(MeasurementWizardNames::lblTitle, QString(), header);
    lblTitle->setFont(tahoma(19, true));
    lblTitle->setWordWrap(true);
    lblSubtitle = label(MeasurementWizardNames::lblSubtitle, QString(), header);
    lblSubtitle->setFont(tahoma(19, true));
    lblSubtitle->setStyleSheet(QStringLiteral("color: blue"));
    lblSubtitle->setWordWrap(true);
    headerLayout->addWidget(lblTitle);
    headerLayout->addWidget(lblSubtitle);
    outer->addWidget(header);

    JvWizard1 = named<QStackedWidget>(MeasurementWizardNames::JvWizard1, this);
    // A page's position in the stack is its number in logic_, as syncFromLogic() passes
    // activePage() straight to setCurrentIndex(). Adding pages in another order would show the
    // wrong one.
    for (int page = 0; page <= WizardLogic::kConclusionPage; ++page) {
        auto *w = new QWidget(JvWizard1);
        // Names count from 1 while pages count from 0: page 0, the welcome page, is
        // JvWizardInteriorPage1.
        w->setObjectName(QStringLiteral("JvWizardInteriorPage%1").arg(page + 1));
        if (page == 0)
            buildWelcomePage(w);
        else if (page == WizardLogic::kConclusionPage)
            buildConclusionPage(w);
        else
            buildStepPage(w, page);
        JvWizard1->addWidget(w);
    }
    outer->addWidget(JvWizard1, 1);

    auto *buttons = new QWidget(this);
    buttons->setObjectName(QLatin1String(MeasurementWizardNames::ButtonBar));
    buttons->setMinimumHeight(42);
    auto *buttonLayout = new QHBoxLayout(buttons);
    buttonLayout->setContentsMargins(8, 4, 8, 4);
    // Takes the member pointer by reference and fills it in. The order of the calls below is also
    // the order in which Tab visits the buttons, since Qt chains widgets as they are created.
    auto button = [&](QPushButton *&b, const char *name, const QString &text, int width) {
        b = named<QPushButton>(name, buttons);
        b->setText(text);
        b->setMinimumWidth(width);
        b->setAutoDefault(false); // Enter must not close the window
    };
    button(btnStart, MeasurementWizardNames::StartButton, QStringLiteral("В &начало"), 100);
    button(btnLast, MeasurementWizardNames::LastButton, QStringLiteral("К &заключению"), 152);
    buttonLayout->addWidget(btnStart);
    buttonLayout->addWidget(btnLast);
    // Pushes the two jump buttons to the left edge and the rest to the right.
    buttonLayout->addStretch(1);
    button(btnBack, MeasurementWizardNames::BackButton, QStringLiteral("< &Назад"), 75);
    button(btnNext, MeasurementWizardNames::NextButton, QStringLiteral("&Далее >"), 100);
    button(btnFinish, MeasurementWizardNames::FinishButton, QStringLiteral("&Сохранить"), 100);
    button(btnCancel, MeasurementWizardNames::CancelButton, QStringLiteral("Отмена"), 100);
    for (QPushButton *b : {btnBack, btnNext, btnFinish, btnCancel})
        buttonLayout->addWidget(b);
    outer->addWidget(buttons);

    auto *bottom = named<QWidget>(MeasurementWizardNames::pnlBottom, this);
    bottom->setFixedHeight(41);
    outer->addWidget(bottom);
    // Taken once all layouts are filled, so the hint counts every page; wider fonts enlarge the
    // window, and narrower ones leave it at the designed size.
    resize(sizeHint().expandedTo(kDesignSize));

    connect(btnStart, &QPushButton::clicked, this, [this] { logic_.startClicked(); });
    connect(btnLast, &QPushButton::clicked, this, &MeasurementWizard::goToConclusion);
    connect(btnBack, &QPushButton::clicked, this, &MeasurementWizard::goBack);
    connect(btnNext, &QPushButton::clicked, this, &MeasurementWizard::goNext);
    connect(btnFinish, &QPushButton::clicked, this, &MeasurementWizard::saveAndClose);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    for (int step = 1; step <= 4; ++step) {
        // The step fields are disabled for the user, yet setText() still emits textChanged, so
        // this is how a fold put in by deliverFold() reaches logic_. While syncFromLogic() writes
        // the fields, syncing_ is set and nothing is sent back.
        connect(ed[step - 1], &QLineEdit::textChanged, this, [this, step](const QString &text) {
            if (!syncing_)
                logic_.setStepText(step, text); // ed_<step>Change
        });
    }
    for (int slot = 1; slot <= 5; ++slot) {
        // Without the syncing_ check, a value that syncFromLogic() clamped to the int range would
        // overwrite the larger one held by logic_.
        connect(edt[slot - 1], &QSpinBox::valueChanged, this, [this, slot](int value) {
            if (!syncing_)
                logic_.setSlotValue(slot, value); // recalculates
        });
    }
    connect(edtDate, &QDateEdit::dateChanged, this, [this](QDate date) {
        if (!syncing_)
            logic_.setDate(date);
    });

    TimeStep = named<QTimer>(MeasurementWizardNames::TimeStep, nullptr);
    TimeStep->setParent(this);
    TimeStep->setInterval(kTimeStepMs);
    connect(TimeStep, &QTimer::timeout, this, &MeasurementWizard::advanceTimerFired);
    TimeStep->start();

    // Set only now, when all widgets exist: syncFromLogic() uses the fields, labels and buttons
    // without null checks. The direct call after it brings in the initial state, which no callback
    // has reported.
    logic_.onChanged = [this] { syncFromLogic(); };
    logic_.onPicture = [this](WizardLogic::Picture p, WizardLogic::PictureEvent e) { onPicture(p, e); };
    syncFromLogic();
}

// Both callbacks capture this. Clearing them first keeps logic_ from calling into a dialog whose
// members are already being destroyed.
MeasurementWizard::~MeasurementWizard()
{
    logic_.onChanged = nullptr;
    logic_.onPicture = nullptr;
}

void MeasurementWizard::buildWelcomePage(QWidget *page)
{
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(4, 0, 4, 0);
    lblFormula = label(MeasurementWizardNames::lblFormula, QString::fromUtf16(kWelcome), page);
    lblFormula->setAlignment(Qt::AlignCenter);
    lblFormula->setWordWrap(true); // where Tahoma is missing the fallback runs wider
    lblFormula->setStyleSheet(QStringLiteral("color: black"));
    layout->addWidget(lblFormula);
}

// Builds the page for a step from 1 to 4 and stores its widgets in gif, movie and ed, which the
// other methods index by picture or by step - 1.
void MeasurementWizard::buildStepPage(QWidget *page, int step)
{
    // The picture on the left; the fold's value with its unit above the
    // site's description on the right.
    auto *layout = new QGridLayout(page);
    layout->setContentsMargins(16, 12, 12, 4);
    layout->setHorizontalSpacing(26);
    layout->setColumnStretch(1, 1);
    layout->setRowStretch(1, 1);

    const StepSites &sites = kSteps[step - 1];
    // Both sexes' pictures and texts share one place; one set shows.
    for (const Site &site : {sites.man, sites.woman}) {
        // PictureCount marks a sex without a site in this step; it is no valid index for gif,
        // movie or the name tables.
        if (site.picture == WizardLogic::PictureCount)
            continue;
        auto *picture = new QLabel(page);
        const QString pictureName = itemName({WizardLogic::ItemKind::SitePicture, site.picture});
        picture->setObjectName(pictureName);
        picture->setFixedSize(kPictureSize);
        picture->setScaledContents(true);
        // The file has the same name as the widget, so ChestM plays :/sites/gifChest_m.gif. The
        // label owns the movie and deletes it with itself.
        auto *m = new QMovie(QStringLiteral(":/sites/%1.gif").arg(pictureName), {}, picture);
        m->setScaledSize(kPictureSize);
        picture->setMovie(m);
        // Shows the first frame without starting the movie; playing waits for a Started event in
        // onPicture().
        m->jumpToFrame(0);
        gif[site.picture] = picture;
        movie[site.picture] = m;
        // Spans both rows, beside the value and the description. Both sexes' labels go into this
        // same cell, so they lie on top of each other.
        layout->addWidget(picture, 0, 0, 2, 1, Qt::AlignLeft | Qt::AlignTop);

        // Kept in a variable because label() takes a plain pointer, which must stay valid
        // throughout the call.
        const QByteArray caption = itemName({WizardLogic::ItemKind::SiteCaption, site.picture}).toLatin1();
        auto *text = label(caption.constData(), QString::fromUtf16(site.text), page);
        text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        // Room for about thirty wide letters, so the column does not shrink to a narrow strip of
        // text.
        text->setMinimumWidth(QFontMetrics(text->font()).horizontalAdvance(QString(30, u'м')));
        layout->addWidget(text, 1, 1);
    }

    QLineEdit *field = named<QLineEdit>("", page);
    field->setObjectName(QStringLiteral("ed_%1").arg(step));
    // The value comes from deliverFold() or logic_, not from typing.
    field->setEnabled(false);
    field->setMaxLength(40);
    field->setPlaceholderText(QStringLiteral("Ожидание приема данных"));
    QPalette pal = field->palette();
    // The Disabled group matters most, since the field is disabled and is drawn with those
    // colours.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        pal.setColor(group, QPalette::PlaceholderText, Qt::red);
    pal.setColor(QPalette::Disabled, QPalette::Text, Qt::black); // the value must read clearly
    field->setPalette(pal);
    // Set before the minimum width is worked out, as that measures the prompt in the field's
    // current font.
    field->setFont(tahoma(19, true));
    // The whole red prompt fits.
    field->setMinimumWidth(std::max(300, QFontMetrics(field->font()).horizontalAdvance(field->placeholderText()) + 16));
    field->setMinimumHeight(34);
    ed[step - 1] = field;

    auto *unit = label("", QStringLiteral("мм"), page);
    unit->setObjectName(QStringLiteral("lblUnit%1").arg(step));
    auto *valueRow = new QHBoxLayout;
    valueRow->addWidget(field);
    valueRow->addWidget(unit);
    valueRow->addStretch(1);
    layout->addLayout(valueRow, 0, 1);
}

// Builds the date row, the five fold fields and the result labels. It fills edtDate, edt, lbl_proz
// and lbl_zakl, which the constructor and syncFromLogic() rely on afterwards.
void MeasurementWizard::buildConclusionPage(QWidget *page)
{
    auto *layout = new QVBoxLayout(page);

    auto *datePanel = named<QWidget>(MeasurementWizardNames::pnlDate, page);
    auto *dateLayout = new QHBoxLayout(datePanel);
    dateLayout->addWidget(label(MeasurementWizardNames::lblDate, QStringLiteral("Дата и время записи"), datePanel, 16));
    edtDate = named<QDateEdit>(MeasurementWizardNames::edtDate, datePanel);
    edtDate->setCalendarPopup(true);
    edtDate->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    // The filter goes on the date field and on the line edit inside it, so a key is checked
    // whichever of the two receives it.
    edtDate->installEventFilter(this);
    if (auto *line = edtDate->findChild<QLineEdit *>())
        line->installEventFilter(this);
    dateLayout->addWidget(edtDate);
    dateLayout->addStretch(1);
    layout->addWidget(datePanel);

    auto *grid = new QGridLayout;
    for (const SlotRow &row : kSlotRows) {
        auto *l = label(row.label, QString::fromUtf16(row.text), page, 16);
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        auto *spin = named<QSpinBox>(row.slot, page);
        spin->setRange(INT_MIN, INT_MAX); // no practical limits
        spin->setSingleStep(1);
        spin->setMinimumWidth(120);
        grid->addWidget(l, row.row, 0);
        grid->addWidget(spin, row.row, 1);
        // The fourth character of the slot's name is its number: "edt5" gives '5' - '1' = 4, the
        // last place in edt. A name of another form would break the index.
        edt[row.slot[3] - '1'] = spin;
    }
    // The empty third column takes the spare width, so the captions and fields stay together at
    // the left.
    grid->setColumnStretch(2, 1);
    layout->addLayout(grid);

    auto *results = new QGridLayout;
    results->addWidget(label(MeasurementWizardNames::lbl8, QStringLiteral("Процент"), page), 0, 0);
    lbl_proz = label(MeasurementWizardNames::lbl_proz, QStringLiteral("-"), page);
    results->addWidget(lbl_proz, 0, 1);
    results->addWidget(label(MeasurementWizardNames::lbl6, QStringLiteral("Заключение"), page), 1, 0);
    lbl_zakl = label(MeasurementWizardNames::lbl_zakl, QStringLiteral(" -"), page);
    // Screen readers hear the results themselves; what they are is the description.
    describeLiveLabels({{lbl_proz, QStringLiteral("Процент жира")}, {lbl_zakl, QStringLiteral("Заключение")}});
    results->addWidget(lbl_zakl, 1, 1);
    results->setColumnStretch(1, 1);
    layout->addLayout(results);
    layout->addStretch(1);
}

// Copies the whole state of logic_ into the widgets, whatever has changed. It only reads from
// logic_, and it can be called at any time once the pages are built.
void MeasurementWizard::syncFromLogic()
{
    // Setting a widget may lead back here through a signal; the outer call is already copying the
    // state, so a nested one has nothing to add.
    if (syncing_)
        return;
    syncing_ = true;
    const int page = logic_.activePage();
    JvWizard1->setCurrentIndex(page);
    const PageHead &head = kHeads[page];
    lblTitle->setText(QString::fromUtf16(head.title));
    // Three cases: the step pages ask to wait for the measurement or go on, page 0 asks to press
    // Next, and the conclusion page has no subtitle.
    lblSubtitle->setText(head.stepSubtitle ? kStepSubtitle : page == 0 ? QStringLiteral("Нажмите далее") : QString());
    lblSubtitle->setFont(tahoma(page == WizardLogic::kConclusionPage ? 16 : 19, true));
    const bool conclusion = page == WizardLogic::kConclusionPage;
    // The conclusion page swaps Next and the jump to the end for Save and the jump to the start.
    // Cancel is not touched, so it stays on all pages.
    btnStart->setVisible(conclusion);
    btnLast->setVisible(!conclusion);
    btnBack->setVisible(page != 0);
    btnNext->setVisible(!conclusion);
    btnFinish->setVisible(conclusion);

    for (int step = 1; step <= 4; ++step) {
        // Writes only a differing text, because setText() moves the cursor to the end and drops
        // the undo history even when the text is the same.
        if (ed[step - 1]->text() != logic_.stepText(step))
            ed[step - 1]->setText(logic_.stepText(step));
    }
    for (int slot = 1; slot <= 5; ++slot) {
        // logic_ holds a wider integer than a spin box can show. A slot value of 3000000000
        // appears as 2147483647, while logic_ keeps the full number.
        const qint64 v = std::clamp<qint64>(logic_.slotValue(slot), INT_MIN, INT_MAX);
        if (edt[slot - 1]->value() != v)
            edt[slot - 1]->setValue(int(v));
    }
    if (edtDate->date() != logic_.date())
        edtDate->setDate(logic_.date());
    lbl_proz->setText(logic_.percentCaption());
    lbl_zakl->setText(logic_.conclusionCaption());
    markMissingFolds();

    // The items of both sexes exist side by side; this is what leaves the right ones showing. Each
    // key must name a widget that was built, as it is looked up by its objectName.
    for (auto it = logic_.visibility().cbegin(); it != logic_.visibility().cend(); ++it) {
        requireControl<QWidget>(*this, qPrintable(itemName(it.key()))).setVisible(it.value());
    }
    syncing_ = false;
}

// Colours the fields of the slots that logic_ reports as missing and restores the others. The
// state is kept in the box's foldMissing property, so that repeated calls repaint only what has
// changed.
void MeasurementWizard::markMissingFolds()
{
    const QList<int> missing = logic_.missingSlots();
    for (int slot = 1; slot <= 5; ++slot) {
        QSpinBox *box = edt[slot - 1];
        const bool mark = missing.contains(slot);
        // A property never set reads as false, so a box that was never marked is left alone from
        // the first call on.
        if (box->property("foldMissing").toBool() == mark)
            continue;
        box->setProperty("foldMissing", mark);
        // The palette, not a style sheet: the box keeps its font and buttons.
        QPalette pal = box->parentWidget()->palette();
        // The palette starts from the parent's, not the box's own, so a box no longer missing gets
        // its normal colours back without their having been stored.
        if (mark) {
            pal.setColor(QPalette::Base, QColor(0xFF, 0xD0, 0xD0));
            pal.setColor(QPalette::Text, QColor(0xB0, 0x00, 0x00));
        }
        box->setPalette(pal);
        box->setToolTip(mark ? QStringLiteral("Складка не измерена: введите её толщину в миллиметрах") : QString());
        box->setAccessibleDescription(mark ? QStringLiteral("Складка не измерена") : QString());
    }
}

// Closes the dialog as accepted only when logic_ has no objection. Otherwise it shows the reason
// and leads the user to the first missing fold, and the dialog stays open with its values.
void MeasurementWizard::saveAndClose()
{
    if (const std::optional<QString> refusal = logic_.saveRefusal()) {
        // The warning needs a prompts object; without one the refusal still holds and only the
        // message is left out.
        if (prompts_)
            prompts_->warning(this, *refusal);
        const QList<int> missing = logic_.missingSlots();
        // Needs at least one missing slot whenever saving is refused, since first() must not be
        // called on an empty list. With slots 3 and 4 missing, the focus goes to edt[2], the field
        // edt3.
        QSpinBox *first = edt[missing.first() - 1];
        if (first->isVisible()) {
            first->setFocus(Qt::OtherFocusReason);
            first->selectAll();
        }
        return;
    }
    accept();
}

// Carries out what logic_ asks of a picture. Stopped only pauses the movie, so a later start goes
// on from the same frame, while Rewound stops it for good.
void MeasurementWizard::onPicture(WizardLogic::Picture p, WizardLogic::PictureEvent e)
{
    QMovie *m = movie[p];
    if (!m)
        return;
    switch (e) {
    case WizardLogic::PictureEvent::Started:
        // The sex's pictures go in front of the other sex's.
        gif[p]->raise();
        // A paused movie has to be resumed; start() is for one that is not running and begins at
        // the first frame.
        if (m->state() == QMovie::Paused)
            m->setPaused(false);
        else
            m->start();
        break;
    case WizardLogic::PictureEvent::Stopped:
        if (m->state() == QMovie::Running)
            m->setPaused(true);
        break;
    case WizardLogic::PictureEvent::Rewound:
        m->stop(); // the next start plays from the first frame
        break;
    }
}

// Takes in a fold for the given page. Pages 1 to 3 write the step field, whose textChanged signal
// passes the text on to logic_; page 4 writes slot 4 in logic_ directly. On the welcome and
// conclusion pages the text is dropped.
void MeasurementWizard::deliverFold(int page, const QString &text)
{
    if (page >= 1 && page <= 3)
        ed[page - 1]->setText(text);
    else if (page == 4)
        logic_.setSlotText(4, text); // the slot edt4, mirrored into ed_4
}

// Tells whether the date field may have the key: the left and right arrows and the digits of the
// main keyboard. A 7 from the main row passes, while the same digit with KeypadModifier is
// refused, as are Backspace, Delete and the up and down arrows.
bool MeasurementWizard::edtDateKeyDown(int key, Qt::KeyboardModifiers modifiers)
{
    if (key == Qt::Key_Left || key == Qt::Key_Right)
        return true;
    // Digits of the main keyboard only; the numeric pad's digits are other keys.
    return key >= Qt::Key_0 && key <= Qt::Key_9 && !(modifiers & Qt::KeypadModifier);
}

// Returning true swallows the key, so the date field never sees it. Events other than key presses
// pass on unchanged.
bool MeasurementWizard::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Dialog keys (focus moves, Esc, Enter) belong to the window, not the field.
        switch (key->key()) {
        // Has to be checked before edtDateKeyDown(), which would refuse these keys and leave the
        // user unable to move on from the date by keyboard.
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
        case Qt::Key_Escape:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return QDialog::eventFilter(watched, event);
        default:
            break;
        }
        if (!edtDateKeyDown(key->key(), key->modifiers()))
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

// Asks for page 0 whenever the dialog is shown, so one that is opened again does not come up on
// the page where it was left.
void MeasurementWizard::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    showPage(0);
}

} // namespace talvis
