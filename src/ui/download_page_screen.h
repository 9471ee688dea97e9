#pragma once

#include "hls/quality.h"
#include "page/my_home_page.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class LogPanel;
class QComboBox;
class MyHomePageState;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class RadioRow;
class TitleBar;
class QUrl;

// The download page. It makes the page's state, draws every widget from that state in
// render(), and turns the user's actions into writes to the state or a run. Apart from the
// URL input's editing state, which it copies into the state as the user edits, no widget
// holds anything the state does not.
class DownloadPageScreen : public QWidget {
    Q_OBJECT

public:
    // Hands a file or a folder to the desktop's default handler for it.
    using UrlOpener = std::function<void(const QUrl &)>;

    explicit DownloadPageScreen(const MyHomePage &page, QWidget *parent = nullptr);
    ~DownloadPageScreen() override;

    MyHomePageState &state() { return *m_state; }

    // Sets every widget from the state; called once made and after each redraw request. Only the
    // widgets whose value differs from what they last showed are touched.
    void render();

    // Tests see what Open folder and Play open without a desktop to open it.
    void setUrlOpener(UrlOpener open) { m_openUrl = std::move(open); }

protected:
    bool event(QEvent *event) override;

private:
    // What the widgets showed after the last render.
    struct Drawn {
        bool mp3Selected = false;
        Quality quality = Quality::Best;
        bool showProgress = false;
        int progressValue = -1;
        bool running = false;
        bool busy = false;
        QString progressText;
        QString writtenFile;
    };

    void followScreenRefresh();
    QWidget *makeUrlRow();
    QWidget *makeFormatRow();
    QWidget *makeProgressBand();
    QPushButton *makeTextButton(const QString &objectName, const QString &text);
    void renderUrlField();
    void copyUrlFieldFromInput();
    void startDownload();
    void selectFormat(bool mp3);
    void selectQuality(int index);
    void stopDownload();
    void openWrittenFolder();
    void playWrittenFile();

    const MyHomePage m_page;
    std::unique_ptr<MyHomePageState> m_state;

    TitleBar *m_titleBar = nullptr;
    QLineEdit *m_urlInput = nullptr;
    QPushButton *m_downloadButton = nullptr;
    QPushButton *m_stopButton = nullptr;
    RadioRow *m_mp3Row = nullptr;
    RadioRow *m_mp4Row = nullptr;
    QComboBox *m_qualityBox = nullptr;
    QWidget *m_progressBand = nullptr;
    QProgressBar *m_progressBar = nullptr;
    QLabel *m_progressText = nullptr;
    QPushButton *m_openFolderButton = nullptr;
    QPushButton *m_playButton = nullptr;
    LogPanel *m_logPanel = nullptr;
    bool m_rendering = false;
    std::optional<Drawn> m_drawn;
    bool m_followsScreen = false;
    UrlOpener m_openUrl;
};
