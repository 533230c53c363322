/*
 * Turns the native host's JSON answer into proxy settings and picks the proxy for an address. The
 * asking and the reading are separate steps: detect awaits the answer and hands it to
 * fromHostAnswer, which needs no host. The helpers either leave a value empty or throw, and a
 * throw makes the whole answer none. directiveFor then works on the stored values alone.
 */
#include "qlc/system_proxy.h"

#include "platform/native_host.h"

#include <stdexcept>

QString ProxyEndpoint::directive() const {
    return QStringLiteral("PROXY ") + host + QLatin1Char(':') + QString::number(port);
}

namespace {

using Json = nlohmann::ordered_json;

// Accepts true or the integer 1; a missing key, another number or a text such as "1" counts as
// switched off.
bool enabled(const Json& answer, const char* key) {
    if (!answer.contains(key))
        return false;
    const Json& v = answer[key];
    return (v.is_boolean() && v.get<bool>()) || (v.is_number_integer() && v.get<qint64>() == 1);
}

// Hosts are texts; anything else is a wrong answer.
std::optional<QString> hostOf(const Json& answer, const char* key) {
    if (!answer.contains(key) || answer[key].is_null())
        return std::nullopt;
    // The throw ends in fromHostAnswer, which drops the whole answer, while a bad port only leaves
    // the port empty.
    if (!answer[key].is_string())
        throw std::invalid_argument("proxy host is not a text");
    return QString::fromStdString(answer[key].get<std::string>());
}

// An integer as it is, anything else through its text; not a number (or no usable port) is none.
std::optional<int> portOf(const Json& answer, const char* key) {
    if (!answer.contains(key) || answer[key].is_null())
        return std::nullopt;
    const Json& v = answer[key];
    qint64 value = 0;
    if (v.is_number_integer()) {
        value = v.get<qint64>();
    } else {
        const QString text =
            v.is_string() ? QString::fromStdString(v.get<std::string>()) : QString::fromStdString(v.dump());
        bool ok = false;
        // The text " 8080 " gives 8080; the number 8080.0 is dumped as "8080.0", which is no
        // integer text, and gives none.
        value = text.trimmed().toLongLong(&ok);
        if (!ok)
            return std::nullopt;
    }
    if (value < 1 || value > 65535)
        return std::nullopt;
    return static_cast<int>(value);
}

}  // namespace

std::optional<SystemProxy> SystemProxy::fromHostAnswer(const Json& answer) {
    if (!answer.is_object())
        return std::nullopt;
    try {
        SystemProxy proxy;
        // Host and port are read only for a proxy that is switched on, so a wrong type under a
        // disabled one does not spoil the answer.
        if (enabled(answer, "HTTPEnable")) {
            proxy.httpProxy = hostOf(answer, "HTTPProxy");
            proxy.httpPort = portOf(answer, "HTTPPort");
        }
        if (enabled(answer, "HTTPSEnable")) {
            proxy.httpsProxy = hostOf(answer, "HTTPSProxy");
            proxy.httpsPort = portOf(answer, "HTTPSPort");
        }
        return proxy;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

QCoro::Task<std::optional<SystemProxy>> SystemProxy::detect() {
    try {
        const std::optional<Json> answer = co_await NativeHost::instance().getSystemProxy();
        if (!answer)
            co_return std::nullopt;
        co_return fromHostAnswer(*answer);
    } catch (const std::exception&) {
        // No host side for the channel: the environment variables alone decide.
        co_return std::nullopt;
    }
}

std::optional<ProxyEndpoint> SystemProxy::directiveFor(const QUrl& address) const {
    const QString scheme = address.scheme().toLower();
    // An https address without a complete HTTPS proxy falls through to the end, because the next
    // test wants the scheme http.
    if (scheme == QLatin1String("https") && httpsProxy && !httpsProxy->isEmpty() && httpsPort)
        return ProxyEndpoint{*httpsProxy, *httpsPort};
    if (scheme == QLatin1String("http") && httpProxy && !httpProxy->isEmpty() && httpPort)
        return ProxyEndpoint{*httpProxy, *httpPort};
    return std::nullopt;
}
