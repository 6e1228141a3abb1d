// Where "Grant…" leads on Linux: a dialog that says what grants a permission
// on this system (there is no privacy pane to open).
#pragma once

#include "OrlentisCore/ToolManifest.h"

#include <QDialog>

namespace orlentis {

class PermissionHelpDialog : public QDialog {
    Q_OBJECT

public:
    explicit PermissionHelpDialog(Permission permission, QWidget* parent = nullptr);

    // Makes the permission centre's openSettings() show this dialog, unless a
    // presenter is already installed. Main thread.
    static void install();
};

} // namespace orlentis
