/*
 * Starts a local HTTPS server that answers as the signing service and runs until the event loop
 * ends. The options are checked first, then the data set is loaded, the PKI is built, the server
 * is bound, and only then is the simulator made, since its base address needs the bound port. The
 * request handler reaches the simulator through a reference to a still empty pointer, which is
 * filled before the event loop can deliver a request. Bad options exit with 2, later failures with
 * 1.
 */
#include "sim_http.h"
#include "sim_pki.h"
#include "simulator.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QTextStream>

#include <cstdio>
#include <exception>

// The local stand-in of the remote signing service:
//   qlc-simulator --port PORT --state DIR [--data FILE] [--tls-name NAME]...
// Prints "discovery: <address>" as its first line once it listens.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("qlc-simulator"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Local stand-in of the remote signing service, over HTTPS."));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("port"), QStringLiteral("Port on 127.0.0.1 (0 picks a free one)."),
                      QStringLiteral("PORT"), QStringLiteral("0")});
    parser.addOption({QStringLiteral("state"), QStringLiteral("Folder for the generated CA and certificates."),
                      QStringLiteral("DIR")});
    parser.addOption(
        {QStringLiteral("data"), QStringLiteral("JSON file of users, realms and services."), QStringLiteral("FILE")});
    parser.addOption({QStringLiteral("tls-name"),
                      QStringLiteral("Name in the TLS certificate (repeatable; default 127.0.0.1 and localhost)."),
                      QStringLiteral("NAME")});
    parser.process(app);

    QTextStream err(stderr);
    bool portOk = false;
    // A negative or non-numeric port fails the conversion; 70000 converts but is caught by the
    // range check, so the cast to quint16 below cannot wrap.
    const uint port = parser.value(QStringLiteral("port")).toUInt(&portOk);
    if (!portOk || port > 65535) {
        err << "qlc-simulator: --port must be 0-65535" << Qt::endl;
        return 2;
    }
    const QString state = parser.value(QStringLiteral("state"));
    if (state.isEmpty()) {
        err << "qlc-simulator: --state DIR is required" << Qt::endl;
        return 2;
    }
    QStringList names = parser.values(QStringLiteral("tls-name"));
    // A single --tls-name replaces both defaults instead of adding to them.
    if (names.isEmpty())
        names = {QStringLiteral("127.0.0.1"), QStringLiteral("localhost")};

    try {
        ojson data = Simulator::defaultData();
        if (parser.isSet(QStringLiteral("data"))) {
            QFile f(parser.value(QStringLiteral("data")));
            if (!f.open(QIODevice::ReadOnly))
                throw std::runtime_error("cannot read the data file " + f.fileName().toStdString());
            // The file replaces the built-in set as a whole; nothing is merged. A parse error
            // throws and ends in the catch below.
            data = ojson::parse(f.readAll().toStdString());
        }

        SimPki pki(QDir(state).absolutePath(), names);
        QSslConfiguration tls;
        tls.setLocalCertificate(QSslCertificate(pki.tls().certPem(), QSsl::Pem));
        tls.setPrivateKey(QSslKey(pki.tls().keyPem(), QSsl::Ec, QSsl::Pem));
        tls.setPeerVerifyMode(QSslSocket::VerifyNone);  // clients are not asked for certificates
        // HttpConnection speaks only HTTP/1.x, so ALPN must not offer a client anything newer.
        tls.setAllowedNextProtocols({QSslConfiguration::NextProtocolHttp1_1});

        // Declared before the server, so it is destroyed after it and the handler's reference
        // stays valid.
        std::unique_ptr<Simulator> simulator;
        HttpsServer server(tls, [&simulator](const HttpRequest& r) { return simulator->handle(r); });
        if (!server.listen(QHostAddress::LocalHost, static_cast<quint16>(port)))
            throw std::runtime_error("cannot listen: " + server.errorString().toStdString());
        // The port is read back from the server because with --port 0 the system picks it.
        const QString base = QStringLiteral("https://127.0.0.1:%1").arg(server.serverPort());
        simulator = std::make_unique<Simulator>(pki, std::move(data), base);

        QTextStream out(stdout);
        // Qt::endl flushes, so a process reading this through a pipe gets the address at once.
        out << "discovery: " << simulator->discoveryAddress() << Qt::endl;
        out << "ca: " << pki.caFile() << Qt::endl;
        out << "control: " << base << "/_control" << Qt::endl;
        return app.exec();
    } catch (const std::exception& e) {
        err << "qlc-simulator: " << e.what() << Qt::endl;
        return 1;
    }
}
