// frmPrintPosCrop: where the disc lies on the printer's page and how the disc explorer's
// layout printout marks its boxes. OK keeps both in the options.
#pragma once
#include <QDialog>
#include <functional>
#include <memory>

#include "vardo/app/print_position.h"
#include "vardo/app/prompter.h"
#include "vardo/app/settings.h"

class QPrinter;
class QRadioButton;
class QSpinBox;

namespace vardo::gui {

class PrintPositionDialog : public QDialog {
    Q_OBJECT
public:
    PrintPositionDialog(app::Settings& settings, app::Prompter& prompter,
                        std::function<std::unique_ptr<QPrinter>()> printer, QWidget* parent = nullptr);
    app::PrintPosition shown() const;
    void setShown(const app::PrintPosition& p);
    void accept() override;

private:
    void checkRanges();
    app::Settings& settings_;
    app::Prompter& prompter_;
    std::function<std::unique_ptr<QPrinter>()> printer_;
    QSpinBox *inner_, *outer_, *centreX_, *centreY_;
    QRadioButton *frame_, *crop_;
    QWidget* preview_ = nullptr;
};

}  // namespace vardo::gui
