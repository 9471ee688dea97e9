/*
 * Builds a one-page window whose widgets are a view of one MyHomePageState. Control goes round: a
 * widget's signal calls a small handler, which writes the state or starts or stops a run, and the
 * state's redraw signal leads back to render(). That method compares the state with the snapshot
 * in m_drawn and touches the widgets that differ. The URL input takes a shorter way: its edits are
 * copied straight into the state, and m_rendering keeps a redraw from being mistaken for an edit.
 * The widgets must all exist before the first render(), which uses them without null checks.
 */
#include "ui/download_page_screen.h"

#include "page/my_home_page_state.h"
#include "page/progress_texts.h"
#include "ui/log_panel.h"
#include "ui/material_colors.h"
#include "ui/radio_row.h"
#include "ui/screen_texts.h"
#include "ui/title_bar.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QDesktopServices>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QUrl>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <limits>

namespace {
constexpr int bodyMargin = 20;
constexpr int urlRowHeight = 50;
constexpr int urlRowGap = 30;
constexpr int formatRowHeight = 60;
constexpr int formatRowGap = 20;
// Also the height of the progress text and of the text buttons, so nothing in the band is higher
// than the bar.
constexpr int progressBarHeight = 20;
constexpr int progressBandMargin = 10;
constexpr int progressRowGap = 10;
constexpr int logPanelMargin = 20;
// The bar's range: fine enough that every progress step of a long playlist shows.
constexpr int progressSteps = 10000;

// Without focus the bottom takes 7 px of padding plus a 1 px line, with focus 6 px plus 2 px: 8 px
// either way.
QString urlInputStyle() {
    // The underline thickens on focus; the padding takes up the difference so nothing moves.
    return QStringLiteral("QLineEdit { border: none; border-bottom: 1px solid %1;"
                          " padding: 6px 0px 7px 0px; background: transparent; }"
                          "QLineEdit:focus { border-bottom: 2px solid %1; padding-bottom: 6px; }")
        .arg(MaterialColors::css(MaterialColors::primary));
}

QString downloadButtonStyle() {
    return QStringLiteral("QPushButton { color: %1; background: %2; border: none;"
                          " border-radius: 5px; padding: 9px 18px; font-weight: 500; }"
                          "QPushButton:hover, QPushButton:focus { background: %3; }"
                          "QPushButton:pressed { background: %4; }")
        .arg(MaterialColors::css(MaterialColors::onPrimary),
             MaterialColors::css(MaterialColors::primary),
             MaterialColors::css(MaterialColors::blue600),
             MaterialColors::css(MaterialColors::blue700));
}

// Second to Download: outlined in the primary colour, and set off from it by its own margin,
// which goes with it when it is hidden.
QString stopButtonStyle() {
    // The 1 px border plus 8 px and 17 px of padding makes 9 px and 18 px, the padding of the
    // borderless Download button, so the two buttons have the same height.
    return QStringLiteral("QPushButton { color: %1; background: transparent; margin-left: 10px;"
                          " border: 1px solid %1; border-radius: 5px; padding: 8px 17px;"
                          " font-weight: 500; }"
                          "QPushButton:hover, QPushButton:focus { background: %2; }"
                          "QPushButton:pressed { background: %3; }")
        .arg(MaterialColors::css(MaterialColors::primary),
             MaterialColors::css(MaterialColors::blue50),
             MaterialColors::css(MaterialColors::blue100));
}

// Text buttons as high as the bar, so the band keeps its height with them in it.
QString textButtonStyle() {
    return QStringLiteral("QPushButton { color: %1; background: transparent; border: none;"
                          " border-radius: 3px; padding: 0px 8px; font-weight: 500; }"
                          "QPushButton:hover, QPushButton:focus { background: %2; }"
                          "QPushButton:pressed { background: %3; }")
        .arg(MaterialColors::css(MaterialColors::primary),
             MaterialColors::css(MaterialColors::blue50),
             MaterialColors::css(MaterialColors::blue100));
}

// Underlined in the primary blue as the URL field is, the line thicker while it has the focus.
QString qualityBoxStyle() {
    return QStringLiteral("QComboBox { border: none; border-bottom: 1px solid %1;"
                          " padding: 6px 4px 7px 0px; background: transparent; }"
                          "QComboBox:focus { border-bottom: 2px solid %1; padding-bottom: 6px; }"
                          "QComboBox QAbstractItemView { selection-background-color: %2;"
                          " selection-color: %3; }")
        .arg(MaterialColors::css(MaterialColors::primary),
             MaterialColors::css(MaterialColors::blue100),
             MaterialColors::css(MaterialColors::blue700));
}

QString progressBarStyle() {
    return QStringLiteral("QProgressBar { border: none; background: %1; }"
                          "QProgressBar::chunk { background: %2; }")
        .arg(MaterialColors::css(MaterialColors::grey),
             MaterialColors::css(MaterialColors::primary));
}

// The object name is what findChild() and stylesheet selectors match; the accessible name is what
// a screen reader speaks.
void name(QWidget *widget, const QString &objectName, const QString &accessibleName) {
    widget->setObjectName(objectName);
    widget->setAccessibleName(accessibleName);
}
} // namespace

// m_page is declared before m_state in the class, so it is already built when createState() is
// called on it. Swapping the two members would call it on an object not yet made.
DownloadPageScreen::DownloadPageScreen(const MyHomePage &page, QWidget *parent)
    : QWidget(parent), m_page(page), m_state(m_page.createState()),
      m_openUrl([](const QUrl &url) { QDesktopServices::openUrl(url); }) {
    setObjectName(QStringLiteral("downloadPage"));
    QPalette background = palette();
    background.setColor(QPalette::Window, QColor(MaterialColors::background));
    setPalette(background);
    // Makes Qt fill the page with the palette's Window colour, also when the page sits inside a
    // parent widget.
    setAutoFillBackground(true);
    m_titleBar = new TitleBar;
    name(m_titleBar, QStringLiteral("titleBar"), m_page.title);

    auto *body = new QVBoxLayout;
    body->setContentsMargins(bodyMargin, bodyMargin, bodyMargin, bodyMargin);
    body->setSpacing(0);
    body->addWidget(makeUrlRow());
    body->addWidget(makeFormatRow());
    body->addWidget(makeProgressBand());

    m_logPanel = new LogPanel;
    name(m_logPanel, QStringLiteral("logPanel"), ScreenTexts::logName());
    auto *logBox = new QVBoxLayout;
    logBox->setContentsMargins(logPanelMargin, logPanelMargin, logPanelMargin, logPanelMargin);
    logBox->addWidget(m_logPanel);
    // Stretch 1 against 0 for the rows above gives the log all the height they leave over.
    body->addLayout(logBox, 1);

    auto *column = new QVBoxLayout(this);
    // No margins here, so the title bar reaches the window's edges; the body below it brings its
    // own.
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_titleBar);
    column->addLayout(body, 1);

    setWindowTitle(m_page.title);
    m_titleBar->setText(m_page.title);
    // Wherever the focus is, as Stop does.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // The shortcut stays enabled between runs, so the state's stopDownload() is also called when
    // nothing is running.
    connect(escape, &QShortcut::activated, this, &DownloadPageScreen::stopDownload);

    // Connected after every widget is made. The first render() finds m_drawn empty and therefore
    // sets everything.
    connect(m_state.get(), &MyHomePageState::redraw, this, &DownloadPageScreen::render);
    render();
    m_urlInput->setFocus();
}

// Defined here because unique_ptr needs the complete MyHomePageState to delete it, and the header
// only declares the name. The state goes before the child widgets, which QWidget's destructor
// deletes afterwards, so nothing that runs while they are deleted may use it.
DownloadPageScreen::~DownloadPageScreen() = default;

// The row has no parent until the constructor's layouts are attached to the page. From then on
// Qt's parent chain owns it, and the widgets added to its layout are its children.
QWidget *DownloadPageScreen::makeUrlRow() {
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("urlRow"));
    row->setFixedHeight(urlRowHeight);

    m_urlInput = new QLineEdit;
    name(m_urlInput, QStringLiteral("urlInput"), ScreenTexts::urlInputName());
    m_urlInput->setPlaceholderText(ScreenTexts::urlHint());
    // A request copied from a browser is often longer than QLineEdit's default 32767, and a cut
    // one loses its last headers; the reader of pasted requests refuses one past its own bound
    // (kMaxPastedRequestChars) by name. So the field cuts nothing: QLineEdit's cut of a paste
    // past its limit copies the text once per character kept, which at a limit near that bound
    // would hold the window for minutes.
    m_urlInput->setMaxLength(std::numeric_limits<int>::max());
    m_urlInput->setStyleSheet(urlInputStyle());
    // Starts from the input's own palette and changes one role, so typed text keeps its colour and
    // only the placeholder gets the hint colour.
    QPalette hint = m_urlInput->palette();
    hint.setColor(QPalette::PlaceholderText, QColor(MaterialColors::hint));
    m_urlInput->setPalette(hint);

    m_downloadButton = new QPushButton(ScreenTexts::downloadButton());
    name(m_downloadButton, QStringLiteral("downloadButton"), ScreenTexts::downloadButton());
    m_downloadButton->setStyleSheet(downloadButtonStyle());
    m_downloadButton->setCursor(Qt::PointingHandCursor);
    // Enter belongs to the URL input; the button must not become a dialog default.
    m_downloadButton->setAutoDefault(false);

    m_stopButton = new QPushButton(ScreenTexts::stopButton());
    name(m_stopButton, QStringLiteral("stopButton"), ScreenTexts::stopButton());
    m_stopButton->setStyleSheet(stopButtonStyle());
    m_stopButton->setCursor(Qt::PointingHandCursor);
    m_stopButton->setAutoDefault(false);
    m_stopButton->hide();

    auto *label = new QLabel(ScreenTexts::urlLabel());
    label->setObjectName(QStringLiteral("urlLabel"));
    // If the label's text has a mnemonic, pressing it moves the focus to the buddy.
    label->setBuddy(m_urlInput);

    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    // With no automatic spacing, the only gaps are those added below. The Stop button carries its
    // 10 px in its stylesheet, so no gap is left behind while it is hidden.
    layout->setSpacing(0);
    layout->addWidget(label);
    layout->addSpacing(urlRowGap);
    layout->addWidget(m_urlInput, 1);
    layout->addSpacing(urlRowGap);
    layout->addWidget(m_downloadButton);
    layout->addWidget(m_stopButton);

    // Text, cursor and selection each have their own signal, and one edit can emit several. All of
    // them run the same copy of the whole editing state, so their order does not matter.
    connect(m_urlInput, &QLineEdit::textChanged, this, &DownloadPageScreen::copyUrlFieldFromInput);
    connect(m_urlInput, &QLineEdit::cursorPositionChanged, this,
            &DownloadPageScreen::copyUrlFieldFromInput);
    connect(m_urlInput, &QLineEdit::selectionChanged, this,
            &DownloadPageScreen::copyUrlFieldFromInput);
    connect(m_urlInput, &QLineEdit::returnPressed, this, &DownloadPageScreen::startDownload);
    // Neither the button nor Enter is disabled during a run, so onDownload() must expect a call
    // while one is active.
    connect(m_downloadButton, &QPushButton::clicked, this, &DownloadPageScreen::startDownload);
    connect(m_stopButton, &QPushButton::clicked, this, &DownloadPageScreen::stopDownload);
    return row;
}

QWidget *DownloadPageScreen::makeFormatRow() {
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("formatRow"));
    row->setFixedHeight(formatRowHeight);

    m_mp3Row = new RadioRow(ScreenTexts::mp3());
    name(m_mp3Row, QStringLiteral("mp3Row"), ScreenTexts::mp3());
    m_mp4Row = new RadioRow(ScreenTexts::mp4());
    name(m_mp4Row, QStringLiteral("mp4Row"), ScreenTexts::mp4());

    auto *label = new QLabel(ScreenTexts::formatLabel());
    label->setObjectName(QStringLiteral("formatLabel"));

    m_qualityBox = new QComboBox;
    name(m_qualityBox, QStringLiteral("qualityBox"), ScreenTexts::qualityName());
    // The items stand in the order of qualityNames(), which lets render() use a position in that
    // list as the box's index.
    m_qualityBox->addItems(qualityNames());
    m_qualityBox->setStyleSheet(qualityBoxStyle());
    m_qualityBox->setToolTip(ScreenTexts::qualityTip());
    m_qualityBox->setFocusPolicy(Qt::StrongFocus);
    auto *qualityLabel = new QLabel(ScreenTexts::qualityLabel());
    qualityLabel->setObjectName(QStringLiteral("qualityLabel"));
    qualityLabel->setBuddy(m_qualityBox);

    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(label);
    layout->addSpacing(formatRowGap);
    layout->addWidget(m_mp3Row, 1);
    layout->addWidget(m_mp4Row, 1);
    layout->addWidget(qualityLabel);
    layout->addSpacing(formatRowGap / 2);
    layout->addWidget(m_qualityBox);

    // A RadioRow does not check itself when clicked. The click writes the state, and render() then
    // sets both rows from the one flag, so they cannot end up both checked or both unchecked.
    connect(m_mp3Row, &RadioRow::clicked, this, [this] { selectFormat(true); });
    connect(m_mp4Row, &RadioRow::clicked, this, [this] { selectFormat(false); });
    // QComboBox emits activated for a user's choice but not for setCurrentIndex(), so render() can
    // set the box without that coming back here as a choice. currentIndexChanged would not make
    // this difference.
    connect(m_qualityBox, &QComboBox::activated, this, &DownloadPageScreen::selectQuality);
    return row;
}

QWidget *DownloadPageScreen::makeProgressBand() {
    m_progressBand = new QWidget;
    m_progressBand->setObjectName(QStringLiteral("progressBand"));
    // What the band holds is 20 px high, so with 10 px of margin above and below it is 40 px, and
    // the fixed policy keeps it from taking height from the log.
    m_progressBand->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    m_progressBar = new QProgressBar;
    name(m_progressBar, QStringLiteral("progressBar"), ScreenTexts::progressName());
    m_progressBar->setRange(0, progressSteps);
    m_progressBar->setTextVisible(false);
    m_progressBar->setFixedHeight(progressBarHeight);
    m_progressBar->setStyleSheet(progressBarStyle());

    m_progressText = new QLabel;
    name(m_progressText, QStringLiteral("progressText"), ScreenTexts::progressTextName());
    // By default QLabel guesses whether its text is rich text; this shows any markup characters as
    // they are.
    m_progressText->setTextFormat(Qt::PlainText);
    // As wide as the widest line it shows, so the bar keeps still as the line changes.
    m_progressText->setFixedSize(
        m_progressText->fontMetrics().horizontalAdvance(ProgressTexts::widest()),
        progressBarHeight);

    m_openFolderButton =
        makeTextButton(QStringLiteral("openFolderButton"), ScreenTexts::openFolderButton());
    m_playButton = makeTextButton(QStringLiteral("playButton"), ScreenTexts::playButton());
    connect(m_openFolderButton, &QPushButton::clicked, this,
            &DownloadPageScreen::openWrittenFolder);
    connect(m_playButton, &QPushButton::clicked, this, &DownloadPageScreen::playWrittenFile);

    auto *layout = new QHBoxLayout(m_progressBand);
    layout->setContentsMargins(progressBandMargin, progressBandMargin, progressBandMargin,
                               progressBandMargin);
    layout->setSpacing(progressRowGap);
    layout->addWidget(m_progressBar, 1);
    layout->addWidget(m_progressText);
    layout->addWidget(m_openFolderButton);
    layout->addWidget(m_playButton);
    return m_progressBand;
}

QPushButton *DownloadPageScreen::makeTextButton(const QString &objectName, const QString &text) {
    auto *button = new QPushButton(text);
    name(button, objectName, text);
    button->setStyleSheet(textButtonStyle());
    button->setCursor(Qt::PointingHandCursor);
    button->setAutoDefault(false);
    button->setFixedHeight(progressBarHeight);
    // Their room stays when they go, so the bar keeps its length from run to run.
    QSizePolicy keepsRoom = button->sizePolicy();
    keepsRoom.setRetainSizeWhenHidden(true);
    button->setSizePolicy(keepsRoom);
    // render() shows the button once the state names a written file.
    button->hide();
    return button;
}

// Each test starts with !m_drawn, so the first call sets every widget and later calls only those
// whose field changed. A new field in Drawn needs both a value in the list below and a test of its
// own.
void DownloadPageScreen::render() {
    const MyHomePageState &state = *m_state;
    const bool running = state.isRunning();
    // The values are matched to Drawn's members by position, so the two orders must agree.
    // Progress is held to 0..1 and rounded to the nearest step: 0.12346 gives 1234.6 + 0.5, cut to
    // 1235, and 1.2 gives 10000. Busy also asks for a run, so a recording flag left set afterwards
    // does not keep the bar moving.
    const Drawn now{state.mp3Selected,
                    state.quality,
                    state.showProgress,
                    int(std::clamp(state.progress, 0.0, 1.0) * progressSteps + 0.5),
                    running,
                    running && state.recording,
                    state.progressText,
                    state.writtenFile};
    // Setting the input emits its signals at once, inside this call. While the flag is up,
    // copyUrlFieldFromInput() ignores them; otherwise it would write a half-set input back into
    // the state.
    m_rendering = true;
    renderUrlField();
    if (!m_drawn || m_drawn->mp3Selected != now.mp3Selected) {
        m_mp3Row->setChecked(now.mp3Selected);
        m_mp4Row->setChecked(!now.mp3Selected);
    }
    if (!m_drawn || m_drawn->quality != now.quality)
        m_qualityBox->setCurrentIndex(int(qualityNames().indexOf(qualityName(now.quality))));
    if (!m_drawn || m_drawn->showProgress != now.showProgress)
        m_progressBand->setVisible(now.showProgress);
    if (!m_drawn || m_drawn->running != now.running)
        m_stopButton->setVisible(now.running);
    // An empty range makes the bar show activity instead of a share.
    if (!m_drawn || m_drawn->busy != now.busy)
        m_progressBar->setRange(0, now.busy ? 0 : progressSteps);
    // QProgressBar resets itself when a new range does not hold its value, as happens when 5000
    // meets the range 0..0. So the value is set again whenever busy changes, and after the range.
    if (!m_drawn || m_drawn->progressValue != now.progressValue || m_drawn->busy != now.busy)
        m_progressBar->setValue(now.progressValue);
    if (!m_drawn || m_drawn->progressText != now.progressText)
        m_progressText->setText(now.progressText);
    if (!m_drawn || m_drawn->writtenFile != now.writtenFile) {
        // The click handlers use writtenFile without testing it; hiding both buttons while it is
        // empty is what keeps them from being clicked then.
        m_openFolderButton->setVisible(!now.writtenFile.isEmpty());
        m_playButton->setVisible(!now.writtenFile.isEmpty());
    }
    // The lines are not part of Drawn, because the panel itself compares them entry by entry.
    m_logPanel->setLines(state.logLines);
    m_drawn = now;
    m_rendering = false;
}

bool DownloadPageScreen::event(QEvent *event) {
    // The constructor is too early for this, as the native window is made only when the page is
    // first shown.
    if (event->type() == QEvent::Show)
        followScreenRefresh();
    return QWidget::event(event);
}

// Redraws keep to the pace of the display the window is on, wherever it is moved.
void DownloadPageScreen::followScreenRefresh() {
    // The handle is null until the native window exists; m_followsScreen then stays false and the
    // next show tries again. Once it has worked, later shows return early, so screenChanged is not
    // connected twice.
    QWindow *handle = window()->windowHandle();
    if (m_followsScreen || !handle)
        return;
    m_followsScreen = true;
    const auto setPace = [this](const QScreen *screen) {
        const qreal hertz = screen ? screen->refreshRate() : 0.0;
        // No screen, or a rate below 1, leaves the interval as it was and keeps the division away
        // from zero. At 60 Hz the interval is 16666666 ns.
        if (hertz >= 1.0)
            m_state->setFrameInterval(std::chrono::nanoseconds(qint64(1e9 / hertz)));
    };
    // The signal reports only later moves, so the present screen has to be read once by hand.
    setPace(handle->screen());
    connect(handle, &QWindow::screenChanged, this, setPace);
}

void DownloadPageScreen::renderUrlField() {
    // Only a change made elsewhere reaches the input, so a redraw never disturbs typing.
    const EditableText field = m_state->urlField;
    // Only the text is compared: a cursor or selection changed in the state alone is not carried
    // to the input.
    if (m_urlInput->text() == field.text)
        return;
    // setText() moves the cursor to the end and drops the selection, so both are put back after
    // it.
    m_urlInput->setText(field.text);
    const int length = int(field.text.size());
    const int cursor = std::clamp(field.cursorPosition, 0, length);
    if (field.selectionStart >= 0 && field.selectionLength > 0) {
        const int start = std::min(field.selectionStart, length);
        // Both ends are held inside the text: with 10 characters, a start of 8 and a length of 5,
        // the end is 10. For a selection from 2 to 5 with the cursor at 2, the call becomes
        // setSelection(5, -3), which selects backwards and leaves the cursor at 2.
        const int end = std::min(start + field.selectionLength, length);
        // setSelection leaves the cursor at its second end, so start from the far side.
        if (cursor == start)
            m_urlInput->setSelection(end, start - end);
        else
            m_urlInput->setSelection(start, end - start);
    } else {
        m_urlInput->setCursorPosition(cursor);
    }
}

void DownloadPageScreen::copyUrlFieldFromInput() {
    if (m_rendering)
        return;
    // A direct write: the input already shows it, so no redraw is needed.
    EditableText &field = m_state->urlField;
    field.text = m_urlInput->text();
    field.cursorPosition = m_urlInput->cursorPosition();
    // Without a selection this is -1 and the length below is 0, which renderUrlField() takes as a
    // plain cursor.
    field.selectionStart = m_urlInput->selectionStart();
    field.selectionLength = m_urlInput->hasSelectedText() ? m_urlInput->selectionLength() : 0;
}

void DownloadPageScreen::startDownload() {
    // The run goes on by itself; nothing waits for it.
    m_state->onDownload();
}

void DownloadPageScreen::stopDownload() {
    m_state->stopDownload();
}

void DownloadPageScreen::openWrittenFolder() {
    // absolutePath() leaves off the file name, so /music/a.mp3 gives /music. fromLocalFile() keeps
    // a # or ? in a name as part of the path, where parsing the string as a URL would split it
    // there.
    m_openUrl(QUrl::fromLocalFile(QFileInfo(m_state->writtenFile).absolutePath()));
}

void DownloadPageScreen::playWrittenFile() {
    m_openUrl(QUrl::fromLocalFile(m_state->writtenFile));
}

void DownloadPageScreen::selectFormat(bool mp3) {
    // Unlike the URL field this goes through update(), since the rows show the choice only once
    // render() has run.
    m_state->update([this, mp3] { m_state->mp3Selected = mp3; });
}

// The item's text is turned back into a Quality, the reverse of the lookup in render(), so the
// enum's values need not follow the order of the items. A text that names no quality leaves the
// state as it is.
void DownloadPageScreen::selectQuality(int index) {
    const std::optional<Quality> quality = qualityNamed(m_qualityBox->itemText(index));
    if (quality)
        m_state->update([this, quality] { m_state->quality = *quality; });
}
