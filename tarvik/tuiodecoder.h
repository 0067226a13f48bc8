#pragma once

#include <lo/lo.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

// Turns TUIO 1.1 (/tuio/2Dcur) or TUIO 2.0 (/tuio2/frm, /tuio2/ptr, /tuio2/alv) datagrams into
// point events in pixels of the given size. State is kept per source and session id. Each
// contact gets the lowest free number from 1 up for its life, and colour slot number
// wrapped into 1..31. Malformed messages are dropped whole.
class TuioDecoder
{
public:
    struct Point
    {
        int32_t identifier;
        int32_t state; // 0: lifted at (x, y)
        int32_t x;
        int32_t y;
        int32_t slot;
    };
    using Sink = std::function<void(const Point &)>;

    // mode 'T' (TUIO 1.1) or 'U' (TUIO 2.0).
    TuioDecoder(char mode, int width, int height, Sink sink);
    ~TuioDecoder();
    TuioDecoder(const TuioDecoder &) = delete;
    TuioDecoder &operator=(const TuioDecoder &) = delete;

    // Decodes one datagram (a message or a bundle). False when liblo rejected it.
    bool dispatch(const void *data, size_t size);

    // Limits on what a sender can make the decoder keep.
    static constexpr size_t kMaxSources = 64;
    static constexpr size_t kMaxContactsPerSource = 1024;

private:
    struct Contact
    {
        int32_t identifier;
        int32_t x;
        int32_t y;
    };
    struct Source
    {
        int32_t lastFrame = 0;
        std::map<int32_t, Contact> contacts;       // by session id
        bool aliveGiven = false;
        std::vector<int32_t> alive;                 // of the frame being received
        std::vector<std::pair<int32_t, std::pair<int32_t, int32_t>>> updates; // session id, position
    };

    // liblo's handlers.
    static int tuio11(const char *path, const char *types, lo_arg **argv, int argc, lo_message message, void *self);
    static int tuio2Frame(const char *path, const char *types, lo_arg **argv, int argc, lo_message message, void *self);
    static int tuio2Pointer(const char *path, const char *types, lo_arg **argv, int argc, lo_message message,
                            void *self);
    static int tuio2Alive(const char *path, const char *types, lo_arg **argv, int argc, lo_message message, void *self);
    static int bundleStart(lo_timetag time, void *self);

    Source *source(const std::string &name);
    bool scale(float nx, float ny, int32_t &x, int32_t &y) const;
    void apply(Source &s);
    int32_t takeNumber();

    char m_mode;
    int m_width;
    int m_height;
    Sink m_sink;
    lo_server m_server = nullptr;
    std::string m_socketFolder;
    std::map<std::string, Source> m_sources;
    std::string m_currentSource;
    std::set<int32_t> m_numbers; // numbers held by live contacts
};
