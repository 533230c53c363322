/*
 * Holds the settings document of a signer as typed fields and writes it back without losing what
 * it does not interpret. Text from the server becomes a JSON object in parserJsonFromServer;
 * fromJson fills the instance in place from such an object, and toJson and toBase64 produce the
 * reply. Keys without a typed field are set aside in kept_ on reading and appended on writing, in
 * GlobalSettings and in Permissions alike.
 */
#include "core/models/global_settings.h"

#include "core/environment_hooks.h"
#include "core/logger.h"
#include "core/strict_json.h"

#include <QFile>
#include <QStringDecoder>

#include <memory>

using Read = strictjson::Reader<SettingsJsonError>;
using Json = nlohmann::ordered_json;

namespace {
const Logger& log() {
    static const Logger logger = Logger::padded(QStringLiteral("GlobalSettings"));
    return logger;
}

struct SwitchDefault {
    const char* key;
    const char* value;
};
// A row's position is also its index in values_ and its place in the written object. A new row
// makes its key required in every permissions object read from then on.
constexpr SwitchDefault kSwitches[] = {
    {"dash.custom", "enable"},   {"dash.essential", "enable"}, {"dash.extended", "enable"},
    {"dash.tarvelin", "enable"}, {"omni.custom", "enable"},    {"omni.default", "enable"},
    {"omni.dynamic", "enable"},  {"omni.left", "enable"},      {"omni.right", "enable"},
    {"omni.onlyleft", "enable"}, {"omni.onlyright", "enable"}, {"omni.mobile", "enable"},
    {"sign.pades", "enable"},    {"sign.cades", "enable"},     {"sign.xades", "enable"},
    {"ltv.pades", "enable"},     {"ltv.cades", "enable"},      {"ltv.xades", "enable"},
    {"tsp.pades", "enable"},     {"tsp.cades", "enable"},      {"tsp", "enable"},
    {"tsp.attache", "enable"},   {"tsp.detache", "disable"},   {"sign.advanced.tsp", "disable"},
};
// Required like the switches but not a row of kSwitches, so reading puts it in kept_ and writing
// returns it as read.
constexpr const char* kTspXades = "tsp.xades";
constexpr const char* kPadesPreferences = "pades.preferences";

// Keys of the document the client reads into fields; "revision" is what the client writes.
const QStringList& interpretedKeys() {
    // A key listed here is not copied to kept_. Each key that GlobalSettings::toJson writes itself
    // has to be in this list, or the copy in kept_ would overwrite the fresh value.
    static const QStringList keys = {QStringLiteral("version"),     QStringLiteral("revisiong"),
                                     QStringLiteral("revision"),    QStringLiteral("customerCode"),
                                     QStringLiteral("lang"),        QStringLiteral("recovery"),
                                     QStringLiteral("support"),     QStringLiteral("dash"),
                                     QStringLiteral("permissions"), QStringLiteral("signatures")};
    return keys;
}

std::unique_ptr<GlobalSettings>& holder() {
    static std::unique_ptr<GlobalSettings> settings;
    return settings;
}
}  // namespace

// ---- Permissions

const QStringList& Permissions::switchKeys() {
    static const QStringList keys = [] {
        QStringList out;
        for (const auto& entry : kSwitches)
            out.append(QString::fromLatin1(entry.key));
        return out;
    }();
    return keys;
}

Permissions::Permissions() {
    for (const auto& entry : kSwitches)
        values_.append(QString::fromLatin1(entry.value));
}

Permissions Permissions::fromJson(const Json& object) {
    Read::object(object, "\"permissions\"");
    Permissions permissions;
    // values_ starts with one default for each row of kSwitches, so the same i is valid for both.
    // An absent switch ends the read: the defaults are for a document with no permissions at all.
    for (qsizetype i = 0; i < permissions.values_.size(); ++i) {
        const auto value = Read::optString(object, kSwitches[i].key);
        if (!value)
            throw SettingsJsonError(std::string("permissions.") + kSwitches[i].key, "is required");
        permissions.values_[i] = *value;
    }
    if (!Read::optString(object, kTspXades))
        throw SettingsJsonError(std::string("permissions.") + kTspXades, "is required");
    const Json& pades = strictjson::member(object, kPadesPreferences);
    Read::objectOrNull(pades, kPadesPreferences);
    permissions.padesPreferences = PadesPreferences::fromJson(pades);
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString key = QString::fromStdString(it.key());
        if (!switchKeys().contains(key) && it.key() != kPadesPreferences)
            permissions.kept_[it.key()] = it.value();
    }
    return permissions;
}

Json Permissions::toJson() const {
    Json out = Json::object();
    for (qsizetype i = 0; i < values_.size(); ++i)
        out[kSwitches[i].key] = values_[i].toStdString();
    out[kPadesPreferences] = padesPreferences ? padesPreferences->toJson() : Json(nullptr);
    // The service requires "tsp.xades" in every permissions object it reads back.
    if (!kept_.contains(kTspXades))
        out[kTspXades] = "enable";
    for (auto it = kept_.begin(); it != kept_.end(); ++it)
        out[it.key()] = it.value();
    return out;
}

QString Permissions::value(const QString& key) const {
    const qsizetype index = switchKeys().indexOf(key);
    if (index >= 0)
        return values_[index];
    // A kept value that is not a string gives the same null text as an unknown key, so isEnabled
    // is false for both.
    if (const Json& kept = strictjson::member(kept_, key.toStdString()); kept.is_string())
        return QString::fromStdString(kept.get<std::string>());
    return QString();
}

// An unknown key is not refused: it is stored in kept_ and goes out with the next toJson.
void Permissions::setValue(const QString& key, const QString& value) {
    const qsizetype index = switchKeys().indexOf(key);
    if (index >= 0)
        values_[index] = value;
    else
        kept_[key.toStdString()] = value.toStdString();
}

// ---- GlobalSettings

GlobalSettings& GlobalSettings::instance() {
    // Created on the first call, with new because the constructor is private and make_unique
    // cannot reach it. No lock is taken, so that first call must not run beside another.
    auto& settings = holder();
    if (!settings)
        settings.reset(new GlobalSettings());
    return *settings;
}

// References taken from instance() dangle after this; fetch the instance again.
void GlobalSettings::resetInstance() { holder().reset(); }

GlobalSettings& GlobalSettings::fromJson(const Json& map) {
    return fromJson(map, productEnvironmentRecovery(), productEnvironmentSupport());
}

GlobalSettings& GlobalSettings::fromJson(const Json& map, const QString& defaultRecovery,
                                         const QString& defaultSupport) {
    // The fields are assigned one by one as they are read, so the order below decides what a
    // failure leaves changed: when "permissions" is bad, version, lang and dash are already new.
    Read::object(map, "the settings document");
    version = Read::optString(map, "version");
    // The service spells the key "revisiong"; a document this client wrote has "revision".
    revision = map.contains("revisiong") && !map["revisiong"].is_null() ? Read::optString(map, "revisiong")
                                                                        : Read::optString(map, "revision");
    customerCode = Read::optString(map, "customerCode");
    lang = Read::optString(map, "lang");
    recovery = Read::optString(map, "recovery").value_or(defaultRecovery);
    support = Read::optString(map, "support").value_or(defaultSupport);
    // Only its type is checked; the text stays in the document and returns through kept_.
    Read::checkString(map, "guide");
    dash = DashSettings::fromJson(Read::optObject(map, "dash"));
    if (const Json* providers = Read::optArray(map, "signatureProviders")) {
        QList<SignatureProvider> list;
        for (const Json& entry : *providers) {
            SignatureProvider provider;
            if (!entry.is_null()) {
                Read::object(entry, "a signature provider");
                provider.code = Read::stringOr(entry, "code");
                provider.key = Read::stringOr(entry, "key");
            }
            // A null entry is appended as an empty provider, so list positions match those of the
            // array.
            list.append(provider);
        }
        signatureProviders = list;
    }
    const Json* permissionsJson = Read::optObject(map, "permissions");
    permissions = permissionsJson ? Permissions::fromJson(*permissionsJson) : Permissions();
    const Json& signaturesJson = strictjson::member(map, "signatures");
    Read::objectOrNull(signaturesJson, "signatures");
    signatures = SettingSignatures::fromJson(signaturesJson);

    Json kept = Json::object();
    for (auto it = map.begin(); it != map.end(); ++it)
        if (!interpretedKeys().contains(QString::fromStdString(it.key())))
            kept[it.key()] = it.value();
    // Assigned last, after the sections that can fail. "guide" and "signatureProviders" are in it
    // and go back as read, so a change to the signatureProviders field is not sent.
    kept_ = std::move(kept);
    return *this;
}

Json GlobalSettings::toJson() const { return toJson(clientApiVersion(), clientRevision()); }

Json GlobalSettings::toJson(const QString& clientVersion, const QString& clientRevision) const {
    Json out = Json::object();
    out["version"] = clientVersion.toStdString();
    out["revision"] = clientRevision.toStdString();
    out["lang"] = strictjson::toJson(lang);
    out["customerCode"] = strictjson::toJson(customerCode);
    out["recovery"] = strictjson::toJson(recovery);
    out["support"] = strictjson::toJson(support);
    out["dash"] = dash ? dash->toJson() : Json(nullptr);
    out["permissions"] = permissions ? permissions->toJson() : Json(nullptr);
    // A document read without signatures goes back without them, so it reads back the same.
    const bool noSignatures =
        !signatures || (!signatures->pades && !signatures->cades && !signatures->xades && signatures->unknown.empty());
    out["signatures"] = noSignatures ? Json(nullptr) : signatures->toJson();
    for (auto it = kept_.begin(); it != kept_.end(); ++it)
        out[it.key()] = it.value();
    return out;
}

QString GlobalSettings::toBase64() const {
    return QString::fromLatin1(QByteArray::fromStdString(toJson().dump()).toBase64());
}

Json GlobalSettings::parseDocument(const QByteArray& utf8) {
    // The decoded text is used only to check the encoding; the parser below reads the original
    // bytes.
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(utf8);
    if (decoder.hasError())
        throw SettingsJsonError("settings", "is not UTF-8");
    // Malformed JSON throws here, an array or a bare number in the next check.
    Json parsed = Json::parse(utf8.constBegin(), utf8.constEnd());
    if (!parsed.is_object())
        throw SettingsJsonError("settings", "is not a JSON object");
    return parsed;
}

// Every std::exception ends in the catch, those of parseDocument included, so the caller sees {}
// both for a bad text and for a real empty object.
Json GlobalSettings::parserJsonFromServer(const QString& text) {
    try {
        if (text.isEmpty())
            throw SettingsJsonError("settingsB64", "is empty");
        // Without the abort flag the decoder would skip characters outside the alphabet and return
        // shortened bytes. With it, a line break in the text is a failure too.
        auto bytes = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!bytes || text.size() != text.toLatin1().size())
            throw SettingsJsonError("settingsB64", "is not base64");
        return parseDocument(*bytes);
    } catch (const std::exception& e) {
        log().severe(errorText(e), errorText(e), currentStackTrace());
        return Json::object();
    }
}

// A coroutine through its co_return, though nothing in it waits: a failure is kept in the task and
// thrown where the caller awaits it.
QCoro::Task<Json> GlobalSettings::parserJsonFromAssets() {
    QFile file(assetPath());
    if (!file.open(QIODevice::ReadOnly))
        throw SettingsJsonError(assetPath().toStdString(), "cannot be loaded");
    co_return parseDocument(file.readAll());
}

QString GlobalSettings::toString() const {
    auto show = [](const std::optional<QString>& value) { return value ? *value : QStringLiteral("null"); };
    return show(version) + QStringLiteral("|") + show(revision) + QStringLiteral("|") + show(customerCode) +
           QStringLiteral("|") + show(lang);
}

// The first active entry wins; without dash or an active entry the answer is "hidden".
QString GlobalSettings::dashKeySelected() const {
    if (dash)
        for (const DashMenu& menu : dash->dashmenu)
            if (menu.active)
                return menu.key;
    return QStringLiteral("hidden");
}

QString GlobalSettings::omniKeySelected() const {
    if (dash)
        for (const DashMenu& menu : dash->omnimenu)
            if (menu.active)
                return menu.key;
    return QStringLiteral("onlyright");
}

// Exactly the entries with this key become active. An unknown key turns all of them off, after
// which omniKeySelected answers "onlyright".
void GlobalSettings::setOmniKeySelected(const QString& key) {
    if (!dash)
        return;
    for (DashMenu& menu : dash->omnimenu)
        menu.active = menu.key == key;
}

// A missing section throws, while an unknown key in a present one gives nullopt.
std::optional<QString> GlobalSettings::padesImageByKey(const QString& key) const {
    if (!signatures || !signatures->pades)
        throw SettingsJsonError("signatures.pades", "is missing");
    for (const SettingPadesImage& image : signatures->pades->images)
        if (image.key == key)
            return image.base64;
    return std::nullopt;
}
