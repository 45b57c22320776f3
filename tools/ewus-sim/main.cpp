// SPDX-License-Identifier: MIT
// ewus-sim: a test double of the eWUŚ service over HTTPS, for tests, demos and benchmarks.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

#include <httplib.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

#include "simservice.h"

using namespace Qt::StringLiterals;
using namespace pelmora::sim;

namespace {

constexpr auto AuthPath = "/ws-broker-server-ewus/services/Auth";
constexpr auto BrokerPath = "/ws-broker-server-ewus/services/ServiceBroker";

// Faults injected into the replies of the selected endpoints.
struct Faults
{
    // Compared with the "auth" or "broker" label of each route; "all" matches both.
    QString target = u"all"_s; // auth, broker or all
    int latencyMs = 0;
    // 0 keeps the status the service chose.
    int httpStatus = 0;
    QByteArray contentType = "text/xml;charset=UTF-8";
    bool truncate = false;
    bool close = false;
    QByteArray bodyOverride;
    // Kept apart from bodyOverride so that an empty body file still replaces the reply.
    bool hasBodyOverride = false;
    // Counted over the requests of the selected endpoints only.
    int every = 1; // only every n-th request of the selected endpoints gets the faults
};

class RequestLog final
{
public:
    // With an empty path no file is opened and add does nothing. A file that cannot be opened ends
    // the program.
    explicit RequestLog(const QString &path)
    {
        if (path.isEmpty())
            return;
        m_file.setFileName(path);
        if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append))
            qFatal("cannot open the request log %s", qPrintable(path));
    }

    // One line per request: client port (one per connection), path, body with line breaks flattened.
    void add(const httplib::Request &request)
    {
        if (!m_file.isOpen())
            return;
        // Line breaks become spaces so each request stays on one log line.
        QByteArray body = QByteArray::fromStdString(request.body);
        body.replace('\r', ' ').replace('\n', ' ');
        // The server handles requests on several threads. The lock covers only the write and
        // flush, so lines do not interleave.
        std::lock_guard lock(m_mutex);
        m_file.write(QByteArray::number(request.remote_port) + '\t' + QByteArray::fromStdString(request.path) + '\t' +
                     body + '\n');
        m_file.flush();
    }

private:
    QFile m_file;
    std::mutex m_mutex;
};

// When faults do not apply, the service's reply goes out unchanged with the fixed XML content
// type. Otherwise latency, body override, content type and status apply, and then possibly a
// cut-off body.
void respond(const Faults &faults, bool faultsApply, const SimReply &reply, httplib::Response &response)
{
    if (!faultsApply) {
        response.status = reply.status;
        response.set_content(reply.body.toStdString(), "text/xml;charset=UTF-8");
        return;
    }
    if (faults.latencyMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(faults.latencyMs));
    const std::string body = faults.hasBodyOverride ? faults.bodyOverride.toStdString() : reply.body.toStdString();
    const std::string type = faults.contentType.toStdString();
    response.status = faults.httpStatus > 0 ? faults.httpStatus : reply.status;
    if (faults.close || faults.truncate) {
        // Announce the whole body, send half of it (or nothing) and drop the connection.
        const size_t sent = faults.close ? 0 : body.size() / 2;
        // The declared length is the full body size. With a 1000-byte body, truncate sends 500
        // bytes and close sends none.
        response.set_content_provider(body.size(), type, [body, sent](size_t, size_t, httplib::DataSink &sink) {
            if (sent > 0)
                sink.write(body.data(), sent);
            // Returning false makes httplib stop, so the client gets fewer bytes than announced
            // and the connection drops.
            return false;
        });
        return;
    }
    response.set_content(body, type);
}

// --account values come first and file lines after them. Blank lines and lines starting with # are
// skipped.
QList<Account> readAccounts(const QCommandLineParser &parser)
{
    QStringList lines = parser.values(u"account"_s);
    if (parser.isSet(u"accounts"_s)) {
        QFile file(parser.value(u"accounts"_s));
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            qFatal("cannot read the accounts file");
        QTextStream in(&file);
        while (!in.atEnd()) {
            const QString line = in.readLine().trimmed();
            if (!line.isEmpty() && !line.startsWith(u'#'))
                lines << line;
        }
    }
    if (lines.isEmpty())
        lines << u"TEST1:qwerty!@#:1:SWD:123456789"_s;
    QList<Account> accounts;
    for (const QString &line : std::as_const(lines)) {
        Account account;
        if (!parseAccount(line, &account))
            qFatal("malformed account: %s", qPrintable(line.section(u':', 0, 0)));
        accounts << account;
    }
    return accounts;
}

Faults readFaults(const QCommandLineParser &parser)
{
    Faults faults;
    faults.target = parser.value(u"fault-on"_s);
    faults.latencyMs = parser.value(u"latency-ms"_s).toInt();
    faults.httpStatus = parser.value(u"http-status"_s).toInt();
    if (parser.isSet(u"content-type"_s))
        faults.contentType = parser.value(u"content-type"_s).toUtf8();
    faults.truncate = parser.isSet(u"truncate"_s);
    faults.close = parser.isSet(u"close"_s);
    // A value below 1, or one that is not a number (toInt gives 0), becomes 1, which means every
    // request.
    faults.every = std::max(1, parser.value(u"fault-every"_s).toInt());
    if (parser.isSet(u"body-file"_s)) {
        QFile file(parser.value(u"body-file"_s));
        if (!file.open(QIODevice::ReadOnly))
            qFatal("cannot read the body file");
        faults.bodyOverride = file.readAll();
        faults.hasBodyOverride = true;
    }
    return faults;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(u"Test double of the eWUŚ service (SOAP over HTTPS)."_s);
    parser.addHelpOption();
    parser.addOptions({
        {u"host"_s, u"Address to listen on."_s, u"address"_s, u"127.0.0.1"_s},
        {u"port"_s, u"Port; 0 picks a free one. The port is printed as 'PORT n'."_s, u"port"_s, u"0"_s},
        {u"cert"_s, u"Server certificate (PEM)."_s, u"file"_s},
        {u"key"_s, u"Server private key (PEM)."_s, u"file"_s},
        {u"account"_s, u"login:password:branch:SWD|LEK:identifier[:totpSecret] (repeatable)."_s, u"account"_s},
        {u"accounts"_s, u"File with one account per line."_s, u"file"_s},
        {u"log"_s, u"Append every request to this file."_s, u"file"_s},
        {u"expire-after"_s, u"A session ends after this many checks."_s, u"n"_s, u"0"_s},
        {u"expired"_s, u"This login's password has expired: login is refused until it is changed (repeatable)."_s,
         u"login"_s},
        {u"password-expires"_s, u"login=YYYY-MM-DD: the login reply names this day as the password's expiry."_s,
         u"login=date"_s},
        {u"fault-on"_s, u"Endpoints the faults below apply to: auth, broker, all."_s, u"which"_s, u"all"_s},
        {u"fault-every"_s, u"Apply the faults to every n-th request only (the others are answered normally)."_s,
         u"n"_s, u"1"_s},
        {u"latency-ms"_s, u"Delay before each reply."_s, u"ms"_s, u"0"_s},
        {u"http-status"_s, u"Reply with this HTTP status."_s, u"status"_s, u"0"_s},
        {u"content-type"_s, u"Reply with this content type."_s, u"type"_s},
        {u"truncate"_s, u"Send half the body, then close the connection."_s},
        {u"close"_s, u"Send the headers only, then close the connection."_s},
        {u"body-file"_s, u"Reply with this file's bytes instead of the service's answer."_s, u"file"_s},
    });
    parser.process(app);
    // The server only speaks TLS, so it cannot start without both PEM files.
    if (!parser.isSet(u"cert"_s) || !parser.isSet(u"key"_s)) {
        std::fprintf(stderr, "ewus-sim: --cert and --key are required\n");
        return 2;
    }

    SimService service(readAccounts(parser), SimService::defaultPatients());
    service.setExpireAfterChecks(parser.value(u"expire-after"_s).toInt());
    // Each named login must match an account, otherwise the program exits with status 2.
    for (const QString &login : parser.values(u"expired"_s)) {
        if (!service.setPasswordExpired(login)) {
            std::fprintf(stderr, "ewus-sim: --expired names no account\n");
            return 2;
        }
    }
    for (const QString &value : parser.values(u"password-expires"_s)) {
        // The login is the text before the first '='. The date is everything after that '='.
        if (!service.setPasswordExpiresOn(value.section(u'=', 0, 0), value.section(u'=', 1))) {
            std::fprintf(stderr, "ewus-sim: --password-expires names no account\n");
            return 2;
        }
    }
    const Faults faults = readFaults(parser);
    RequestLog log(parser.value(u"log"_s));

    httplib::SSLServer server(parser.value(u"cert"_s).toLocal8Bit().constData(),
                              parser.value(u"key"_s).toLocal8Bit().constData());
    if (!server.is_valid()) {
        std::fprintf(stderr, "ewus-sim: cannot load the certificate or key\n");
        return 1;
    }
    // Keep connections open as the real service does, so clients can reuse them.
    server.set_keep_alive_max_count(1000000);
    server.set_keep_alive_timeout(120);
    // Request bodies are limited to 1 MiB.
    server.set_payload_max_length(1024 * 1024);
    // Headers and body go out in separate writes; without this, delayed ACKs stall each reply.
    server.set_tcp_nodelay(true);

    // Shared by both routes and touched from several handler threads, hence atomic. With fault-on
    // all, n counts requests to both endpoints together.
    std::atomic<unsigned> faultCounter{0};
    // target and handler are copied because the registered lambda outlives this call. The other
    // captures refer to objects that live in main until listen returns.
    const auto route = [&](const char *path, const QString &target, auto handler) {
        server.Post(path, [&, target, handler](const httplib::Request &request, httplib::Response &response) {
            log.add(request);
            const SimReply reply = handler(QByteArray::fromStdString(request.body));
            bool apply = faults.target == u"all" || faults.target == target;
            // The counter only advances for selected requests. With every=3, the 3rd, 6th and
            // later multiples of 3 get the faults.
            if (apply && faults.every > 1)
                apply = ++faultCounter % unsigned(faults.every) == 0;
            respond(faults, apply, reply, response);
        });
    };
    route(AuthPath, u"auth"_s, [&](const QByteArray &body) { return service.handleAuth(body); });
    route(BrokerPath, u"broker"_s, [&](const QByteArray &body) { return service.handleBroker(body); });

    const std::string host = parser.value(u"host"_s).toStdString();
    int port = parser.value(u"port"_s).toInt();
    if (port == 0) {
        // Returns the chosen port. A non-positive result is treated as failure below.
        port = server.bind_to_any_port(host);
    } else if (!server.bind_to_port(host, port)) {
        port = -1;
    }
    if (port <= 0) {
        std::fprintf(stderr, "ewus-sim: cannot listen on %s\n", host.c_str());
        return 1;
    }
    // Flushed right away so a parent reading stdout through a pipe sees the port before the server
    // blocks.
    std::printf("PORT %d\n", port);
    std::fflush(stdout);
    // listen_after_bind blocks while serving. The exit status is 0 when it returns true.
    return server.listen_after_bind() ? 0 : 1;
}
