// frmLog: the activity log window. Closing it only hides it; it goes away with the program,
// saving the log and its place.
#pragma once
#include <QWidget>
#include <filesystem>
#include <functional>

#include "vardo/app/event_log.h"
#include "vardo/app/settings.h"

class QMenu;
class QTableView;

namespace vardo::gui {

class LogModel;

class LogWindow : public QWidget {
    Q_OBJECT
public:
    LogWindow(app::EventLog& log, std::filesystem::path logFile, QWidget* owner);
    ~LogWindow() override;

    // The busy text of the main window while the log is saved.
    void setBusyText(std::function<void(std::string_view)> busy) { busy_ = std::move(busy); }
    // Grid lines and full-row selection follow the grid-line option.
    void setGridLines(bool on);
    // The log keeps at most `max` entries from its next one on (the options' log size).
    void setMaxEntries(int32_t max) { log_.setMaxEntries(max); }
    // The stored place, or centred when it lies off the screen.
    void placeFrom(const app::WindowRect& stored);
    app::WindowRect place() const;

    // The menu commands.
    void saveLog();                                 // LogSave to LogEvnts.dta
    bool saveLogAs(const std::filesystem::path& f);  // LogSave to a chosen file
    void saveLogAsAsked();                          // LogSaveAs
    void copyLog();                                 // LogCopy
    void clearAsked();
    void addNote();                                 // LogNote

    QTableView* list() const { return list_; }
    LogModel* model() const { return model_; }
    QMenu* editMenu() const { return edit_; }

signals:
    // Shown or hidden, for the main window's menu check and toolbar button.
    void shownChanged(bool shown);

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void followSelection();
    void showSelected();
    app::EventLog& log_;
    std::filesystem::path file_;
    LogModel* model_;
    QTableView* list_;
    QMenu* edit_;
    std::function<void(std::string_view)> busy_;
    bool following_ = true;
};

}  // namespace vardo::gui
