// The application worked from the keyboard alone, through its real windows:
// Home to a tool and a search, the recorder's Record button, the library to
// the editor, the inspector's panels, the speed menu, an export and closing.
// Keys go to whichever widget has the focus, as typed keys do; where the
// focus lands, the widget must show it.
#include "AppShell.h"
#include "AppShellModel.h"
#include "HomeView.h"
#include "OrlentisApp.h"

#include "EditorUI/EditorJobs.h"
#include "EditorUI/EditorModel.h"
#include "EditorUI/EditorWindows.h"
#include "EditorUI/inspector/EditorInspector.h"
#include "EditorUI/views/EditorView.h"
#include "EditorUI/views/TimeText.h"
#include "RecorderKit/testing/RecordedBundle.h"
#include "RecordingLibrary/RecordingsWindow.h"
#include "RecordingTool/RecordScreenTool.h"
#include "testsupport/TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileInfo>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

namespace orlentis {
namespace {

using namespace orlentis::testing;

void type(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr) << "some widget has the focus";
    QTest::keyClick(focus, Qt::Key(key), modifiers);
    QCoreApplication::processEvents();
}

// Tabs on until `reached` holds for the focused widget; false when it never does.
bool tabUntil(const std::function<bool(QWidget*)>& reached, int most = 80)
{
    for (int i = 0; i < most; ++i) {
        if (QWidget* focus = QApplication::focusWidget(); focus && reached(focus))
            return true;
        type(Qt::Key_Tab);
    }
    return false;
}

bool activate(QWidget* window)
{
    window->activateWindow();
    return waitUntil([window] { return QApplication::activeWindow() == window; });
}

// The focused widget's picture differs from its picture once Tab has moved
// the focus on: it shows the focus. Leaves the focus on it.
void expectFocusShows(QWidget* widget, const char* what)
{
    SCOPED_TRACE(what);
    ASSERT_EQ(QApplication::focusWidget(), widget);
    // Away and back: the focus has moved by keyboard in this window.
    type(Qt::Key_Tab);
    type(Qt::Key_Backtab);
    ASSERT_EQ(QApplication::focusWidget(), widget);
    const QImage focused = widget->grab().toImage();
    type(Qt::Key_Tab);
    ASSERT_NE(QApplication::focusWidget(), widget);
    const QImage unfocused = widget->grab().toImage();
    EXPECT_NE(focused, unfocused) << "no focus shown";
    type(Qt::Key_Backtab);
    ASSERT_EQ(QApplication::focusWidget(), widget);
}

// Notes every window that comes up other than the application's own
// windows, menus and tooltips: a widget shown before it has a parent comes
// up as a window of its own, and takes the focus from the one in use.
class StrayWindows : public QObject {
public:
    StrayWindows() { qApp->installEventFilter(this); }
    ~StrayWindows() override { qApp->removeEventFilter(this); }
    QStringList shown;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (event->type() == QEvent::Show && widget && widget->isWindow()
            && !(qobject_cast<MainWindow*>(widget) || qobject_cast<RecordingsWindow*>(widget)
                || widget->inherits("orlentis::EditorWindow") || qobject_cast<QMenu*>(widget)
                || widget->windowType() == Qt::ToolTip))
            shown.append(QString::fromLatin1(widget->metaObject()->className()));
        return false;
    }
};

TEST(KeyboardWalk, FromHomeThroughTheLibraryToAnExportedRecordingAndBack)
{
    StrayWindows strays;
    QSettings().clear();
    QTemporaryDir recordings;
    const QString bundle = recordings.filePath("Walk.orrec");
    writeRecordedBundle(bundle, {.seconds = 2, .fps = 10, .screenSize = {320, 180}, .mic = false, .camera = false});
    // What the application's launch installs for editor windows.
    EditorModel* opened = nullptr;
    EditorWindows::setViewFactory([&opened](EditorModel& model, QWidget* parent) {
        opened = &model;
        return new EditorView(model, new InspectorColumn(model), parent);
    });

    OrlentisApp app;
    MainWindow* main = app.showMainWindow();
    ASSERT_TRUE(activate(main));
    AppShell* shell = main->shell();
    auto* home = qobject_cast<HomeView*>(shell->currentPage());
    ASSERT_NE(home, nullptr);

    // Home: Tab reaches a card, which shows the focus; Return opens its tool.
    home->searchField()->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(tabUntil([](QWidget* w) { return qobject_cast<HomeCardButton*>(w) != nullptr; }));
    auto* card = static_cast<HomeCardButton*>(QApplication::focusWidget());
    expectFocusShows(card, "a Home card");
    const QString cardTool = *card->card().toolID;
    type(Qt::Key_Return);
    EXPECT_EQ(shell->model().page(), SidebarItem::tool(cardTool));

    // The sidebar's footer buttons show it too.
    auto* footer = main->findChild<SidebarFooterButton*>();
    ASSERT_NE(footer, nullptr);
    footer->setFocus(Qt::TabFocusReason);
    expectFocusShows(footer, "a sidebar footer button");

    // Home's search: Return opens the first tool found.
    app.showPage(SidebarItem::home());
    home = qobject_cast<HomeView*>(shell->currentPage());
    ASSERT_NE(home, nullptr);
    home->searchField()->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(home->searchField(), "record");
    type(Qt::Key_Return);
    const QString recorder = RecordScreenTool::staticManifest().id;
    ASSERT_EQ(shell->model().page(), SidebarItem::tool(recorder));

    // The recorder's page: Tab reaches the Record button, which shows it.
    QWidget* page = shell->currentPage();
    page->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(tabUntil([](QWidget* w) {
        auto* button = qobject_cast<QAbstractButton*>(w);
        return button && button->text() == "Record";
    }));
    expectFocusShows(QApplication::focusWidget(), "the Record button");

    // The library: the focus shows on a card as soon as the grid has it, and
    // Return opens that recording in its editor.
    RecordingsWindow* library = RecordingsWindow::open(recordings.path());
    ASSERT_TRUE(activate(library));
    ASSERT_TRUE(waitUntil([&] { return library->findChild<QListView*>()->model()->rowCount() == 1; }));
    auto* grid = library->findChild<QListView*>();
    ASSERT_TRUE(tabUntil([&](QWidget* w) { return w == grid; }));
    EXPECT_TRUE(grid->currentIndex().isValid());
    EXPECT_TRUE(grid->selectionModel()->isSelected(grid->currentIndex()));
    type(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return EditorWindows::window(bundle) != nullptr; }));
    QPointer<QWidget> editor = EditorWindows::window(bundle);
    EditorView* view = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (view = editor->findChild<EditorView*>()) != nullptr; }, 10000));
    ASSERT_TRUE(activate(editor));
    ASSERT_NE(opened, nullptr);
    EditorModel& model = *opened;

    // The editor opens with the focus on the preview, where Space plays.
    EXPECT_EQ(QApplication::focusWidget(), view->preview());
    type(Qt::Key_Space);
    EXPECT_TRUE(model.isPlaying());
    type(Qt::Key_Space);
    EXPECT_FALSE(model.isPlaying());
    expectFocusShows(view->preview(), "the preview");

    // The inspector's panels: Tab to a panel's button, Return shows it.
    auto* inspector = editor->findChild<InspectorColumn*>();
    QAbstractButton* camera = inspector->sectionButton(EditorInspector::Section::camera);
    ASSERT_TRUE(tabUntil([&](QWidget* w) { return w == camera; }));
    expectFocusShows(camera, "an inspector panel's button");
    type(Qt::Key_Return);
    EXPECT_EQ(model.inspectorSection(), EditorInspector::Section::camera);

    // The speed menu: Return opens it, the arrows choose 2×, Return takes it.
    ASSERT_TRUE(tabUntil(
        [](QWidget* w) {
            auto* button = qobject_cast<QToolButton*>(w);
            return button && button->menu() && button->toolTip().startsWith("Speed of");
        },
        120));
    expectFocusShows(QApplication::focusWidget(), "the speed menu");
    bool chose = false;
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        for (int i = 0; i < 20 && !(menu->activeAction() && menu->activeAction()->text() == speedText(2)); ++i)
            QTest::keyClick(menu, Qt::Key_Down);
        chose = menu->activeAction() && menu->activeAction()->text() == speedText(2);
        QTest::keyClick(menu, Qt::Key_Return);
    });
    QWidget* speed = QApplication::focusWidget();
    type(Qt::Key_Return);
    EXPECT_TRUE(chose) << "the menu opened and 2× was reached";
    // The offscreen platform leaves the closed menu the active window; on a
    // desktop the editor stays active and the focus goes back to the button.
    ASSERT_TRUE(activate(editor));
    EXPECT_EQ(QApplication::focusWidget(), speed);
    ASSERT_FALSE(model.edit().segments.isEmpty());
    for (const SourceRange& clip : model.edit().segments)
        EXPECT_EQ(clip.speed, 2);

    // Export, with the export panel not shown: Ctrl+E exports as it is set.
    ASSERT_NE(model.inspectorSection(), EditorInspector::Section::export_);
    type(Qt::Key_E, Qt::ControlModifier);
    ASSERT_NE(model.jobs().exportJob(), nullptr);
    QPointer<Job> job = model.jobs().exportJob();
    ASSERT_TRUE(waitUntil([&] { return !job || job->state().isFinished(); }, 60000));
    ASSERT_TRUE(job);
    ASSERT_EQ(job->state().kind(), Job::State::Kind::succeeded) << job->state().message().toStdString();
    ASSERT_FALSE(job->outputs().isEmpty());
    EXPECT_GT(QFileInfo(job->outputs().first().url.value_or(QString())).size(), 0);

    // Ctrl+W closes the editor, then the library.
    type(Qt::Key_W, Qt::ControlModifier);
    EXPECT_TRUE(waitUntil([&] { return editor.isNull(); }));
    QPointer<QWidget> libraryWindow = library;
    ASSERT_TRUE(activate(library));
    type(Qt::Key_W, Qt::ControlModifier);
    EXPECT_TRUE(waitUntil([&] { return libraryWindow.isNull() || !libraryWindow->isVisible(); }));

    EXPECT_EQ(strays.shown, QStringList()) << "no window of its own came up on the way";
    EditorWindows::setViewFactory({});
    JobEngine::shared().clearFinished();
    main->close();
    QSettings().clear();
}

} // namespace
} // namespace orlentis
