// frmBuildImage: the image builder's modal window, with its caption and file, a progress bar
// and "キャンセル"; no close box. The builder's state machine does the work.
#pragma once
#include <QDialog>
#include <memory>

#include "vardo/app/image_builder.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace vardo::gui {

class BuildImageDialog final : public QDialog {
    Q_OBJECT
public:
    BuildImageDialog(app::BuildEnvironment env, app::JobRecord job, app::BuildRequest request, const QString& caption,
                     QWidget* parent = nullptr);
    ~BuildImageDialog() override;
    // Shows the window, builds, and closes it; true only after a complete build.
    bool run();
    // The poll interval (1000 ms; tests shorten it).
    void setTickInterval(int ms);
    app::ImageBuilder& builder() { return *builder_; }

protected:
    void reject() override;  // Escape cancels the build, as the button does
    void closeEvent(QCloseEvent* event) override;

private:
    void tick();
    void showStatus();

    std::unique_ptr<app::ImageBuilder> builder_;
    QLabel* lblKind_;
    QLabel* lblFile_;
    QProgressBar* pbStatus_;
    QPushButton* cmdCancel_;
    QTimer* tmrBuild_;
    bool ending_ = false;
};

}  // namespace vardo::gui
