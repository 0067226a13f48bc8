#include "tuiodecoder.h"

#include <lo/lo.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

int32_t slotOf(int32_t number)
{
    return (number - 1) % 31 + 1;
}

// liblo's arguments sit at 4-byte boundaries inside the message: read them by bytes rather
// than through the (8-byte aligned) lo_arg union, whose pointer type alone promises more.
int32_t intAt(const lo_arg *argument)
{
    int32_t value = 0;
    std::memcpy(&value, reinterpret_cast<const char *>(argument), sizeof value);
    return value;
}

float floatAt(const lo_arg *argument)
{
    float value = 0;
    std::memcpy(&value, reinterpret_cast<const char *>(argument), sizeof value);
    return value;
}

const char *textAt(const lo_arg *argument)
{
    return reinterpret_cast<const char *>(argument);
}

bool allOf(const char *types, char type, int from)
{
    for (const char *t = types + from; *t; ++t) {
        if (*t != type)
            return false;
    }
    return true;
}

} // namespace

TuioDecoder::TuioDecoder(char mode, int width, int height, Sink sink)
    : m_mode(mode)
    , m_width(width)
    , m_height(height)
    , m_sink(std::move(sink))
{
    // liblo decodes datagrams only through a server; this one is a local socket in a private
    // folder that nobody uses, so the decoder itself listens on no network address.
    char folder[] = "/tmp/tarvik-XXXXXX";
    if (!::mkdtemp(folder))
        return;
    m_socketFolder = folder;
    const std::string path = m_socketFolder + "/decoder";
    m_server = lo_server_new_with_proto(path.c_str(), LO_UNIX, nullptr);
    if (!m_server)
        return;
    lo_server_add_bundle_handlers(m_server, &TuioDecoder::bundleStart,
                                  nullptr, this);
    if (m_mode == 'U') {
        lo_server_add_method(m_server, "/tuio2/frm", nullptr, &tuio2Frame, this);
        lo_server_add_method(m_server, "/tuio2/ptr", nullptr, &tuio2Pointer, this);
        lo_server_add_method(m_server, "/tuio2/alv", nullptr, &tuio2Alive, this);
    } else {
        lo_server_add_method(m_server, "/tuio/2Dcur", nullptr, &tuio11, this);
    }
}

TuioDecoder::~TuioDecoder()
{
    if (m_server)
        lo_server_free(m_server);
    if (!m_socketFolder.empty()) {
        ::unlink((m_socketFolder + "/decoder").c_str());
        ::rmdir(m_socketFolder.c_str());
    }
}

bool TuioDecoder::dispatch(const void *data, size_t size)
{
    if (!m_server || !data || size == 0 || size > 65536)
        return false;
    std::vector<char> copy(static_cast<const char *>(data), static_cast<const char *>(data) + size);
    return lo_server_dispatch_data(m_server, copy.data(), copy.size()) > 0;
}

int TuioDecoder::bundleStart(lo_timetag, void *self)
{
    static_cast<TuioDecoder *>(self)->m_currentSource.clear();
    return 0;
}

TuioDecoder::Source *TuioDecoder::source(const std::string &name)
{
    auto it = m_sources.find(name);
    if (it != m_sources.end())
        return &it->second;
    if (m_sources.size() >= kMaxSources)
        return nullptr;
    return &m_sources[name];
}

bool TuioDecoder::scale(float nx, float ny, int32_t &x, int32_t &y) const
{
    if (!std::isfinite(nx) || !std::isfinite(ny) || std::fabs(nx) > 1e4f || std::fabs(ny) > 1e4f)
        return false;
    x = int32_t(std::lround(double(nx) * m_width));
    y = int32_t(std::lround(double(ny) * m_height));
    return true;
}

int32_t TuioDecoder::takeNumber()
{
    int32_t number = 1;
    while (m_numbers.count(number))
        ++number;
    m_numbers.insert(number);
    return number;
}

void TuioDecoder::apply(Source &s)
{
    std::set<int32_t> alive(s.alive.begin(), s.alive.end());
    if (!s.aliveGiven) {
        for (const auto &[id, contact] : s.contacts)
            alive.insert(id);
        for (const auto &update : s.updates)
            alive.insert(update.first);
    }
    for (const auto &[id, position] : s.updates) {
        if (!alive.count(id))
            continue; // a position for a contact that is not alive
        auto it = s.contacts.find(id);
        if (it == s.contacts.end()) {
            if (s.contacts.size() >= kMaxContactsPerSource)
                continue;
            it = s.contacts.emplace(id, Contact{takeNumber(), 0, 0}).first;
        }
        it->second.x = position.first;
        it->second.y = position.second;
        m_sink(Point{it->second.identifier, 1, position.first, position.second, slotOf(it->second.identifier)});
    }
    for (auto it = s.contacts.begin(); it != s.contacts.end();) {
        if (alive.count(it->first)) {
            ++it;
            continue;
        }
        const Contact gone = it->second;
        m_numbers.erase(gone.identifier);
        it = s.contacts.erase(it);
        m_sink(Point{gone.identifier, 0, gone.x, gone.y, slotOf(gone.identifier)});
    }
    s.alive.clear();
    s.aliveGiven = false;
    s.updates.clear();
}

int TuioDecoder::tuio11(const char *, const char *types, lo_arg **args, int argc, lo_message, void *self)
{
    auto *d = static_cast<TuioDecoder *>(self);
    if (argc < 1 || types[0] != 's')
        return 0;
    const std::string command = textAt(args[0]);
    if (command == "source") {
        if (std::strcmp(types, "ss") == 0)
            d->m_currentSource = textAt(args[1]);
        return 0;
    }
    Source *s = d->source(d->m_currentSource);
    if (!s)
        return 0;
    if (command == "alive") {
        if (!allOf(types, 'i', 1))
            return 0;
        s->alive.clear();
        for (int i = 1; i < argc; ++i)
            s->alive.push_back(intAt(args[i]));
        s->aliveGiven = true;
    } else if (command == "set") {
        if (std::strcmp(types, "sifffff") != 0)
            return 0;
        int32_t x = 0, y = 0;
        if (!d->scale(floatAt(args[2]), floatAt(args[3]), x, y))
            return 0;
        s->updates.push_back({intAt(args[1]), {x, y}});
    } else if (command == "fseq") {
        if (std::strcmp(types, "si") != 0)
            return 0;
        const int32_t frame = intAt(args[1]);
        const int64_t behind = int64_t(s->lastFrame) - frame;
        // A frame behind the last applied one is late, unless its number says the sender
        // started again (0 or less, or more than 100 behind).
        if (frame > 0 && behind > 0 && behind <= 100) {
            s->alive.clear();
            s->aliveGiven = false;
            s->updates.clear();
            return 0;
        }
        d->apply(*s);
        if (frame > 0)
            s->lastFrame = frame;
    }
    return 0;
}

int TuioDecoder::tuio2Frame(const char *, const char *types, lo_arg **args, int, lo_message, void *self)
{
    auto *d = static_cast<TuioDecoder *>(self);
    if (std::strcmp(types, "it") == 0) {
        d->m_currentSource.clear();
    } else if (std::strcmp(types, "itis") == 0) {
        d->m_currentSource = textAt(args[3]);
    } else {
        return 0;
    }
    if (Source *s = d->source(d->m_currentSource)) { // a new frame starts afresh
        s->alive.clear();
        s->aliveGiven = false;
        s->updates.clear();
    }
    return 0;
}

int TuioDecoder::tuio2Pointer(const char *, const char *types, lo_arg **args, int, lo_message, void *self)
{
    auto *d = static_cast<TuioDecoder *>(self);
    if (std::strcmp(types, "iiiffffff") != 0 && std::strcmp(types, "iiifffffffffff") != 0)
        return 0;
    Source *s = d->source(d->m_currentSource);
    int32_t x = 0, y = 0;
    if (!s || !d->scale(floatAt(args[3]), floatAt(args[4]), x, y))
        return 0;
    s->updates.push_back({intAt(args[0]), {x, y}});
    return 0;
}

int TuioDecoder::tuio2Alive(const char *, const char *types, lo_arg **args, int argc, lo_message, void *self)
{
    auto *d = static_cast<TuioDecoder *>(self);
    if (!allOf(types, 'i', 0))
        return 0;
    Source *s = d->source(d->m_currentSource);
    if (!s)
        return 0;
    s->alive.clear();
    for (int i = 0; i < argc; ++i)
        s->alive.push_back(intAt(args[i]));
    s->aliveGiven = true;
    d->apply(*s);
    return 0;
}
