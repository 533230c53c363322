#pragma once

#include "core/models/dash_settings.h"
#include "core/models/setting_signatures.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>
#include <nlohmann/json.hpp>

#include <optional>

struct SignatureProvider {
    QString code;
    QString key;
};

// The enable/disable switches of the settings document. A switch is on when its text is "enable".
class Permissions {
public:
    // The 24 switches in the order they are written.
    static const QStringList& switchKeys();

    // Every switch at its default, and no "pades.preferences".
    Permissions();

    // Every switch and "tsp.xades" are required strings; "pades.preferences" is an optional object.
    static Permissions fromJson(const nlohmann::ordered_json& object);
    // The switches, "pades.preferences", then the keys kept only for the service, as read.
    nlohmann::ordered_json toJson() const;

    QString value(const QString& key) const;
    bool isEnabled(const QString& key) const { return value(key) == QStringLiteral("enable"); }
    void setValue(const QString& key, const QString& value);

    // Absent only when the whole permissions object was missing.
    std::optional<PadesPreferences> padesPreferences;

private:
    QList<QString> values_;
    // "tsp.xades" and keys this client does not know, in document order.
    nlohmann::ordered_json kept_ = nlohmann::ordered_json::object();
};

// The per-user settings document the service keeps for each signer; one instance, filled in place.
class GlobalSettings {
public:
    static GlobalSettings& instance();
    // Tests and full resets: every field absent again.
    static void resetInstance();

    std::optional<QString> version;
    std::optional<QString> revision;
    std::optional<QString> customerCode;
    std::optional<QString> lang;
    std::optional<QString> recovery;
    std::optional<QString> support;
    std::optional<DashSettings> dash;
    QList<SignatureProvider> signatureProviders;
    std::optional<Permissions> permissions;
    std::optional<SettingSignatures> signatures;

    // Fills this document from a JSON object; fields read before a failure stay assigned. Missing
    // "recovery" and "support" take the given addresses (those of the product environment).
    GlobalSettings& fromJson(const nlohmann::ordered_json& map, const QString& defaultRecovery,
                             const QString& defaultSupport);
    GlobalSettings& fromJson(const nlohmann::ordered_json& map);

    // The document as sent back: the client's own version and revision, the known sections in
    // their fixed order, then every other key that was read, as read.
    nlohmann::ordered_json toJson(const QString& clientVersion, const QString& clientRevision) const;
    nlohmann::ordered_json toJson() const;
    // Compact UTF-8 JSON of toJson(), in standard base64 with padding.
    QString toBase64() const;

    // Never fails: bad base64, UTF-8 or JSON, or not an object, give an empty object (logged).
    static nlohmann::ordered_json parserJsonFromServer(const QString& text);
    // The built-in default document; fails when it cannot be loaded or is not an object.
    static QCoro::Task<nlohmann::ordered_json> parserJsonFromAssets();
    static nlohmann::ordered_json parseDocument(const QByteArray& utf8);

    QString toString() const;

    QString dashKeySelected() const;
    QString omniKeySelected() const;
    void setOmniKeySelected(const QString& key);
    bool isDashCustom() const { return permissions && permissions->isEnabled(QStringLiteral("dash.custom")); }
    bool isOmniCustom() const { return permissions && permissions->isEnabled(QStringLiteral("omni.custom")); }
    // The base64 picture of the PAdES section under key; fails without that section.
    std::optional<QString> padesImageByKey(const QString& key) const;

    static QString assetPath() { return QStringLiteral(":/brand/assets/data/default_settings.json"); }

private:
    GlobalSettings() = default;

    // Keys read that this client does not interpret ("guide", "signatureProviders", ...), as read.
    nlohmann::ordered_json kept_ = nlohmann::ordered_json::object();
};
