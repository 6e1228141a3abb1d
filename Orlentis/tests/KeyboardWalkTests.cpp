// The application worked from the keyboard alone, through its real windows:
// Home to a tool and a search, the recorder's Record button, the library to
// the editor, the inspector's panels, the speed menu, an export and closing.
// Keys go to whichever widget has the focus, as typed keys do; where the
// focus lands, the widget must show it. Then every Tab stop of the pages
// worked most from the keyboard, the stops that must show the one focus ring
// (list and grid rows, links, fields, the focus back from an overlay), where
// the focus goes when pages open, and what a screen reader names on every
// page.
#include "AppShell.h"
#include "AppShellModel.h"
#include "HomeView.h"
#include "OrlentisApp.h"

#include "EditorUI/EditorCommands.h"
#include "EditorUI/EditorJobs.h"
#include "EditorUI/EditorModel.h"
#include "EditorUI/EditorWindows.h"
#include "EditorUI/inspector/EditorInspector.h"
#include "EditorUI/views/EditorView.h"
#include "EditorUI/views/TimeText.h"
#include "OrlentisUI/KeyboardFocus.h"
#include "OrlentisUI/QueuedFilesView.h"
#include "OrlentisUI/testing/HeardAnnouncements.h"
#include "RecorderKit/testing/RecordedBundle.h"
#include "RecorderUI/RecorderEnvironment.h"
#include "RecorderUI/RecorderView.h"
#include "RecorderUI/testing/FakeCapture.h"
#include "RecordingLibrary/RecordingListModel.h"
#include "RecordingLibrary/RecordingsWindow.h"
#include "RecordingTool/RecordScreenTool.h"
#include "testsupport/TestSupport.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QComboBox>
#include <QScrollBar>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListView>
#include <QImage>
#include <QLabel>
#include <QGuiApplication>
#include <QPainter>
#include <QProcess>
#include <QProgressBar>
#include <QScreen>
#include <QPushButton>
#include <QThread>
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

// What the application's launch installs for editor windows; `opened` is
// the model of the editor opened last.
void makeEditorsAsTheLaunchDoes(EditorModel*& opened)
{
    EditorWindows::setViewFactory([&opened](EditorModel& model, QWidget* parent) {
        opened = &model;
        return new EditorView(model, new InspectorColumn(model), parent);
    });
}

// Opens `bundle` in its editor (made as makeEditorsAsTheLaunchDoes() makes
// it, noting its model in `opened`); none when it did not open.
QWidget* openEditor(const QString& bundle, EditorModel*& opened)
{
    EditorWindows::open(bundle);
    QWidget* editor = nullptr;
    const bool open = waitUntil(
        [&] { return (editor = EditorWindows::window(bundle)) && editor->findChild<EditorView*>() && opened; }, 10000);
    return open ? editor : nullptr;
}

TEST(KeyboardWalk, FromHomeThroughTheLibraryToAnExportedRecordingAndBack)
{
    StrayWindows strays;
    QSettings().clear();
    QTemporaryDir recordings;
    const QString bundle = recordings.filePath("Walk.orrec");
    writeRecordedBundle(bundle, {.seconds = 2, .fps = 10, .screenSize = {320, 180}, .mic = false, .camera = false});
    EditorModel* opened = nullptr;
    makeEditorsAsTheLaunchDoes(opened);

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
// scroll area as a stop would fail here). Returns the stops in the order
// Tab reached them.
QList<QWidget*> expectEveryTabStopShows(QWidget* window, int most)
{
    QList<QWidget*> reached;
    QWidget* start = QApplication::focusWidget();
    if (!start) {
        ADD_FAILURE() << "nothing has the focus";
        return reached;
    }
    QWidget* previous = start;
    for (int stops = 1; stops <= most; ++stops) {
        const QImage before = window->grab().toImage();
        type(Qt::Key_Tab);
        QWidget* focus = QApplication::focusWidget();
        if (!focus) {
            ADD_FAILURE() << "the focus went nowhere after " << describe(previous).toStdString();
            return reached;
        }
        const std::string name = describe(focus).toStdString();
        if (focus == previous) {
            ADD_FAILURE() << "Tab stays in " << name;
            return reached;
        }
        previous = focus;
        reached.append(focus);
        // The part of it its ancestors leave in sight.
        QRect shown = focus->rect();
        for (QWidget* widget = focus; widget != window; widget = widget->parentWidget())
            shown = shown.translated(widget->pos()) & widget->parentWidget()->rect();
        EXPECT_FALSE(shown.isEmpty()) << name << " is out of sight";
        const QRect area = shown.adjusted(-4, -4, 4, 4) & window->rect();
        const QImage after = window->grab().toImage();
        EXPECT_NE(before.copy(area), after.copy(area)) << "nothing shows the focus on " << name;
        if (focus == start)
            return reached;
    }
    ADD_FAILURE() << "Tab did not come round in " << most << " stops";
    return reached;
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
    // What the order of the stops must hold, where it says.
    std::function<void(const QList<QWidget*>&)> order = {};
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
                recorder->choices().setMode(RecorderModel::Mode::window);
                RecorderView::Options options;
                options.windowIcon = [](const WindowInfo&) { return QImage(); };
                recorderPage = std::make_unique<RecorderView>(*recorder, options);
                recorderPage->resize(1180, 720);
                recorderPage->show();
                if (!activate(recorderPage.get()))
                    return nullptr;
                // The windows listed once the page shows, as the page lists
                // them: the tiles are made after the rest of the page.
                recorder->sources().refreshSources();
                const bool listed = waitUntil([&] {
                    int tiles = 0;
                    for (QWidget* widget : recorderPage->findChildren<QWidget*>())
                        tiles += widget->inherits("orlentis::WindowTile") && widget->isVisible();
                    return tiles == 3;
                });
                if (!listed)
                    return nullptr;
                recorder->sources().setWindowID(11); // a window chosen
                processEvents(20);
                focusFirstControl(recorderPage.get());
                return recorderPage.get();
            },
            [](const QList<QWidget*>& stops) {
                // Top to bottom: the tiles stand above Record.
                const auto tile = std::find_if(stops.begin(), stops.end(),
                    [](QWidget* w) { return w->inherits("orlentis::WindowTile"); });
                const auto record = std::find_if(stops.begin(), stops.end(), [](QWidget* w) {
                    auto* button = qobject_cast<QAbstractButton*>(w);
                    return button && button->text() == "Record";
                });
                ASSERT_NE(tile, stops.end());
                ASSERT_NE(record, stops.end());
                EXPECT_LT(tile - stops.begin(), record - stops.begin()) << "a tile comes before Record";
            }},
        {"About",
            [](OrlentisApp& app, MainWindow& main) {
                app.showPage(SidebarItem::about());
                focusFirstControl(main.shell()->currentPage());
                return &main;
            }},
        {"Settings",
            [](OrlentisApp& app, MainWindow& main) {
                app.showPage(SidebarItem::settings());
                focusFirstControl(main.shell()->currentPage());
                return &main;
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
        const QList<QWidget*> stops = expectEveryTabStopShows(window, 200);
        EXPECT_GT(stops.size(), 3);
        if (walk.order)
            walk.order(stops);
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

// Pixels of the accent colour in `image`: the focus ring's outer line.
int ringPixels(const QImage& image)
{
    const QRgb accent = QApplication::palette().color(QPalette::Highlight).rgb();
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            count += (line[x] | 0xff000000) == (accent | 0xff000000);
    }
    return count;
}

// The part of `window` around `widget` (where a ring drawn around it by
// its parent shows too).
QImage around(QWidget* window, QWidget* widget)
{
    const QRect area = QRect(widget->mapTo(window, QPoint(0, 0)), widget->size()).adjusted(-16, -16, 16, 16)
        & window->rect();
    return window->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
}

// The stop the keys reached (the focus on `widget` or a row of it) shows
// the focus ring; Tab takes the focus away and the ring with it, Backtab
// brings both back.
void expectRingComesAndGoes(QWidget* widget, const std::string& what)
{
    SCOPED_TRACE(what);
    QWidget* window = widget->window();
    ASSERT_EQ(QApplication::focusWidget(), widget) << describe(QApplication::focusWidget()).toStdString();
    const int focused = ringPixels(around(window, widget));
    type(Qt::Key_Tab);
    ASSERT_NE(QApplication::focusWidget(), widget);
    const int away = ringPixels(around(window, widget));
    type(Qt::Key_Backtab);
    ASSERT_EQ(QApplication::focusWidget(), widget);
    const int back = ringPixels(around(window, widget));
    EXPECT_GE(focused, away + 40) << "the ring shows with the focus there and goes with it (" << focused << " accent pixels, "
                                  << away << " with the focus away)";
    EXPECT_EQ(back, focused) << "the ring is back with the focus";
}

struct Stop {
    const char* what;
    // Reaches the stop with keys; returns the widget with the focus there.
    std::function<QWidget*(OrlentisApp&, MainWindow&)> reach;
};

TEST(KeyboardWalk, EveryStopShowsTheOneFocusRing)
{
    StrayWindows strays;
    QSettings().clear();
    QTemporaryDir folder;
    const QString bundle = folder.filePath("Ring.orrec");
    writeRecordedBundle(bundle, {.seconds = 8, .fps = 10, .screenSize = {320, 180}, .mic = false, .camera = false});
    EditorModel* opened = nullptr;
    makeEditorsAsTheLaunchDoes(opened);
    // Record Screen in Area mode, on a desktop of one screen, where "Select
    // Area" brings up the real selection over it.
    Rig rig;
    rig.capture->sources.displays = {display(1)};
    rig.screens = {QGuiApplication::primaryScreen()};
    rig.areaSelector = [] { return RecorderEnvironment::system().makeAreaSelector(); };
    rig.store({{"record.countdown", 0}, {"record.microphoneID", ""}, {"record.mode", RecorderChoices::rawValue(RecorderModel::Mode::area)}});
    std::unique_ptr<RecorderModel> recorder;
    std::unique_ptr<RecorderView> recorderPage;
    QPointer<QWidget> other;
    auto isButton = [](const char* text) {
        return [text](QWidget* w) {
            auto* button = qobject_cast<QAbstractButton*>(w);
            return button && button->text() == QLatin1String(text);
        };
    };

    const Stop stops[] = {
        {"\"Find a tool\", a search, then Down: the first tool's row",
            [](OrlentisApp&, MainWindow& main) -> QWidget* {
                AppShell* shell = main.shell();
                shell->searchField()->setFocus(Qt::TabFocusReason);
                QTest::keyClicks(shell->searchField(), "image");
                type(Qt::Key_Down);
                QTreeWidgetItem* current = shell->sidebar()->currentItem();
                EXPECT_TRUE(current && current->text(0) == shell->sidebarRows().first())
                    << "the first tool found is the current row";
                return shell->sidebar();
            }},
        {"the sidebar's tool list reached by Tab from Settings",
            [](OrlentisApp& app, MainWindow& main) -> QWidget* {
                app.showPage(SidebarItem::settings());
                main.shell()->searchField()->setFocus(Qt::TabFocusReason);
                type(Qt::Key_Tab);
                EXPECT_EQ(main.shell()->model().page(), SidebarItem::settings()) << "reaching the list opened nothing";
                return main.shell()->sidebar();
            }},
        {"Home's \"Search tools…\" field",
            [](OrlentisApp& app, MainWindow& main) -> QWidget* {
                app.showPage(SidebarItem::home());
                auto* home = qobject_cast<HomeView*>(main.shell()->currentPage());
                main.shell()->searchField()->setFocus(Qt::TabFocusReason);
                tabUntil([&](QWidget* w) { return w == home->searchField(); });
                return home->searchField();
            }},
        {"About's \"Website\" link",
            [&](OrlentisApp& app, MainWindow& main) -> QWidget* {
                app.showPage(SidebarItem::about());
                main.shell()->searchField()->setFocus(Qt::TabFocusReason);
                tabUntil(isButton("Website"));
                return QApplication::focusWidget();
            }},
        {"About's \"Contact\" link",
            [&](OrlentisApp& app, MainWindow& main) -> QWidget* {
                app.showPage(SidebarItem::about());
                main.shell()->searchField()->setFocus(Qt::TabFocusReason);
                tabUntil(isButton("Contact"));
                return QApplication::focusWidget();
            }},
        {"a queued picture's row in Convert Images",
            [&](OrlentisApp&, MainWindow& main) -> QWidget* {
                main.shell()->model().route("images.convert", twoPictures(folder));
                processEvents(20);
                main.shell()->searchField()->setFocus(Qt::TabFocusReason);
                tabUntil([](QWidget* w) { return qobject_cast<QueuedFilesView*>(w) != nullptr; });
                return qobject_cast<QueuedFilesView*>(QApplication::focusWidget());
            }},
        {"the library's card, after the search field",
            [&](OrlentisApp&, MainWindow&) -> QWidget* {
                RecordingsWindow* library = RecordingsWindow::open(folder.path());
                other = library;
                if (!activate(library)
                    || !waitUntil([&] { return library->findChild<QListView*>()->model()->rowCount() == 1; }))
                    return nullptr;
                auto* grid = library->findChild<QListView*>();
                library->findChild<QLineEdit*>()->setFocus(Qt::TabFocusReason);
                tabUntil([&](QWidget* w) { return w == grid; });
                return grid;
            }},
        {"Record Screen in Area mode: \"Select Area\", Return, Escape",
            [&](OrlentisApp&, MainWindow&) -> QWidget* {
                recorder = rig.makeModel();
                recorder->sources().refreshSources();
                recorderPage = std::make_unique<RecorderView>(*recorder);
                recorderPage->resize(1180, 720);
                recorderPage->show();
                rig.windows = {recorderPage.get()};
                if (!activate(recorderPage.get()))
                    return nullptr;
                focusFirstControl(recorderPage.get());
                QApplication::focusWidget()->setFocus(Qt::TabFocusReason);
                if (!tabUntil(isButton("Select Area")))
                    return nullptr;
                QWidget* selectArea = QApplication::focusWidget();
                type(Qt::Key_Return);
                EXPECT_TRUE(waitUntil([&] { return QApplication::focusWidget() && QApplication::focusWidget()->window() != recorderPage.get(); }))
                    << "the area selection has the keyboard";
                type(Qt::Key_Escape);
                EXPECT_TRUE(waitUntil([&] { return recorder->phase().is(RecorderModel::Phase::Kind::idle); }));
                activate(recorderPage.get());
                processEvents(50);
                EXPECT_EQ(QApplication::focusWidget(), selectArea)
                    << "the focus is back on \"Select Area\", not on " << describe(QApplication::focusWidget()).toStdString();
                return selectArea;
            }},
        {"the editor's Zoom panel: a row, Down to the next, Space selects it",
            [&](OrlentisApp&, MainWindow&) -> QWidget* {
                opened = nullptr;
                EditorWindows::open(bundle);
                QWidget* editor = nullptr;
                if (!waitUntil([&] { return (editor = EditorWindows::window(bundle)) && opened; }, 10000)
                    || !activate(editor))
                    return nullptr;
                other = editor;
                opened->commands().addZoom(0.1);
                opened->commands().addZoom(4.5);
                opened->setInspectorSection(EditorInspector::Section::zoom);
                processEvents(20);
                const auto zoomRows = [editor] {
                    QList<QWidget*> rows;
                    for (auto* text : editor->findChildren<QLabel*>(QStringLiteral("zoomText"))) {
                        if (text->isVisible())
                            rows << text->parentWidget();
                    }
                    std::sort(rows.begin(), rows.end(), [](QWidget* a, QWidget* b) { return a->y() < b->y(); });
                    return rows;
                };
                if (zoomRows().size() != 2)
                    return nullptr;
                const QList<QPushButton*> buttons = editor->findChildren<QPushButton*>();
                for (QPushButton* button : buttons) {
                    if (button->text() == QLatin1String("Add Zoom at Playhead"))
                        button->setFocus(Qt::TabFocusReason);
                }
                if (!tabUntil([&](QWidget* w) { return zoomRows().contains(w); }))
                    return nullptr;
                QWidget* row = QApplication::focusWidget();
                const int index = int(zoomRows().indexOf(row));
                type(index == 0 ? Qt::Key_Down : Qt::Key_Up);
                const int next = 1 - index;
                EXPECT_EQ(QApplication::focusWidget(), zoomRows().value(next)) << "the arrow moved to the other row";
                type(Qt::Key_Space);
                processEvents(20);
                EXPECT_EQ(opened->selectedZoom(), opened->edit().zooms.value(next).id) << "Space selected its zoom";
                EXPECT_EQ(QApplication::focusWidget(), zoomRows().value(next)) << "the focus stays on its row";
                return zoomRows().value(next);
            }},
    };
    for (const Stop& stop : stops) {
        SCOPED_TRACE(stop.what);
        OrlentisApp app;
        MainWindow* main = app.showMainWindow();
        ASSERT_TRUE(activate(main));
        main->shell()->footerButtons().first()->setFocus(Qt::TabFocusReason);
        QWidget* reached = stop.reach(app, *main);
        ASSERT_NE(reached, nullptr);
        processEvents(20);
        expectRingComesAndGoes(reached, stop.what);
        if (other)
            other->close();
        recorderPage.reset();
        recorder.reset();
        main->close();
        processEvents(50);
    }
    strays.shown.removeAll(QStringLiteral("orlentis::RecorderView"));
    strays.shown.removeAll(QStringLiteral("orlentis::OverlayPanel"));
    EXPECT_EQ(strays.shown, QStringList());
    EditorWindows::setViewFactory({});
    QSettings().clear();
}

// What a screen reader says of the controls shown in `root`'s window
// inside `root`, none of it empty: each control (a progress bar too) has a
// name (its text, its label's, or what its tooltip says), and a list or grid
// names each of its rows; no two buttons or menus of the page have the same
// name (three "Choose…" buttons, two menus read by their value "None",
// cannot be told apart). Returns the controls that
// have none, and the names given twice.
QStringList unnamedControls(QWidget* root)
{
    QStringList unnamed;
    QHash<QString, int> controlNames;
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    for (QWidget* widget : std::as_const(widgets)) {
        if (!widget->isVisible() || qobject_cast<QScrollBar*>(widget))
            continue;
        const bool control = (widget->focusPolicy() & Qt::TabFocus) || qobject_cast<QAbstractButton*>(widget)
            || qobject_cast<QAbstractSlider*>(widget) || qobject_cast<QComboBox*>(widget)
            || qobject_cast<QLineEdit*>(widget) || qobject_cast<QAbstractSpinBox*>(widget)
            || qobject_cast<QAbstractItemView*>(widget) || qobject_cast<QProgressBar*>(widget);
        if (!control)
            continue;
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
        if (!accessible) {
            unnamed << describe(widget) + " (nothing for a screen reader)";
            continue;
        }
        // A control labelled by a label (its buddy) is said by that label:
        // over AT-SPI a menu's own name is its value.
        QString name = accessible->text(QAccessible::Name).trimmed();
        const auto labels = accessible->relations(QAccessible::Label);
        if (!labels.isEmpty() && labels.first().first)
            name = labels.first().first->text(QAccessible::Name).trimmed();
        if (name.isEmpty())
            unnamed << describe(widget);
        else if (qobject_cast<QAbstractButton*>(widget) || qobject_cast<QComboBox*>(widget))
            ++controlNames[name];
        if (!qobject_cast<QAbstractItemView*>(widget))
            continue;
        for (int i = 0; i < std::min(accessible->childCount(), 40); ++i) {
            QAccessibleInterface* row = accessible->child(i);
            if (row && row->role() != QAccessible::ScrollBar && row->text(QAccessible::Name).trimmed().isEmpty())
                unnamed << describe(widget) + QStringLiteral(" row %1").arg(i);
        }
    }
    for (auto name = controlNames.cbegin(); name != controlNames.cend(); ++name) {
        if (name.value() > 1)
            unnamed << QStringLiteral("%1 controls named \"%2\"").arg(name.value()).arg(name.key());
    }
    unnamed.sort();
    return unnamed;
}

TEST(ScreenReader, EveryControlOfEveryPageHasAName)
{
    QSettings().clear();
    QTemporaryDir folder;
    const QStringList pictures = twoPictures(folder);
    const QString bundle = folder.filePath("Named.orrec");
    writeRecordedBundle(bundle, {.seconds = 1, .fps = 10, .screenSize = {320, 180}, .mic = false, .camera = false});
    OrlentisApp app;
    MainWindow* main = app.showMainWindow();
    ASSERT_TRUE(activate(main));
    AppShell* shell = main->shell();
    auto expectNamed = [](QWidget* root, const QString& page) {
        processEvents(20);
        const QStringList unnamed = unnamedControls(root);
        EXPECT_TRUE(unnamed.isEmpty()) << page.toStdString() << ": " << unnamed.join(" | ").toStdString();
    };

    // Two jobs running, for the Jobs page.
    std::atomic<bool> release = false;
    for (const QString& title : {QStringLiteral("Convert a.png"), QStringLiteral("Convert b.png")}) {
        JobEngine::shared().submit(title, QStringLiteral("images.convert"), std::nullopt, [&release](const JobContext&) {
            while (!release)
                QThread::msleep(10);
            return Artifacts {};
        });
    }

    // Home, every tool's page, the footer's pages, and the sidebar beside them.
    QList<SidebarItem> pages {SidebarItem::home(), SidebarItem::jobs(), SidebarItem::settings(), SidebarItem::about()};
    for (const AppShellModel::SidebarSection& section : shell->model().sections()) {
        for (const ToolManifest& tool : section.tools)
            pages << SidebarItem::tool(tool.id);
    }
    for (const SidebarItem& page : pages) {
        app.showPage(page);
        expectNamed(main, shell->currentPage()->windowTitle());
    }
    // A card still to come reads its title, then that it is coming soon.
    app.showPage(SidebarItem::home());
    int coming = 0;
    for (HomeCardButton* card : shell->currentPage()->findChildren<HomeCardButton*>()) {
        if (card->isEnabled())
            continue;
        ++coming;
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(card);
        EXPECT_EQ(accessible->text(QAccessible::Name), card->card().title);
        EXPECT_EQ(accessible->text(QAccessible::Description), QStringLiteral("Coming soon"));
    }
    EXPECT_GT(coming, 0);

    // Free Up Space after a scan of the (test's own) home folder.
    app.showPage(SidebarItem::tool(QStringLiteral("files.free-up-space")));
    auto* scan = shell->currentPage()->findChild<QPushButton*>(QStringLiteral("scanButton"));
    ASSERT_NE(scan, nullptr);
    scan->click();
    ASSERT_TRUE(waitUntil([&] {
        auto* again = shell->currentPage()->findChild<QPushButton*>(QStringLiteral("scanAgainButton"));
        return again && again->isVisible() && again->isEnabled();
    },
        60000));
    expectNamed(main, "Free Up Space after a scan");

    // Pages with files, the Record Screen page in every mode.
    shell->model().route("images.convert", pictures);
    expectNamed(main, "Convert Images with two pictures");
    app.showPage(SidebarItem::tool(RecordScreenTool::staticManifest().id));
    for (QAbstractButton* mode : shell->currentPage()->findChildren<QAbstractButton*>()) {
        if (!mode->text().isEmpty() && mode->isCheckable() && mode->accessibleName().startsWith("Source")) {
            mode->click();
            expectNamed(main, "Record Screen, " + mode->text());
        }
    }

    // The library with a recording, and the editor with each of its panels.
    RecordingsWindow* library = RecordingsWindow::open(folder.path());
    ASSERT_TRUE(waitUntil([&] { return library->findChild<QListView*>()->model()->rowCount() == 1; }));
    expectNamed(library, "the library");
    // A window, and a card says what it shows: its title, length and date.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(library)->role(), QAccessible::Window);
    auto* grid = library->findChild<QListView*>();
    ASSERT_TRUE(waitUntil([&] { return !grid->model()->index(0, 0).data(RecordingListModel::DurationTextRole).toString().isEmpty(); }));
    const QModelIndex card = grid->model()->index(0, 0);
    QAccessibleInterface* cardAccessible = QAccessible::queryAccessibleInterface(grid)->child(0);
    ASSERT_NE(cardAccessible, nullptr);
    const QString cardName = cardAccessible->text(QAccessible::Name);
    for (const int role : {int(Qt::DisplayRole), int(RecordingListModel::DurationTextRole), int(RecordingListModel::DateTextRole)})
        EXPECT_TRUE(cardName.contains(card.data(role).toString())) << cardName.toStdString();
    EditorModel* opened = nullptr;
    makeEditorsAsTheLaunchDoes(opened);
    QWidget* editor = openEditor(bundle, opened);
    ASSERT_NE(editor, nullptr);
    // A zoom to list in the Zoom panel.
    opened->commands().addZoom(0.2);
    for (const EditorInspector::Section section : EditorInspector::allSections()) {
        opened->setInspectorSection(section);
        expectNamed(editor, QStringLiteral("the editor's panel %1").arg(int(section)));
    }
    // The zoom rows say which one is selected.
    opened->setInspectorSection(EditorInspector::Section::zoom);
    opened->commands().selectZoom(opened->edit().zooms.first().id);
    processEvents(20);
    QList<bool> selected;
    for (auto* text : editor->findChildren<QLabel*>(QStringLiteral("zoomText"))) {
        if (!text->isVisible())
            continue;
        QAccessibleInterface* row = QAccessible::queryAccessibleInterface(text->parentWidget());
        EXPECT_TRUE(row->state().selectable);
        selected << bool(row->state().selected);
    }
    EXPECT_EQ(selected.count(true), 1) << "one of " << selected.size() << " rows says it is selected";
    editor->close();
    library->close();
    EditorWindows::setViewFactory({});
    release = true;
    ASSERT_TRUE(waitUntil([] { return JobEngine::shared().activeJobs().isEmpty(); }));
    JobEngine::shared().clearFinished();
    main->close();
    QSettings().clear();
}

// The Export panel read from top to bottom by Tab: the frame rates come
// before "Export Video" under them. The export's end is heard once.
TEST(ScreenReader, TheExportPanelTabsTopToBottomAndAFinishedExportIsHeard)
{
    QSettings().clear();
    QTemporaryDir folder;
    const QString bundle = folder.filePath("Heard.orrec");
    writeRecordedBundle(bundle, {.seconds = 1, .fps = 60, .screenSize = {320, 180}, .mic = false, .camera = false});
    EditorModel* opened = nullptr;
    makeEditorsAsTheLaunchDoes(opened);
    OrlentisApp app;
    QWidget* editor = openEditor(bundle, opened);
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(activate(editor));
    opened->setInspectorSection(EditorInspector::Section::export_);
    processEvents(20);
    auto visibleButton = [editor](const QString& text) -> QAbstractButton* {
        for (QAbstractButton* button : editor->findChildren<QAbstractButton*>()) {
            if (button->isVisible() && button->text() == text)
                return button;
        }
        return nullptr;
    };
    QAbstractButton* presets = visibleButton("Presets");
    QAbstractButton* exportVideo = visibleButton("Export Video");
    QList<QWidget*> rates {visibleButton("30 fps"), visibleButton("60 fps")};
    ASSERT_TRUE(presets && exportVideo && rates[0] && rates[1]);

    presets->setFocus(Qt::TabFocusReason);
    QList<QWidget*> reached;
    ASSERT_TRUE(tabUntil([&](QWidget* w) {
        reached << w;
        return w == exportVideo;
    }));
    for (QWidget* rate : rates)
        EXPECT_TRUE(reached.contains(rate)) << "Tab passed " << describe(rate).toStdString() << " by";

    HeardAnnouncements heard;
    exportVideo->click();
    QPointer<Job> job = opened->jobs().exportJob();
    ASSERT_NE(job, nullptr);
    ASSERT_TRUE(waitUntil([&] { return !job || job->state().isFinished(); }, 60000));
    ASSERT_EQ(job->state().kind(), Job::State::Kind::succeeded) << job->state().message().toStdString();
    processEvents(50);
    ASSERT_EQ(heard.messages().size(), 1) << heard.messages().join(" | ").toStdString();
    EXPECT_TRUE(heard.messages().first().startsWith(job->title() + " finished")) << heard.messages().first().toStdString();
    // Once: not again when its window is shown again.
    editor->hide();
    editor->show();
    processEvents(50);
    EXPECT_EQ(heard.messages().size(), 1) << heard.messages().join(" | ").toStdString();

    editor->close();
    EditorWindows::setViewFactory({});
    JobEngine::shared().clearFinished();
    QSettings().clear();
}

// The library and the editor on a laptop's 1366 × 768 screen at 1.5 ×,
// 911 × 512 pixels as the windows see it: each opens inside the screen, and
// what is at its top and its bottom is in reach. Run by the next test in a
// process of its own with that screen.
TEST(WindowFit, DISABLED_OnTheScreenItWasGiven)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_EQ(screen->geometry().size(), QSize(911, 512));
    const QRect free = screen->availableGeometry();
    QSettings().clear();
    QTemporaryDir folder;
    const QString bundle = folder.filePath("Small.orrec");
    writeRecordedBundle(bundle, {.seconds = 1, .fps = 10, .screenSize = {320, 180}, .mic = false, .camera = false});
    // Shown, and wholly inside each of its ancestors up to its window:
    // nothing of it is cut off.
    auto wholly = [](QWidget* widget) {
        if (!widget->isVisible())
            return false;
        for (QWidget* inside = widget->parentWidget(); inside; inside = inside->isWindow() ? nullptr : inside->parentWidget()) {
            if (!inside->rect().contains(QRect(widget->mapTo(inside, QPoint()), widget->size())))
                return false;
        }
        return true;
    };

    RecordingsWindow* library = RecordingsWindow::open(folder.path());
    ASSERT_TRUE(waitUntil([&] { return library->findChild<QListView*>()->model()->rowCount() == 1; }));
    processEvents(50);
    EXPECT_TRUE(free.contains(library->frameGeometry())) << "the library's frame is outside the screen";
    EXPECT_TRUE(wholly(library->findChild<QLineEdit*>())) << "the search field is cut off";
    for (QAbstractButton* button : library->findChildren<QAbstractButton*>()) {
        if (button->isVisible()) {
            EXPECT_TRUE(wholly(button)) << describe(button).toStdString() << " is cut off";
        }
    }

    EditorModel* opened = nullptr;
    makeEditorsAsTheLaunchDoes(opened);
    QWidget* editor = openEditor(bundle, opened);
    ASSERT_NE(editor, nullptr);
    processEvents(50);
    EXPECT_TRUE(free.contains(editor->frameGeometry())) << "the editor's frame is outside the screen";
    QWidget* timeline = nullptr;
    for (QWidget* widget : editor->findChildren<QWidget*>()) {
        if (widget->inherits("orlentis::TimelineStrip"))
            timeline = widget;
    }
    ASSERT_TRUE(timeline && timeline->inherits("orlentis::TimelineStrip"));
    EXPECT_TRUE(wholly(timeline)) << "the timeline's lanes are cut off: it ends "
                                  << timeline->mapTo(editor, QPoint(0, timeline->height())).y() << " pixels down a window of "
                                  << editor->height();
    editor->close();
    library->close();
    EditorWindows::setViewFactory({});
    QSettings().clear();
}

TEST(WindowFit, TheLibraryAndTheEditorFitALaptopScreenAtOneAndAHalf)
{
    QTemporaryDir dir;
    QFile config(dir.filePath("screen.json"));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write(R"({"screens": [{"name": "laptop", "x": 0, "y": 0, "width": 1366, "height": 768,
        "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    config.close();
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen:configfile=" + config.fileName());
    environment.insert("QT_SCALE_FACTOR", "1.5");
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
        {"--gtest_filter=WindowFit.DISABLED_OnTheScreenItWasGiven", "--gtest_also_run_disabled_tests"});
    ASSERT_TRUE(child.waitForFinished(120000));
    const QString output = QString::fromUtf8(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

} // namespace
} // namespace orlentis
