/*
 * Keeps a list of audio and camera devices under stable, unique names and tells a sink when it
 * changes. start() lists what is present and then starts a thread, on which run() pops the
 * monitor's bus messages and handle() turns them into sink calls. Both go through describe(),
 * which gives a device its name on first sight and keeps it in m_named under m_mutex. Started
 * watches are also registered in g_watches, which lets makeCameraElement() turn a listed name back
 * into a source element. The destructor undoes this in order: registry, thread, monitor,
 * references.
 */
#include "sdk/orvix/media/devicewatch.h"

#include "sdk/orvix/media/cameracapture.h"

#include <algorithm>
#include <set>

namespace OrvixSdk::Media {

namespace {

// The same string serves as the monitor's filter and as the test in kindOf(), so the two agree.
// GStreamer requires each class in the slash-separated text to be present.
const char* classesOf(DeviceKind kind)
{
    switch (kind) {
    case DeviceKind::Mic:
        return "Audio/Source";
    case DeviceKind::Speaker:
        return "Audio/Sink";
    case DeviceKind::Camera:
        return "Video/Source";
    }
    return "";
}

// A string property of the device object when it has one (the sound server's "internal-name").
std::string stringProperty(GstDevice* device, const char* property)
{
    // Asking GObject for a property the class does not have logs a warning, so its presence is
    // checked first.
    if (!g_object_class_find_property(G_OBJECT_GET_CLASS(device), property))
        return std::string();
    gchar* value = nullptr;
    g_object_get(device, property, &value, nullptr);
    std::string out = value ? value : "";
    g_free(value);
    return out;
}

bool isDefault(GstDevice* device)
{
    GstStructure* properties = gst_device_get_properties(device);
    gboolean on = FALSE;
    if (properties) {
        // A device without this property leaves the flag at FALSE and so counts as not default.
        gst_structure_get_boolean(properties, "is-default", &on);
        gst_structure_free(properties);
    }
    return on;
}

const char kStopMessage[] = "orvix-stop";

// The watches alive, so that a camera can be opened by the name one of them gave it.
std::mutex g_watchesMutex;
std::set<DeviceWatch*> g_watches;

} // namespace

GstElement* makeCameraElement(const std::string& name)
{
    // Held through the whole search: a watch's destructor must take this lock to leave the set
    // before it frees anything, so the pointers stay valid here. The lock order is this mutex
    // first, then the watch's own.
    std::lock_guard<std::mutex> lock(g_watchesMutex);
    for (DeviceWatch* watch : g_watches)
        if (GstElement* element = watch->makeElement(DeviceKind::Camera, name))
            return element;
    return nullptr;
}

GstElement* DeviceWatch::makeElement(DeviceKind kind, const std::string& name)
{
    GstDevice* device = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Names are unique within a kind, so one entry at most matches. The extra reference keeps
        // the device alive after the lock is released, even if the watch's thread drops its entry
        // meanwhile.
        for (const auto& named : m_named)
            if (named.second.kind == kind && named.second.name == name)
                device = GST_DEVICE(gst_object_ref(named.first));
    }
    if (!device)
        return nullptr;
    GstElement* element = gst_device_create_element(device, nullptr);
    gst_object_unref(device);
    return element;
}

DeviceWatch::DeviceWatch(std::vector<DeviceKind> kinds, IDeviceWatchSink* sink)
    : m_kinds(std::move(kinds))
    , m_sink(sink)
{
}

DeviceWatch::~DeviceWatch()
{
    {
        std::lock_guard<std::mutex> lock(g_watchesMutex);
        g_watches.erase(this);
    }
    if (m_thread.joinable()) {
        // The bus is a queue, so device messages posted earlier are still handled before this one
        // ends the thread. The sink must therefore outlive this destructor, which must not run on
        // the watch's own thread, since it joins it.
        gst_bus_post(m_bus, gst_message_new_application(nullptr, gst_structure_new_empty(kStopMessage)));
        m_thread.join();
    }
    if (m_monitor) {
        gst_device_monitor_stop(m_monitor);
        gst_object_unref(m_monitor);
    }
    if (m_bus)
        gst_object_unref(m_bus);
    for (auto& named : m_named)
        gst_object_unref(named.first);
}

bool DeviceWatch::kindOf(GstDevice* device, DeviceKind* kind) const
{
    for (DeviceKind candidate : m_kinds) {
        if (gst_device_has_classes(device, classesOf(candidate))) {
            *kind = candidate;
            return true;
        }
    }
    return false;
}

MediaDevice DeviceWatch::describe(GstDevice* device, DeviceKind kind)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto known = m_named.find(device);
    if (known != m_named.end()) {
        // The name stays as first given; only the default flag is read afresh.
        known->second.isDefault = isDefault(device);
        return known->second;
    }
    MediaDevice out;
    out.kind = kind;
    out.isDefault = isDefault(device);
    std::string name = stringProperty(device, "internal-name");
    out.soundServerName = !name.empty();
    if (name.empty()) {
        gchar* display = gst_device_get_display_name(device);
        name = display ? display : "";
        g_free(display);
    }
    if (name.empty())
        name = "device";
    // Two cameras of one model show one name: the second gets a number.
    const auto taken = [&](const std::string& candidate) {
        return std::any_of(m_named.begin(), m_named.end(),
            [&](const auto& named) { return named.second.kind == kind && named.second.name == candidate; });
    };
    std::string unique = name;
    // With "Cam" and "Cam (2)" already listed for this kind, a third "Cam" tries "Cam (2)", finds
    // it taken and becomes "Cam (3)". A microphone and a speaker may share a name.
    for (int n = 2; taken(unique); ++n)
        unique = name + " (" + std::to_string(n) + ")";
    out.name = unique;
    // The reference held by the key also keeps the object's address from being reused for another
    // device while the entry exists.
    m_named.emplace(GST_DEVICE(gst_object_ref(device)), out);
    return out;
}

bool DeviceWatch::start(std::vector<MediaDevice>* now, std::string* error)
{
    m_monitor = gst_device_monitor_new();
    for (DeviceKind kind : m_kinds)
        gst_device_monitor_add_filter(m_monitor, classesOf(kind), nullptr);
    m_bus = gst_device_monitor_get_bus(m_monitor);
    if (!gst_device_monitor_start(m_monitor)) {
        *error = "the device monitor did not start";
        return false;
    }
    GList* devices = gst_device_monitor_get_devices(m_monitor);
    for (GList* item = devices; item; item = item->next) {
        GstDevice* device = GST_DEVICE(item->data);
        DeviceKind kind;
        if (kindOf(device, &kind))
            now->push_back(describe(device, kind));
    }
    g_list_free_full(devices, gst_object_unref);
    // Started after the present devices are named, so they get their names before those that come
    // over the bus. Sink calls may begin before start() returns.
    m_thread = std::thread([this] { run(); });
    std::lock_guard<std::mutex> lock(g_watchesMutex);
    g_watches.insert(this);
    return true;
}

void DeviceWatch::run()
{
    const auto types = GstMessageType(
        GST_MESSAGE_DEVICE_ADDED | GST_MESSAGE_DEVICE_REMOVED | GST_MESSAGE_DEVICE_CHANGED | GST_MESSAGE_APPLICATION);
    for (;;) {
        GstMessage* message = gst_bus_timed_pop_filtered(m_bus, GST_CLOCK_TIME_NONE, types);
        if (!message)
            continue;
        const bool stop
            = GST_MESSAGE_TYPE(message) == GST_MESSAGE_APPLICATION && gst_message_has_name(message, kStopMessage);
        if (!stop)
            handle(message);
        gst_message_unref(message);
        if (stop)
            return;
    }
}

void DeviceWatch::handle(GstMessage* message)
{
    GstDevice* device = nullptr;
    GstDevice* before = nullptr;
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_DEVICE_ADDED:
        gst_message_parse_device_added(message, &device);
        break;
    case GST_MESSAGE_DEVICE_REMOVED:
        gst_message_parse_device_removed(message, &device);
        break;
    case GST_MESSAGE_DEVICE_CHANGED:
        gst_message_parse_device_changed(message, &device, &before);
        break;
    default:
        return;
    }
    DeviceKind kind;
    if (device && kindOf(device, &kind)) {
        if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_DEVICE_ADDED) {
            m_sink->deviceAdded(describe(device, kind));
        } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_DEVICE_REMOVED) {
            // Described before the entry is erased, so the sink hears the same name the device was
            // listed under.
            const MediaDevice gone = describe(device, kind);
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                auto it = m_named.find(device);
                if (it != m_named.end()) {
                    gst_object_unref(it->first);
                    m_named.erase(it);
                }
            }
            m_sink->deviceRemoved(gone);
        } else {
            // The changed device is a new object standing for the one it replaces.
            MediaDevice now;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                // The entry moves from the old object to the new one with its name kept, so a name
                // already handed out still finds the device after a change.
                auto it = before ? m_named.find(before) : m_named.end();
                if (it != m_named.end()) {
                    now = it->second;
                    gst_object_unref(it->first);
                    m_named.erase(it);
                    now.isDefault = isDefault(device);
                    m_named.emplace(GST_DEVICE(gst_object_ref(device)), now);
                }
            }
            // describe() falls back to "device" and so gives no empty name; an empty one here
            // means the old object was not listed.
            if (now.name.empty())
                now = describe(device, kind);
            // Only the step from not default to default is told. Other property changes, or a
            // device losing the default, make no call.
            if (now.isDefault && (!before || !isDefault(before)))
                m_sink->defaultChanged(now);
        }
    }
    if (device)
        gst_object_unref(device);
    if (before)
        gst_object_unref(before);
}

} // namespace OrvixSdk::Media
