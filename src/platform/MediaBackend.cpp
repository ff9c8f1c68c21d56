#include "platform/MediaBackend.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMediaPlayer>
#include <QPointer>

#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <dlfcn.h>

namespace {

// Every player's backend service makes two display controls the program never uses (it draws
// from a video surface). Unless told otherwise, each probes the desktop's video sinks, starting
// GL where there is no X video sink: 2-5 s of the GUI thread for every player made, measured
// under Xvfb. Told to use an inert sink, a player is made in well under 100 ms. Set when the
// program is loaded, before any thread runs that could read the environment meanwhile.
[[maybe_unused]] const bool kInertDisplaySinks = [] {
    for (const char* name : {"QT_GSTREAMER_WINDOW_VIDEOSINK", "QT_GSTREAMER_WIDGET_VIDEOSINK"}) {
        if (!qEnvironmentVariableIsSet(name))
            qputenv(name, "fakesink");
    }
    return true;
}();

// The backend reads this as it makes a player's pipeline: the element that plays the sound.
constexpr char kAudioSinkVariable[] = "QT_GSTREAMER_PLAYBIN_AUDIOSINK";
// What players with sound use: the value the program started with. The variable is made to exist
// now, before any thread runs, so later changes of its value replace it in place and never grow
// the environment under a thread reading it.
const QByteArray kChosenAudioSink = [] {
    const QByteArray chosen = qgetenv(kAudioSinkVariable);
    if (!qEnvironmentVariableIsSet(kAudioSinkVariable))
        qputenv(kAudioSinkVariable, QByteArray(""));
    return chosen;
}();

// The few GStreamer calls needed, found in the library Qt Multimedia's backend has loaded: the
// program neither links it nor needs its headers.
struct ListNode
{
    void* data;
    ListNode* next;
    ListNode* prev;
};

using IsInitialized = int (*)();
using RegistryGet = void* (*)();
using FactoryType = unsigned long (*)();
using FeatureList = ListNode* (*)(void* registry, unsigned long type);
using ListFree = void (*)(ListNode* list);
using UriType = int (*)(void* factory);
using UriProtocols = const char* const* (*)(void* factory);
using RemoveFeature = void (*)(void* registry, void* feature);
using LookupFeature = void* (*)(void* registry, const char* name);
using Unref = void (*)(void* object);

// GST_URI_SRC
constexpr int kUriSource = 2;

const char* const kStreamingDemuxers[] = {"hlsdemux", "hlsdemux2", "dashdemux", "dashdemux2", "mssdemux", "mssdemux2"};

bool readsOnlyFiles(const char* const* protocols)
{
    if (!protocols)
        return true;
    for (; *protocols; ++protocols) {
        if (std::strcmp(*protocols, "file") != 0)
            return false;
    }
    return true;
}

// -1 when the backend is not up (yet).
int restrict()
{
    void* library = dlopen("libgstreamer-1.0.so.0", RTLD_LAZY | RTLD_NOLOAD);
    if (!library)
        return -1;
    const auto symbol = [library](const char* name) { return dlsym(library, name); };
    auto isInitialized = reinterpret_cast<IsInitialized>(symbol("gst_is_initialized"));
    auto registryGet = reinterpret_cast<RegistryGet>(symbol("gst_registry_get"));
    auto factoryType = reinterpret_cast<FactoryType>(symbol("gst_element_factory_get_type"));
    auto featureList = reinterpret_cast<FeatureList>(symbol("gst_registry_get_feature_list"));
    auto listFree = reinterpret_cast<ListFree>(symbol("gst_plugin_feature_list_free"));
    auto uriType = reinterpret_cast<UriType>(symbol("gst_element_factory_get_uri_type"));
    auto uriProtocols = reinterpret_cast<UriProtocols>(symbol("gst_element_factory_get_uri_protocols"));
    auto removeFeature = reinterpret_cast<RemoveFeature>(symbol("gst_registry_remove_feature"));
    auto lookupFeature = reinterpret_cast<LookupFeature>(symbol("gst_registry_lookup_feature"));
    auto unref = reinterpret_cast<Unref>(symbol("gst_object_unref"));
    int removed = -1;
    if (isInitialized && registryGet && factoryType && featureList && listFree && uriType && uriProtocols
        && removeFeature && lookupFeature && unref && isInitialized()) {
        removed = 0;
        void* registry = registryGet();
        ListNode* factories = featureList(registry, factoryType());
        for (ListNode* node = factories; node; node = node->next) {
            if (uriType(node->data) == kUriSource && !readsOnlyFiles(uriProtocols(node->data))) {
                removeFeature(registry, node->data);
                ++removed;
            }
        }
        listFree(factories);
        for (const char* name : kStreamingDemuxers) {
            if (void* feature = lookupFeature(registry, name)) {
                removeFeature(registry, feature);
                unref(feature);
                ++removed;
            }
        }
    }
    dlclose(library);
    return removed;
}

} // namespace

namespace {

std::mutex& playerTableMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Where the sound of a player without sound output goes. A plain fake sink takes the sound as
// fast as it comes: the position the pipeline reports then runs to the end of the file at once
// while the picture plays at its pace. The fake audio sink (GStreamer's bad plugins) keeps to the
// clock as a real one does; without it, the plain one.
QByteArray silentAudioSink()
{
    void* library = dlopen("libgstreamer-1.0.so.0", RTLD_LAZY | RTLD_NOLOAD);
    if (!library)
        return QByteArrayLiteral("fakesink");
    using IsInitialized = int (*)();
    using FactoryFind = void* (*)(const char* name);
    using Unref = void (*)(void* object);
    auto isInitialized = reinterpret_cast<IsInitialized>(dlsym(library, "gst_is_initialized"));
    auto factoryFind = reinterpret_cast<FactoryFind>(dlsym(library, "gst_element_factory_find"));
    auto unref = reinterpret_cast<Unref>(dlsym(library, "gst_object_unref"));
    QByteArray sink = QByteArrayLiteral("fakesink");
    if (isInitialized && factoryFind && unref && isInitialized()) {
        if (void* factory = factoryFind("fakeaudiosink")) {
            unref(factory);
            sink = QByteArrayLiteral("fakeaudiosink");
        }
    }
    dlclose(library);
    return sink;
}

} // namespace

QMediaPlayer* makeMediaPlayer(bool sound)
{
    // Also keeps the audio sink's setting for this player alone.
    std::lock_guard<std::mutex> lock(playerTableMutex());
    // Sound goes nowhere: no element of the pipeline speaks to the sound server.
    if (!sound)
        qputenv(kAudioSinkVariable, silentAudioSink());
    auto* player = new QMediaPlayer(nullptr, QMediaPlayer::VideoSurface);
    if (!sound)
        qputenv(kAudioSinkVariable, kChosenAudioSink);
    return player;
}

void destroyMediaPlayer(QMediaPlayer* player)
{
    std::lock_guard<std::mutex> lock(playerTableMutex());
    delete player;
}

int restrictMediaBackend()
{
    static std::mutex mutex;
    static bool done = false;
    std::lock_guard<std::mutex> lock(mutex);
    if (done)
        return 0;
    const int removed = restrict();
    if (removed < 0) {
        qWarning() << "restrictMediaBackend: the media backend is not up, nothing restricted";
        return 0;
    }
    done = true;
    qInfo() << "restrictMediaBackend:" << removed << "network sources and streaming demuxers taken out";
    return removed;
}

namespace {

struct WarmUp
{
    std::mutex mutex;
    bool warm = false;
    // Run on the GUI thread once the backend is up.
    std::vector<std::function<void()>> waiting;
    std::thread thread;
    // Joined when the program ends: it must not tear the library down under the thread.
    ~WarmUp()
    {
        if (thread.joinable())
            thread.join();
    }
};

WarmUp& warmUp()
{
    static WarmUp instance;
    return instance;
}

void bringUp()
{
    // Kept loaded for the whole run: the backend's plugin links the same library.
    if (void* library = dlopen("libgstreamer-1.0.so.0", RTLD_LAZY)) {
        using InitCheck = int (*)(int*, char***, void**);
        auto initCheck = reinterpret_cast<InitCheck>(dlsym(library, "gst_init_check"));
        // The library serialises its own start: a player made meanwhile waits for it.
        if (initCheck && initCheck(nullptr, nullptr, nullptr))
            restrictMediaBackend();
    }
    std::vector<std::function<void()>> waiting;
    {
        std::lock_guard<std::mutex> lock(warmUp().mutex);
        warmUp().warm = true;
        waiting.swap(warmUp().waiting);
    }
    for (std::function<void()>& done : waiting) {
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, std::move(done), Qt::QueuedConnection);
    }
}

} // namespace

void warmUpMediaBackend()
{
    static std::once_flag once;
    std::call_once(once, [] { warmUp().thread = std::thread(bringUp); });
}

bool isMediaBackendWarm()
{
    std::lock_guard<std::mutex> lock(warmUp().mutex);
    return warmUp().warm;
}

void whenMediaBackendWarm(QObject* context, std::function<void()> done)
{
    warmUpMediaBackend();
    QPointer<QObject> guard(context);
    std::function<void()> call = [guard, done = std::move(done)] {
        if (guard)
            done();
    };
    {
        std::lock_guard<std::mutex> lock(warmUp().mutex);
        if (!warmUp().warm) {
            warmUp().waiting.push_back(std::move(call));
            return;
        }
    }
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(call), Qt::QueuedConnection);
}
