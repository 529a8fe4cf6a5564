/*
 * Builds a frameless splash window with no parent: a title label at twice the default point size
 * above a running-text label, both centred in a vertical layout. setRunningText and runningText
 * only pass through to that second label.
 */
#include "shell/splash_window.h"

#include <QLabel>
#include <QVBoxLayout>

#include "vardo/app/product_config.h"

namespace vardo::gui {

SplashWindow::SplashWindow() : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint), running_(new QLabel) {
    const auto& product = app::productConfiguration();
    setObjectName("frmAbout");
    auto* title = new QLabel(QString::fromUtf8(product.title.data(), static_cast<qsizetype>(product.title.size())));
    title->setObjectName("lblTitle");
    QFont big = title->font();
    big.setPointSize(big.pointSize() * 2);
    title->setFont(big);
    running_->setObjectName("lblRunning");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(title, 0, Qt::AlignCenter);
    layout->addWidget(running_, 0, Qt::AlignCenter);
    resize(420, 180);
}

void SplashWindow::setRunningText(const QString& text) { running_->setText(text); }
QString SplashWindow::runningText() const { return running_->text(); }

}  // namespace vardo::gui
