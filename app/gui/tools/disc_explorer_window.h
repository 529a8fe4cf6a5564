// frmDiscDriveExplorer: what a drive is and what its disc holds (sessions, tracks, the files
// of data tracks, CD-TEXT), and the work on that disc: files, tracks and the whole disc
// extracted, the open session closed, the tray, the drive tests and the layout printout.
// The logic is app::DiscExplorer's; this window shows it and forwards the commands.
#pragma once
#include <QWidget>
#include <memory>

#include "vardo/app/disc_explorer.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QTimer;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;

namespace vardo::app {
class Prompter;
struct Settings;
}  // namespace vardo::app

namespace vardo::gui {

class DiscPicture;

class DiscExplorerWindow : public QWidget {
    Q_OBJECT
public:
    enum class Pane { None, GlobalImage, TrackImage };
    DiscExplorerWindow(const app::QoBindings& qo, app::DriveRecord& drive, app::Settings& settings, app::Prompter& prompter,
                       QString applicationTitle, QWidget* parent = nullptr);
    ~DiscExplorerWindow() override;

    void showPane(Pane pane);
    // The commands, as the buttons give them.
    void refreshNow();
    void createGlobalImage();
    void convertTracks();
    void extractFiles();
    void stop();
    void closeSession();
    void showCdText();
    void dataTransferTest();
    void audioExtractionTest();
    void selfTest();
    // Prints the layout on `printer`'s device; a PDF when a file name is given.
    bool printLayoutTo(const QString& pdfFile);
    // One tick of the idle or working timer (the timers call them too).
    void watchTick();
    void workTick();
    const app::DiscExplorer& explorer() const { return *explorer_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void build();
    void fillList();
    void setWorking(bool working);
    bool checksBeforeReading();
    bool replaceExisting(const std::vector<std::string>& files);
    bool roomFor(const std::string& file, int64_t kb);
    void endWork(const app::WorkTick& t);
    std::vector<int> selectedTracks() const;
    QString caption() const;

    const app::QoBindings& qo_;
    app::DriveRecord& drive_;
    app::Settings& settings_;
    app::Prompter& prompter_;
    QString title_;
    std::unique_ptr<app::DiscExplorer> explorer_;
    std::unique_ptr<app::DriveEngine> engine_;
    bool refreshAsked_ = false;

    QLabel *status_, *serial_, *free_;
    DiscPicture* picture_;
    QTreeWidget* list_;
    QToolBar* toolbar_;
    QCheckBox *autoRefresh_, *globalPane_, *trackPane_;
    QPushButton *close_, *cdText_, *print_, *closeSession_, *extractFiles_, *create_, *convert_, *stop_, *browse_;
    QWidget* pane_;
    QComboBox *file_, *readSpeed_, *outputKind_;
    QProgressBar *bar_, *speedBar_;
    QStatusBar* statusBar_;
    QTimer *watchTimer_, *workTimer_;
};

}  // namespace vardo::gui
