// frmGCDFinder: searches the disks (or one place) for images, audio or MPEG files, lists
// them with size and description, and picks or deletes them.
#pragma once
#include <QDialog>
#include <QStringList>
#include <memory>

#include "vardo/app/file_finder.h"

class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QStatusBar;
class QTreeWidget;

namespace vardo::app {
class Prompter;
}

namespace vardo::gui {

class FileFinderDialog final : public QDialog {
    Q_OBJECT
public:
    FileFinderDialog(app::PickMode mode, app::FinderKind kind, app::FinderDescriber describe, app::Prompter& prompter,
                     QWidget* parent = nullptr);
    ~FileFinderDialog() override;
    // The picked paths (empty when cancelled).
    const QStringList& picked() const { return picked_; }
    bool searching() const { return walk_ != nullptr; }

    void search();  // "検索(&F)"; while searching, "停止"
    void pick();    // "選択" or a double click
    void deleteSelected();

protected:
    void reject() override;

private:
    void finishSearch();
    void updateButtons();
    std::vector<std::string> roots() const;

    app::PickMode mode_;
    app::FinderKind kind_;
    app::FinderDescriber describe_;
    app::Prompter& prompter_;
    std::unique_ptr<app::FinderWalk> walk_;
    std::vector<app::FoundFile> files_;  // by the row's index data
    bool pickAfterSearch_ = false;
    bool closeAfterSearch_ = false;
    QStringList picked_;

    QRadioButton* optAll_;
    QRadioButton* optPlace_;
    QComboBox* cmbPlace_;
    QPushButton* cmdFind_;
    QTreeWidget* lvwFiles_;
    QPushButton* cmdSelect_;
    QPushButton* cmdDelete_;
    QPushButton* cmdClose_;
    QStatusBar* sbStatus_;
    QLabel* lblFolder_;
    QLabel* lblCount_;
};

}  // namespace vardo::gui
