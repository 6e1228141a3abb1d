// The open panels start in the home folder, then in the folder last chosen
// in, never in the process's working folder: real panels, answered as a
// user would once they show.
#include "OrlentisUI/FileDialogs.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

using namespace orlentis;

namespace {

// Runs `open`, which shows a panel, answers that panel with `answer` (again
// and again until it goes: a panel still reading its folder may not take the
// first answer), and returns the folder the panel opened in.
QString openedIn(const std::function<void()>& open, const std::function<void(QFileDialog*)>& answer)
{
    QString folder;
    QTimer poll;
    poll.setInterval(30);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QFileDialog*>(window);
            if (!dialog || !dialog->isVisible())
                continue;
            if (folder.isEmpty())
                folder = QDir(dialog->directory()).absolutePath();
            answer(dialog);
        }
    });
    poll.start();
    open();
    return folder;
}

void cancel(QFileDialog* dialog)
{
    QMetaObject::invokeMethod(dialog, "reject");
}

} // namespace

TEST(FileDialogs, StartAtHomeThenWhereTheLastChoiceWasNeverInTheWorkingFolder)
{
    QTemporaryDir working, pictures;
    const QString previousWorking = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(working.path()));
    const QString picture = pictures.filePath("beach.png");
    QFile file(picture);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    // The first panel opens in the home folder; a file is chosen elsewhere.
    QStringList chosen;
    const QString first = openedIn([&] { chosen = FileDialogs::chooseFiles(nullptr, "Choose Files", {}, true); },
        [&](QFileDialog* dialog) {
            // Typed into the name field, as a user may type a whole path.
            if (auto* name = dialog->findChild<QLineEdit*>("fileNameEdit"))
                name->setText(picture);
            QMetaObject::invokeMethod(dialog, "accept");
        });
    EXPECT_EQ(first, QDir::homePath());
    EXPECT_NE(first, QDir(working.path()).absolutePath());
    EXPECT_EQ(chosen, QStringList {picture});

    // The next panels, of any kind, open where that file was; a cancelled
    // one changes nothing.
    const QString pictureFolder = QDir(pictures.path()).absolutePath();
    EXPECT_EQ(openedIn([] { EXPECT_FALSE(FileDialogs::chooseFolder(nullptr, "Save Copies To")); }, cancel), pictureFolder);
    EXPECT_EQ(openedIn([] { EXPECT_TRUE(FileDialogs::chooseFiles(nullptr, "Choose", {"Images (*.png)"}, false).isEmpty()); },
                  cancel),
        pictureFolder);

    // A folder given by the caller (the one a setting names) wins.
    EXPECT_EQ(openedIn([&] { FileDialogs::chooseFolder(nullptr, "Choose", working.path(), "Choose"); }, cancel),
        QDir(working.path()).absolutePath());
    QDir::setCurrent(previousWorking);
}
