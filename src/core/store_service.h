#pragma once

#include "core/key_value_store.h"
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

class MultidocDocument;
class TraceEvent;

// A temporary file for signed bytes could not be written.
class StoreException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The outcome of saving the marked documents.
struct StoreResult {
    int failed = 0;
    // fileName of each document that failed, in order; "<uncaught>" for an error no document
    // can be blamed for.
    QStringList failedNames;
    int saved = 0;
};

// The documents marked for the next save, as the save looks at them.
struct DocumentsToSave {
    // No marked document with a name lies in another folder than the one marked before it.
    bool allSameFolder = true;
    std::shared_ptr<MultidocDocument> first;
    int count = 0;
    // filePath() of the last marked document.
    QString folder;
    std::vector<std::shared_ptr<MultidocDocument>> documents;
};

// The per-user folders and the persisted settings. Every operation catches and logs its own
// failures (SEVERE, with the stack) and returns its fallback, except sandboxStoreTemporary,
// which reports failure to its caller. No access token or password is written to the store; the
// proxy password lives in the secure store only.
class StoreService {
public:
    static StoreService& instance();
    // Tests: forget folders, store and cached values.
    static void reset();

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

    // Start-up, in this order.
    QCoro::Task<> init();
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
    // The new values are readable at once. Returns false when the password could not be put in
    // the secure store (it is then not stored at all, and the caller tells the user).
    QCoro::Task<bool> storeProxySettings(ProxySettings settings);

    QString dataFolder() const { return pathDoc_; }
    QString sandboxTemporaries() const;
    QString sandboxLogs() const;
    // The path of name inside the temporary folder; nothing is created.
    QString sandboxFileTemporary(const QString& name) const;
    // Writes bytes to a new file "<uuid>-<signedName>" in the temporary folder, readable by the
    // user only, and returns its path. Throws StoreException when it cannot be written.
    QCoro::Task<QString> sandboxStoreTemporary(QString signedName, QByteArray bytes);

    // The encrypted log export (LogExport): the path of the temporary ZIP, which no longer
    // exists. A failure is logged and thrown as LogExportException; a cancelled dialog writes nothing.
    QCoro::Task<QString> zipCipherAndDownloadLog();

    // Deletes a file of the temporary folder; a path anywhere else is left alone. True when the
    // file is gone.
    bool removeTemporary(const QString& path) const;

    // The open settings store, or nullptr before initStorage (or when it could not be opened).
    KeyValueStore* store() { return store_.get(); }

    // Saving signed documents.
    using Document = std::shared_ptr<MultidocDocument>;
    // Some user document of the list is signed-unsaved and not removed.
    bool isToSave() const;
    // Saves the documents marked toSave: one through the save-as dialog, several into one folder
    // (the common folder when it was chosen before, else the folder chooser). Never throws; the
    // outcome goes to the signing progress and the session's error code.
    QCoro::Task<StoreResult> localStoreDocuments(std::vector<Document> list);
    // Writes one document and points its record at the written file. With overwrite a file that
    // exists is replaced atomically (the dialog has asked); without, an existing file is never
    // touched: "-1" to "-29" are tried, and when every name is taken the save fails. Throws
    // StoreException for every save that wrote nothing.
    QCoro::Task<QString> saveFile(Document document, QString path, bool overwrite);
    static DocumentsToSave _inspectDocumentsToSave(const std::vector<Document>& list);
    bool _hasFolderPermission(const QString& folder) const;
    void _rememberPickedFolder(const QString& folder, TraceEvent& trace);
    // The name number i (1..29) tried for path when it is taken.
    static QString alternativeName(const QString& path, int i);

    // Folders chosen in the folder chooser since start, normalised; kept across sign-outs.
    QStringList pickedFolders;
    // Rebuilds the toolbar model after every save; set by the user interface.
    std::function<void()> onTopMenusReset;

private:
    StoreService() = default;

    // Guarded write: logs a failure and carries on.
    void write(const char* key, nlohmann::ordered_json value);
    std::optional<nlohmann::ordered_json> read(const char* key) const;
    QString readText(const char* key, const QString& fallback = QString()) const;
    QCoro::Task<> moveLegacyProxyPassword();
    // The first failure of a run at WARNING, later ones at FINE: without a secret service every
    // start would otherwise say it again.
    void secureStoreUnavailable(const QString& what, const QString& reason);

    QString pathDoc_;
    QString pathTmp_;
    std::unique_ptr<KeyValueStore> store_;
    // None until this run has read, stored or moved it.
    std::optional<QString> proxyPassword_;
    bool secureStoreReported_ = false;
};
