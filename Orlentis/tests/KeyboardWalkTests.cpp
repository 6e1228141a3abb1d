// The application worked from the keyboard alone, through its real windows:
// Home to a tool and a search, the recorder's Record button, the library to
// the editor, the inspector's panels, the speed menu, an export and closing.
// Keys go to whichever widget has the focus, as typed keys do; where the
// focus lands, the widget must show it. Then every Tab stop of the pages
// worked most from the keyboard, and where the focus goes when pages open.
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
#include "OrlentisUI/KeyboardFocus.h"
#include "RecorderKit/testing/RecordedBundle.h"
#include "RecorderUI/RecorderView.h"
#include "RecorderUI/testing/FakeCapture.h"
#include "RecordingLibrary/RecordingsWindow.h"
#include "RecordingTool/RecordScreenTool.h"
#include "testsupport/TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListView>
#include <QImage>
#include <QPushButton>
#include <QTreeWidget>
#include <QMenu>
#include <QMenuBar>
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

QString describe(const QWidget* widget)
{
    QString text;
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
        text = button->text();
    if (text.isEmpty())
        text = widget->accessibleName();
    return QStringLiteral("%1 \"%2\" (%3)")
        .arg(QString::fromLatin1(widget->metaObject()->className()), text, widget->objectName());
}

// Tabs round `window` from the control with the focus back to it. At every
// stop the focused control is in sight, and the window's picture around it
// differs from the one before the Tab: no stop is invisible (a frameless
// scroll area as a stop would fail here). Returns the number of stops.
int expectEveryTabStopShows(QWidget* window, int most)
{
    QWidget* start = QApplication::focusWidget();
    if (!start) {
        ADD_FAILURE() << "nothing has the focus";
        return 0;
    }
    QWidget* previous = start;
    for (int stops = 1; stops <= most; ++stops) {
        const QImage before = window->grab().toImage();
        type(Qt::Key_Tab);
        QWidget* focus = QApplication::focusWidget();
        if (!focus) {
            ADD_FAILURE() << "the focus went nowhere after " << describe(previous).toStdString();
            return stops;
        }
        const std::string name = describe(focus).toStdString();
        if (focus == previous) {
            ADD_FAILURE() << "Tab stays in " << name;
            return stops;
        }
        previous = focus;
        // The part of it its ancestors leave in sight.
        QRect shown = focus->rect();
        for (QWidget* widget = focus; widget != window; widget = widget->parentWidget())
            shown = shown.translated(widget->pos()) & widget->parentWidget()->rect();
        EXPECT_FALSE(shown.isEmpty()) << name << " is out of sight";
        const QRect area = shown.adjusted(-4, -4, 4, 4) & window->rect();
        const QImage after = window->grab().toImage();
        EXPECT_NE(before.copy(area), after.copy(area)) << "nothing shows the focus on " << name;
        if (focus == start)
            return stops;
    }
    ADD_FAILURE() << "Tab did not come round in " << most << " stops";
    return most;
}

// Two small pictures to convert.
QStringList twoPictures(const QTemporaryDir& folder)
{
    QStringList files;
    for (const QString& name : {QStringLiteral("one.png"), QStringLiteral("two.png")}) {
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        files.append(folder.filePath(name));
        image.save(files.last());
    }
    return files;
}

struct Walk {
    const char* page;
    // Opens the page from the keyboard where it can and puts the focus in
    // it; returns the window to walk.
    std::function<QWidget*(OrlentisApp&, MainWindow&)> open;
};

TEST(KeyboardWalk, EveryTabStopOfThePagesShowsTheFocus)
{
    StrayWindows strays;
    QSettings().clear();
    QTemporaryDir folder;
    const QStringList pictures = twoPictures(folder);
    const QString bundle = folder.filePath("Walk.orrec");
    writeRecordedBundle(bundle, {.seconds = 1, .fps = 10, .screenSize = {320, 180}, .mic = false, .camera = false});
    EditorWindows::setViewFactory(
        [](EditorModel& model, QWidget* parent) { return new EditorView(model, new InspectorColumn(model), parent); });
    // Record Screen on a made-up desktop: three windows to choose from.
    Rig rig;
    rig.capture->sources.displays = {display(1)};
    rig.capture->sources.windows = {window(10), window(11), window(12)};
    rig.store({{"record.countdown", 0}, {"record.microphoneID", ""}});
    std::unique_ptr<RecorderModel> recorder;
    std::unique_ptr<RecorderView> recorderPage;

    const Walk walks[] = {
        {"Home",
            [](OrlentisApp& app, MainWindow& main) {
                app.showPage(SidebarItem::home());
                focusFirstControl(main.shell()->currentPage());
                return &main;
            }},
        {"Record Screen in Window mode",
            [&](OrlentisApp&, MainWindow&) -> QWidget* {
                recorder = rig.makeModel();
                recorder->sources().refreshSources();
                recorder->choices().setMode(RecorderModel::Mode::window);
                RecorderView::Options options;
                options.windowIcon = [](const WindowInfo&) { return QImage(); };
                recorderPage = std::make_unique<RecorderView>(*recorder, options);
                recorderPage->resize(1180, 720);
                recorderPage->show();
                if (!activate(recorderPage.get()))
                    return nullptr;
                int tiles = 0;
                for (QWidget* widget : recorderPage->findChildren<QWidget*>())
                    tiles += widget->inherits("orlentis::WindowTile") && widget->isVisible();
                if (tiles != 3)
                    return nullptr;
                focusFirstControl(recorderPage.get());
                return recorderPage.get();
            }},
        {"Convert Images with two pictures",
            [&](OrlentisApp&, MainWindow& main) {
                main.shell()->model().route("images.convert", pictures);
                return &main;
            }},
        {"Free Up Space after a scan",
            [](OrlentisApp& app, MainWindow& main) -> QWidget* {
                // Something to clean up in the test's own home: a row to check.
                QDir(QDir::homePath()).mkpath(".cache/walk");
                QFile cache(QDir::home().filePath(".cache/walk/blob"));
                cache.open(QIODevice::WriteOnly);
                cache.write(QByteArray(40000, 'x'));
                cache.close();
                app.showPage(SidebarItem::tool("files.free-up-space"));
                auto* scan = main.findChild<QPushButton*>("scanButton");
                if (!scan || QApplication::focusWidget() != scan)
                    return nullptr;
                type(Qt::Key_Space);
                waitUntil([&] { return !main.findChild<QPushButton*>("scanAgainButton")->isHidden(); }, 20000);
                return &main;
            }},
        {"the editor with its inspector",
            [&](OrlentisApp&, MainWindow&) -> QWidget* {
                EditorWindows::open(bundle);
                QWidget* editor = nullptr;
                waitUntil([&] { return (editor = EditorWindows::window(bundle)) && editor->findChild<EditorView*>(); },
                    10000);
                if (!editor || !activate(editor))
                    return nullptr;
                return editor;
            }},
    };
    for (const Walk& walk : walks) {
        SCOPED_TRACE(walk.page);
        OrlentisApp app;
        MainWindow* main = app.showMainWindow();
        ASSERT_TRUE(activate(main));
        // As the user's Tab does: the focus moves by keyboard, here to a
        // footer button, which opens pages as the Home cards do.
        main->shell()->footerButtons().first()->setFocus(Qt::TabFocusReason);
        QWidget* window = walk.open(app, *main);
        ASSERT_NE(window, nullptr);
        processEvents(50);
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        if (window == main) {
            EXPECT_TRUE(main->shell()->currentPage()->isAncestorOf(QApplication::focusWidget()))
                << "the page opened with the focus on " << describe(QApplication::focusWidget()).toStdString();
        } else {
            QApplication::focusWidget()->setFocus(Qt::TabFocusReason);
        }
        EXPECT_GT(expectEveryTabStopShows(window, 200), 3);
        if (window != main)
            window->close();
        recorderPage.reset();
        main->close();
        JobEngine::shared().clearFinished();
        processEvents(50);
    }
    // The test's own window for Record Screen is no stray.
    strays.shown.removeOne(QStringLiteral("orlentis::RecorderView"));
    EXPECT_EQ(strays.shown, QStringList());
    EditorWindows::setViewFactory({});
    QSettings().clear();
}

TEST(KeyboardWalk, APageOpenedFromTheKeyboardHasTheFocusOnItsFirstControl)
{
    QSettings().clear();
    OrlentisApp app;
    MainWindow* main = app.showMainWindow();
    ASSERT_TRUE(activate(main));
    AppShell* shell = main->shell();

    // Return on a Home card: the tool's page, focused on its first control.
    auto* home = qobject_cast<HomeView*>(shell->currentPage());
    ASSERT_NE(home, nullptr);
    home->searchField()->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(tabUntil([](QWidget* w) {
        auto* card = qobject_cast<HomeCardButton*>(w);
        return card && card->card().toolID == QStringLiteral("images.convert");
    }));
    type(Qt::Key_Return);
    ASSERT_EQ(shell->model().page(), SidebarItem::tool("images.convert"));
    QWidget* page = shell->currentPage();
    EXPECT_EQ(QApplication::focusWidget(), firstFocusableIn(page));
    EXPECT_TRUE(page->isAncestorOf(QApplication::focusWidget()));

    // "Find a tool": Down goes into the list, Return opens the first tool found.
    shell->searchField()->setFocus(Qt::TabFocusReason);
    type(Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), shell->sidebar());
    EXPECT_EQ(shell->model().page(), SidebarItem::tool("images.convert")) << "moving in chose nothing new";
    shell->searchField()->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(shell->searchField(), "free up");
    EXPECT_EQ(shell->model().page(), SidebarItem::tool("images.convert")) << "typing opens nothing";
    EXPECT_EQ(QApplication::focusWidget(), shell->searchField());
    type(Qt::Key_Return);
    ASSERT_EQ(shell->model().page(), SidebarItem::tool("files.free-up-space"));
    page = shell->currentPage();
    EXPECT_EQ(QApplication::focusWidget(), page->findChild<QPushButton*>("scanButton"));

    // Scan from the keyboard: the results' first control takes the focus,
    // neither "Find a tool" nor nothing.
    type(Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return !page->findChild<QPushButton*>("scanAgainButton")->isHidden(); }, 20000));
    processEvents(50);
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    EXPECT_TRUE(page->isAncestorOf(focus)) << describe(focus).toStdString();
    EXPECT_EQ(shell->searchField()->selectedText(), QString());

    // Convert from the keyboard: while it runs and once it is done, the
    // focus stays on the page.
    QTemporaryDir folder;
    shell->model().route("images.convert", twoPictures(folder));
    page = shell->currentPage();
    auto* convert = page->findChild<QPushButton*>("convertButton");
    ASSERT_NE(convert, nullptr);
    convert->setFocus(Qt::TabFocusReason);
    type(Qt::Key_Space);
    ASSERT_TRUE(waitUntil(
        [&] {
            const QList<Job*> jobs = JobEngine::shared().jobs();
            return !jobs.isEmpty()
                && std::all_of(jobs.begin(), jobs.end(), [](Job* job) { return job->state().isFinished(); });
        },
        20000));
    processEvents(50);
    focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    EXPECT_TRUE(page->isAncestorOf(focus)) << describe(focus).toStdString();
    EXPECT_EQ(shell->searchField()->selectedText(), QString());

    // The page's last control goes away with the focus (the finished job's
    // row button here): the control before it takes the focus, not the
    // sidebar's field that Qt's order reaches next.
    auto* reveal = page->findChild<QPushButton*>("action");
    ASSERT_NE(reveal, nullptr);
    ASSERT_TRUE(reveal->isVisible());
    reveal->setFocus(Qt::TabFocusReason);
    type(Qt::Key_Tab);
    ASSERT_FALSE(page->isAncestorOf(QApplication::focusWidget())) << "the row's button is the page's last control";
    type(Qt::Key_Backtab);
    ASSERT_EQ(QApplication::focusWidget(), reveal);
    reveal->hide();
    focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    EXPECT_TRUE(page->isAncestorOf(focus)) << describe(focus).toStdString();
    EXPECT_EQ(shell->searchField()->selectedText(), QString());
    JobEngine::shared().clearFinished();
    main->close();
    QSettings().clear();
}

TEST(KeyboardWalk, TheMenuBarShowsItKeepsTheKeyboardAfterEscapeClosesItsMenu)
{
    OrlentisApp app;
    MainWindow* main = app.showMainWindow();
    ASSERT_TRUE(activate(main));
    QMenuBar* bar = main->menuBar();
    main->shell()->searchField()->setFocus(Qt::TabFocusReason);
    const QImage before = bar->grab().toImage();
    bool opened = false;
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        opened = menu != nullptr;
        if (menu)
            QTest::keyClick(menu, Qt::Key_Escape);
    });
    type(Qt::Key_O, Qt::AltModifier);
    processEvents(50);
    ASSERT_TRUE(opened) << "Alt+O opened the menu";
    ASSERT_TRUE(activate(main));
    ASSERT_TRUE(bar->hasFocus());
    EXPECT_NE(bar->grab().toImage(), before) << "the menu bar has the keyboard and shows it";
    type(Qt::Key_Escape);
    EXPECT_EQ(QApplication::focusWidget(), main->shell()->searchField()) << "the focus is back where it was";
    EXPECT_EQ(bar->grab().toImage(), before) << "Escape again leaves the menu bar as it was";
    main->close();
}

} // namespace
} // namespace orlentis
