/*
 * Keeps the one signer and ties its stored preferences, the edit buffer and the previews together.
 * A key is resolved to a stored record, a clone of it goes into selection, edits happen there,
 * initMapPreferences draws the previews from it, and changeSelected writes it back. New fields
 * take their options from the buffer, switched fields from the stored record. Lookups fall back to
 * another record when a key is unknown, so a result need not carry the key asked for.
 */
#include "core/models/signer.h"

#include "core/logger.h"
#include "core/trace_event.h"

#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

namespace {
std::unique_ptr<Signer>& holder() {
    static std::unique_ptr<Signer> signer;
    return signer;
}
}  // namespace

Signer& Signer::instance() {
    // Created at first use and again after resetInstance, so a reference must not be kept across a
    // reset.
    auto& signer = holder();
    if (!signer)
        signer.reset(new Signer());
    return *signer;
}

void Signer::resetInstance() { holder().reset(); }

SignerSettings& Signer::settings() { return SignerSettings::instance(); }

// The selected and last used keys stay. If the next list lacks them, the lookups fall back to its
// first record.
void Signer::reset() {
    signatureSettings.clear();
    selection.reset();
    session = SignerSession();
    anonymous = false;
}

std::shared_ptr<SignatureSettings> Signer::getSignatureSettingsByPrefKey(const QString& key) const {
    for (const auto& settings : signatureSettings)
        if (settings->key == key)
            return settings;
    // With records A, B, C and last key B, asking for X gives B; if the last key is unknown too,
    // the answer is A.
    if (lastPrefKey)
        for (const auto& settings : signatureSettings)
            if (settings->key == *lastPrefKey)
                return settings;
    return signatureSettings.isEmpty() ? nullptr : signatureSettings.first();
}

std::shared_ptr<SignatureSettings> Signer::getSignatureSettingsByIndex(qsizetype index) const {
    if (index >= 0 && index < signatureSettings.size())
        return signatureSettings[index];
    return getSignatureSettingsByPrefKey(lastPrefKey.value_or(QString()));
}

void Signer::setSelectedPreview(const std::optional<QString>& key) {
    // The key is kept as asked for, even when the lookup below loads a fallback record.
    if (key)
        selectedPrefKey = *key;
    if (const auto stored = getSignatureSettingsByPrefKey(selectedPrefKey))
        selection.set(*stored);
}

void Signer::setRestorePreview() {
    if (const auto stored = getSignatureSettingsByPrefKey(selectedPrefKey))
        selection.set(*stored);
}

void Signer::resetSelectedPreview() {
    selectedPrefKey.clear();
    selection.reset();
    previews.clear();
}

void Signer::setSelectedLayout(SignatureLayout layout) {
    // Only raises changed; going back to the former layout does not clear it. dirty stays
    // untouched because previews are held per layout, so a switch needs no new drawing.
    if (selection.settings.preference->layout != layout)
        selection.changed = true;
    selection.settings.preference->layout = layout;
}

QCoro::Task<> Signer::changeSelected() {
    // Held by value: the list may change while the picture is drawn.
    const auto stored = getSignatureSettingsByPrefKey(selectedPrefKey);
    if (!stored)
        co_return;
    // The argument still shares the edited appearance, but its values are copied into the stored
    // record before the first await there.
    co_await stored->changeSelected(selection.settings);
}

// The pointer is borrowed, either from the buffer or from a record in the list, so it must not
// outlive a change of the list.
SignatureSettings* Signer::getSelectedSettings() {
    if (selection.settings.preference->layout != SignatureLayout::EMPTY)
        return &selection.settings;
    return getSignatureSettingsByPrefKey(selectedPrefKey).get();
}

std::optional<QByteArray> Signer::getPreviewByKey(SignatureLayout layout) const {
    const auto it = previews.constFind(layout);
    if (it == previews.constEnd())
        return std::nullopt;
    return *it;
}

QCoro::Task<> Signer::initMapPreferences() {
    TraceEvent trace(QStringLiteral("INIT.MAP.PREFERENCES ") + selectedPrefKey + QStringLiteral("|") +
                     lastPrefKey.value_or(QString()));
    if (selection.settings.dirty) {
        // Drawn in a worker on a copy, so the window goes on answering; an edit made meanwhile
        // marks the copy dirty again, and only the newest drawing is kept.
        selection.settings.dirty = false;
        // Numbers the drawings. If round 1 ends after round 2 has begun, previewRound_ is 2 and
        // the result of round 1 is dropped.
        const quint64 round = ++previewRound_;
        const QString key = selectedPrefKey;
        const std::weak_ptr<char> life = life_;
        QFuture<QMap<SignatureLayout, QByteArray>> drawing =
            QtConcurrent::run([snapshot = *selection.settings.preference]() mutable {
                QMap<SignatureLayout, QByteArray> drawn;
                for (SignatureLayout layout : kDrawnLayouts)
                    drawn.insert(layout, snapshot.completeSignatureImage(layout));
                return drawn;
            });
        QMap<SignatureLayout, QByteArray> drawn = co_await drawing;
        // The signer may have been destroyed during the await, so this local is tested before any
        // member is read.
        if (life.expired())
            co_return;
        if (round == previewRound_) {
            previews = std::move(drawn);
            // Takes the key noted before the drawing, since the selection may have moved on while
            // it ran.
            lastPrefKey = key;
        }
        trace.append(QStringLiteral("|SIZE: ") + QString::number(previews.size()));
    }
    trace.traceCall(Logger(QStringLiteral("SIGNER         ")));
}

FieldSettings Signer::fieldInstance(MySignType type) {
    // Layout EMPTY means nothing is loaded. If the list is empty as well, the field gets the
    // defaults of the blank buffer.
    if (selection.settings.preference->layout == SignatureLayout::EMPTY)
        setRestorePreview();
    const SignatureSettings& copy = selection.settings;
    FieldSettings field;
    field.cadesType = CadesTypeList::none;
    field.timestampMode = TimestampMode::attached;
    field.tspRequested = false;
    field.prefKey = copy.key;
    // Only PAdES takes reason, tsp and ltv from the preference; p7m differs just in its CAdES
    // type, and other types keep the neutral values above.
    if (type == MySignType::pades) {
        field.reason = copy.reason;
        field.tsp = copy.tsp;
        field.ltv = copy.ltv;
    } else if (type == MySignType::p7m) {
        field.cadesType = CadesTypeList::matrioska;
    }
    field.scale = copy.preference->scale;
    field.reasonText = copy.preference->reasonText;
    field.preference = copy.preference;
    return field;
}

FieldSettings Signer::fieldChange(const QString& key) {
    FieldSettings field;
    field.cadesType = CadesTypeList::none;
    field.timestampMode = TimestampMode::attached;
    field.tspRequested = false;
    if (const auto settings = getSignatureSettingsByPrefKey(key)) {
        field.prefKey = settings->key;
        field.reason = settings->reason;
        field.tsp = settings->tsp;
        field.ltv = settings->ltv;
        field.scale = settings->preference->scale;
        field.reasonText = settings->preference->reasonText;
        field.preference = settings->preference;
    }
    // Set before the reload, because setRestorePreview falls back to this key when the selected
    // one is not in the list. The reload also discards unsaved edits in the buffer.
    lastPrefKey = key;
    setRestorePreview();
    return field;
}

QString Signer::fullName() const {
    // The blank is added even when a name is missing, so two missing names give a single blank.
    return givenName.value_or(QString()) + QLatin1Char(' ') + surName.value_or(QString());
}
