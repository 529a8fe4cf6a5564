// frmFileVerify: compares the files of a written disc with the job's sources. The disc is
// read through the engine (DiscFiles); the walk is the folder scanner's compare mode.
#pragma once
#include <QDialog>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QTreeWidget;

namespace vardo::app {
class DiscFiles;
class Prompter;
}  // namespace vardo::app

namespace vardo::gui {

class FileVerifyWindow : public QDialog {
    Q_OBJECT
public:
    struct Drive {
        QString label;
        int32_t engineDrive = 0;
    };
    // Opens the disc of a drive; nullptr (with the engine's result) when it cannot be read.
    using OpenDisc = std::function<std::unique_ptr<app::DiscFiles>(int32_t engineDrive, int32_t& error)>;
    // Runs the scanner's compare walk; each file goes to the callback (negative stops).
    using Walk = std::function<bool(const std::function<int32_t(const std::string& disc, const std::string& source)>&)>;

    FileVerifyWindow(const std::vector<Drive>& drives, int preselected, int32_t fileCount, OpenDisc open, Walk walk,
                     app::Prompter& prompter, QWidget* parent = nullptr);
    ~FileVerifyWindow() override;
    void verify();
    bool running() const { return running_; }
    QTreeWidget* differences() const { return list_; }
    QString resultText() const { return result_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    int32_t verifyFile(const std::string& discPath, const std::string& source);
    std::vector<Drive> drives_;
    int32_t fileCount_;
    OpenDisc open_;
    Walk walk_;
    app::Prompter& prompter_;
    std::unique_ptr<app::DiscFiles> disc_;
    bool running_ = false, stopPressed_ = false, closeAfter_ = false;
    int32_t done_ = 0, found_ = 0;
    QString result_;
    QComboBox* drive_;
    QCheckBox* stopAt100_;
    QPushButton* verifyButton_;
    QPushButton* closeButton_;
    QLabel* current_;
    QLabel* progress_;
    QTreeWidget* list_;
};

}  // namespace vardo::gui
