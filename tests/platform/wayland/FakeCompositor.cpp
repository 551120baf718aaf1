/*
 * Runs a small Wayland server on a thread of its own, offering a seat and the data-control
 * protocol so that a clipboard client can be tested against it. Client requests are handled on
 * that thread by plain callbacks, which reach the compositor through each resource's user data.
 * The test's thread enters through copy and receive, which hand a task to call, wake the event
 * loop through an eventfd and wait until the task has run. The devices and the two selection slots
 * are therefore touched on the server's thread while it runs, and the mutex guards only the queue.
 */
#include "FakeCompositor.h"

#include "protocols/ext-data-control-server.h"

#include <wayland-server.h>

#include <fcntl.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <future>

// Owned by its resource: made in getDevice and deleted in deviceDestroyed, when the client
// destroys it or disconnects.
struct FakeCompositor::Device {
    FakeCompositor* compositor;
    wl_resource* resource;
};

namespace {

// What one offer holds: a later copy does not change what an earlier offer writes.
struct OfferContent {
    QByteArray type;
    QByteArray text;
};

// Destroying the resource also runs its destroy callback, which is where user data is freed and
// slots are cleared.
void destroyResource(wl_client*, wl_resource* resource) {
    wl_resource_destroy(resource);
}

// A pipe may take only part of the bytes, so it writes on from where the last step ended and gives
// up on an error.
void writeAll(int descriptor, const QByteArray& bytes) {
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t step = ::write(descriptor, bytes.constData() + written, size_t(bytes.size() - written));
        if (step <= 0)
            return;
        written += step;
    }
}

// The descriptor is the handler's to close. Closing it ends the reader's input, so a type that was
// not offered reads as empty instead of hanging.
void receiveOffer(wl_client*, wl_resource* offer, const char* type, int32_t descriptor) {
    const auto* content = static_cast<OfferContent*>(wl_resource_get_user_data(offer));
    if (content->type == type)
        writeAll(descriptor, content->text);
    ::close(descriptor);
}

void offerDestroyed(wl_resource* offer) {
    delete static_cast<OfferContent*>(wl_resource_get_user_data(offer));
}

const struct ext_data_control_offer_v1_interface offerRequests = {.receive = receiveOffer,
                                                                  .destroy = destroyResource};

// The seat has neither pointer nor keyboard: its requests are taken and left unanswered.
void noDevice(wl_client*, wl_resource*, uint32_t) {
}
void releaseSeat(wl_client*, wl_resource* seat) {
    wl_resource_destroy(seat);
}

const struct wl_seat_interface seatRequests = {
    .get_pointer = noDevice, .get_keyboard = noDevice, .get_touch = noDevice, .release = releaseSeat};

void bindSeat(wl_client* client, void* data, uint32_t version, uint32_t id) {
    wl_resource* seat = wl_resource_create(client, &wl_seat_interface, int(version), id);
    wl_resource_set_implementation(seat, &seatRequests, data, nullptr);
}

} // namespace

// Holds the callbacks as static functions because libwayland calls plain function pointers.
struct FakeCompositorProtocol {
    // Only for managers and sources, whose user data is the compositor; a device's user data is a
    // Device.
    static FakeCompositor& compositorOf(wl_resource* resource) {
        return *static_cast<FakeCompositor*>(wl_resource_get_user_data(resource));
    }

    static void bindManager(wl_client* client, void* data, uint32_t version, uint32_t id) {
        // Static because libwayland keeps the pointer to the table for as long as the resource
        // lives.
        static const struct ext_data_control_manager_v1_interface requests = {
            .create_data_source = createSource, .get_data_device = getDevice, .destroy = destroyResource};
        wl_resource* manager =
            wl_resource_create(client, &ext_data_control_manager_v1_interface, int(version), id);
        wl_resource_set_implementation(manager, &requests, data, nullptr);
    }

    static void createSource(wl_client* client, wl_resource* manager, uint32_t id) {
        static const struct ext_data_control_source_v1_interface requests = {.offer = offerType,
                                                                             .destroy = destroyResource};
        wl_resource* source = wl_resource_create(client, &ext_data_control_source_v1_interface,
                                                 wl_resource_get_version(manager), id);
        wl_resource_set_implementation(source, &requests, &compositorOf(manager), sourceDestroyed);
    }

    // The offered types are not recorded, so receive asks a source for a type without checking
    // that it was offered.
    static void offerType(wl_client*, wl_resource*, const char*) {}

    static void getDevice(wl_client* client, wl_resource* manager, uint32_t id, wl_resource*) {
        static const struct ext_data_control_device_v1_interface requests = {
            .set_selection = setSelection, .destroy = destroyResource, .set_primary_selection = setPrimary};
        FakeCompositor& self = compositorOf(manager);
        auto* device = new FakeCompositor::Device{
            &self, wl_resource_create(client, &ext_data_control_device_v1_interface,
                                      wl_resource_get_version(manager), id)};
        wl_resource_set_implementation(device->resource, &requests, device, deviceDestroyed);
        self.m_devices.push_back(device);
        // What the clipboard holds when the device is made: nothing yet.
        ext_data_control_device_v1_send_selection(device->resource, nullptr);
    }

    static void setSelection(wl_client*, wl_resource* device, wl_resource* source) {
        setSource(device, source, false);
    }
    static void setPrimary(wl_client*, wl_resource* device, wl_resource* source) {
        setSource(device, source, true);
    }
    // The slot is a reference, so one body serves both selections. The source being replaced is
    // told it is cancelled, unless the client sets the same one again; a null source empties the
    // slot.
    static void setSource(wl_resource* resource, wl_resource* source, bool primary) {
        FakeCompositor& self =
            *static_cast<FakeCompositor::Device*>(wl_resource_get_user_data(resource))->compositor;
        wl_resource*& slot = primary ? self.m_primary : self.m_selection;
        if (slot && slot != source)
            ext_data_control_source_v1_send_cancelled(slot);
        slot = source;
    }

    // Clears whichever slot still holds the source, so that later events are not sent to a
    // destroyed resource.
    static void sourceDestroyed(wl_resource* source) {
        FakeCompositor& self = compositorOf(source);
        for (wl_resource** slot : {&self.m_selection, &self.m_primary})
            if (*slot == source)
                *slot = nullptr;
    }

    static void deviceDestroyed(wl_resource* resource) {
        auto* device = static_cast<FakeCompositor::Device*>(wl_resource_get_user_data(resource));
        // Taken off the list before it is deleted, since copy sends to every device listed.
        std::erase(device->compositor->m_devices, device);
        delete device;
    }

    static int wake(int descriptor, uint32_t, void* data) {
        uint64_t count = 0;
        // Reading sets the eventfd back to zero; otherwise it would stay readable and the loop
        // would call this again and again. Several writes may merge into one wake, which is why
        // runQueued takes the whole queue.
        [[maybe_unused]] const ssize_t taken = ::read(descriptor, &count, sizeof count);
        static_cast<FakeCompositor*>(data)->runQueued();
        return 0;
    }
};

FakeCompositor::FakeCompositor()
    : m_display(wl_display_create()) {
    if (const char* name = wl_display_add_socket_auto(m_display))
        m_socketName = name;
    wl_global_create(m_display, &wl_seat_interface, 1, this, bindSeat);
    wl_global_create(m_display, &ext_data_control_manager_v1_interface, 1, this,
                     FakeCompositorProtocol::bindManager);
    m_wakeDescriptor = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    wl_event_loop_add_fd(wl_display_get_event_loop(m_display), m_wakeDescriptor, WL_EVENT_READABLE,
                         FakeCompositorProtocol::wake, this);
    // Started last: the globals and the wake descriptor must be in place before another thread
    // runs the display.
    m_thread = std::thread([this] { wl_display_run(m_display); });
}

FakeCompositor::~FakeCompositor() {
    // Termination runs on the server's thread like any other task, and call returns before the
    // loop has ended, so the join must follow.
    call([this] { wl_display_terminate(m_display); });
    m_thread.join();
    // With the thread gone this is safe to do here; it runs the destroy callbacks, which still use
    // m_devices and the slots.
    wl_display_destroy_clients(m_display);
    wl_display_destroy(m_display);
    ::close(m_wakeDescriptor);
}

// Plays a copy by another application: the client's own source loses the selection and every
// device gets a new offer. The primary selection stays as it is.
void FakeCompositor::copy(const QByteArray& type, const QByteArray& text) {
    call([&] {
        if (m_selection)
            ext_data_control_source_v1_send_cancelled(std::exchange(m_selection, nullptr));
        for (Device* device : m_devices)
            offerTo(*device, type, text);
    });
}

// Asks the client's source for its data and returns the pipe's read end, which the caller must
// close. It is -1 when nothing is selected or the pipe cannot be made.
int FakeCompositor::receive(const QByteArray& type, bool primary) {
    int descriptor = -1;
    call([&] {
        wl_resource* source = primary ? m_primary : m_selection;
        int ends[2];
        if (!source || ::pipe2(ends, O_CLOEXEC) != 0)
            return;
        // libwayland duplicates the descriptor for sending, so the write end is closed here; if it
        // stayed open, the reader would never see the end of the data.
        ext_data_control_source_v1_send_send(source, type.constData(), ends[1]);
        ::close(ends[1]);
        descriptor = ends[0];
    });
    return descriptor;
}

void FakeCompositor::offerTo(Device& device, const QByteArray& type, const QByteArray& text) {
    // Id 0 makes the server allocate the id, as the client did not ask for this object.
    wl_resource* offer =
        wl_resource_create(wl_resource_get_client(device.resource), &ext_data_control_offer_v1_interface,
                           wl_resource_get_version(device.resource), 0);
    wl_resource_set_implementation(offer, &offerRequests, new OfferContent{type, text}, offerDestroyed);
    // The order is the protocol's: the offer is introduced, then its type is named, and only then
    // does it become the selection.
    ext_data_control_device_v1_send_data_offer(device.resource, offer);
    ext_data_control_offer_v1_send_offer(offer, type.constData());
    ext_data_control_device_v1_send_selection(device.resource, offer);
}

// Runs the task on the server's thread and waits for it, which is why the lambdas may capture
// locals by reference. Calling it from that thread would wait forever, since the loop could not
// get to the task.
void FakeCompositor::call(const std::function<void()>& task) {
    std::promise<void> done;
    {
        const std::lock_guard lock(m_mutex);
        m_queue.push_back([&] {
            task();
            done.set_value();
        });
    }
    const uint64_t one = 1;
    // Written after the task is queued, so the wake finds it there.
    [[maybe_unused]] const ssize_t written = ::write(m_wakeDescriptor, &one, sizeof one);
    done.get_future().wait();
}

void FakeCompositor::runQueued() {
    std::vector<std::function<void()>> tasks;
    {
        const std::lock_guard lock(m_mutex);
        // Takes the tasks out under the lock but runs them without it, so a long task does not
        // keep other threads from queueing.
        tasks.swap(m_queue);
    }
    for (const auto& task : tasks)
        task();
}
