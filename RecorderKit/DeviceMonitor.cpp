/*
 * Reports with a single changed() that cameras or sound sources came, went or changed. udev events
 * are read from a socket through the Qt event loop, PulseAudio events come from that library's own
 * thread, and both end in noteEvent(), which restarts a short timer. The signal says nothing of
 * what changed, so receivers have to list the devices again. The two watches are set up
 * independently, and one that fails leaves its pointer null.
 */
#include "RecorderKit/DeviceMonitor.h"

#include <QMetaObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <libudev.h>
#include <pulse/context.h>
#include <pulse/subscribe.h>
#include <pulse/thread-mainloop.h>

namespace orlentis {

struct DeviceMonitor::Udev {
    udev* context = nullptr;
    udev_monitor* monitor = nullptr;
    ~Udev()
    {
        if (monitor)
            udev_monitor_unref(monitor);
        if (context)
            udev_unref(context);
    }
};

// The sound server's events arrive on its own thread and are passed to the
// main thread through a queued call on the monitor.
struct DeviceMonitor::Pulse {
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    DeviceMonitor* owner = nullptr; // outlives the sound server thread
    bool subscribed = false;

    ~Pulse()
    {
        // Stopping joins the loop's thread, so no callback runs beside the teardown and the
        // context needs no lock. The context uses the loop's API, hence the loop is freed last.
        if (loop)
            pa_threaded_mainloop_stop(loop);
        if (context) {
            pa_context_disconnect(context);
            pa_context_unref(context);
        }
        if (loop)
            pa_threaded_mainloop_free(loop);
    }

    // The type packs a facility and an operation; masking drops the operation, so new, changed and
    // removed sources all count. Server events are needed as well, as they tell of a new default
    // source.
    static void onEvent(pa_context*, pa_subscription_event_type_t type, uint32_t, void* data)
    {
        const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        if (facility != PA_SUBSCRIPTION_EVENT_SOURCE && facility != PA_SUBSCRIPTION_EVENT_SERVER)
            return;
        auto* self = static_cast<Pulse*>(data);
        if (DeviceMonitor* owner = self->owner)
            QMetaObject::invokeMethod(owner, &DeviceMonitor::noteEvent, Qt::QueuedConnection);
    }

    // Connecting is asynchronous, and a subscription is possible only once the context is ready.
    static void onState(pa_context* context, void* data)
    {
        auto* self = static_cast<Pulse*>(data);
        if (pa_context_get_state(context) == PA_CONTEXT_READY && !self->subscribed) {
            self->subscribed = true;
            pa_context_set_subscribe_callback(context, &Pulse::onEvent, self);
            auto mask = pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SERVER);
            // Dropping the reference does not cancel the request.
            if (pa_operation* operation = pa_context_subscribe(context, mask, nullptr, nullptr))
                pa_operation_unref(operation);
        }
    }
};

DeviceMonitor::DeviceMonitor(QObject* parent)
    : QObject(parent)
    , m_settle(new QTimer(this))
{
    m_settle->setSingleShot(true);
    // Events at 0, 50 and 120 ms give one changed() at 320 ms, as each one restarts the wait.
    m_settle->setInterval(200);
    connect(m_settle, &QTimer::timeout, this, &DeviceMonitor::changed);

    auto udevWatch = std::make_unique<Udev>();
    udevWatch->context = udev_new();
    // The "udev" source delivers events after udev has applied its rules, when the device node is
    // set up.
    if (udevWatch->context)
        udevWatch->monitor = udev_monitor_new_from_netlink(udevWatch->context, "udev");
    if (udevWatch->monitor && udev_monitor_filter_add_match_subsystem_devtype(udevWatch->monitor, "video4linux", nullptr) >= 0
        && udev_monitor_enable_receiving(udevWatch->monitor) >= 0) {
        m_cameraNotifier = new QSocketNotifier(udev_monitor_get_fd(udevWatch->monitor), QSocketNotifier::Read, this);
        connect(m_cameraNotifier, &QSocketNotifier::activated, this, &DeviceMonitor::readCameraEvents);
        m_udev = std::move(udevWatch);
    }

    auto pulse = std::make_unique<Pulse>();
    pulse->owner = this;
    pulse->loop = pa_threaded_mainloop_new();
    if (pulse->loop) {
        pulse->context = pa_context_new(pa_threaded_mainloop_get_api(pulse->loop), "Orlentis device monitor");
        if (pulse->context) {
            // Set before connecting, so that the ready state cannot be missed. The pointer stays
            // valid when the unique_ptr is moved, as the object itself stays in place.
            pa_context_set_state_callback(pulse->context, &Pulse::onState, pulse.get());
            if (pa_context_connect(pulse->context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0
                && pa_threaded_mainloop_start(pulse->loop) >= 0)
                m_pulse = std::move(pulse);
        }
    }
}

// Defined here because the unique_ptr members need the complete Udev and Pulse types to delete
// them.
DeviceMonitor::~DeviceMonitor() = default;

bool DeviceMonitor::watchesCameras() const
{
    return m_udev != nullptr;
}

// True once the connection was begun and its thread runs; the server may not have answered yet.
bool DeviceMonitor::watchesMicrophones() const
{
    return m_pulse != nullptr;
}

void DeviceMonitor::noteEvent()
{
    m_settle->start();
}

void DeviceMonitor::readCameraEvents()
{
    // One activation can stand for several queued events, so they are read until none is left.
    // Each device is ours to release.
    while (udev_device* device = udev_monitor_receive_device(m_udev->monitor)) {
        udev_device_unref(device);
        noteEvent();
    }
}

} // namespace orlentis
