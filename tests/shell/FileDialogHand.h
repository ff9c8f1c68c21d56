#pragma once

#include <QString>

#include <functional>

class QFileDialog;
class QWidget;
class XTestInput;

// Qt's own file dialog driven as a user drives it, through the synthetic devices: a click on
// the widget that opens it, the file's path typed into the name field, Enter. The dialog runs
// its own event loop inside the click, so a timer types meanwhile. Keep the file in a folder of
// its own: the dialog's completer then lists one name, not a whole build folder.
namespace FileDialogHand {

// True once the dialog opened by clicking `opener` has closed on `path`; else *why says what
// was seen. `shown` runs once, when the dialog first holds the keyboard (for its picture).
bool choose(XTestInput& input, QWidget* opener, const QString& path, QString* why = nullptr,
            const std::function<void(QFileDialog*)>& shown = {});

} // namespace FileDialogHand
