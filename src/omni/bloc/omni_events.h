#pragma once

#include "platform/bloc/dash_event.h"

#include <QString>

// Events of the signing workspace sent by the field controls and the viewer binding.

// Selects the field to sign with that key.
struct OnFieldSelectEvent final : DashEvent {
    explicit OnFieldSelectEvent(QString fieldKey) : key(std::move(fieldKey)) {}
    QString key;
};

struct OnFieldRemoveEvent final : DashEvent {
    explicit OnFieldRemoveEvent(QString fieldKey) : key(std::move(fieldKey)) {}
    QString key;
};

// A field's appearance changed: field controls and rows redraw.
struct OnFieldAppearanceChangedEvent final : DashEvent {};

// Selects an existing-signature or level box; with detail, its verification details show.
struct OnSignedSelectEvent final : DashEvent {
    OnSignedSelectEvent(QString boxKey, bool withDetail) : key(std::move(boxKey)), detail(withDetail) {}
    QString key;
    bool detail;
};

// Extracts the content of one level of a nested envelope.
struct OnP7mExtractEvent final : DashEvent {
    OnP7mExtractEvent(QString boxKey, int envelopeLevel) : key(std::move(boxKey)), level(envelopeLevel) {}
    QString key;
    int level;
};

// Jumps to the next (+1) or previous (-1) document.
struct OnDocJumpEvent final : DashEvent {
    explicit OnDocJumpEvent(int jumpStep) : step(jumpStep) {}
    int step;
};

// A page's overlays were built while a field to sign is selected.
struct OnFieldHidePreferenceEvent final : DashEvent {};

// Opens the signature preferences.
struct OnPreferencesLoadingEvent final : DashEvent {};
