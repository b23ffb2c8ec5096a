#if JUCE_LINUX && JUCE_USE_CURL && ! JUCE_LOAD_CURL_SYMBOLS_LAZILY
 #include <curl/curl.h>
 #include <dlfcn.h>
 // curl_multi_wakeup (7.68.0) and CURLOPT_QUICK_EXIT (7.87.0).
 #define CVX_VERSION_REQUEST_USES_CURL (LIBCURL_VERSION_NUM >= 0x075700)
#else
 #define CVX_VERSION_REQUEST_USES_CURL 0
#endif

#include <mutex>

namespace cvx
{

const juce::String VersionManager::currentVersion { CVX_PRODUCT_VERSION };
const juce::String VersionManager::productName { CVX_PRODUCT_NAME };

//==============================================================================
/** One GET request that another thread can abort at any moment, before or during the
    transfer, name lookup included. The framework's curl stream can be cancelled too, but its
    reading thread only notices once its select() times out, up to a second later; here the
    transfer waits in libcurl's own poll, which abort() wakes at once.

    libcurl looks names up on a thread of its own, blocked in the C library's resolver for as
    long as the name server takes: up to the resolver's time-outs (ten seconds and more) when it
    never answers. An aborted transfer leaves that thread to end on its own instead of waiting
    for it; the thread then runs only libcurl's and the C library's code and frees only libcurl's
    own data, nothing of this module's, and libcurl's image is kept loaded for it (keepCurlLoaded).
    The reply body is read up to VersionManager::maximumReplySize bytes; a longer one fails. */
class VersionManager::Request
{
public:
    /** The constructing thread. */
    explicit Request (const juce::String& urlToGet);

    /** Runs the transfer to its end and returns the reply body: empty when the request failed
        or was aborted. The connection gives up after timeoutMs without a connection, or when
        the reply stalls for as long. The manager's thread. */
    juce::String fetch (int timeoutMs);

    /** Makes a transfer under way, or one yet to start, give up at once. Any thread. */
    void abort();

private:
    bool isAborted();

    const juce::String url;
    std::mutex lock;
    bool aborted = false; // guarded by lock

   #if CVX_VERSION_REQUEST_USES_CURL
    static bool startCurl();
    static bool keepCurlLoaded();
    bool setOptions (CURL* easy, juce::MemoryBlock& body, int timeoutMs) const;
    bool transfer (CURLM* transfers);

    CURLM* running = nullptr; // guarded by lock: the transfer abort() wakes, while it runs
   #else
    juce::WebInputStream* running = nullptr; // guarded by lock
   #endif
};

VersionManager::Request::Request (const juce::String& urlToGet) : url (urlToGet)
{
   #if CVX_VERSION_REQUEST_USES_CURL
    // Made here rather than by the first transfer: see startCurl().
    startCurl();
   #endif
}

void VersionManager::Request::abort()
{
    const std::lock_guard<std::mutex> guard (lock);
    aborted = true;

    if (running != nullptr)
    {
       #if CVX_VERSION_REQUEST_USES_CURL
        curl_multi_wakeup (running);
       #else
        running->cancel();
       #endif
    }
}

bool VersionManager::Request::isAborted()
{
    const std::lock_guard<std::mutex> guard (lock);
    return aborted;
}

#if CVX_VERSION_REQUEST_USES_CURL

bool VersionManager::Request::startCurl()
{
    // libcurl's one-time set-up. The libraries it starts keep some state per thread, and that of
    // a thread ending after their exit handlers is never freed (a leak report whenever a process
    // exits during a query); made first by the constructor, it belongs to the thread that
    // creates the manager, which lives on to the end. Without its image kept loaded, no transfer
    // starts: an aborted lookup could not be left to end on its own.
    static const bool started = curl_global_init (CURL_GLOBAL_DEFAULT) == CURLE_OK && keepCurlLoaded();
    return started;
}

bool VersionManager::Request::keepCurlLoaded()
{
    // A host that unloads this plug-in also unloads libcurl when nothing else of the host uses
    // it, and a resolver thread still blocked in a lookup would then return into code no longer
    // there. Marking the image that holds libcurl as never to be unloaded keeps its code, and
    // the data its threads use, for the rest of the process. The image is found by the address
    // of libcurl's own version record; RTLD_NOLOAD takes the image already loaded.
    Dl_info image {};
    if (dladdr (curl_version_info (CURLVERSION_NOW), &image) == 0 || image.dli_fname == nullptr)
        return false;

    return dlopen (image.dli_fname, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE) != nullptr;
}

juce::String VersionManager::Request::fetch (int timeoutMs)
{
    if (! startCurl())
        return {};

    CURL* const easy = curl_easy_init();
    CURLM* const transfers = curl_multi_init();
    juce::MemoryBlock body;
    bool succeeded = false;

   #if LIBCURL_VERSION_NUM >= 0x081400
    // From libcurl 8.20 the multi handle's clean-up waits for resolver threads too, unless it
    // is told to leave them.
    if (transfers != nullptr)
        curl_multi_setopt (transfers, CURLMOPT_QUICK_EXIT, 1L);
   #endif

    if (easy != nullptr && transfers != nullptr && setOptions (easy, body, timeoutMs)
        && curl_multi_add_handle (transfers, easy) == CURLM_OK)
    {
        bool started = false;
        {
            const std::lock_guard<std::mutex> guard (lock);
            started = ! aborted;
            running = transfers;
        }

        succeeded = started && transfer (transfers);

        {
            // From here on abort() no longer touches the handles that are cleaned up below.
            const std::lock_guard<std::mutex> guard (lock);
            running = nullptr;
        }

        curl_multi_remove_handle (transfers, easy);
    }

    if (transfers != nullptr)
        curl_multi_cleanup (transfers);

    if (easy != nullptr)
        curl_easy_cleanup (easy);

    return succeeded ? juce::String::createStringFromData (body.getData(), (int) body.getSize())
                     : juce::String();
}

bool VersionManager::Request::setOptions (CURL* easy, juce::MemoryBlock& body, int timeoutMs) const
{
    const auto append = +[] (char* data, size_t size, size_t count, void* block) -> size_t
    {
        auto& received = *static_cast<juce::MemoryBlock*> (block);
        const auto length = size * count;

        // Answering less than was given ends the transfer with a write error: a body that would
        // outgrow the limit (an endless one from a faulty service or proxy) fails the request.
        if (received.getSize() + length > maximumReplySize)
            return 0;

        received.append (data, length);
        return length;
    };

    // The request the framework's own stream would make: redirects followed, the same agent,
    // and a stall of the reply ends it like a failed connection does. An aborted transfer
    // leaves a name lookup under way to end on its own (CURLOPT_QUICK_EXIT): otherwise its
    // clean-up would wait for the lookup, which a silent name server holds for many seconds.
    const auto agent = juce::String ("curl/") + curl_version_info (CURLVERSION_NOW)->version;
    const auto stallSeconds = (long) ((timeoutMs + 999) / 1000);

    return curl_easy_setopt (easy, CURLOPT_URL, url.toRawUTF8()) == CURLE_OK
        && curl_easy_setopt (easy, CURLOPT_QUICK_EXIT, 1L) == CURLE_OK
        && curl_easy_setopt (easy, CURLOPT_NOSIGNAL, 1L) == CURLE_OK
        && curl_easy_setopt (easy, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK
        && curl_easy_setopt (easy, CURLOPT_MAXREDIRS, 5L) == CURLE_OK
        && curl_easy_setopt (easy, CURLOPT_USERAGENT, agent.toRawUTF8()) == CURLE_OK
        && curl_easy_setopt (easy, CURLOPT_CONNECTTIMEOUT_MS, (long) timeoutMs) == CURLE_OK
        && curl_easy_setopt (easy, CURLOPT_LOW_SPEED_LIMIT, 100L) == CURLE_OK
        && curl_easy_setopt (easy, CURLOPT_LOW_SPEED_TIME, stallSeconds) == CURLE_OK
        && curl_easy_setopt (easy, CURLOPT_WRITEFUNCTION, append) == CURLE_OK
        && curl_easy_setopt (easy, CURLOPT_WRITEDATA, &body) == CURLE_OK;
}

bool VersionManager::Request::transfer (CURLM* transfers)
{
    for (;;)
    {
        int stillRunning = 0;
        if (curl_multi_perform (transfers, &stillRunning) != CURLM_OK)
            return false;

        if (stillRunning == 0)
            break;

        // Returns when the connection is ready, at libcurl's next time-out, or at abort().
        if (curl_multi_poll (transfers, nullptr, 0, 1000, nullptr) != CURLM_OK || isAborted())
            return false;
    }

    int queued = 0;
    const auto* message = curl_multi_info_read (transfers, &queued);
    return message != nullptr && message->msg == CURLMSG_DONE && message->data.result == CURLE_OK;
}

#else

juce::String VersionManager::Request::fetch (int timeoutMs)
{
    juce::WebInputStream stream (juce::URL (url), false);
    stream.withConnectionTimeout (timeoutMs);

    {
        const std::lock_guard<std::mutex> guard (lock);
        if (aborted)
            return {};
        running = &stream;
    }

    // One byte more than the limit tells a body that is too long.
    juce::MemoryBlock body;
    if (stream.connect (nullptr) && ! stream.isError())
        stream.readIntoMemoryBlock (body, (int) maximumReplySize + 1);

    const auto reply = body.getSize() <= maximumReplySize
                         ? juce::String::createStringFromData (body.getData(), (int) body.getSize())
                         : juce::String();

    const std::lock_guard<std::mutex> guard (lock);
    running = nullptr;
    return aborted ? juce::String() : reply;
}

#endif

//==============================================================================
VersionManager::VersionManager() : VersionManager (api::product_version) {}

VersionManager::VersionManager (const juce::String& productVersionAddress)
    : juce::Thread (CVX_PRODUCT_NAME " - Version Manager"),
      builtInVersion (CVX_PRODUCT_VERSION),
      request (std::make_unique<Request> (juce::URL (productVersionAddress)
                                              .withParameter ("product", CVX_PRODUCT_NAME)
                                              .toString (true)))
{
    startThread (juce::Thread::Priority::background);
}

VersionManager::~VersionManager()
{
    signalThreadShouldExit();
    request->abort();

    // Aborted, the request returns at once, so this join is short. The thread is never
    // killed instead: killed in a network call, it could leave the HTTP library's locks taken.
    waitForThreadToExit (-1);
}

bool VersionManager::isNewer (const juce::String& reply, const juce::String& current)
{
    if (! reply.containsOnly ("0123456789."))
        return false;

    juce::StringArray remote, local;
    remote.addTokens (reply, ".", "");
    local.addTokens (current, ".", "");

    const int common = std::min (remote.size(), local.size());
    for (int i = 0; i < common; ++i)
    {
        const int r = remote[i].getIntValue();
        const int l = local[i].getIntValue();
        if (r != l)
            return r > l;
    }

    // Only the first extra component counts: 0.8.0.1 is newer than 0.8.0, 0.8.0.0.5 is not.
    return remote.size() > local.size() && remote[local.size()].getIntValue() > 0;
}

#if defined (__GLIBC__)
extern "C" int __cxa_thread_atexit_impl (void (*) (void*), void*, void*);
extern "C" void* __dso_handle;
#endif

namespace
{
    /** Keeps this image loaded until the calling thread has ended. The framework lets the
        manager's thread end on its own: the manager's destructor sees it finished while it
        still has a few instructions of this image to run, and a host may unload the plug-in
        right then. The C library does not unload an image while a thread has an exit handler
        registered for it, and runs the handlers only once the thread has returned from all of
        the image's code. Registered directly rather than through a thread_local object, so that
        the image carries no thread-local storage, which a leak checker walking the threads of
        a process that has unloaded it would trip over. */
    void holdImageUntilThreadEnds()
    {
       #if defined (__GLIBC__)
        __cxa_thread_atexit_impl ([] (void*) {}, nullptr, &__dso_handle);
       #endif
    }
} // namespace

void VersionManager::run()
{
    holdImageUntilThreadEnds();

    const auto reply = request->fetch (requestTimeoutMs);

    if (! threadShouldExit() && isNewer (reply, builtInVersion))
        newVersionAvailable.exchange (true);
}

} // namespace cvx
