/*
 * Runs an HTTPS server inside the test process and makes its certificates through the openssl
 * command. Constructing a server fetches the shared certificate set, picks the pair for the
 * requested identity, registers the handlers, binds a free port and starts a listening thread. The
 * handlers store requests under a mutex, and the test reads copies of them through received().
 * When a setup step fails, construction ends early with no thread running, which leaves the
 * destructor nothing to stop.
 */
#include "diagnostics/LoopbackHttpsServer.h"

#include <httplib.h>

#include <cstdlib>
#include <fstream>

#include "platform/foundation/TemporaryFolder.h"

namespace harlune::testsupport {

namespace {

// Success means exit status 0. The redirection hides the command's output, so a caller learns just
// pass or fail.
bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

}  // namespace

const std::optional<TestCertificates>& TestCertificates::get() {
    static TemporaryFolder dir;
    // Runs on the first call and keeps its result, a failure included, for the rest of the
    // process. dir is static too, so the files outlive this lambda.
    static const std::optional<TestCertificates> certificates = []() -> std::optional<TestCertificates> {
        const auto at = [](const char* name) { return dir.path() / name; };
        const std::string key = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
        TestCertificates made{
            .caFile = at("ca.pem"),
            .trustedCert = at("trusted.pem"),
            .trustedKey = at("trusted.key"),
            .wrongHostCert = at("wrong-host.pem"),
            .wrongHostKey = at("wrong-host.key"),
            .untrustedCert = at("untrusted.pem"),
            .untrustedKey = at("untrusted.key"),
        };
        // Makes a key and a request, then has the CA sign it. The address goes into subjectAltName
        // through leaf.ext; that stream closes at the end of its statement, so the file is
        // complete before openssl reads it. Calls share leaf.csr and leaf.ext and must run one
        // after another.
        const auto signedLeaf = [&](const std::filesystem::path& cert, const std::filesystem::path& privateKey,
                                    const std::string& address, int serial) {
            const auto request = dir.path() / "leaf.csr";
            const auto extensions = dir.path() / "leaf.ext";
            std::ofstream(extensions) << "subjectAltName=IP:" << address << "\n";
            return run("openssl req " + key + " -keyout " + privateKey.string() + " -out " + request.string() +
                       " -subj /CN=" + address) &&
                   run("openssl x509 -req -in " + request.string() + " -CA " + made.caFile.string() + " -CAkey " +
                       at("ca.key").string() + " -set_serial " + std::to_string(serial) +
                       " -days 2 -extfile " + extensions.string() + " -out " + cert.string());
        };
        // The && chain stops at the first failure and fixes the order: ca.pem and ca.key must
        // exist before a leaf can be signed.
        const bool ok =
            run("openssl req -x509 " + key + " -keyout " + at("ca.key").string() + " -out " + made.caFile.string() +
                " -days 2 -subj /CN=Harlune-Test-CA") &&
            signedLeaf(made.trustedCert, made.trustedKey, "127.0.0.1", 2) &&
            signedLeaf(made.wrongHostCert, made.wrongHostKey, "127.0.0.2", 3) &&
            run("openssl req -x509 " + key + " -keyout " + made.untrustedKey.string() + " -out " +
                made.untrustedCert.string() + " -days 2 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1");
        return ok ? std::optional(made) : std::nullopt;
    }();
    return certificates;
}

struct LoopbackHttpsServer::Server : httplib::SSLServer {
    using httplib::SSLServer::SSLServer;
};

LoopbackHttpsServer::LoopbackHttpsServer(Identity identity) {
    const auto& certificates = TestCertificates::get();
    if (!certificates) return;
    const auto& [cert, key] = identity == Identity::trusted     ? std::pair(certificates->trustedCert, certificates->trustedKey)
                              : identity == Identity::wrongHost ? std::pair(certificates->wrongHostCert, certificates->wrongHostKey)
                                                                : std::pair(certificates->untrustedCert, certificates->untrustedKey);
    server_ = std::make_unique<Server>(cert.c_str(), key.c_str());
    if (!server_->is_valid()) return;

    // One request per connection: a kept-alive connection would hold stop() up for seconds.
    server_->set_keep_alive_max_count(1);
    const auto record = [this](const httplib::Request& request) {
        std::lock_guard lock(mutex_);
        received_.push_back({request.method, request.path, request.get_header_value("Content-Type"), request.body});
    };
    // status_ is read per request, so answer() affects the next one. With 302 the reply also gets
    // a Location on this same server; port_ is set before the thread starts, so reading it here
    // needs no lock.
    server_->Post("/upload", [this, record](const httplib::Request& request, httplib::Response& response) {
        record(request);
        response.status = status_.load();
        if (response.status >= 300 && response.status < 400) response.set_header("Location", url("/elsewhere"));
        response.set_content("{\"note\":\"a body the client must not print\"}", "application/json");
    });
    const auto elsewhere = [record](const httplib::Request& request, httplib::Response& response) {
        record(request);
        response.status = 200;
    };
    // A client may turn a redirected POST into a GET or repeat it as a POST, so both are recorded.
    server_->Get("/elsewhere", elsewhere);
    server_->Post("/elsewhere", elsewhere);

    // Bound and listening from here on: connections wait in the backlog until the thread accepts.
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) return;
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() does nothing before the server runs, so the destructor must not come earlier.
    while (!server_->is_running()) std::this_thread::yield();
}

// The join must come before the members go away, because the handlers use mutex_, status_ and
// received_ through this.
LoopbackHttpsServer::~LoopbackHttpsServer() {
    if (thread_.joinable()) {
        server_->stop();
        thread_.join();
    }
}

std::string LoopbackHttpsServer::url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<LoopbackHttpsServer::Received> LoopbackHttpsServer::received() const {
    std::lock_guard lock(mutex_);
    return received_;
}

}  // namespace harlune::testsupport
