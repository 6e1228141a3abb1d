// A termination signal (what a logout or a shutdown sends) to the orlentis
// program while one of its dialogs waits for an answer: an editor asking
// about changes it could not save on a really full disk. The program runs on
// an X server of the test's own, typed at through XTest.
#include "ProgramHome.h"

#include "EditorKit/EditModel.h"
#include "RecorderKit/testing/RecordedBundle.h"
#include "WindowsOps/testing/PrivateXServer.h"
#include "testsupport/FullDisk.h"
#include "testsupport/TestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

using namespace orlentis;
using namespace orlentis::testing;

namespace {

xcb_atom_t atomNamed(xcb_connection_t* c, const char* name)
{
    auto* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

// The client window the window manager lists whose title begins with
// `title` (Qt adds the application's name), or 0.
uint32_t windowTitled(xcb_connection_t* c, const QString& title)
{
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    auto* list = xcb_get_property_reply(
        c, xcb_get_property(c, 0, root, atomNamed(c, "_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 0, 1024), nullptr);
    if (!list)
        return 0;
    const auto* windows = static_cast<const xcb_window_t*>(xcb_get_property_value(list));
    const int count = xcb_get_property_value_length(list) / int(sizeof(xcb_window_t));
    uint32_t found = 0;
    for (int i = 0; i < count && !found; ++i) {
        if (QString::fromStdString(PrivateXServer::windowStateOnDisplay(windows[i]).title).startsWith(title))
            found = windows[i];
    }
    std::free(list);
    return found;
}

// Presses and lets go of the key that types `keysym`, with Control held
// when `control` says so, as the keyboard would.
void typeKey(xcb_connection_t* c, xcb_keysym_t keysym, bool control = false)
{
    const xcb_setup_t* setup = xcb_get_setup(c);
    const uint8_t count = uint8_t(setup->max_keycode - setup->min_keycode + 1);
    auto* mapping = xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, setup->min_keycode, count), nullptr);
    if (!mapping)
        return;
    const xcb_keysym_t* symbols = xcb_get_keyboard_mapping_keysyms(mapping);
    const auto codeOf = [&](xcb_keysym_t wanted) {
        for (int i = 0; i < count * mapping->keysyms_per_keycode; ++i) {
            if (symbols[i] == wanted)
                return uint8_t(setup->min_keycode + i / mapping->keysyms_per_keycode);
        }
        return uint8_t(0);
    };
    const uint8_t key = codeOf(keysym);
    const uint8_t controlKey = codeOf(0xffe3); // Control_L
    std::free(mapping);
    if (control)
        xcb_test_fake_input(c, XCB_KEY_PRESS, controlKey, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(c, XCB_KEY_PRESS, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(c, XCB_KEY_RELEASE, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    if (control)
        xcb_test_fake_input(c, XCB_KEY_RELEASE, controlKey, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(c);
}

// Whether another process's editor holds the bundle (it has loaded it).
bool heldElsewhere(const QString& bundle)
{
    const int folder = ::open(QFile::encodeName(bundle).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return false;
    const bool held = ::flock(folder, LOCK_EX | LOCK_NB) != 0;
    ::close(folder);
    return held;
}

qsizetype savedZooms(const QString& bundle)
{
    const std::optional<EditModel> saved = EditModel::load(bundle);
    return saved ? saved->zooms.size() : 0;
}

} // namespace

// SIGTERM while an editor asks about changes it could not save on a full
// disk ends the program within seconds, without a second signal. What can
// be saved by then is saved; what cannot is named on standard error.
TEST(TerminationSignal, EndsTheProgramWhileAnEditorAsksAboutUnsavedChanges)
{
    struct Case {
        const char* name;
        bool roomAgain; // room on the disk by the time the signal comes
    };
    for (const Case& c : {Case {"the disk still full", false}, Case {"room again", true}}) {
        SCOPED_TRACE(c.name);
        FullDisk disk(16 << 20);
        if (!disk.reportsNoSpace())
            GTEST_SKIP() << "no filesystem can be filled here (" << disk.kindName() << ")";
        PrivateXServer x;
        if (!x.isRunning())
            GTEST_SKIP() << "needs Xvfb and openbox";
        const QString bundle = disk.path() + "/Demo.orrec";
        writeRecordedBundle(bundle, {.seconds = 3, .fps = 10, .screenSize = {320, 180}, .mic = false, .camera = false});

        ProgramHome home;
        QProcessEnvironment env = home.environment();
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.remove("WAYLAND_DISPLAY");
        env.remove("XDG_SESSION_TYPE");
        QProcess program;
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(ORLENTIS_PROGRAM), {"--edit", bundle});
        const auto errors = [&] { return QString::fromUtf8(program.readAllStandardError()).toStdString(); };
        ASSERT_TRUE(waitUntil([&] { return heldElsewhere(bundle); }, 60000)) << errors();
        uint32_t editor = 0;
        ASSERT_TRUE(waitUntil([&] { return (editor = windowTitled(x.connection(), "Demo")) != 0; }, 30000));

        // A zoom from the keyboard is saved while there is room.
        ASSERT_TRUE(waitUntil(
            [&] {
                PrivateXServer::activateOnDisplay(editor);
                typeKey(x.connection(), 'z');
                return waitUntil([&] { return savedZooms(bundle) > 0; }, 1000);
            },
            30000))
            << errors();
        // Undone on a full disk, the change cannot be saved, and the editor
        // says so. Quitting then asks about the change, and the question waits.
        disk.fill(0);
        PrivateXServer::activateOnDisplay(editor);
        typeKey(x.connection(), 'z', true);
        uint32_t alert = 0;
        ASSERT_TRUE(waitUntil([&] { return (alert = windowTitled(x.connection(), "Editor")) != 0; }, 20000)) << errors();
        PrivateXServer::activateOnDisplay(alert);
        processEvents(300);
        typeKey(x.connection(), 0xff0d); // Return: OK
        ASSERT_TRUE(waitUntil([&] { return windowTitled(x.connection(), "Editor") == 0; }, 20000));
        PrivateXServer::activateOnDisplay(editor);
        processEvents(300);
        typeKey(x.connection(), 'q', true);
        ASSERT_TRUE(waitUntil([&] { return windowTitled(x.connection(), "Unsaved Changes") != 0; }, 20000)) << errors();
        if (c.roomAgain)
            disk.release();

        QElapsedTimer ending;
        ending.start();
        ASSERT_EQ(::kill(pid_t(program.processId()), SIGTERM), 0);
        ASSERT_TRUE(program.waitForFinished(30000)) << "still running after a termination signal";
        EXPECT_LT(ending.elapsed(), 10000);
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0);
        const QString said = QString::fromUtf8(program.readAllStandardError());
        const QString lost = QStringLiteral("orlentis: the last changes to \u201C%1\u201D are lost: Couldn't save the edit. "
                                            "The disk is full.")
                                 .arg(bundle);
        if (c.roomAgain) {
            EXPECT_FALSE(said.contains("are lost")) << said.toStdString();
            EXPECT_EQ(savedZooms(bundle), 0) << "the undo was saved";
        } else {
            EXPECT_TRUE(said.contains(lost)) << said.toStdString();
            EXPECT_EQ(savedZooms(bundle), 1);
        }
    }
}
