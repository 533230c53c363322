#pragma once

#include "core/strict_json.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

// Records of the "signatures" section of the settings document and of "pades.preferences".
// Each fromJson takes a JSON object or null (no object); each toJson writes every key in a fixed
// order, absent values as null, so that what the client does not interpret survives a round trip.
// Wrong JSON types throw SettingsJsonError.

struct SettingPadesImage {
    std::optional<QString> key;
    std::optional<QString> base64;  // PNG or JPEG file bytes as uploaded, standard base64

    // Members this client does not interpret, written back after the known ones.
    nlohmann::ordered_json unknown = nlohmann::ordered_json::object();

    static SettingPadesImage fromJson(const nlohmann::ordered_json& json);
    nlohmann::ordered_json toJson() const;
    bool operator==(const SettingPadesImage&) const = default;
};

struct SettingPadesPreference {
    std::optional<QString> key;
    std::optional<QString> type;
    std::optional<QString> descLocKey;
    std::optional<QString> desc;
    std::optional<bool> editable;
    std::optional<bool> reason;
    std::optional<bool> tsp;
    std::optional<bool> ltv;
    std::optional<QString> signerName;
    std::optional<QString> reasonText;
    std::optional<QString> text;
    std::optional<QString> date;
    std::optional<QString> fontFamily;
    std::optional<int> fontSize;
    std::optional<QString> colorText;  // 32-bit ARGB as an integer text
    std::optional<QString> colorGrap;
    std::optional<bool> scale;
    std::optional<QString> layout;
    std::optional<QString> imgKey;
    std::optional<QString> locks;

    // Members this client does not interpret, written back after the known ones.
    nlohmann::ordered_json unknown = nlohmann::ordered_json::object();

    static SettingPadesPreference fromJson(const nlohmann::ordered_json& json);
    nlohmann::ordered_json toJson() const;
    bool operator==(const SettingPadesPreference&) const = default;
};

struct SettingPades {
    std::vector<SettingPadesPreference> preferences;
    std::vector<SettingPadesImage> images;

    // A present object must hold both arrays.
    // Members this client does not interpret, written back after the known ones.
    nlohmann::ordered_json unknown = nlohmann::ordered_json::object();

    static SettingPades fromJson(const nlohmann::ordered_json& json);
    nlohmann::ordered_json toJson() const;
    bool operator==(const SettingPades&) const = default;
};

struct SettingCades {
    std::optional<QString> matrioska;
    std::optional<QString> parallel;
    std::optional<QString> counter;

    // Members this client does not interpret, written back after the known ones.
    nlohmann::ordered_json unknown = nlohmann::ordered_json::object();

    static SettingCades fromJson(const nlohmann::ordered_json& json);
    nlohmann::ordered_json toJson() const;
    bool operator==(const SettingCades&) const = default;
};

struct SettingXades {
    std::optional<QString> quale;

    // Members this client does not interpret, written back after the known ones.
    nlohmann::ordered_json unknown = nlohmann::ordered_json::object();

    static SettingXades fromJson(const nlohmann::ordered_json& json);
    nlohmann::ordered_json toJson() const;
    bool operator==(const SettingXades&) const = default;
};

struct SettingSignatures {
    // All three absent when the section itself is missing; inside a present section a missing
    // key gives an empty record.
    std::optional<SettingPades> pades;
    std::optional<SettingCades> cades;
    std::optional<SettingXades> xades;

    // Members this client does not interpret, written back after the known ones.
    nlohmann::ordered_json unknown = nlohmann::ordered_json::object();

    static SettingSignatures fromJson(const nlohmann::ordered_json& json);
    nlohmann::ordered_json toJson() const;
    bool operator==(const SettingSignatures&) const = default;
};

// "pades.preferences" of the permissions object. Missing: visible, and every group enabled;
// present: all four keys are required.
struct PadesPreferences {
    bool visible = true;
    QString all = QStringLiteral("enable");
    QString group = QStringLiteral("enable");
    QString personal = QStringLiteral("enable");

    // Members this client does not interpret, written back after the known ones.
    nlohmann::ordered_json unknown = nlohmann::ordered_json::object();

    static PadesPreferences fromJson(const nlohmann::ordered_json& json);
    nlohmann::ordered_json toJson() const;
    bool operator==(const PadesPreferences&) const = default;
};
