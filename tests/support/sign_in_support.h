#pragma once

#include "core/client_environment.h"
#include "core/environment_properties.h"
#include "core/models/global_settings.h"
#include "core/models/signer.h"
#include "core/models/signer_settings.h"
#include "core/secure_store.h"
#include "core/store_service.h"
#include "platform/url_launcher.h"
#include "platform/web_sign_in.h"
#include "qlc/qlc_config2.h"
#include "qlc/qlc_network.h"

#include "clean_state.h"
#include "run_loop.h"
#include "simulator.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

// The configuration of a program start in home pointed at the simulator: its discovery address,
// its CA and its token key, through QUILLORA_ENVIRONMENT (the caller unsets it).
inline void pointAtSimulator(const TestSimulator& sim, const TestHome& home) {
    QFile pem(sim.stateDir() + QStringLiteral("/jwt-public.pem"));
    EXPECT_TRUE(pem.open(QIODevice::ReadOnly));
    const QByteArray key = pem.readAll().trimmed().replace("\n", "\\n");
    QFile props(home.file(QStringLiteral("environment.properties")));
    ASSERT_TRUE(props.open(QIODevice::WriteOnly | QIODevice::Truncate));
    props.write("version.api=1\nlang.default=it\ndiscovery.url=" + sim.discoveryAddress().toUtf8() +
                "\ntls.ca.file=" + sim.caFile().toUtf8() + "\njwt.verify.key=" + key + "\n");
    props.close();
    qputenv("QUILLORA_ENVIRONMENT", props.fileName().toLocal8Bit());
    EnvironmentProperties::resetInstance();
}

// Records the addresses the program would open in the browser; refusing, it plays a system
// where no browser can be started.
class FakeBrowser final : public UrlLauncher {
public:
    QList<QUrl> opened;
    bool refuses = false;

protected:
    bool openInBrowser(const QUrl& url) override {
        opened.append(url);
        return !refuses;
    }
};

// A program start against the simulator over verified TLS: a home of its own, the configuration
// pointed at the simulator (its CA, its token key), the store opened, and a fake browser.
class SignInFixture : public CleanStateTest {
protected:
    SignInFixture() {
        pointAtSimulator(sim, home);
        SecureStore::setInstance(&secure);
        runTask(StoreService::instance().init());
        runTask(StoreService::instance().loadEnvironmentProperties());
        runTask(StoreService::instance().initStorage());
        // A first start would play the guided tours over the screens the road goes through.
        Signer& signer = Signer::instance();
        signer.loginTourPending = signer.emptyTourPending = signer.docTourPending = signer.settingTourPending = false;
        UrlLauncher::setInstance(&browser);
    }
    ~SignInFixture() override { qunsetenv("QUILLORA_ENVIRONMENT"); }

    // Plays the browser on the simulator's authorize page and answers the redirect it sends back
    // (empty when the page did not redirect).
    QUrl authorizeRedirect(const QUrl& authorize) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        QFile ca(sim.caFile());
        EXPECT_TRUE(ca.open(QIODevice::ReadOnly));
        tls.setCaCertificates(QSslCertificate::fromData(ca.readAll(), QSsl::Pem));
        browserNetwork.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        QNetworkRequest page(authorize);
        page.setSslConfiguration(tls);
        std::unique_ptr<QNetworkReply> reply(browserNetwork.get(page));
        EXPECT_TRUE(spinUntil([&] { return reply->isFinished(); }, 30000));
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        EXPECT_EQ(status, 302) << reply->readAll().toStdString();
        if (status != 302)
            return {};
        return QUrl::fromEncoded(reply->rawHeader("Location"), QUrl::StrictMode);
    }

    // Plays the browser on an authorize address: the simulator's page answers with a redirect,
    // which may be changed before it is followed to the program's loopback listener.
    void browse(const QUrl& authorize, const std::function<QUrl(QUrl)>& tamper = {}) {
        QUrl back = authorizeRedirect(authorize);
        ASSERT_TRUE(back.isValid());
        if (tamper)
            back = tamper(back);
        EXPECT_EQ(land(back), 200);
    }

    // Follows a redirect to the program's loopback listener: the status of its answer.
    int land(const QUrl& back) {
        std::unique_ptr<QNetworkReply> landing(browserNetwork.get(QNetworkRequest(back)));
        EXPECT_TRUE(spinUntil([&] { return landing->isFinished(); }, 30000));
        return landing->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    }

    // A loopback redirect address on a port nobody uses now.
    static QString freeLoopbackRedirect() {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        const quint16 port = probe.serverPort();
        probe.close();
        return QStringLiteral("http://localhost:%1/auth").arg(port);
    }

    TestSimulator sim;
    MemorySecureStore secure;
    FakeBrowser browser;
    QNetworkAccessManager browserNetwork;
};
