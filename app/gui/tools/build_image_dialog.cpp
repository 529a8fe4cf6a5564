/*
 * A modal progress window around one app::ImageBuilder, which the constructor creates from the
 * environment, job and request. run() shows the window and calls the builder's start() while a 100
 * ms timer redraws its phase; if start() fails, the window is hidden and run() returns false.
 * Otherwise exec() blocks while tmrBuild_ calls tick(), which redraws the bar until the builder
 * stops and then closes the window: after a short full bar on success, at once on failure. ending_
 * keeps Escape and close requests cancelling the build until tick() has decided the end.
 */
#include "tools/build_image_dialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace vardo::gui {

namespace {
constexpr int kFullBarMs = 500;
}

BuildImageDialog::BuildImageDialog(app::BuildEnvironment env, app::JobRecord job, app::BuildRequest request,
                                   const QString& caption, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName("frmBuildImage");
    setWindowTitle(caption);
    setModal(true);
    // The file walk keeps the window alive; the Cancel button is seen between names.
    if (!env.keepGoing) env.keepGoing = [] {
        QApplication::processEvents();
        return true;
    };
    // Read before `request` is moved into the builder on the next line.
    const QString word = QString::fromStdString(std::string(app::buildKindWord(request.kind)));
    builder_ = std::make_unique<app::ImageBuilder>(std::move(env), std::move(job), std::move(request));

    lblKind_ = new QLabel(caption + ":" + word, this);
    lblKind_->setObjectName("lblKind");
    // Uses builder_, so it must come after the builder is made.
    lblFile_ = new QLabel(QString::fromStdString(builder_->target()), this);
    lblFile_->setObjectName("lblFile");
    lblFile_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    pbStatus_ = new QProgressBar(this);
    pbStatus_->setObjectName("pbStatus");
    pbStatus_->setTextVisible(true);
    pbStatus_->setMinimumWidth(420);
    cmdCancel_ = new QPushButton("キャンセル", this);
    cmdCancel_->setObjectName("cmdCancel");
    // The button disables itself after one press; the window closes later, through tick().
    connect(cmdCancel_, &QPushButton::clicked, this, [this] {
        builder_->cancel();
        cmdCancel_->setEnabled(false);
    });
    tmrBuild_ = new QTimer(this);
    tmrBuild_->setObjectName("tmrBuild");
    tmrBuild_->setInterval(1000);
    connect(tmrBuild_, &QTimer::timeout, this, &BuildImageDialog::tick);

    auto* top = new QHBoxLayout;
    top->addWidget(lblKind_);
    top->addWidget(lblFile_, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdCancel_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(pbStatus_);
    layout->addLayout(buttons);
}

BuildImageDialog::~BuildImageDialog() = default;

void BuildImageDialog::setTickInterval(int ms) { tmrBuild_->setInterval(ms); }

void BuildImageDialog::showStatus() {
    const auto& b = *builder_;
    // With no total yet, the bar gets the range 0..1 at 0 instead of 0..0, which Qt draws as a
    // busy indicator.
    pbStatus_->setRange(0, b.total() > 0 ? b.total() : 1);
    pbStatus_->setValue(b.total() > 0 ? b.done() : 0);
    pbStatus_->setFormat(QString::fromStdString(b.statusText()));
}

bool BuildImageDialog::run() {
    show();
    showStatus();
    // Steps before the engine runs; they show their phase as they go.
    QTimer phase;
    connect(&phase, &QTimer::timeout, this, &BuildImageDialog::showStatus);
    phase.start(100);
    const bool started = builder_->start();
    phase.stop();
    if (!started) {
        hide();
        return false;
    }
    showStatus();
    tmrBuild_->start();
    // Blocks until tick() ends the dialog.
    exec();
    return builder_->succeeded();
}

void BuildImageDialog::tick() {
    // True from builder_->tick() means the build is still running.
    if (builder_->tick()) {
        showStatus();
        return;
    }
    tmrBuild_->stop();
    if (builder_->succeeded()) {
        // The full bar stays a moment before the window goes.
        pbStatus_->setRange(0, 1);
        pbStatus_->setValue(1);
        pbStatus_->setFormat(QString::fromStdString(builder_->statusText()));
        // ending_ is set just before accept(), so any close or Escape from here on reaches
        // QDialog.
        QTimer::singleShot(kFullBarMs, this, [this] {
            ending_ = true;
            accept();
        });
    } else {
        ending_ = true;
        // done() instead of reject(), because reject() here only cancels the build.
        done(QDialog::Rejected);
    }
}

// Escape and close requests arrive here; until ending_ is set they cancel the build and leave the
// window open.
void BuildImageDialog::reject() {
    if (ending_) {
        QDialog::reject();
        return;
    }
    builder_->cancel();
    cmdCancel_->setEnabled(false);
}

void BuildImageDialog::closeEvent(QCloseEvent* event) {
    // A close from the window system is ignored until the build has ended.
    if (!ending_) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

}  // namespace vardo::gui
