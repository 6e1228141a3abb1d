/*
 * Gives tests a window that repaints itself on a timer, synthetic pointer input through XTEST, and
 * an environment check. Each object holds its own X connection from construction to destruction,
 * and the repaints need a running Qt event loop.
 */
#include "RecordingTestSupport.h"

#include <QTimer>
#include <cstdlib>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

namespace orlentis::testing {

ChangingWindow::ChangingWindow(const QRect& geometry, int intervalMs)
{
    m_connection = xcb_connect(nullptr, nullptr);
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
    m_window = xcb_generate_id(m_connection);
    // Values follow the ascending bit order of the mask: background first, then override-redirect,
    // which keeps a window manager from placing or framing the window.
    const uint32_t values[] = {0x336699, 1};
    xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, screen->root, int16_t(geometry.x()), int16_t(geometry.y()),
        uint16_t(geometry.width()), uint16_t(geometry.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
        XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(m_connection, m_window);
    xcb_flush(m_connection);
    auto* timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, [this] {
        // The mask drops the carry out of 24 bits: 0xf0e0d0 becomes 0x010100.
        m_colour = (m_colour + 0x102030) & 0xffffff;
        xcb_change_window_attributes(m_connection, m_window, XCB_CW_BACK_PIXEL, &m_colour);
        // A new background shows only once the area is cleared; zero width and height reach to the
        // window's edges.
        xcb_clear_area(m_connection, 0, m_window, 0, 0, 0, 0);
        xcb_flush(m_connection);
    });
    timer->start(intervalMs);
}

ChangingWindow::~ChangingWindow()
{
    xcb_destroy_window(m_connection, m_window);
    xcb_flush(m_connection);
    xcb_disconnect(m_connection);
}

FakePointer::FakePointer()
    : m_connection(xcb_connect(nullptr, nullptr))
{
}

FakePointer::~FakePointer()
{
    xcb_disconnect(m_connection);
}

void FakePointer::moveTo(QPoint root)
{
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
    xcb_test_fake_input(m_connection, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, screen->root, int16_t(root.x()), int16_t(root.y()), 0);
    // Waiting for this reply flushes the motion and returns only after the server has handled it,
    // so a following click lands at the new position.
    std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
}

void FakePointer::click(int xButton)
{
    xcb_test_fake_input(m_connection, XCB_BUTTON_PRESS, uint8_t(xButton), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(m_connection, XCB_BUTTON_RELEASE, uint8_t(xButton), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
}

bool haveDisplayAndSound()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") && !qEnvironmentVariableIsEmpty("PULSE_SERVER");
}

} // namespace orlentis::testing
