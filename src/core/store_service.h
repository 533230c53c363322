#pragma once

#include "core/key_value_store.h"
#include "core/log_export.h"
#include "core/proxy_settings.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

// A temporary file for signed bytes could not be written.
class StoreException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The per-user folders and the persisted settings. Every operation catches and logs its own
// failures (SEVERE, with the stack) and returns its fallback, except sandboxStoreTemporary,
// which reports failure to its caller. No access token or password is written to the store; the
// proxy password lives in the secure store only.
class StoreService {
public:
    static StoreService& instance();
    // Tests: forget folders, store and cached values.
    static void resetInstance();

    static constexpr const char* kUserId = "quillora.userid";
    static constexpr const char* kEntraId = "entraid.userid";
    static constexpr const char* kRealmKey = "realm.key";
    static constexpr const char* kVersionApi = "version.api";
    static constexpr const char* kLanguage = "language";
    static constexpr const char* kServices = "quillora.services";
    static constexpr const char* kEmail = "quillora.email";
    static constexpr const char* kRecoveryUrl = "recovery.url";
    static constexpr const char* kSupportUrl = "support.url";
    static constexpr const char* kGuideUrl = "guide.url";
    static constexpr const char* kLogLevel = "loglevel";
    static constexpr const char* kLastLogin = "last.login";
    static constexpr const char* kShowTutorial = "show.tutorial";
    static constexpr const char* kTutorialLogin = "tutorial.login";
    static constexpr const char* kTutorialOmniEmpty = "tutorial.omni.empty";
    static constexpr const char* kTutorialOmniDoc = "tutorial.omni.doc";
    static constexpr const char* kTutorialSetting = "tutorial.setting";
    static constexpr const char* kAnonymousAccess = "anonymous.access";
    static constexpr const char* kProxyMode = "proxy.mode";
    static constexpr const char* kProxyHost = "proxy.host";
    static constexpr const char* kProxyPort = "proxy.port";
    static constexpr const char* kProxyUsername = "proxy.username";
    // Secure-store key; a plain value under the same key in the settings store is an old layout.
    static constexpr const char* kProxyPassword = "proxy.password";

    // The settings store file inside the data folder.
    static QString storeFileName() { return QStringLiteral("quillora-settings.json"); }

    // Start-up, in this order. init also deletes the temporary files older than a day.
    QCoro::Task<> init();
    static constexpr qint64 kTemporaryLifeMs = 24 * 60 * 60 * 1000;
    QCoro::Task<> loadEnvironmentProperties();
    QCoro::Task<> initStorage();

    QCoro::Task<> storeSignerLogin();
    QCoro::Task<> storeSignerLogout();
    QCoro::Task<> storeSignerSetting();
    QCoro::Task<> storeRealmInfo();
    QCoro::Task<> resetLoginInfo();
    QCoro::Task<> resetAll();
    QCoro::Task<> storeAnonymousAccess(bool flag);
    // True, false, or none when never written (or unreadable).
    std::optional<bool> getAnonymousAccess() const;
    QCoro::Task<> storeEnabledServices(QStringList services);
    void markTutorialSeen(const QString& key);

    // How long a start or a proxy set-up waits for the secure store.
    static constexpr qint64 kSecureStoreTimeoutMs = 5000;

    // Answers at once from the store. The password only when this run already knows it (stored,
    // moved from an old layout, or read by readProxySettings); empty otherwise.
    ProxySettings getProxySettings() const;
    // As getProxySettings, with the password read from the secure store (once per run) when the
    // mode sends it: a manual proxy with a user name. Waits at most kSecureStoreTimeoutMs; an
    // unavailable secure store gives an empty password.
    QCoro::Task<ProxySettings> readProxySettings();
    // The new values are readable at once. Tells the caller when a value could not be written or
    // the password could not be put in the secure store (it is then not stored at all).
    QCoro::Task<ProxyStoreResult> storeProxySettings(ProxySettings settings);

    QString dataFolder() const { return pathDoc_; }
    // Where init() puts the data folder: ".quillora" in the user's home.
    static QString userDataFolder();
    QString sandboxTemporaries() const;
    QString sandboxLogs() const;
    // The path of name inside the temporary folder; nothing is created.
    QString sandboxFileTemporary(const QString& name) const;
    // Writes the pieces, one after the other, to a new file "<uuid>-<signedName>" in the temporary
    // folder, readable by the user only, and returns its path. Throws StoreException when it
    // cannot be written.
    QCoro::Task<QString> sandboxStoreTemporary(QString signedName, QList<QByteArray> pieces);

    // The encrypted log export (LogExport): the path of the temporary ZIP, which no longer
    // exists. A failure is logged and thrown as LogExportException; a cancelled dialog writes nothing.
    QCoro::Task<QString> zipCipherAndDownloadLog(LogExport::SaveDialog dialog);

    // Deletes a file of the temporary folder; a path anywhere else is left alone. True when the
    // file is gone.
    bool removeTemporary(const QString& path) const;
    // The same in a worker: deleting a large file can hold the thread for tens of ms.
    QCoro::Task<bool> removeTemporaryInWorker(QString path) const;

    // The open settings store, or nullptr before initStorage (or when it could not be opened).
    KeyValueStore* store() { return store_.get(); }

    // Receives the stored "key|uri" texts of the enabled services at start and answers the
    // failure's text when they could not be handed over; the service client connects it
    // (QlcConfig2::connectStore), as the store cannot reach that layer.
    std::function<std::optional<QString>(const QStringList&)> onEnabledServices;

private:
    StoreService() = default;

    // Guarded write: logs a failure and carries on.
    bool write(const char* key, nlohmann::ordered_json value);
    std::optional<nlohmann::ordered_json> read(const char* key) const;
    QString readText(const char* key, const QString& fallback = QString()) const;
    QCoro::Task<> moveLegacyProxyPassword();
    // The first failure of a run at WARNING, later ones at FINE: without a secret service every
    // start would otherwise say it again.
    void secureStoreUnavailable(const QString& what, const QString& reason);
    void sweepTemporaries() const;

    QString pathDoc_;
    QString pathTmp_;
    std::unique_ptr<KeyValueStore> store_;
    // None until this run has read, stored or moved it.
    std::optional<QString> proxyPassword_;
    bool secureStoreReported_ = false;
};

// Paths compare as the platform's file system does.
Qt::CaseSensitivity pathCase();
// Separators, "." and ".." and the trailing separator resolved; empty for a relative folder,
// which names no place the user chose.
QString normalFolder(const QString& folder);
