// frmCheckNames: the names the chosen file system cannot hold, the files that cannot be
// read and the missing sources, as the scanner listed them. Informational after a name
// check; before a build its OK goes on without them and Cancel stops.
#pragma once
#include <QDialog>
#include <string>

class QTreeWidget;

namespace vardo::gui {

class CheckNamesWindow : public QDialog {
    Q_OBJECT
public:
    enum class Use { CheckOnly, Building };
    CheckNamesWindow(const std::string& errorList, bool truncated, Use use, QWidget* parent = nullptr);
    QTreeWidget* list() const { return list_; }

private:
    QTreeWidget* list_;
};

}  // namespace vardo::gui
