#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include <QCoreApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>

#include "app/SingleInstance.h"
#include "app/support/ProgramEnvironment.h"
#include "app/support/RunningProgram.h"
#include "platform/foundation/FileContents.h"
#include "platform/foundation/OtherUser.h"

using namespace harlune::app;
using harlune::app::testsupport::eventually;
using harlune::app::testsupport::Program;
using harlune::app::testsupport::ProgramEnvironment;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Whether process `pid` holds a kernel lock (flock) on `file`.
bool holdsLock(qint64 pid, const fs::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) return false;
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
        std::istringstream fields(line);
        std::string number, kind, mode, access, holder, device;
        fields >> number >> kind >> mode >> access >> holder >> device;
        if (kind == "FLOCK" && holder == std::to_string(pid) &&
            device.substr(device.rfind(':') + 1) == std::to_string(info.st_ino)) {
            return true;
        }
    }
    return false;
}

// A listening socket of someone else's at `path`; it counts the requests that reach it.
class ForeignListener {
public:
    explicit ForeignListener(const fs::path& path) : path_(path) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        EXPECT_EQ(::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << path;
        EXPECT_EQ(::listen(fd_, 8), 0);
        ::chmod(path.c_str(), 0777);
    }
    ~ForeignListener() { ::close(fd_); }

    int requests() {
        while (true) {
            const int peer = ::accept(fd_, nullptr, nullptr);
            if (peer < 0) return accepted_;
            ++accepted_;
            ::close(peer);
        }
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
    int fd_ = -1;
    int accepted_ = 0;
};

// A socket another user listens on at `path` (in a folder of theirs), answering every request as
// a running copy would; it counts the requests it heard.
class ForeignAnswerer {
public:
    explicit ForeignAnswerer(const fs::path& path) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        // The other user binds and listens: the kernel then names them to whoever connects.
        const uid_t other = harlune::testsupport::otherUser;
        const pid_t child = ::fork();
        if (child == 0) {
            const bool listening = ::setgroups(0, nullptr) == 0 && ::setresgid(other, other, other) == 0 &&
                                   ::setresuid(other, other, other) == 0 &&
                                   ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                                   ::listen(fd, 8) == 0;
            ::_exit(listening ? 0 : 1);
        }
        int status = 0;
        EXPECT_TRUE(child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
                    WEXITSTATUS(status) == 0)
            << path;
        QObject::connect(&server_, &QLocalServer::newConnection, [this] {
            while (QLocalSocket* peer = server_.nextPendingConnection()) {
                QObject::connect(peer, &QLocalSocket::readyRead, peer, [this, peer] {
                    if (!peer->canReadLine()) return;
                    ++requests_;
                    peer->write("ok\n");
                    peer->flush();
                });
            }
        });
        server_.listen(qintptr(fd));
    }

    int requests() const { return requests_; }

private:
    QLocalServer server_;
    int requests_ = 0;
};

// A user other than this one, for what another user would have made first (only root can make
// files of another user).
std::optional<uid_t> otherUser() {
    if (::geteuid() != 0) return std::nullopt;
    return ::geteuid() + 4242;
}

// A folder someone else made first: theirs where that can be arranged, else open to everyone.
void makeForeignFolder(const fs::path& folder) {
    fs::create_directories(folder);
    ::chmod(folder.c_str(), 0777);
    if (const auto other = otherUser()) {
        ASSERT_EQ(::chown(folder.c_str(), *other, *other), 0);
    }
}

// Each row prepares the lock file in the settings folder before a copy starts, then checks what the copy
// did: started (it holds the lock, keeps running, quits cleanly), was forwarded to a copy that
// answers (exit 0), or gave up on one that does not (a line, non-zero).
TEST(SingleInstanceTest, OnlyALiveCopyThatHoldsTheLockKeepsAnotherFromStarting) {
    enum class Outcome { starts, forwarded, unanswered };
    struct Row {
        const char* what;
        std::function<void(ProgramEnvironment&)> prepare;
        Outcome outcome;
    };
    int activations = 0;
    std::unique_ptr<SingleInstance> liveCopy;
    int lockHolder = -1;
    const auto lockFile = [](ProgramEnvironment& world) { return world.settings() / "harlune.lock"; };
    std::vector<Row> rows{
        {"no lock", [](ProgramEnvironment&) {}, Outcome::starts},
        {"a live copy",
         [&](ProgramEnvironment& world) {
             liveCopy = std::make_unique<SingleInstance>(world.settings(), world.runtime());
             ASSERT_EQ(liveCopy->claim([&] { ++activations; }), SingleInstance::Claim::first);
         },
         Outcome::forwarded},
        {"a copy that was killed",
         [&](ProgramEnvironment& world) {
             Program killed(world.environment, world.folder.path());
             ASSERT_TRUE(eventually([&] { return holdsLock(killed.pid(), lockFile(world)); }));
             ::kill(pid_t(killed.pid()), SIGKILL);
             killed.finish();
             ASSERT_TRUE(fs::exists(lockFile(world)));
         },
         Outcome::starts},
        {"empty", [&](ProgramEnvironment& world) { harlune::testsupport::writeFile(lockFile(world), ""); },
         Outcome::starts},
        {"garbled",
         [&](ProgramEnvironment& world) { harlune::testsupport::writeFile(lockFile(world), "\x01\xff garbage\n\n"); },
         Outcome::starts},
        {"from another host",
         [&](ProgramEnvironment& world) {
             harlune::testsupport::writeFile(lockFile(world), "1\nharlune\nelsewhere.example\n");
         },
         Outcome::starts},
        {"a holder that never answers",
         [&](ProgramEnvironment& world) {
             lockHolder = ::open(lockFile(world).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
             ASSERT_EQ(::flock(lockHolder, LOCK_EX), 0);
         },
         Outcome::unanswered},
    };
    std::unique_ptr<ForeignAnswerer> impostor;
    if (harlune::testsupport::canPlayOtherUser()) {
        // A holder that has not yet written its socket over what a copy that died wrote: the path
        // of a runtime folder that is gone, where another user listens now. Never heard as the copy.
        rows.push_back({"a holder yet to write its socket, the lock naming another user's",
                        [&](ProgramEnvironment& world) {
                            ::chmod(world.folder.path().c_str(), 0755);
                            const fs::path theirs = world.folder.path() / "theirs";
                            makeForeignFolder(theirs);
                            impostor = std::make_unique<ForeignAnswerer>(theirs / "harlune.socket");
                            harlune::testsupport::writeFile(lockFile(world), (theirs / "harlune.socket").string() + "\n");
                            lockHolder = ::open(lockFile(world).c_str(), O_RDWR | O_CLOEXEC);
                            ASSERT_EQ(::flock(lockHolder, LOCK_EX), 0);
                        },
                        Outcome::unanswered});
    }
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ProgramEnvironment world;
        fs::create_directories(world.settings());
        row.prepare(world);
        Program copy(world.environment, world.folder.path());
        switch (row.outcome) {
            case Outcome::starts:
                EXPECT_TRUE(eventually([&] { return holdsLock(copy.pid(), lockFile(world)); }));
                EXPECT_TRUE(copy.running());
                EXPECT_EQ(copy.quit(), 0) << copy.errors();
                break;
            case Outcome::forwarded:
                EXPECT_EQ(copy.finish(), 0) << copy.errors();
                EXPECT_EQ(activations, 1);
                EXPECT_EQ(copy.errors(), "");
                EXPECT_FALSE(fs::exists(world.diagnosticsLog())) << "the second copy started no mixer";
                liveCopy.reset();
                break;
            case Outcome::unanswered:
                EXPECT_EQ(copy.finish(), 1);
                EXPECT_EQ(copy.errors(), "Harlune: another copy holds " + lockFile(world).string() +
                                             " but did not answer within 2 seconds; this one does not start\n");
                if (impostor) {
                    EXPECT_EQ(impostor->requests(), 0) << "another user's socket heard the request";
                }
                ::close(lockHolder);
                break;
        }
    }
}

// Where the runtime folder cannot be trusted, a copy listens in one private folder of the user's:
// "harlune" in the cache folder, else, without a home or where that path is too long for a socket,
// the per-user name in the temporary folder. Of three starts one runs and the others bring it
// forward, whatever another user made first where the runtime folder, Qt's fallback for it, the
// current folder or the temporary folder would have put ours; nothing reaches a socket there, and
// no folder is left behind.
TEST(SingleInstanceTest, AnUntrustedRuntimeFolderGivesWayToOnePrivateFolderThatEveryStartFinds) {
    const std::string perUser = "harlune-" + std::to_string(::geteuid());
    struct Row {
        const char* what;
        std::function<void(ProgramEnvironment&, QProcessEnvironment&)> prepare;
        bool inTemporaryFolder = false;  // else in the cache folder
    };
    const auto noRuntime = [](ProgramEnvironment&, QProcessEnvironment& environment) {
        environment.remove("XDG_RUNTIME_DIR");
    };
    const auto noHome = [](ProgramEnvironment&, QProcessEnvironment& environment) {
        environment.remove("XDG_RUNTIME_DIR");
        environment.remove("XDG_CACHE_HOME");
        environment.remove("HOME");
    };
    const std::vector<Row> rows{
        {"unset", noRuntime},
        {"relative",
         [](ProgramEnvironment& world, QProcessEnvironment& environment) {
             makeForeignFolder(world.folder.path() / "runtime-relative");
             environment.insert("XDG_RUNTIME_DIR", "runtime-relative");
         }},
        {"another user's",
         [](ProgramEnvironment& world, QProcessEnvironment&) {
             if (const auto other = otherUser()) {
                 ASSERT_EQ(::chown(world.runtime().c_str(), *other, *other), 0);
             } else {
                 ::chmod(world.runtime().c_str(), 0755);
             }
         }},
        {"open to others", [](ProgramEnvironment& world, QProcessEnvironment&) { ::chmod(world.runtime().c_str(), 0711); }},
        {"too long for a socket",
         [](ProgramEnvironment& world, QProcessEnvironment& environment) {
             const fs::path deep = world.runtime() / std::string(100, 'r');
             fs::create_directories(deep);
             ::chmod(deep.c_str(), 0700);
             environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(deep.string()));
         }},
        {"in a folder others may write, without the sticky bit",
         [](ProgramEnvironment& world, QProcessEnvironment& environment) {
             const fs::path run = world.folder.path() / "team" / "run";
             fs::create_directories(run);
             ::chmod(run.parent_path().c_str(), 0777);
             ::chmod(run.c_str(), 0700);
             environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(run.string()));
         }},
        {"unset, and the cache folder in a folder others may write",
         [&](ProgramEnvironment& world, QProcessEnvironment& environment) {
             noRuntime(world, environment);
             const fs::path cache = world.folder.path() / "team" / "cache";
             fs::create_directories(cache);
             ::chmod(cache.parent_path().c_str(), 0777);
             environment.insert("XDG_CACHE_HOME", QString::fromStdString(cache.string()));
         },
         true},
        {"unset, and the per-user temporary folder made first by another user",
         [&](ProgramEnvironment& world, QProcessEnvironment& environment) {
             noRuntime(world, environment);
             makeForeignFolder(world.folder.path() / "tmp" / perUser);
         }},
        {"unset, and no home", noHome, true},
        {"unset, and a cache folder too long for a socket",
         [&](ProgramEnvironment& world, QProcessEnvironment& environment) {
             noRuntime(world, environment);
             environment.insert("XDG_CACHE_HOME",
                                QString::fromStdString((world.cache() / std::string(100, 'c')).string()));
         },
         true},
    };
    const std::string user = ::getpwuid(::geteuid())->pw_name;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ProgramEnvironment world;
        const fs::path tmp = world.folder.path() / "tmp";
        fs::create_directories(tmp);
        QProcessEnvironment environment = world.environment;
        environment.insert("TMPDIR", QString::fromStdString(tmp.string()));
        makeForeignFolder(tmp / ("runtime-" + user));
        row.prepare(world, environment);
        std::vector<std::unique_ptr<ForeignListener>> foreign;
        for (const fs::path& place : {tmp, tmp / ("runtime-" + user), world.folder.path(), world.runtime(),
                                      world.folder.path() / "runtime-relative", tmp / perUser,
                                      world.folder.path() / "team" / "run"}) {
            if (fs::is_directory(place) && !fs::exists(place / "harlune.socket")) {
                foreign.push_back(std::make_unique<ForeignListener>(place / "harlune.socket"));
            }
        }
        const auto tmpBefore = std::distance(fs::directory_iterator(tmp), fs::directory_iterator());

        Program first(environment, world.folder.path());
        const fs::path privateFolder = row.inTemporaryFolder ? tmp / perUser : world.cache() / "harlune";
        ASSERT_TRUE(eventually([&] {
            return holdsLock(first.pid(), world.settings() / "harlune.lock") &&
                   fs::is_socket(privateFolder / "harlune.socket");
        })) << first.errors();
        struct stat info {};
        ASSERT_EQ(::lstat(privateFolder.c_str(), &info), 0);
        EXPECT_EQ(info.st_uid, ::geteuid());
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        for (int start = 2; start <= 3; ++start) {
            Program later(environment, world.folder.path());
            EXPECT_EQ(later.finish(), 0) << "start " << start << ": " << later.errors();
        }
        EXPECT_TRUE(first.running());
        EXPECT_EQ(first.quit(), 0) << first.errors();
        for (const auto& listener : foreign) EXPECT_EQ(listener->requests(), 0) << listener->path();
        const auto tmpAfter = std::distance(fs::directory_iterator(tmp), fs::directory_iterator());
        EXPECT_EQ(tmpAfter, tmpBefore + (row.inTemporaryFolder ? 1 : 0)) << "no folder of its own left behind";
    }
}

// The settings decide, not the runtime folder an environment names: a start under su, cron or a
// bare remote login names none, or another one, and still reaches the copy that runs on the same
// settings, in either order, instead of running beside it and writing over its settings.
TEST(SingleInstanceTest, StartsOnTheSameSettingsMeetWhateverRuntimeFolderTheirEnvironmentsName) {
    using Environment = std::function<void(ProgramEnvironment&, QProcessEnvironment&)>;
    const Environment desktop = [](ProgramEnvironment&, QProcessEnvironment&) {};
    const Environment noRuntime = [](ProgramEnvironment&, QProcessEnvironment& environment) {
        environment.remove("XDG_RUNTIME_DIR");
    };
    const Environment noHome = [](ProgramEnvironment&, QProcessEnvironment& environment) {
        for (const char* name : {"XDG_RUNTIME_DIR", "XDG_CACHE_HOME", "HOME"}) environment.remove(name);
    };
    const Environment anotherRuntime = [](ProgramEnvironment& world, QProcessEnvironment& environment) {
        const fs::path other = world.folder.path() / "other-runtime";
        fs::create_directories(other);
        ::chmod(other.c_str(), 0700);
        environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(other.string()));
    };
    struct Row {
        const char* what;
        Environment first;
        Environment second;
    };
    const std::vector<Row> rows{
        {"a runtime folder, then none", desktop, noRuntime},
        {"none, then a runtime folder", noRuntime, desktop},
        {"a runtime folder, then neither it nor a home", desktop, noHome},
        {"neither a runtime folder nor a home, then a runtime folder", noHome, desktop},
        {"one runtime folder, then another", desktop, anotherRuntime},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ProgramEnvironment world;
        const fs::path tmp = world.folder.path() / "tmp";
        fs::create_directories(tmp);
        world.environment.insert("TMPDIR", QString::fromStdString(tmp.string()));
        QProcessEnvironment firstEnvironment = world.environment;
        QProcessEnvironment secondEnvironment = world.environment;
        row.first(world, firstEnvironment);
        row.second(world, secondEnvironment);

        Program first(firstEnvironment, world.folder.path());
        ASSERT_TRUE(eventually([&] { return fs::exists(world.diagnosticsLog()); })) << "running: " << first.errors();
        Program second(secondEnvironment, world.folder.path());
        EXPECT_EQ(second.finish(10s), 0) << "brought the first forward";
        EXPECT_EQ(second.errors().find("Harlune"), std::string::npos) << "nothing said";
        EXPECT_TRUE(first.running());
        EXPECT_EQ(first.quit(), 0) << first.errors();
    }
}

// The runtime folder in a team's folder, which others may write: another user moves it away while
// a copy runs and makes one of theirs at its name. The next start still reaches the running copy,
// since none listens in a folder whose way others could change, from the first start on.
TEST(SingleInstanceTest, ARuntimeFolderAnotherUserSwapsLetsNoSecondCopyRun) {
    if (!harlune::testsupport::canPlayOtherUser()) GTEST_SKIP() << "needs root, to play another user by a second uid";
    ProgramEnvironment world;
    ::chmod(world.folder.path().c_str(), 0755);  // the other user reaches the team's folder in it
    const fs::path team = world.folder.path() / "team";
    const fs::path run = team / "run";
    fs::create_directories(run);
    ::chmod(team.c_str(), 0777);
    ::chmod(run.c_str(), 0700);
    QProcessEnvironment environment = world.environment;
    environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(run.string()));
    Program first(environment, world.folder.path());
    EXPECT_TRUE(eventually([&] {
        return holdsLock(first.pid(), world.settings() / "harlune.lock") &&
               fs::is_socket(world.cache() / "harlune" / "harlune.socket");
    })) << "the fallback from the first start: " << first.errors();

    using harlune::testsupport::OtherUserStep;
    ASSERT_TRUE(harlune::testsupport::asOtherUser(
        {OtherUserStep::rename(run, team / "moved"), OtherUserStep::makeFolder(run, 0700)}));
    Program second(environment, world.folder.path());
    EXPECT_EQ(second.finish(), 0) << "brought the first forward: " << second.errors();
    EXPECT_TRUE(first.running());
    EXPECT_EQ(first.quit(), 0) << first.errors();
}

// Without a folder of the user's own to listen in, or with a settings folder that someone else
// could change, a copy does not hide behind what no later start could reach: it says that starting
// again will not reach it. Each row prepares the world and gives the place and the reason said.
// Where the copy holds the lock without a socket, a later start on its settings is refused.
TEST(SingleInstanceTest, WithoutAPrivateFolderToMeetInACopySaysSo) {
    struct Row {
        const char* what;
        std::function<std::string(ProgramEnvironment&, QProcessEnvironment&)> prepare;
        bool laterStartRefused = false;
    };
    const std::vector<Row> rows{
        {"no private folder for the socket",
         [](ProgramEnvironment& world, QProcessEnvironment& environment) {
             const fs::path tmp = world.folder.path() / "tmp";
             const fs::path perUser = tmp / ("harlune-" + std::to_string(::geteuid()));
             makeForeignFolder(perUser);
             for (const char* name : {"XDG_RUNTIME_DIR", "XDG_CACHE_HOME", "HOME"}) environment.remove(name);
             environment.insert("TMPDIR", QString::fromStdString(tmp.string()));
             return perUser.string() + ": not a folder of this user closed to others";
         },
         true},
        {"a settings folder others may write, and no private folder for the socket",
         [](ProgramEnvironment& world, QProcessEnvironment& environment) {
             fs::create_directories(world.settings());
             ::chmod(world.settings().c_str(), 0777);
             for (const char* name : {"XDG_RUNTIME_DIR", "XDG_CACHE_HOME", "HOME"}) environment.remove(name);
             const fs::path tmp = world.folder.path() / "tmp";
             makeForeignFolder(tmp / ("harlune-" + std::to_string(::geteuid())));
             environment.insert("TMPDIR", QString::fromStdString(tmp.string()));
             return world.settings().string() + ": " + world.settings().string() + " is writable by others";
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ProgramEnvironment world;
        QProcessEnvironment environment = world.environment;
        const std::string said = row.prepare(world, environment);
        Program copy(environment, world.folder.path());
        ASSERT_TRUE(eventually([&] { return fs::exists(world.diagnosticsLog()); })) << copy.errors();
        if (row.laterStartRefused) {
            Program later(environment, world.folder.path());
            EXPECT_EQ(later.finish(), 1);
            const std::string refusal = later.errors();
            EXPECT_NE(refusal.find("Harlune: another copy holds " + (world.settings() / "harlune.lock").string() +
                                   " but did not answer within 2 seconds; this one does not start\n"),
                      std::string::npos)
                << refusal;
        }
        EXPECT_EQ(copy.quit(), 0);
        const std::string errors = copy.errors();
        EXPECT_NE(errors.find("Harlune: " + said + "; starting Harlune again will not bring this copy forward\n"),
                  std::string::npos)
            << errors;
    }
}

// A settings folder its group may write (as under umask 002) cannot hold the lock: the runtime
// folder, closed to others, holds it, and a later start of the same environment is brought forward.
TEST(SingleInstanceTest, ASettingsFolderOthersMayWriteLeavesTheLockToTheSocketFolder) {
    ProgramEnvironment world;
    fs::create_directories(world.settings());
    ::chmod(world.settings().c_str(), 0775);
    Program first(world.environment, world.folder.path());
    ASSERT_TRUE(eventually([&] { return holdsLock(first.pid(), world.runtime() / "harlune.lock"); })) << first.errors();
    Program second(world.environment, world.folder.path());
    EXPECT_EQ(second.finish(10s), 0) << second.errors();
    EXPECT_TRUE(first.running());
    EXPECT_EQ(first.quit(), 0);
    EXPECT_EQ(first.errors().find("Harlune"), std::string::npos) << first.errors();
}

// A peer of the same user writing to a socket without end, or not at all, costs the first copy
// neither memory nor a wait: it is heard for one request of at most 64 bytes within a second.
TEST(SingleInstanceTest, APeerIsHeardForOneShortRequestWithinASecondAndDroppedOtherwise) {
    ProgramEnvironment world;
    SingleInstance first(world.settings(), world.runtime());
    int activations = 0;
    ASSERT_EQ(first.claim([&] { ++activations; }), SingleInstance::Claim::first);

    // The peer: sends up to `total` bytes of `bytes`, repeated, then reads until the first copy
    // answers or drops it.
    struct Heard {
        std::size_t sent = 0;
        std::string reply;
        bool dropped = false;
    };
    const auto peer = [&](const std::string& bytes, std::size_t total) {
        Heard heard;
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, first.socketPath().c_str(), sizeof address.sun_path - 1);
        EXPECT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        eventually(
            [&] {
                while (heard.sent < total) {
                    const std::size_t offset = heard.sent % bytes.size();
                    const ssize_t count = ::send(fd, bytes.data() + offset, std::min(bytes.size() - offset, total - heard.sent),
                                                 MSG_NOSIGNAL | MSG_DONTWAIT);
                    if (count < 0) {
                        heard.dropped = errno == EPIPE || errno == ECONNRESET;
                        return errno != EAGAIN;
                    }
                    heard.sent += std::size_t(count);
                }
                return true;
            },
            5s);
        eventually(
            [&] {
                char buffer[64];
                const ssize_t count = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
                if (count > 0) heard.reply.append(buffer, std::size_t(count));
                if (count == 0 || (count < 0 && errno == ECONNRESET)) heard.dropped = true;
                return heard.dropped || (count < 0 && errno != EAGAIN);
            },
            5s);
        ::close(fd);
        return heard;
    };
    const auto residentBytes = [] {
        std::ifstream status("/proc/self/status");
        for (std::string line; std::getline(status, line);) {
            if (line.starts_with("VmRSS:")) return std::stoll(line.substr(6)) * 1024;
        }
        return 0LL;
    };

    const Heard asked = peer("activate\n", 9);
    EXPECT_EQ(asked.reply, "ok\n");
    EXPECT_EQ(activations, 1);

    const auto before = residentBytes();
    const Heard flood = peer(std::string(65536, 'x'), 16 << 20);
    EXPECT_TRUE(flood.dropped);
    EXPECT_LT(flood.sent, std::size_t(16 << 20)) << "dropped before it could send it all";
    EXPECT_LT(residentBytes() - before, 4 << 20);

    const auto stallStart = std::chrono::steady_clock::now();
    const Heard stalled = peer("", 0);
    EXPECT_TRUE(stalled.dropped);
    EXPECT_GE(std::chrono::steady_clock::now() - stallStart, 900ms) << "given its second";

    EXPECT_TRUE(peer(std::string(70, 'a') + "\n", 71).dropped) << "over 64 bytes";
    EXPECT_TRUE(peer("activate now\n", 13).dropped) << "not the request";
    EXPECT_EQ(activations, 1);
    EXPECT_EQ(peer("activate\n", 9).reply, "ok\n") << "still listening";
    EXPECT_EQ(activations, 2);
}

TEST(SingleInstanceTest, ALeftoverSocketDoesNotStopTheNextCopyWhoseSocketIsTheUsersOnly) {
    ProgramEnvironment world;
    std::ofstream(world.runtime() / "harlune.socket") << "left by a copy that crashed";
    SingleInstance next(world.settings(), world.runtime());
    EXPECT_EQ(next.claim({}), SingleInstance::Claim::first);
    EXPECT_EQ(fs::status(next.socketPath()).type(), fs::file_type::socket);
    EXPECT_EQ(fs::status(next.socketPath()).permissions() & (fs::perms::group_all | fs::perms::others_all),
              fs::perms::none);
}

}  // namespace
