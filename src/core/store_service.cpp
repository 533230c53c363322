/*
 * Keeps the user's settings in a JSON key-value file below the home folder and signed bytes in a
 * tmp subfolder, while the proxy password goes to the secure store. init sets both paths,
 * loadEnvironmentProperties applies the configured values, and initStorage then opens the file and
 * lays the stored values over them in the Signer singleton. The store... methods later write the
 * Signer's state, or values passed in, back through write, which logs a failure instead of
 * throwing. Proxy methods share proxyPassword_, this run's copy of the password, so that the
 * secure store is asked as rarely as possible.
 */
#include "core/store_service.h"

#include "core/clock.h"
#include "core/environment_hooks.h"
#include "core/environment_properties.h"
#include "core/locale_service.h"
#include "core/log_export.h"
#include "core/logger.h"
#include "core/models/signer.h"
#include "core/secure_store.h"
#include "core/utils.h"
#include "core/within.h"
#include "core/worker.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QUuid>

#include <limits.h>

#include <algorithm>
#include <exception>
#include <utility>

using Json = nlohmann::ordered_json;

namespace {
const Logger& log() {
    static const Logger logger = Logger::padded(QStringLiteral("StoreService"), 21);
    return logger;
}

// The error text stands in for the message as well, because the catch blocks calling this have no
// event tag of their own.
void logFailure(const std::exception& e) { log().severe(errorText(e), errorText(e), currentStackTrace()); }

// Returns the owning pointer by reference, so that instance() can fill and resetInstance() can
// empty the same slot.
std::unique_ptr<StoreService>& holder() {
    static std::unique_ptr<StoreService> service;
    return service;
}

// An empty variable counts as unset, and HOME wins when both are set. With HOME=/home/a the data
// folder becomes /home/a/.quillora.
QString homeFolder() {
    const QString home = qEnvironmentVariable("HOME");
    if (!home.isEmpty())
        return home;
    const QString profile = qEnvironmentVariable("USERPROFILE");
    if (!profile.isEmpty())
        return profile;
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

// Local time without an offset, taken from Clock like the age limit in sweepTemporaries.
QString nowText() {
    return QDateTime::fromMSecsSinceEpoch(Clock::instance().nowMs()).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

Json text(const QString& value) { return value.toStdString(); }

// Folders that hold the user's settings and signed bytes are the user's alone.
bool makePrivateFolder(const QString& path) {
    // mkpath also succeeds for a folder that already exists, so the narrow permissions are
    // requested again at every start.
    if (!QDir().mkpath(path))
        return false;
    // On a folder the execute right is the right to enter it; without it the owner could not open
    // the files inside.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return true;
}

QString noAnswer() {
    return QStringLiteral("no answer within ") + QString::number(StoreService::kSecureStoreTimeoutMs) +
           QStringLiteral(" ms");
}

// Only a stored boolean true counts as seen. A missing key, another type or a closed store means
// unseen, so a tour is shown once more rather than lost.
bool tourSeen(const KeyValueStore* store, const char* key) {
    if (!store)
        return false;
    const auto value = store->value(key);
    return value && value->is_boolean() && value->get<bool>();
}
}  // namespace

Qt::CaseSensitivity pathCase() {
#ifdef Q_OS_WIN
    return Qt::CaseInsensitive;
#else
    return Qt::CaseSensitive;
#endif
}

// Works on the text alone: the folder need not exist and symbolic links are not followed.
// "/a/b/../c/" becomes "/a/c", while "b/c" and blank text give an empty result, which callers must
// treat as no folder.
QString normalFolder(const QString& folder) {
    const QString generic = QDir::fromNativeSeparators(folder.trimmed());
    if (generic.isEmpty() || !QDir::isAbsolutePath(generic))
        return {};
    return QDir::cleanPath(generic);
}

StoreService& StoreService::instance() {
    auto& service = holder();
    // Plain new, because the constructor is private and std::make_unique could not reach it.
    if (!service)
        service.reset(new StoreService());
    return *service;
}

// References obtained from instance() earlier dangle after this. The next instance has empty paths
// and no store, so init and initStorage have to run again.
void StoreService::resetInstance() { holder().reset(); }

QString StoreService::userDataFolder() { return QDir(homeFolder()).filePath(QStringLiteral(".quillora")); }

// A failure is logged and not passed on. The paths are set before the folders are made, so they
// stay set even when creation fails.
QCoro::Task<> StoreService::init() {
    try {
        pathDoc_ = userDataFolder();
        pathTmp_ = QDir(pathDoc_).filePath(QStringLiteral("tmp"));
        log().fine(QStringLiteral("STORE.SERVICE.INIT.TMP: ") + pathTmp_);
        // The data folder comes first: making only tmp would create its parent too, but with
        // default permissions.
        if (!makePrivateFolder(pathDoc_) || !makePrivateFolder(pathTmp_))
            throw StoreException("cannot create " + pathTmp_.toStdString());
        log().fine(QStringLiteral("STORE.SERVICE.INIT.DOC: ") + pathDoc_);
        sweepTemporaries();
    } catch (const std::exception& e) {
        log().severe(QStringLiteral("STORE.SERVICE.INIT.ERR"), errorText(e), currentStackTrace());
    }
    co_return;
}

void StoreService::sweepTemporaries() const {
    // Signed results of an earlier start that were never saved nor undone (a crash, a kill).
    const QDateTime limit = QDateTime::fromMSecsSinceEpoch(Clock::instance().nowMs() - kTemporaryLifeMs, Qt::UTC);
    // Subfolders are not listed, so only files directly in tmp can go. Hidden and system entries
    // have to be asked for, as QDir leaves them out otherwise.
    const QFileInfoList entries = QDir(pathTmp_).entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo& entry : entries) {
        // Strictly older than the limit: at noon a file last changed at 11:59 the day before is
        // deleted, one changed at 12:01 stays. A failed removal is logged and the loop goes on.
        if (entry.lastModified().toUTC() < limit && !QFile::remove(entry.absoluteFilePath()))
            log().warning(QStringLiteral("STORE.TEMPORARY.REMOVE.ERR ") + entry.absoluteFilePath());
    }
}

QCoro::Task<> StoreService::loadEnvironmentProperties() {
    // A missing or unreadable configuration leaves the built-in values.
    const EnvironmentProperties& properties = EnvironmentProperties::instance();
    if (!properties.loaded())
        co_return;
    // Holds until initStorage finds a non-empty stored version, which then replaces it.
    if (const auto version = properties.value(QStringLiteral("version.api")))
        setCurrentApiVersion(*version);
    const QString discovery = properties.value(QStringLiteral("discovery.url")).value_or(QString()).trimmed();
    // Blank text is never offered, and a refused address is only logged, so the start continues
    // with the address already in force.
    if (!discovery.isEmpty() && !setProductDiscoveryUrl(discovery))
        log().warning(QStringLiteral("ENV.DISCOVERY.URL.NOT.HTTPS: ") + discovery);
    const QString language = properties.value(QStringLiteral("lang.default")).value_or(QString());
    if (!language.isEmpty())
        Signer::instance().settings().setLanguage(language);
    co_return;
}

QCoro::Task<> StoreService::initStorage() {
    Signer& signer = Signer::instance();
    SignerSettings& settings = signer.settings();
    try {
        auto store = std::make_unique<KeyValueStore>(QDir(pathDoc_).filePath(storeFileName()));
        // A problem reported by open() is logged and the store is still used. Only an exception
        // leaves store_ null; reads then give their fallbacks and writes return false.
        if (const auto problem = store->open())
            log().severe(QStringLiteral("INIT.STORAGE.CORRUPT: ") + *problem);
        store_ = std::move(store);
    } catch (const std::exception& e) {
        logFailure(e);
        co_return;
    }
    // Before any write: the language below may rewrite the whole file.
    co_await moveLegacyProxyPassword();

    // One guard covers all values: an exception midway keeps those already set and leaves the
    // later ones as they were.
    try {
        signer.auth.userId = readText(kUserId);
        const QString realm = readText(kRealmKey);
        // An empty text keeps the current key. This matters after resetLoginInfo, which stores ""
        // here instead of removing the key.
        if (!realm.isEmpty())
            setCurrentRealmKey(realm.trimmed());
        const QString version = readText(kVersionApi);
        if (!version.isEmpty())
            setCurrentApiVersion(version.trimmed());
        signer.auth.entraIdId = readText(kEntraId);

        // Uses read, not readText, to tell a stored text from none. The device language is written
        // at once, so later starts keep it even if the device's language changes.
        if (const auto language = read(kLanguage); language && language->is_string()) {
            settings.setLanguage(QString::fromStdString(language->get<std::string>()));
        } else {
            const QString device = LocaleService::deviceLanguageCode();
            settings.setLanguage(device);
            write(kLanguage, text(device));
        }
        log().fine(QStringLiteral("INIT.STORAGE.1 |") + currentRealmKey() + QStringLiteral("|") + currentApiVersion() +
                   QStringLiteral("|") + signer.auth.userId + QStringLiteral("|") + signer.auth.entraIdId);

        const Json services = read(kServices).value_or(Json::array());
        // One element that is not a string refuses the whole list: ["a|b", 3] hands over nothing.
        // An absent key gives an empty array, which passes and is handed over as an empty list.
        if (services.is_array() &&
            std::all_of(services.begin(), services.end(), [](const Json& s) { return s.is_string(); })) {
            QStringList list;
            for (const Json& s : services)
                list.append(QString::fromStdString(s.get<std::string>()));
            // The callback must be connected before initStorage to receive the list. Calling an
            // empty std::function would throw and skip all the settings read below.
            if (const auto problem = onEnabledServices ? onEnabledServices(list) : std::nullopt)
                log().warning(QStringLiteral("INIT.STORAGE.SERVICES.ERR: ") + *problem);
        }
        log().fine(QStringLiteral("INIT.STORAGE.2 ") + QString::fromStdString(services.dump()));

        signer.email = readText(kEmail);
        settings.recoveryUrl = readText(kRecoveryUrl, productEnvironmentRecovery());
        settings.supportUrl = readText(kSupportUrl, productEnvironmentSupport());
        settings.guideUrl = readText(kGuideUrl, productEnvironmentGuide());
        settings.setLogLevel(readText(kLogLevel, QStringLiteral("info")));
        signer.lastLogin = readText(kLastLogin);
        signer.showTutorial = readText(kShowTutorial, QStringLiteral("1"));
        // "0" limits the tours to those not yet seen; other values make all four pending. With "0"
        // and tutorial.login stored as true, loginTourPending is false; with "1" it is true
        // despite that mark.
        const bool onlyUnseen = signer.showTutorial == QStringLiteral("0");
        signer.loginTourPending = !(onlyUnseen && tourSeen(store_.get(), kTutorialLogin));
        signer.emptyTourPending = !(onlyUnseen && tourSeen(store_.get(), kTutorialOmniEmpty));
        signer.docTourPending = !(onlyUnseen && tourSeen(store_.get(), kTutorialOmniDoc));
        signer.settingTourPending = !(onlyUnseen && tourSeen(store_.get(), kTutorialSetting));
    } catch (const std::exception& e) {
        logFailure(e);
    }
}

QCoro::Task<> StoreService::moveLegacyProxyPassword() {
    // An older layout kept the password in the settings file. It leaves the store's memory at once,
    // so no write carries it again, and the file as soon as the secure store has taken it, or has
    // failed to: it then serves this run only.
    std::optional<Json> plain;
    try {
        // An exception here leaves plain empty, so the method ends and the start goes on without a
        // move.
        plain = store_->take(kProxyPassword);
    } catch (const std::exception& e) {
        logFailure(e);
    }
    if (!plain)
        co_return;
    const QString password = plain->is_string() ? QString::fromStdString(plain->get<std::string>()) : QString();
    // An empty or non-text value has nothing to move, so it counts as moved and is merely dropped
    // from the file by the flush below.
    bool moved = password.isEmpty();
    if (!moved) {
        // Usable for this run whatever the secure store says.
        proxyPassword_ = password;
        try {
            // Named tasks: g++ 12 mishandles temporaries inside a co_await expression.
            auto writing =
                within(finished(SecureStore::instance().write(QString::fromLatin1(kProxyPassword), password)),
                       kSecureStoreTimeoutMs);
            // An empty result means the time ran out; a refusal by the secure store arrives as an
            // exception instead.
            moved = (co_await std::move(writing)).has_value();
            if (!moved)
                secureStoreUnavailable(QStringLiteral("write"), noAnswer());
        } catch (const std::exception& e) {
            secureStoreUnavailable(QStringLiteral("write"), errorText(e));
        }
    }
    try {
        // Comes after the attempt, so that a program ended during the wait can still find the
        // password in the file at its next start, unless another write came first.
        store_->flush();
    } catch (const std::exception& e) {
        logFailure(e);
    }
    if (moved)
        log().info(QStringLiteral("PROXY.PASSWORD.MOVED"));
    else
        log().warning(QStringLiteral("PROXY.PASSWORD.NOT.KEPT: used until the program ends, then to be entered again"));
}

void StoreService::secureStoreUnavailable(const QString& what, const QString& reason) {
    const QString line = QStringLiteral("SECURE.STORE.UNAVAILABLE: ") + what + QStringLiteral("|") + reason;
    // exchange returns the old flag while setting it, so the first call sees false and warns. The
    // flag is shared by read, write and remove: after a read timed out, a failing write is logged
    // at FINE.
    if (std::exchange(secureStoreReported_, true))
        log().fine(line);
    else
        log().warning(line);
}

// Each write is guarded by itself, so one failing value does not keep the following ones from
// being stored.
QCoro::Task<> StoreService::storeSignerLogin() {
    Signer& signer = Signer::instance();
    SignerSettings& settings = signer.settings();
    write(kVersionApi, text(currentApiVersion()));
    write(kRealmKey, text(currentRealmKey()));
    // Goes to the store only: signer.lastLogin keeps the time of the previous login during the
    // session, until storeSignerLogout reads this one.
    write(kLastLogin, text(nowText()));
    write(kUserId, text(signer.auth.userId));
    write(kEntraId, text(signer.auth.entraIdId));
    // A missing email is stored as "", so initStorage reads it back as an empty text and not as
    // none.
    write(kEmail, text(signer.email.value_or(QString())));
    write(kLanguage, text(settings.languageCode()));
    write(kRecoveryUrl, text(settings.recoveryUrl));
    write(kSupportUrl, text(settings.supportUrl));
    write(kGuideUrl, text(settings.guideUrl));
    co_return;
}

QCoro::Task<> StoreService::storeSignerLogout() {
    Signer& signer = Signer::instance();
    signer.loggedIn = false;
    // Picks up the time storeSignerLogin wrote, so the Signer now holds the login of the session
    // just ended.
    signer.lastLogin = readText(kLastLogin);
    co_return;
}

// The marks of tours already seen are separate keys and stay as they are, whatever value
// show.tutorial gets here.
QCoro::Task<> StoreService::storeSignerSetting() {
    Signer& signer = Signer::instance();
    SignerSettings& settings = signer.settings();
    const QString language = settings.languageCode();
    write(kLanguage, text(language));
    write(kLogLevel, text(settings.logLevel));
    write(kShowTutorial, text(signer.showTutorial));
    log().fine(QStringLiteral("STORE.SIGNER.SETTING: |") + language + QStringLiteral("|") + settings.logLevel +
               QStringLiteral("|") + signer.showTutorial);
    co_return;
}

// Leaves last.login and the user's ids alone, unlike storeSignerLogin, which writes these two keys
// as well.
QCoro::Task<> StoreService::storeRealmInfo() {
    write(kVersionApi, text(currentApiVersion()));
    write(kRealmKey, text(currentRealmKey()));
    co_return;
}

// Forgets who was logged in, in memory and in the file. Email, language, addresses and proxy
// settings stay; resetAll is the one that clears the whole store.
QCoro::Task<> StoreService::resetLoginInfo() {
    Signer& signer = Signer::instance();
    signer.auth.userId.clear();
    signer.auth.entraIdId.clear();
    signer.auth.password.clear();
    signer.anonymous = false;
    write(kVersionApi, text(currentApiVersion()));
    write(kUserId, text(QString()));
    write(kEntraId, text(QString()));
    write(kRealmKey, text(QString()));
    write(kServices, Json::array());
    // Written as false rather than removed, so getAnonymousAccess answers false afterwards and not
    // none.
    write(kAnonymousAccess, false);
    co_return;
}

QCoro::Task<> StoreService::resetAll() {
    if (!store_)
        co_return;
    try {
        // A failure here is only logged, so the password is still removed below.
        store_->clear();
    } catch (const std::exception& e) {
        logFailure(e);
    }
    // The proxy password goes with the rest of the settings.
    proxyPassword_ = QString();
    try {
        auto removing = within(finished(SecureStore::instance().remove(QString::fromLatin1(kProxyPassword))),
                               kSecureStoreTimeoutMs);
        if (!co_await std::move(removing))
            secureStoreUnavailable(QStringLiteral("remove"), noAnswer());
    } catch (const std::exception& e) {
        secureStoreUnavailable(QStringLiteral("remove"), errorText(e));
    }
}

QCoro::Task<> StoreService::storeAnonymousAccess(bool flag) {
    write(kAnonymousAccess, flag);
    co_return;
}

std::optional<bool> StoreService::getAnonymousAccess() const {
    const auto value = read(kAnonymousAccess);
    if (!value || !value->is_boolean())
        return std::nullopt;
    return value->get<bool>();
}

// Stores the array of texts that initStorage expects at the next start; onEnabledServices is not
// called here.
QCoro::Task<> StoreService::storeEnabledServices(QStringList services) {
    Json list = Json::array();
    for (const QString& service : services)
        list.push_back(service.toStdString());
    write(kServices, std::move(list));
    co_return;
}

void StoreService::markTutorialSeen(const QString& key) {
    static const QStringList tours = {QString::fromLatin1(kTutorialLogin), QString::fromLatin1(kTutorialOmniEmpty),
                                      QString::fromLatin1(kTutorialOmniDoc), QString::fromLatin1(kTutorialSetting)};
    // The text becomes a store key as it stands, so an unchecked "language" would replace that
    // setting with true.
    if (!tours.contains(key)) {
        log().severe(QStringLiteral("TUTORIAL.KEY.UNKNOWN: ") + key);
        return;
    }
    // The temporary byte array lives until the end of this statement, which keeps the pointer
    // valid for the whole call.
    write(key.toLatin1().constData(), true);
}

ProxySettings StoreService::getProxySettings() const {
    ProxySettings settings;
    try {
        // A missing or unknown mode name means automatic.
        settings.mode = proxyModeFromName(readText(kProxyMode)).value_or(ProxyMode::automatic);
        settings.host = readText(kProxyHost);
        if (const auto port = read(kProxyPort); port && port->is_number_integer()) {
            const auto value = port->get<qint64>();
            // Anything else leaves the port unset: 0, 70000, the text "8080", or the null that
            // storeProxySettings writes for no port.
            if (value >= 1 && value <= 65535)
                settings.port = static_cast<int>(value);
        }
        settings.username = readText(kProxyUsername);
        settings.password = proxyPassword_.value_or(QString());
    } catch (const std::exception& e) {
        logFailure(e);
        // A fresh object, so that the caller never gets a half-filled mix of stored and default
        // values.
        return ProxySettings();
    }
    return settings;
}

QCoro::Task<ProxySettings> StoreService::readProxySettings() {
    ProxySettings settings = getProxySettings();
    // Only a manual proxy with a user name sends the password: no other start waits for the
    // secure store.
    if (settings.mode != ProxyMode::manual || settings.username.isEmpty() || proxyPassword_)
        co_return settings;
    try {
        auto reading = within(SecureStore::instance().read(QString::fromLatin1(kProxyPassword)), kSecureStoreTimeoutMs);
        const auto read = co_await std::move(reading);
        // Two layers of optional: the outer is empty on a timeout, the inner when no password is
        // stored. The latter is cached as "" and not asked again, whereas a timeout or an
        // exception leaves the cache as it was, so a later call can retry.
        if (read)
            proxyPassword_ = read->value_or(QString());
        else
            secureStoreUnavailable(QStringLiteral("read"), noAnswer());
    } catch (const std::exception& e) {
        secureStoreUnavailable(QStringLiteral("read"), errorText(e));
    }
    settings.password = proxyPassword_.value_or(QString());
    co_return settings;
}

// settings is taken by value because the coroutine still needs it after suspending, when a
// caller's object might be gone.
QCoro::Task<ProxyStoreResult> StoreService::storeProxySettings(ProxySettings settings) {
    bool written = write(kProxyMode, text(proxyModeName(settings.mode)));
    // The write stands left of && so that it runs even after an earlier one failed; the other way
    // round, the first failure would skip the rest.
    written = write(kProxyHost, text(settings.host)) && written;
    written = write(kProxyPort, settings.port ? Json(*settings.port) : Json(nullptr)) && written;
    written = write(kProxyUsername, text(settings.username)) && written;
    // Set before the wait below, so getProxySettings already answers with the new password while
    // the secure store is working.
    proxyPassword_ = settings.password;
    SecureStore& secure = SecureStore::instance();
    const QString key = QString::fromLatin1(kProxyPassword);
    try {
        // An empty password removes the entry instead of storing an empty one.
        QCoro::Task<> change = settings.password.isEmpty() ? secure.remove(key) : secure.write(key, settings.password);
        auto changing = within(finished(std::move(change)), kSecureStoreTimeoutMs);
        const bool done = (co_await std::move(changing)).has_value();
        if (!done)
            secureStoreUnavailable(QStringLiteral("write"), noAnswer());
        // A failed settings write outranks the secure store's result: when both fail, the caller
        // gets storeFailed.
        if (!written)
            co_return ProxyStoreResult::storeFailed;
        co_return done ? ProxyStoreResult::saved : ProxyStoreResult::secureStoreUnavailable;
    } catch (const std::exception& e) {
        secureStoreUnavailable(QStringLiteral("write"), errorText(e));
    }
    // Reached only after an exception from the secure store, so saved is no longer possible.
    co_return written ? ProxyStoreResult::secureStoreUnavailable : ProxyStoreResult::storeFailed;
}

QString StoreService::sandboxTemporaries() const {
    log().finest(QStringLiteral("STORE.SERVICE.TMP.GET ") + pathTmp_);
    return pathTmp_;
}

// Gives the path only; init creates the data and tmp folders but not this one.
QString StoreService::sandboxLogs() const {
    const QString logs = QDir(pathDoc_).filePath(QStringLiteral("logs"));
    log().finest(QStringLiteral("STORE.SERVICE.LOGS.GET ") + logs);
    return logs;
}

// Expects a bare file name: QDir::filePath returns an absolute one unchanged instead of placing it
// in the folder.
QString StoreService::sandboxFileTemporary(const QString& name) const {
    const QString file = QDir(pathTmp_).filePath(name);
    log().finest(QStringLiteral("STORE.SERVICE.TEMPORARY ") + file + QStringLiteral("|") + name);
    return file;
}

QCoro::Task<QString> StoreService::sandboxStoreTemporary(QString signedName, QList<QByteArray> pieces) {
    // The signed name is a file name, never a path into another folder.
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral("-");
    // Cut from the front when long, keeping the extension: the id and the name stay within a
    // name's limit, which the signed name alone may nearly fill.
    const QString safeName = QString::fromUtf8(
        Utils::utf8Within(QFileInfo(signedName).fileName().toUtf8(), qsizetype(NAME_MAX) - id.size(), true));
    const QString name = id + safeName;
    const QString path = sandboxFileTemporary(name);
    // Written in a worker: a signed file can be tens of megabytes.
    const auto writeNew = [](QString target, QList<QByteArray> data) {
        QFile file(target);
        // NewOnly fails on an existing file instead of overwriting it. The permissions are passed
        // to open, so there is no moment at which the new file has wider ones.
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            throw StoreException("cannot create " + target.toStdString() + ": " + file.errorString().toStdString());
        const bool written = std::all_of(data.cbegin(), data.cend(),
                                         [&](const QByteArray& piece) { return file.write(piece) == piece.size(); });
        // QFile buffers, so a full disk may show only at the flush, after every write reported its
        // full size.
        if (!written || !file.flush()) {
            // Copied first, since closing and removing the file can change the error text.
            const std::string reason = file.errorString().toStdString();
            file.close();
            // Leaves no truncated file behind that could be taken for a complete signed result.
            file.remove();
            throw StoreException("cannot write " + target.toStdString() + ": " + reason);
        }
        file.close();
        return true;
    };
    try {
        // With an empty folder QDir means the working directory, and the signed bytes would land
        // there. This is the state before init has run.
        if (pathTmp_.isEmpty())
            throw StoreException("the temporary folder is not set");
        co_await Worker::run(writeNew, path, std::move(pieces));
    } catch (const std::exception& e) {
        logFailure(e);
        // Passed on after logging, because the caller would otherwise take the path for a written
        // file.
        throw;
    }
    co_return path;
}

bool StoreService::removeTemporary(const QString& path) const {
    if (path.isEmpty())
        return true;
    // The parent has to equal the temporary folder exactly, so a file in one of its subfolders is
    // refused too, as is a path that leaves it through "..". Before init the folder is empty and
    // every non-empty path is refused.
    const QString folder = normalFolder(pathTmp_);
    const QString parent = normalFolder(QFileInfo(path).absolutePath());
    // Only what the temporary folder holds is ever deleted.
    if (folder.isEmpty() || parent.compare(folder, pathCase()) != 0)
        return false;
    // A file that was already missing counts as gone, so removing the same path twice answers true
    // both times.
    if (QFile::remove(path) || !QFileInfo::exists(path))
        return true;
    log().warning(QStringLiteral("STORE.TEMPORARY.REMOVE.ERR ") + path);
    return false;
}

QCoro::Task<bool> StoreService::removeTemporaryInWorker(QString path) const {
    // Captures this, so the service must stay alive until the worker is done; resetInstance must
    // not run meanwhile.
    const auto remove = [this](QString file) { return removeTemporary(file); };
    co_return co_await Worker::run(remove, std::move(path));
}

bool StoreService::write(const char* key, Json value) {
    try {
        // A closed store is turned into an exception so that it takes the same route as a failed
        // write: logged, then false.
        if (!store_)
            throw StoreException(std::string("the settings store is not open, ") + key + " not written");
        store_->setValue(key, std::move(value));
        return true;
    } catch (const std::exception& e) {
        logFailure(e);
    }
    return false;
}

std::optional<Json> StoreService::read(const char* key) const {
    if (!store_)
        return std::nullopt;
    return store_->value(key);
}

// The fallback stands in for a missing key, a closed store or a value of another type, and only
// the last is logged. A stored "" is returned as it is, even when a fallback was given.
QString StoreService::readText(const char* key, const QString& fallback) const {
    const auto value = read(key);
    if (!value)
        return fallback;
    if (!value->is_string()) {
        log().severe(QStringLiteral("STORE.READ.TYPE: ") + QString::fromLatin1(key));
        return fallback;
    }
    return QString::fromStdString(value->get<std::string>());
}

QCoro::Task<QString> StoreService::zipCipherAndDownloadLog(LogExport::SaveDialog dialog) {
    co_return co_await LogExport::zipCipherAndDownloadLog(std::move(dialog));
}
