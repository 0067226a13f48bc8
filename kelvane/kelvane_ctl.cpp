// kelvane-ctl: plugs and unplugs the simulated frames of a running program.
//   kelvane-ctl plug [FILE]   connect the frames (described anew from FILE, if given)
//   kelvane-ctl unplug        remove them, as a pulled cable would
//   kelvane-ctl status        what the library simulates now
#include "controlserver.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

const char kUsage[] = "Usage: kelvane-ctl plug [FILE] | unplug | status | --help | --version\n"
                      "  plug [FILE]  connect the simulated frames (described anew from FILE, if given)\n"
                      "  unplug       remove them, as a pulled cable would\n"
                      "  status       what the touch library simulates now\n"
                      "Exit codes: 0 done, 1 the library refused, 2 cannot or a usage error.\n";

// The commands, and how many operands each takes at most.
struct Command
{
    const char *name;
    int operands;
};
constexpr Command kCommands[] = {{"plug", 1}, {"unplug", 0}, {"status", 0}};

// As marlune-results says it: the reason, then the usage, on standard error; exit 2.
int usageError(const QByteArray &why)
{
    std::fprintf(stderr, "kelvane-ctl: %s\n", why.constData());
    std::fputs(kUsage, stderr);
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    // --help and --version answer wherever they stand, as in the other programs of the station.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("kelvane-ctl %s\n", KELVANE_VERSION);
            return 0;
        }
    }
    if (argc < 2)
        return usageError("no command given");
    const auto found = std::find_if(std::begin(kCommands), std::end(kCommands),
                                    [&](const Command &c) { return std::strcmp(c.name, argv[1]) == 0; });
    if (found == std::end(kCommands))
        return usageError(QByteArray("unknown command \"") + QByteArray(argv[1]).left(40) + '"');
    if (argc - 2 > found->operands)
        return usageError(QByteArray(found->name) + " takes " + (found->operands == 0 ? "no " : "no more than a file, not ")
                          + QByteArray(argv[2 + found->operands]).left(40));
    QByteArray line = argv[1];
    if (argc == 3)
        line += ' ' + QFile::encodeName(QFileInfo(QFile::decodeName(argv[2])).absoluteFilePath());
    line += '\n';

    const QByteArray path = QFile::encodeName(kelvane::ControlServer::socketPath());
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const int connection = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (connection < 0 || size_t(path.size()) >= sizeof address.sun_path) {
        std::perror("kelvane-ctl");
        return 2;
    }
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    if (::connect(connection, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        std::fprintf(stderr, "kelvane-ctl: no program with the touch library is running (%s)\n", path.constData());
        return 2;
    }
    if (::send(connection, line.constData(), size_t(line.size()), MSG_NOSIGNAL) != line.size()) {
        std::perror("kelvane-ctl");
        return 2;
    }
    QByteArray answer;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(connection, buffer, sizeof buffer)) > 0)
        answer.append(buffer, n);
    ::close(connection);
    std::fputs(answer.constData(), stdout);
    return answer.startsWith("ok") ? 0 : 1;
}
