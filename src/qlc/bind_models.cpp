/*
 * Carries data between the Signer, which the program works on, and two outside forms: the profile
 * response and the global settings document. The profile is bound first, because binding the
 * document's preferences passes on the signer's given name and surname. Saving goes the other way
 * and matches preferences and pictures by key, changing the document in memory only. A document
 * that lacks a required part ends the binding with a QLCException.
 */
#include "qlc/bind_models.h"

#include "core/coded_exception.h"
#include "core/locale_service.h"
#include "core/logger.h"
#include "core/models/global_settings.h"
#include "core/models/signer.h"
#include "core/trace_event.h"
#include "qlc/qlc_responses.h"

#include <QSet>

namespace {
const Logger& log() {
    static const Logger logger(QStringLiteral("GlobalSettings "));
    return logger;
}

QLCException bindFailure(const QString& message) { return QLCException(QStringLiteral("C.BIND.SETT"), message); }

// One PAdES preference of the document as a signature preference of the signer.
std::shared_ptr<SignatureSettings> bindPreference(const SettingPadesPreference& p, const Signer& signer) {
    auto settings = std::make_shared<SignatureSettings>();
    // The key is required because saving finds the document's entry by it. The reason text below
    // is the other required value; the remaining optional ones read here fall back to defaults,
    // and of the flags only reason defaults to true.
    if (!p.key)
        throw QLCException(QStringLiteral("C.PAD.PREF"), QStringLiteral("Pades Key Preference in null"));
    settings->key = *p.key;
    settings->setGroup(p.type);
    settings->desc = p.desc.value_or(QString());
    settings->editable = p.editable.value_or(false);
    settings->reason = p.reason.value_or(true);
    settings->tsp = p.tsp.value_or(false);
    settings->ltv = p.ltv.value_or(false);

    SignaturePreference& preference = *settings->preference;
    preference.setLayout(p.layout);
    preference.scale = p.scale.value_or(false);
    preference.setSignerName(p.signerName, signer.givenName, signer.surName);
    preference.text = p.text.value_or(QStringLiteral("Firmato da %n %s il %d"));
    if (!p.reasonText)
        throw bindFailure(QStringLiteral("reason.text of ") + *p.key + QStringLiteral(" is missing"));
    preference.reasonText = *p.reasonText;
    preference.date = p.date.value_or(QStringLiteral("dd-MM-yyyy"));
    preference.fontFamily = p.fontFamily.value_or(QStringLiteral("Nanum"));
    preference.fontSize = p.fontSize.value_or(12);
    preference.setColor(p.colorText, p.colorGrap);
    return settings;
}
}  // namespace

void BindModels::bindGetSigner(Signer& signer, const QLCGetSignerResponse& profile) {
    signer.auth.userId = profile.userId;
    signer.auth.entraIdId = profile.entraIdId;
    // The token is held twice: its text alone in auth, and the whole record with its lifetimes in
    // signer.accessToken below. Both must be replaced together.
    signer.auth.bearerToken = profile.accessToken.accessToken;
    signer.customerCode = profile.customerCode;
    signer.surName = profile.surName;
    signer.givenName = profile.givenName;
    signer.email = profile.email;
    signer.certificate = profile.certificate;
    signer.token = profile.token;
    signer.perm = profile.permissions;
    signer.accessToken = profile.accessToken;
    // Logs the user id and the lifetimes, not the tokens themselves.
    log().fine(QStringLiteral("LOGIN.SESSION ") + profile.userId + QStringLiteral("|EXPIRES_IN:") +
               profile.accessToken.expiresIn + QStringLiteral("|REFRESH_EXPIRES_IN:") +
               profile.accessToken.refreshExpiresIn);
}

QCoro::Task<> BindModels::bindSignerSettings() {
    Signer& signer = Signer::instance();
    SignerSettings& settings = signer.settings();
    // Awaited outside the try block, so a failure to change the language reaches the caller as it
    // is, not as a binding failure.
    co_await LocaleService::instance().change(settings.selectedLanguage);

    try {
        const GlobalSettings& document = GlobalSettings::instance();
        settings.dashKey = document.dashKeySelected();
        settings.omniKey = document.omniKeySelected();
        settings.supportUrl = document.support.value_or(QString());
        settings.recoveryUrl = document.recovery.value_or(QString());
        // The keys and addresses above are already set when this throws.
        if (!document.signatures || !document.signatures->pades)
            throw bindFailure(QStringLiteral("the settings document has no PAdES section"));

        for (const SettingPadesPreference& p : document.signatures->pades->preferences) {
            auto bound = bindPreference(p, signer);
            // Stays empty both when the preference names no picture and when the document gives
            // none for its key; initImage() is called in either case.
            const std::optional<QString> picture =
                p.imgKey && !p.imgKey->isEmpty() ? document.padesImageByKey(*p.imgKey) : std::nullopt;
            // Not awaited: the preference is listed at once and its picture follows.
            bound->preference->initImage(p.imgKey, picture);
            signer.signatureSettings.append(bound);
            // True only after the first append to an empty list, so the first preference of the
            // document becomes the last used one. Preferences are added one by one: when a later
            // one fails, the earlier ones stay in the list.
            if (signer.signatureSettings.size() == 1)
                signer.lastPrefKey = bound->key;
        }
    } catch (const QLCException&) {
        // Passed on unchanged, so that a code such as C.PAD.PREF from bindPreference() is not
        // replaced by the general C.BIND.SETT.
        throw;
    } catch (const std::exception& e) {
        throw bindFailure(QString::fromUtf8(e.what()));
    }
}

void BindModels::bindSetSigner() {
    Signer& signer = Signer::instance();
    GlobalSettings& document = GlobalSettings::instance();
    if (!document.signatures || !document.signatures->pades)
        throw bindFailure(QStringLiteral("the settings document has no PAdES section"));
    SettingPades& pades = *document.signatures->pades;

    // Pictures whose key the document does not have yet; they join the list after the unused ones
    // have been removed.
    std::vector<SettingPadesImage> toAdd;
    for (const auto& stored : signer.signatureSettings) {
        TraceEvent trace(QStringLiteral("SIGN.SETTINGS.SETTING: ") + stored->key);
        const SignatureSettings* record = stored.get();
        if (stored->key == signer.selectedPrefKey) {
            // The selected preference is saved from its working copy in the selection, which holds
            // the edits; the others are saved from the stored list.
            record = &signer.selection.settings;
            const SignatureSettings* selected = signer.getSelectedSettings();
            trace.append(QStringLiteral("|SELECTED SEL:") + (selected ? selected->preference->imgKey : QString()) +
                         QStringLiteral("|") + stored->preference->imgKey + QStringLiteral("|"));
        } else {
            trace.append(QStringLiteral("|SELECTED SEL:|") + record->preference->imgKey + QStringLiteral("|"));
        }
        const SignaturePreference& look = *record->preference;
        for (SettingPadesPreference& p : pades.preferences) {
            // No break after a match, so each entry with this key is updated. A stored preference
            // without an entry adds none. The description, type and editable flag are left as the
            // document has them.
            if (p.key != stored->key)
                continue;
            trace.append(QStringLiteral("|FOUND"));
            p.reason = record->reason;
            p.ltv = record->ltv;
            p.tsp = record->tsp;
            p.layout = signatureLayoutName(look.layout);
            p.scale = look.scale;
            p.signerName = look.signerName;
            p.text = look.text;
            p.reasonText = look.reasonText;
            p.date = look.date;
            p.fontFamily = look.fontFamily;
            p.fontSize = look.fontSize;
            // Colours are written as decimal digits: a value of 0xFF becomes "255".
            p.colorGrap = QString::number(look.graphicColor);
            p.colorText = QString::number(look.textColor);
            p.imgKey = look.imgKey;
        }
        // A preference without a picture key leaves the document's pictures alone here; its old
        // picture goes below if no other entry names it.
        if (!look.imgKey.isEmpty()) {
            const QString base64 = QString::fromLatin1(look.image.toBase64());
            bool found = false;
            for (SettingPadesImage& image : pades.images) {
                if (image.key == look.imgKey) {
                    image.base64 = base64;
                    found = true;
                }
            }
            if (!found) {
                SettingPadesImage image;
                image.key = look.imgKey;
                image.base64 = base64;
                toAdd.push_back(image);
            }
        }
        trace.traceCall(log());
    }

    // Collected after the loop above, so it holds the picture keys as just saved. If the only
    // preference using picture A now names B, A is dropped and B is kept or added.
    QSet<QString> named;
    for (const SettingPadesPreference& p : pades.preferences)
        if (p.imgKey)
            named.insert(*p.imgKey);
    std::vector<SettingPadesImage> kept;
    for (const SettingPadesImage& image : pades.images) {
        // Thrown before the picture list is replaced, but the preferences and the data of matching
        // pictures have already been updated by then.
        if (!image.key)
            throw bindFailure(QStringLiteral("a picture of the settings document has no key"));
        if (named.contains(*image.key))
            kept.push_back(image);
    }
    kept.insert(kept.end(), toAdd.begin(), toAdd.end());
    pades.images = std::move(kept);
}

void BindModels::bindSignerLayout() {
    SignerSettings& settings = SignerSettings::instance();
    GlobalSettings& document = GlobalSettings::instance();
    document.setOmniKeySelected(settings.omniKey);
    // Any language other than English is stored as "it".
    document.lang = settings.selectedLanguage == LanguageTypes::english ? QStringLiteral("en") : QStringLiteral("it");
}
