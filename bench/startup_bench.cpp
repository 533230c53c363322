// What a user waits for at start: from the moment the program is started until the X server maps
// its splash and its main window, side by side with a bare QMainWindow that loads QtPdf
// (startup_bare_window). The program's discovery is answered by the local simulator. Rounds
// alternate between the two programs, each start with a fresh HOME, as on a first start; the
// medians and their ratios are printed, and the resident memory of each once it has shown its
// main window and settled (idle).
// Run under an X server: xvfb-run -a build/bench/startup_bench [--rounds N] [--program PATH]
// (PATH: another build of the program to time, for a before/after comparison). Both programs run
// on a session bus of the benchmark's own.

#include "simulator.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <xcb/xcb.h>

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Top-level windows as the X server maps them: every child of the root window, with its size.
class MapWatch {
public:
    struct Mapped {
        double ms = 0;  // since the watch's start()
        int width = 0;
        int height = 0;
    };

    MapWatch() : connection_(xcb_connect(nullptr, nullptr)) {
        if (xcb_connection_has_error(connection_))
            throw std::runtime_error("no X server: run under xvfb-run");
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(connection_);
    }
    ~MapWatch() { xcb_disconnect(connection_); }
    MapWatch(const MapWatch&) = delete;
    MapWatch& operator=(const MapWatch&) = delete;

    void start() {
        while (auto* event = xcb_poll_for_event(connection_))
            std::free(event);
        start_ = Clock::now();
    }

    // The next top-level window mapped, or none within limitMs.
    std::optional<Mapped> next(int limitMs) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(limitMs);
        for (;;) {
            while (auto* event = xcb_poll_for_event(connection_)) {
                const bool mapped = (event->response_type & 0x7f) == XCB_MAP_NOTIFY;
                const xcb_window_t window = reinterpret_cast<xcb_map_notify_event_t*>(event)->window;
                std::free(event);
                if (mapped)
                    return measure(window);
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0)
                return std::nullopt;
            pollfd fd{xcb_get_file_descriptor(connection_), POLLIN, 0};
            ::poll(&fd, 1, static_cast<int>(left));
        }
    }

private:
    Mapped measure(xcb_window_t window) {
        Mapped result{msSince(start_), 0, 0};
        if (auto* geometry = xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr)) {
            result.width = geometry->width;
            result.height = geometry->height;
            std::free(geometry);
        }
        return result;
    }

    xcb_connection_t* connection_;
    xcb_window_t root_ = 0;
    Clock::time_point start_;
};

// One start of a program: the time to its first mapped window and to its main window (the first
// one at least 1000 x 700), its resident memory once idle, then the process is ended.
struct Start {
    double first = 0;
    double main = 0;
    double idleMiB = 0;
};

// VmRSS of a process, in MiB.
double residentMiB(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

// How long a program is left after its main window before its memory is read.
constexpr int kSettleMs = 1500;

Start timeStart(MapWatch& watch, const QString& program, const QProcessEnvironment& environment) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    watch.start();
    process.start(program, {});
    Start result;
    bool first = true;
    for (;;) {
        const auto mapped = watch.next(60000);
        if (!mapped)
            throw std::runtime_error("no main window from " + program.toStdString());
        if (first)
            result.first = mapped->ms;
        first = false;
        if (mapped->width >= 1000 && mapped->height >= 700) {
            result.main = mapped->ms;
            break;
        }
    }
    QThread::msleep(kSettleMs);
    result.idleMiB = residentMiB(process.processId());
    process.terminate();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(5000);
    }
    return result;
}

// A session bus of the benchmark's own, as every desktop has one. Without it, the first window of
// each program would wait for the bus library's attempt to start one (a fork and a failed exec)
// that no user pays.
class SessionBus {
public:
    SessionBus() {
        daemon_.start(QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (!daemon_.waitForStarted(5000) || !daemon_.waitForReadyRead(5000))
            throw std::runtime_error("cannot start dbus-daemon (Debian package dbus-daemon)");
        address_ = QString::fromUtf8(daemon_.readLine().trimmed());
    }
    ~SessionBus() {
        daemon_.terminate();
        if (!daemon_.waitForFinished(5000))
            daemon_.kill();
    }
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;

    const QString& address() const { return address_; }

private:
    QProcess daemon_;
    QString address_;
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The program's environment: a fresh home and a runtime folder of its own, discovery and TLS
// pointed at the simulator, the X server and the session bus of this run.
QProcessEnvironment programEnvironment(const TestSimulator& simulator, const QTemporaryDir& home,
                                       const QTemporaryDir& runtime, const SessionBus& bus) {
    QFile props(home.filePath(QStringLiteral("environment.properties")));
    if (!props.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write the environment properties");
    props.write("version.api=1\nlang.default=it\ndiscovery.url=" + simulator.discoveryAddress().toUtf8() +
                "\ntls.ca.file=" + simulator.caFile().toUtf8() + "\n");
    props.close();
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    environment.insert(QStringLiteral("QUILLORA_ENVIRONMENT"), props.fileName());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    return environment;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");  // the benchmark itself shows nothing
    QCoreApplication application(argc, argv);
    int rounds = 9;
    QString program = QStringLiteral(QUILLORA_EXECUTABLE_PATH);
    const QStringList args = QCoreApplication::arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--rounds"))
            rounds = std::max(1, args[i + 1].toInt());
        else if (args[i] == QLatin1String("--program"))
            program = args[i + 1];
    }
    try {
        MapWatch watch;
        TestSimulator simulator;
        QTemporaryDir runtime;
        SessionBus bus;
        // Every start in a home of its own that nothing was written to before.
        const auto timeFresh = [&](const QString& path) {
            QTemporaryDir home;
            return timeStart(watch, path, programEnvironment(simulator, home, runtime, bus));
        };
        const QString bare = QStringLiteral(QUILLORA_BARE_WINDOW_PATH);
        // One start of each first, so that their files are in the cache.
        timeFresh(bare);
        timeFresh(program);
        std::vector<double> bareMain, splash, window, bareIdle, idle;
        for (int round = 0; round < rounds; ++round) {
            const Start b = timeFresh(bare);
            const Start q = timeFresh(program);
            std::printf("round %d: bare window %.1f ms | splash %.1f ms | main window %.1f ms | idle %.1f / %.1f MiB\n",
                        round + 1, b.main, q.first, q.main, b.idleMiB, q.idleMiB);
            bareMain.push_back(b.main);
            splash.push_back(q.first);
            window.push_back(q.main);
            bareIdle.push_back(b.idleMiB);
            idle.push_back(q.idleMiB);
        }
        const double bareMs = median(bareMain);
        std::printf("medians of %d rounds: bare window %.1f ms, splash %.1f ms, main window %.1f ms\n", rounds, bareMs,
                    median(splash), median(window));
        // Each ratio with the range of its rounds, round n of the program against round n of the bare window.
        const auto ratio = [&](const char* label, const std::vector<double>& ours) {
            std::vector<double> each;
            for (std::size_t i = 0; i < ours.size(); ++i)
                each.push_back(ours[i] / bareMain[i]);
            const auto [lo, hi] = std::minmax_element(each.begin(), each.end());
            std::printf("%s / bare window = %.2f (rounds %.2f-%.2f)\n", label, median(ours) / bareMs, *lo, *hi);
        };
        ratio("splash", splash);
        ratio("main window", window);
        std::printf("idle memory: bare window %.1f MiB, program %.1f MiB\n", median(bareIdle), median(idle));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "startup_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
